/*
 * Compresses an 8-bit grey or BGR matrix to a JPEG in memory. EncodePlainJpeg checks the picture
 * and hands a Compressor to Compress, which feeds libjpeg row by row. A libjpeg error jumps back
 * into Compress and becomes a plain false. On success the bytes are copied out before the
 * Compressor frees them.
 */
#include "imageio/jpeg_encode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's error_exit must not return. The cast holds because `manager` is the first member of
// ErrorJump, so info->err points at both.
[[noreturn]] void Fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr, int) {}

// Frees the compressor and libjpeg's buffer on every way out.
struct Compressor {
    jpeg_compress_struct info{};
    ErrorJump error{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Compressor() {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = Fail;
        error.manager.emit_message = Quiet;
        jpeg_create_compress(&info);
    }
    ~Compressor() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// Past setjmp, nothing here may need a destructor: a longjmp skips it.
bool Compress(Compressor& c, const cv::Mat& image, int quality) {
    if (setjmp(c.error.jump))
        return false;
    // With a null buffer and size 0, libjpeg allocates and grows the output itself; the final
    // pointer and length are stored by jpeg_finish_compress.
    jpeg_mem_dest(&c.info, &c.buffer, &c.size);
    c.info.image_width = static_cast<JDIMENSION>(image.cols);
    c.info.image_height = static_cast<JDIMENSION>(image.rows);
    const bool colour = image.channels() == 3;
    c.info.input_components = colour ? 3 : 1;
    c.info.in_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
    // OpenCV's choices: the library's defaults at the quality asked, baseline tables.
    jpeg_set_defaults(&c.info);
    c.info.restart_interval = 0;
    jpeg_set_quality(&c.info, quality, TRUE);
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        // Taking each row from ptr() allows for padding between rows, as in a cropped matrix.
        JSAMPROW row =
            const_cast<JSAMPROW>(image.ptr<uchar>(static_cast<int>(c.info.next_scanline)));
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

} // namespace

bool EncodePlainJpeg(const cv::Mat& image, int quality, std::vector<uchar>& out) {
    out.clear();
    // Compress treats whatever is not three channels as grey, so a BGRA picture has to be refused
    // here.
    if (image.depth() != CV_8U || (image.channels() != 3 && image.channels() != 1) ||
        image.empty() || image.cols > JPEG_MAX_DIMENSION || image.rows > JPEG_MAX_DIMENSION)
        return false;
    Compressor compressor;
    if (!Compress(compressor, image, quality))
        return false;
    out.assign(compressor.buffer, compressor.buffer + compressor.size);
    return true;
}
