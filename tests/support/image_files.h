// Pixels in and out of files through the program's own reading and writing, for tests that care
// about pixels only (no metadata, the default save options).
#pragma once

#include "imageio/image_file.h"

namespace vtest {

inline cv::Mat LoadPixels(const CString& path, std::string& error) {
    return LoadImageFile(path, error).pixels;
}

inline bool SavePixels(const CString& path, const cv::Mat& pixels, std::string& error) {
    return SaveImageFile(path, pixels, ImageMetadata(), SaveOptions(), error) == SaveStatus::Saved;
}

} // namespace vtest
