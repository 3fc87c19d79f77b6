// PNG files written with libpng directly, so that saving one needs no OpenCV codec module.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Encodes BGR, BGRA or grey pixels of 8 or 16 bits as OpenCV's imencode(".png") with no
// parameters does, byte for byte (its choices favour speed: zlib level 1, the Sub filter,
// run-length matching). False, with `out` emptied, for any other picture or when libpng fails.
bool EncodePng(const cv::Mat& image, std::vector<uchar>& out);
