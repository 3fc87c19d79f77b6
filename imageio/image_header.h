// The picture size an image file declares in its header, read without decoding anything.
#pragma once

#include <cstddef>
#include <cstdint>

struct DeclaredSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// Reads width and height from the header of the formats OpenCV decodes here: PNG, JPEG, WebP,
// BMP, TIFF (and BigTIFF), JPEG 2000 (codestream or JP2), PBM/PGM/PPM/PAM, PFM, Sun raster,
// Radiance HDR and OpenEXR, each read as its decoder reads it. False when the bytes are none of
// these, or their header is cut short or one the decoder refuses; the decoder then judges the
// file itself.
bool ReadDeclaredSize(const unsigned char* data, std::size_t size, DeclaredSize& declared);
