// OpenCV's image codecs live in a module of their own, loaded on first use: linking them brings
// in over a hundred libraries (GDAL, poppler, HEIF...), which made every start slow. Every
// cv::imdecode and cv::imencode of the program goes through here.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace codecs {

// The module's calls. They throw what OpenCV's throw.
struct Calls {
    cv::Mat (*decode)(const std::vector<uchar>& bytes, int flags);
    bool (*encode)(const std::string& extension, const cv::Mat& image, std::vector<uchar>& out,
                   const std::vector<int>& params);
};

// The module's path from the running program's folder; it is looked for there only. A folder
// of its own keeps it out of the linker's search path in an install, so packaging tools leave
// the dynamic-linker cache alone.
constexpr char kModulePath[] = "codecs/libvastelle-codecs.so";

// The calls, loading the module on the first use; null, with the reason in `error`, when it
// cannot be loaded.
const Calls* Codecs(std::string& error);

// Loads the module on a thread of its own, so that a later read or write does not wait for it.
void PreloadCodecs();

} // namespace codecs

// The module's one entry point.
extern "C" const codecs::Calls* VastelleCodecCalls();
