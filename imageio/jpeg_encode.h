// JPEG files written with libjpeg directly, so that saving one needs no OpenCV codec module.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Encodes 8-bit BGR or grey pixels as OpenCV's imencode(".jpg") with IMWRITE_JPEG_QUALITY
// `quality` does, byte for byte. False, with `out` emptied, for any other picture or when
// libjpeg fails (memory short).
bool EncodePlainJpeg(const cv::Mat& image, int quality, std::vector<uchar>& out);
