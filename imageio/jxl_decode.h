// JPEG XL pictures decoded with libjxl; part of the codec module.
#pragma once

#include "imageio/codecs.h"

// The picture of a JPEG XL file (its first frame), upright, 8-bit BGR or BGRA, with its colour
// profile (none for sRGB), EXIF and XMP; sized by `check` before anything is decoded.
bool DecodeJpegXl(const std::vector<uchar>& bytes, const codecs::SizeCheck& check, cv::Mat& pixels,
                  ImageMetadata& metadata, std::string& error);
