// How large a picture the program agrees to decode, judged from the size its file declares,
// before the decoder allocates anything.
#pragma once

#include "imageio/image_header.h"

#include <cstdint>
#include <string>

// Pixels a picture may have on a machine with this much physical memory: opening it and
// enlarging it by 2 must fit (about 64 bytes a source pixel), and never more than OpenCV's
// own cap of 2^30 pixels.
std::uint64_t PixelLimitForMemory(std::uint64_t physicalBytes);

// This machine's limit, from its physical memory; a lower OPENCV_IO_MAX_IMAGE_PIXELS in the
// environment (which OpenCV itself reads once, when its codecs library is loaded) wins.
std::uint64_t ImagePixelLimit();

// Whether a file of `fileBytes` bytes that declares `size` may be decoded: within
// `pixelLimit` and 2^20 pixels a side, and, above 16 megapixels, no more pixels than its bytes
// could carry (files that claim more are damaged or built to exhaust memory).
bool AcceptableImageSize(const DeclaredSize& size, std::uint64_t fileBytes,
                         std::uint64_t pixelLimit);

// "The image is too large to open (W × H)." in UTF-8.
std::string ImageTooLargeText(const DeclaredSize& size);
