#include "upscale/upscale_error.h"

#include <cstdio>
#include <new>
#include <opencv2/core.hpp>

namespace {

constexpr unsigned long long kDamagedAllocationBytes = 4ull << 30;

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// "Failed to allocate 53687091200 bytes", OpenCV's words when a file declares a constant
// larger than memory: the size in the program's words. A real network asks for some hundreds
// of megabytes at most, so anything near that much is a damaged file.
std::string AllocationReason(const std::string& text) {
    unsigned long long bytes = 0;
    if (std::sscanf(text.c_str(), "Failed to allocate %llu bytes", &bytes) != 1)
        return std::string();
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.1f GB", static_cast<double>(bytes) / 1e9);
    if (bytes >= kDamagedAllocationBytes)
        return std::string("The model file is damaged: it asks for ") + amount + " of memory.";
    return std::string("Not enough memory: the network needed ") + amount + " more.";
}

std::string OpenCvReason(const cv::Exception& e) {
    std::string text = Trimmed(e.err);
    // The TensorFlow importer's assertion when the file holds no GraphDef at all (empty, a
    // folder, or text), and the network's when what it read has no layer.
    if (e.code == cv::Error::StsAssert && (e.func == "populateNet" || text == "!empty()"))
        return "The model file holds no network.";
    // A node that reads a node the file does not have.
    if (e.code == cv::Error::StsAssert && text.find("nodesMapIt != nodesMap.end()") == 0)
        return "The model file is damaged: a layer reads from a layer that is not in it.";
    if (e.code == cv::Error::StsNoMem) {
        const std::string reason = AllocationReason(text);
        if (!reason.empty())
            return reason;
    }
    // The protobuf readers' "FAILED: <check>. <reason>" form: the reason alone.
    const std::string failed = "FAILED: ";
    if (text.compare(0, failed.size(), failed) == 0) {
        size_t stop = text.find(". ", failed.size());
        if (stop != std::string::npos && stop + 2 < text.size())
            text = text.substr(stop + 2);
    }
    if (e.code == cv::Error::StsAssert)
        return "OpenCV's check failed: " + text;
    if (text.empty())
        return "OpenCV error " + std::to_string(e.code) + ".";
    return text;
}

} // namespace

std::string UpscaleErrorText(const std::exception& error) {
    if (auto* e = dynamic_cast<const cv::Exception*>(&error))
        return OpenCvReason(*e);
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "Not enough memory.";
    return error.what();
}
