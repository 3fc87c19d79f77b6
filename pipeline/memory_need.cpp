#include "pipeline/memory_need.h"

#include "platform/system.h"
#include "upscale/tiled_upscale.h"

#include <cstdio>
#include <string_view>

namespace {

// Peak memory of vastelle-cli on 2000 x 1500 and 4000 x 3000 photographs (/usr/bin/time -v): the
// program, its libraries and the codecs take at most about 125 MB whatever the picture (the
// command-line tool alone 20 to 30). What grows with the picture is the images themselves, which
// the formula counts exactly.
constexpr double kProgramBytes = 125e6;

// Each lane's network and tile buffers: a part for the network's layers and a part that grows
// with the enlarged tile (at x8 five megapixels). Fitted, generously, to the growth of
// vastelle-cli's peak from one lane to thirteen on a 2000 x 1500 photograph at x2, x3, x4 and
// x8: per lane FSRCNN 22, 30, 28 and 63 MB, ESPCN 42, 50, 47 and 68, EDSR 41, 48, 58 and 174,
// LapSRN 13, -, 67 (its x4 file is the largest) and 83.
double LaneBytes(std::string_view kind, int scale) {
    struct Cost {
        double fixed;
        double perEnlargedPixel;
    };
    const Cost cost = kind == "edsr"     ? Cost{35e6, 30}
                      : kind == "espcn"  ? Cost{45e6, 6}
                      : kind == "lapsrn" ? Cost{50e6, 15}
                                         : Cost{22e6, 9};
    const double side = static_cast<double>(kTileSize + 2 * kTileOverlap) * scale;
    return cost.fixed + cost.perEnlargedPixel * side * side;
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
    double bytes = kProgramBytes +
                   TileLanes(plan.model) * LaneBytes(plan.model.algorithm, plan.model.scale) +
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
