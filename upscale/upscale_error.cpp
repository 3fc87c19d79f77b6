#include "upscale/upscale_error.h"

#include <new>
#include <opencv2/core.hpp>

namespace {

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string OpenCvReason(const cv::Exception& e) {
    // The TensorFlow importer's assertion when the file holds no GraphDef at all (empty, a
    // folder, or text).
    if (e.code == cv::Error::StsAssert && e.func == "populateNet")
        return "The model file holds no network.";
    std::string text = Trimmed(e.err);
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
