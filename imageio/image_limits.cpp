#include "imageio/image_limits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::uint64_t kOpenCvPixelCap = std::uint64_t(1) << 30;
constexpr std::uint64_t kOpenCvSideCap = std::uint64_t(1) << 20;
// Opening keeps two decodings and the view's copies; a 2x enlargement adds four times the
// pixels in the result, its bicubic twin and their view copies.
constexpr std::uint64_t kBytesPerSourcePixel = 64;
// Below this any file may declare any size: decoding it costs little whatever it holds.
constexpr std::uint64_t kPixelsAlwaysAccepted = 4096 * 4096;
// Deflate turns a byte into at most 1032, and a 1-bit picture packs 8 pixels into a byte: no
// real image of our formats carries more pixels per byte of file.
constexpr std::uint64_t kMaxPixelsPerFileByte = 1032 * 8;

// OpenCV's reading of its size settings: digits, optionally followed by KB or MB.
bool ParseOpenCvSize(const char* text, std::uint64_t& value) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    unsigned long long number = std::strtoull(text, &end, 10);
    if (end == text || *text == '-' || *text == '+' || *text == ' ')
        return false;
    std::uint64_t unit = 1;
    if (!std::strcmp(end, "MB") || !std::strcmp(end, "Mb") || !std::strcmp(end, "mb"))
        unit = 1024 * 1024;
    else if (!std::strcmp(end, "KB") || !std::strcmp(end, "Kb") || !std::strcmp(end, "kb"))
        unit = 1024;
    else if (*end)
        return false;
    value = number > UINT64_MAX / unit ? UINT64_MAX : number * unit;
    return true;
}

std::uint64_t PhysicalMemory() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

} // namespace

std::uint64_t PixelLimitForMemory(std::uint64_t physicalBytes) {
    if (physicalBytes == 0)
        return kOpenCvPixelCap; // unknown: OpenCV's own cap
    return std::min(kOpenCvPixelCap, physicalBytes / kBytesPerSourcePixel);
}

std::uint64_t ImagePixelLimit() {
    static const std::uint64_t limit = [] {
        std::uint64_t ours = PixelLimitForMemory(PhysicalMemory());
        std::uint64_t theirs = 0;
        if (ParseOpenCvSize(std::getenv("OPENCV_IO_MAX_IMAGE_PIXELS"), theirs))
            ours = std::min(ours, theirs);
        return ours;
    }();
    return limit;
}

bool AcceptableImageSize(const DeclaredSize& size, std::uint64_t fileBytes,
                         std::uint64_t pixelLimit) {
    if (size.width > kOpenCvSideCap || size.height > kOpenCvSideCap)
        return false;
    std::uint64_t pixels = size.width * size.height; // both at most 2^20: no overflow
    if (pixels > pixelLimit)
        return false;
    std::uint64_t carried = fileBytes > UINT64_MAX / kMaxPixelsPerFileByte
                                ? UINT64_MAX
                                : fileBytes * kMaxPixelsPerFileByte;
    return pixels <= std::max(kPixelsAlwaysAccepted, carried);
}

std::string ImageTooLargeText(const DeclaredSize& size) {
    char text[96];
    std::snprintf(text, sizeof text, "The image is too large to open (%llu \u00D7 %llu).",
                  static_cast<unsigned long long>(size.width),
                  static_cast<unsigned long long>(size.height));
    return text;
}
