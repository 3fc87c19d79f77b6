/*
 * Encodes a cv::Mat as a PNG in a byte vector through libpng. EncodePng turns away unsupported
 * pictures, then Compress writes header, rows and end, with WriteToMemory appending each piece of
 * output to the caller's vector. A libpng error jumps back into Compress, which reports false, and
 * EncodePng then empties the vector.
 */
#include "imageio/png_encode.h"

#include "imageio/png_handlers.h"

#include <png.h>
#include <zlib.h>

#include <new>

namespace {

void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
    auto& out = *static_cast<std::vector<uchar>*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        out.insert(out.end(), data, data + count);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    // Not from inside the handler: the jump would leave the exception unfinished.
    if (!grown)
        png_error(png, "out of memory");
}

// Given a null flush function, libpng may fall back on its own, which treats the I/O pointer as a
// FILE; here that pointer is a vector.
void NoFlush(png_structp) {}

// Frees libpng's structures on every way out.
struct Compressor {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Compressor() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
        if (png)
            info = png_create_info_struct(png);
    }
    ~Compressor() { png_destroy_write_struct(&png, &info); }
    // A copy would destroy the same libpng structures twice.
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// Past setjmp, nothing here may need a destructor: a longjmp skips it.
bool Compress(Compressor& c, const cv::Mat& image, std::vector<uchar>& out) {
    if (setjmp(png_jmpbuf(c.png)))
        return false;
    png_set_write_fn(c.png, &out, WriteToMemory, NoFlush);
    png_set_filter(c.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(c.png, Z_BEST_SPEED);
    png_set_compression_strategy(c.png, Z_RLE);
    const int channels = image.channels();
    // The colour type names the order in the file, RGB, although the Mat holds BGR; png_set_bgr
    // below makes up the difference as rows are written.
    png_set_IHDR(c.png, c.info, static_cast<png_uint_32>(image.cols),
                 static_cast<png_uint_32>(image.rows), image.depth() == CV_16U ? 16 : 8,
                 channels == 1   ? PNG_COLOR_TYPE_GRAY
                 : channels == 3 ? PNG_COLOR_TYPE_RGB
                                 : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(c.png, c.info);
    png_set_bgr(c.png);
    // Samples go into the file high byte first, so those of a little-endian machine are swapped.
    if (image.depth() == CV_16U)
        png_set_swap(c.png);
    // Taking the pointer row by row also handles a Mat whose rows are not contiguous, such as a
    // region of a larger picture.
    for (int y = 0; y < image.rows; ++y)
        png_write_row(c.png, image.ptr<png_byte>(y));
    png_write_end(c.png, c.info);
    return true;
}

} // namespace

bool EncodePng(const cv::Mat& image, std::vector<uchar>& out) {
    out.clear();
    const int channels = image.channels();
    if (image.empty() || (image.depth() != CV_8U && image.depth() != CV_16U) ||
        (channels != 1 && channels != 3 && channels != 4))
        return false;
    Compressor compressor;
    if (!compressor.info || !Compress(compressor, image, out)) {
        // A failure midway leaves the chunks written so far in out.
        out.clear();
        return false;
    }
    return true;
}
