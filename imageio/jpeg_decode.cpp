#include "imageio/jpeg_decode.h"

#include <opencv2/core.hpp>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void Fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

// Warnings are counted (a damaged file is left to OpenCV), never printed.
void Quiet(j_common_ptr info, int level) {
    if (level < 0)
        ++info->err->num_warnings;
}

// Frees the decompressor on every way out.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorJump error{};
    bool created = false;
    ~Decompressor() {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// Everything up to the first scan line. No C++ object lives here, so the jump out of libjpeg
// skips nothing.
bool Start(Decompressor& d, const std::vector<uchar>& bytes) {
    if (setjmp(d.error.jump))
        return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return false;
    const bool colour = d.info.jpeg_color_space == JCS_YCbCr && d.info.num_components == 3;
    const bool grey = d.info.jpeg_color_space == JCS_GRAYSCALE && d.info.num_components == 1;
    if ((!colour && !grey) || d.info.data_precision != 8 || d.info.err->num_warnings)
        return false;
    d.info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d.info);
    return d.info.output_components == 3;
}

bool ReadRows(Decompressor& d, uchar* data, size_t step) {
    if (setjmp(d.error.jump))
        return false;
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = data + step * d.info.output_scanline;
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&d.info);
    return d.info.err->num_warnings == 0;
}

unsigned Read16(const uchar* p, bool little) {
    return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
}

uint32_t Read32(const uchar* p, bool little) {
    return little ? p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24
                  : uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The orientation (1 to 8) of the first APP1 segment's EXIF, 1 without one, 0 when it cannot
// be read with certainty.
int Orientation(const jpeg_decompress_struct& info) {
    const jpeg_saved_marker_ptr marker = info.marker_list;
    if (!marker)
        return 1;
    const uchar* p = marker->data;
    const size_t size = marker->data_length;
    if (marker->original_length != size || size < 14 || std::memcmp(p, "Exif\0\0", 6) != 0)
        return 0;
    const uchar* tiff = p + 6;
    const size_t length = size - 6;
    bool little;
    if (std::memcmp(tiff, "II*\0", 4) == 0)
        little = true;
    else if (std::memcmp(tiff, "MM\0*", 4) == 0)
        little = false;
    else
        return 0;
    const uint32_t ifd = Read32(tiff + 4, little);
    if (ifd < 8 || ifd > length || length - ifd < 2)
        return 0;
    const unsigned entries = Read16(tiff + ifd, little);
    if ((length - ifd - 2) / 12 < entries)
        return 0;
    int orientation = 1;
    for (unsigned i = 0; i < entries; ++i) {
        const uchar* entry = tiff + ifd + 2 + 12 * i;
        if (Read16(entry, little) != 0x0112)
            continue;
        // A SHORT, one of them, as cameras write it; anything else is left to OpenCV.
        if (Read16(entry + 2, little) != 3 || Read32(entry + 4, little) != 1)
            return 0;
        const unsigned value = Read16(entry + 8, little);
        if (value < 1 || value > 8)
            return 0;
        orientation = static_cast<int>(value);
    }
    return orientation;
}

void Turn(cv::Mat& image, int orientation) {
    switch (orientation) {
    case 2:
        cv::flip(image, image, 1);
        break;
    case 3:
        cv::flip(image, image, -1);
        break;
    case 4:
        cv::flip(image, image, 0);
        break;
    case 5:
        cv::transpose(image, image);
        break;
    case 6:
        cv::transpose(image, image);
        cv::flip(image, image, 1);
        break;
    case 7:
        cv::transpose(image, image);
        cv::flip(image, image, -1);
        break;
    case 8:
        cv::transpose(image, image);
        cv::flip(image, image, 0);
        break;
    default:
        break;
    }
}

} // namespace

bool DecodePlainJpeg(const std::vector<uchar>& bytes, cv::Mat& image) {
    Decompressor d;
    d.info.err = jpeg_std_error(&d.error.manager);
    d.error.manager.error_exit = Fail;
    d.error.manager.emit_message = Quiet;
    if (!Start(d, bytes))
        return false;
    const int orientation = Orientation(d.info);
    if (orientation == 0)
        return false;
    cv::Mat decoded(static_cast<int>(d.info.output_height), static_cast<int>(d.info.output_width),
                    CV_8UC3);
    if (!ReadRows(d, decoded.data, decoded.step))
        return false;
    Turn(decoded, orientation);
    image = decoded;
    return true;
}
