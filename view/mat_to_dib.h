// Images to bitmaps for painting.
#pragma once

#include "platform/gdi.h"
#include "view/display_colours.h"

#include <opencv2/core.hpp>

// What becomes of the alpha channel of a 4-channel image: copied into the alpha bytes, or
// dropped (the bytes are 255, the colours unchanged and not blended, as StripAlpha leaves them).
enum class DibAlpha { Keep, Drop };

// A new 32-bit top-down DIB section holding a copy of an 8-bit image with 1, 3 or 4 channels
// (blue, green, red, alpha byte order), or null for any other image and when memory runs short.
// The caller owns it.
// `colours` converts the copy for the screen.
HBITMAP MatToDib(const cv::Mat& image, DibAlpha alpha = DibAlpha::Keep,
                 const DisplayColours& colours = DisplayColours());

// As MatToDib of the image first enlarged (or reduced) bicubically to `size`, but written
// straight into the bitmap: no full-size matrix is made on the way.
HBITMAP ResizedToDib(const cv::Mat& image, cv::Size size, DibAlpha alpha = DibAlpha::Keep,
                     const DisplayColours& colours = DisplayColours());
