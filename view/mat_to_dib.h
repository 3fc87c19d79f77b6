// Images to bitmaps for painting.
#pragma once

#include "platform/gdi.h"
#include "view/display_colours.h"

#include <opencv2/core.hpp>

// What becomes of the alpha channel of a 4-channel image: copied into the alpha bytes, dropped
// (the bytes are 255, the colours unchanged and not blended, as StripAlpha leaves them), or
// the colours laid over a backdrop colour by it (the bytes then 255).
enum class DibAlpha { Keep, Drop, Over };

// True for a 4-channel image with a pixel that is not opaque: one that shows what lies behind.
bool HasTransparency(const cv::Mat& image);

// A new 32-bit top-down DIB section of `size`, with `pixels` a BGRA matrix over its bits; null
// when it cannot be made. The caller owns it.
HBITMAP CreateBgraDib(cv::Size size, cv::Mat& pixels);

// A new 32-bit top-down DIB section holding a copy of an 8-bit image with 1, 3 or 4 channels
// (blue, green, red, alpha byte order), a 16-bit one reduced to 8, or null for any other image
// and when memory runs short.
// The caller owns it.
// `colours` converts the copy for the screen.
// `backdrop` is the colour behind a picture with DibAlpha::Over, already a screen colour.
HBITMAP MatToDib(const cv::Mat& image, DibAlpha alpha = DibAlpha::Keep,
                 const DisplayColours& colours = DisplayColours(), COLORREF backdrop = 0);

// As MatToDib of the image first enlarged (or reduced) bicubically to `size`, but written
// straight into the bitmap: no full-size matrix is made on the way.
HBITMAP ResizedToDib(const cv::Mat& image, cv::Size size, DibAlpha alpha = DibAlpha::Keep,
                     const DisplayColours& colours = DisplayColours(), COLORREF backdrop = 0);
