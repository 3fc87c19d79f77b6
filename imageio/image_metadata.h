// What an image file says about its pixels besides the pixels: the colour profile they are in,
// the camera's EXIF and XMP, and how they were turned on reading. Read from the containers
// without decoding anything.
#pragma once

#include "imageio/image_format.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <string>
#include <vector>

struct ImageMetadata {
    std::vector<unsigned char> icc;  // ICC profile; empty: sRGB is assumed
    std::vector<unsigned char> exif; // TIFF-structured EXIF, from its byte-order mark on
    std::string xmp;                 // the XMP packet
    int orientation = 1;             // EXIF orientation (1 to 8) the pixels were turned by
    // The print resolution in dots per inch, across and down: from the format's own field
    // (JFIF, pHYs, TIFF's tags), else from EXIF; 0 when the file gives none in a real unit.
    double dpiX = 0;
    double dpiY = 0;
};

// The metadata of a JPEG, PNG, WebP or TIFF file; what cannot be read is left empty. Damaged or
// hostile containers give what could be read before the damage. Compressed chunks are inflated
// only when they hold a block that is kept, all of them together within 64 MB; `inflated`, when
// given, counts the bytes they gave.
ImageMetadata ReadMetadata(ImageFormat format, const unsigned char* data, std::size_t size,
                           std::size_t* inflated = nullptr);

// The orientation (1 to 8) that TIFF-structured EXIF gives in its first directory; 1 when it
// gives none or none that can be read.
int ExifOrientation(const std::vector<unsigned char>& exif);

// The Software text of TIFF-structured EXIF's first directory; empty when it has none.
std::string ExifSoftware(const std::vector<unsigned char>& exif);

// Writes the print resolution of `metadata` into `encoded`, a file in `format` as OpenCV's
// encoder made it, in the format's own field: JFIF's density, a pHYs chunk, BMP's pixels per
// metre (TIFF takes it from the encoder's parameters, WebP has none). Nothing when there is
// none to write.
void WritePrintResolution(ImageFormat format, const ImageMetadata& metadata,
                          std::vector<unsigned char>& encoded);

// Turns `image` upright from EXIF orientation `orientation` (2 to 8 flip and turn; others do
// nothing).
void TurnUpright(cv::Mat& image, int orientation);
