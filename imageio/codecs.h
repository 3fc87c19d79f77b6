// OpenCV's image codecs, libheif and exiv2 live in modules of their own, loaded on first use:
// linking them brings in over a hundred libraries (GDAL, poppler, HEVC and AV1 decoders...), which
// made every start slow. OpenCV's codecs are a module apart from the rest, since they alone take
// 60 ms to load (GDAL, DICOM): a plain JPEG or a PNG read and written needs only the small one,
// for its metadata. Every cv::imdecode and cv::imencode of the program goes through here.
#pragma once

#include "imageio/image_format.h"
#include "imageio/image_metadata.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace codecs {

// Judges a picture's size before it is decoded; false, with the reason in the text, refuses it.
using SizeCheck = std::function<bool(std::uint64_t width, std::uint64_t height, std::string&)>;

// What goes into a written file besides its pixels.
struct MetadataToWrite {
    const ImageMetadata* metadata = nullptr;
    bool keepExifAndXmp = true; // false: the colour profile only
    std::string software;       // EXIF Software; empty: none written
    int width = 0;              // the written picture's size, for EXIF
    int height = 0;
    bool alpha = false; // the picture has an alpha channel
};

// Which blocks of the metadata a file holds at their size: a JPEG segment holds at most 64 KB,
// which is too little for some XMP packets (a profile is split over several segments).
struct MetadataFit {
    bool icc = true;
    bool exif = true;
    bool xmp = true;
};

// OpenCV's codecs' calls; they throw what OpenCV's throw.
struct OpenCvCalls {
    cv::Mat (*decode)(const std::vector<uchar>& bytes, int flags);
    bool (*encode)(const std::string& extension, const cv::Mat& image, std::vector<uchar>& out,
                   const std::vector<int>& params);
};

// The codec module's calls; they never throw.
struct Calls {
    // The picture of a file in a format the module decodes itself (DecodesItself): upright,
    // BGR or BGRA of 8 bits, or 16 for a deeper picture, with its profile (made from its colour
    // description when it has only that), EXIF and XMP; `check` judges its size before anything is
    // decoded.
    bool (*decodeFormat)(ImageFormat format, const std::vector<uchar>& bytes,
                         const SizeCheck& check, cv::Mat& pixels, ImageMetadata& metadata,
                         std::string& error);
    // Writes the metadata into `encoded`, a file the encoder just made in the format of
    // `extension`, leaving out the blocks that `fit` says it cannot hold.
    bool (*attachMetadata)(const std::string& extension, std::vector<uchar>& encoded,
                           const MetadataToWrite& what, std::string& error);
    MetadataFit (*fit)(const std::string& extension, const MetadataToWrite& what);
};

// The formats the module decodes with its own decoders rather than OpenCV's: HEIF and AVIF
// (libheif), JPEG XL (libjxl).
bool DecodesItself(ImageFormat format);

// The modules' paths from the running program's folder; they are looked for there only. A
// folder of their own keeps them out of the linker's search path in an install, so packaging
// tools leave the dynamic-linker cache alone.
constexpr char kModulePath[] = "codecs/libvastelle-codecs.so";
constexpr char kOpenCvModulePath[] = "codecs/libvastelle-opencv-codecs.so";

// The calls, loading the module on the first use; null, with the reason in `error`, when it
// cannot be loaded.
const Calls* Codecs(std::string& error);
const OpenCvCalls* OpenCvCodecs(std::string& error);

// Loads both modules on a thread of its own, so that a later read or write does not wait.
void PreloadCodecs();

} // namespace codecs

// The modules' one entry point each.
extern "C" const codecs::Calls* VastelleCodecCalls();
extern "C" const codecs::OpenCvCalls* VastelleOpenCvCodecCalls();
