#include "pipeline/memory_need.h"

#include "platform/system.h"
#include "upscale/tiled_upscale.h"

#include <cstdio>
#include <string_view>

namespace {

// Peak memory of vastelle-cli on 2000 x 1500 and 4000 x 3000 photographs (/usr/bin/time -v, two
// lanes): the program, its libraries and the codecs take about 125 MB whatever the picture; each
// lane's network and tile buffers the figure below. What grows with the picture is the images
// themselves, which the formula counts exactly.
constexpr double kProgramBytes = 125e6;

double LaneBytes(std::string_view kind) {
    if (kind == "edsr")
        return 45e6;
    if (kind == "lapsrn")
        return 40e6;
    return 10e6;
}

// The encoded file is held in memory with a copy while its metadata goes in; per byte of pixels,
// generous for photographs (a 192-megapixel JPEG result peaked 0.2 GB below this).
double EncodedShare(ImageFormat format) {
    switch (format) {
    case ImageFormat::Jpeg:
    case ImageFormat::Webp:
        return 0.3;
    case ImageFormat::Png:
        return 1.6;
    default:
        return 2.0;
    }
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string SizeText(const cv::Size& size) {
    return std::to_string(size.width) + " \u00D7 " + std::to_string(size.height);
}

} // namespace

double NeededBytes(const EnlargePlan& plan, bool inWindow) {
    // A sample of a 16-bit result is two bytes from the source to the file; the view's copies
    // are 8-bit whatever the result.
    const double channels = plan.channels * plan.sampleBytes;
    const double source = static_cast<double>(plan.networkSize.width) / plan.model.scale *
                          plan.networkSize.height / plan.model.scale;
    const double network = plan.NetworkMegapixels() * 1e6;
    const double final = plan.FinalMegapixels() * 1e6;
    double bytes = kProgramBytes + TileLanes(plan.model) * LaneBytes(plan.model.algorithm) +
                   channels * (source + network + (plan.Resamples() ? final : 0));
    if (inWindow) {
        // Two 32-bit copies, the bicubic side and the result, with their halving reductions;
        // a picture with transparency is shown over a checkerboard from two of each.
        bytes += (plan.channels == 4 ? 2 : 1) * 2 * 4 * final * 4 / 3;
    } else {
        bytes += channels * final * EncodedShare(plan.format);
    }
    return bytes;
}

double AvailableBytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<double>(status.ullAvailPhys) : 0;
}

std::string MemoryText(double bytes) {
    if (bytes >= 9.95e9)
        return Format("%.0f GB", bytes / 1e9);
    if (bytes >= 0.995e9)
        return Format("%.1f GB", bytes / 1e9);
    return Format("%.0f MB", bytes < 1e6 ? 1 : bytes / 1e6);
}

std::string MemoryQuestion(const EnlargePlan& plan, double available) {
    std::string text = "The result will be about " + Format("%.0f", plan.FinalMegapixels()) +
                       " megapixels (" + SizeText(plan.finalSize) + ") and needs about " +
                       MemoryText(NeededBytes(plan, true));
    if (available > 0)
        text += "; " + MemoryText(available) + " available";
    return text + ".\n\nContinue?";
}

std::string MemoryRefusal(const EnlargePlan& plan, double available, double maxMegapixels) {
    const std::string start = "The result will be about " + Format("%.0f", plan.FinalMegapixels()) +
                              " megapixels (" + SizeText(plan.finalSize) + ")";
    if (maxMegapixels > 0)
        return start + ", above --max-megapixels " + Format("%g", maxMegapixels) + "; refused.";
    return start + " and needs about " + MemoryText(NeededBytes(plan, false)) + "; " +
           MemoryText(available) + " available; refused (--max-megapixels raises the limit).";
}

bool FitsLimit(const EnlargePlan& plan, double available, double maxMegapixels) {
    if (maxMegapixels > 0)
        return plan.FinalMegapixels() <= maxMegapixels;
    return available <= 0 || NeededBytes(plan, false) <= available;
}
