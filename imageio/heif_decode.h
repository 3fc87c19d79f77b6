// HEIF (HEIC) and AVIF pictures through libheif; part of the codec module.
#pragma once

#include "imageio/codecs.h"

// The primary picture of a HEIF or AVIF file; see codecs::Calls::decodeFormat.
bool DecodeHeif(const std::vector<uchar>& bytes, const codecs::SizeCheck& check, cv::Mat& pixels,
                ImageMetadata& metadata, std::string& error);
