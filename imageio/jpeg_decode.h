// Plain JPEG photos decoded with libjpeg directly, so that opening one (at start-up above all)
// does not wait for the codec module.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Decodes `bytes` as OpenCV's imdecode with IMREAD_COLOR does: the same BGR pixels, turned as
// the EXIF orientation says. Only files it is sure of are taken (8-bit YCbCr or grey, no
// damage or warning, an orientation it can read); for any other it returns false and leaves
// `image` alone, and OpenCV decodes the file as before.
bool DecodePlainJpeg(const std::vector<uchar>& bytes, cv::Mat& image);
