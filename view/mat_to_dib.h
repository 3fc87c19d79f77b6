// Images to bitmaps for painting.
#pragma once

#include "platform/gdi.h"

#include <opencv2/core.hpp>

// A new 32-bit top-down DIB section holding a copy of an 8-bit image with 1, 3 or 4 channels
// (blue, green, red, alpha byte order), or null for any other image and when memory runs short.
// The caller owns it.
HBITMAP MatToDib(const cv::Mat& image);

// As MatToDib of the image first enlarged (or reduced) bicubically to `size`, but written
// straight into the bitmap: no full-size matrix is made on the way.
HBITMAP ResizedToDib(const cv::Mat& image, cv::Size size);
