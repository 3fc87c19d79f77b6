/*
 * Decodes a PNG held in memory into a cv::Mat through libpng's row interface. DecodePng first has
 * ReadLayout read the header and set up the conversions, then checks the resulting layout,
 * allocates the pixels and lets ReadRows fill them. Both steps share one Decompressor, whose
 * Source keeps the read position between them, so they must run in this order and on the same
 * object.
 */
#include "imageio/png_decode.h"

#include "imageio/png_handlers.h"

#include <png.h>

#include <cstring>

namespace {

struct Source {
    const std::vector<uchar>* bytes = nullptr;
    size_t position = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    Source& source = *static_cast<Source*>(png_get_io_ptr(png));
    // Compared with what is left rather than by adding to position, which could wrap. With 100
    // bytes and position 96, a request for 8 exceeds the 4 left, and png_error jumps away before
    // anything is copied.
    if (count > source.bytes->size() - source.position)
        png_error(png, "cut short");
    std::memcpy(out, source.bytes->data() + source.position, count);
    source.position += count;
}

// Frees libpng's structures on every way out.
struct Decompressor {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Source source;
    // If either creation fails, info stays null, so DecodePng need only test info.
    Decompressor() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
        if (png)
            info = png_create_info_struct(png);
    }
    ~Decompressor() { png_destroy_read_struct(&png, &info, nullptr); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

struct Layout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    int bitDepth = 0;
    int passes = 1;
};

// Past setjmp, nothing in these two may need a destructor: a longjmp skips it.
bool ReadLayout(Decompressor& d, Layout& layout) {
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    png_set_read_fn(d.png, &d.source, ReadFromMemory);
    png_read_info(d.png, d.info);
    const int colourType = png_get_color_type(d.png, d.info);
    const int bitDepth = png_get_bit_depth(d.png, d.info);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(d.png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(d.png);
    if (png_get_valid(d.png, d.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(d.png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(d.png);
    png_set_bgr(d.png);
    // PNG stores 16-bit samples high byte first; swapping gives the order a little-endian machine
    // reads from a CV_16U Mat.
    if (bitDepth == 16)
        png_set_swap(d.png);
    // Gives 7 for an interlaced file and 1 otherwise. It has to come before png_read_update_info,
    // which fixes the row format.
    layout.passes = png_set_interlace_handling(d.png);
    // From here the getters describe the converted rows, not the file: a 4-bit grey picture with
    // tRNS now reports 4 channels of 8 bits.
    png_read_update_info(d.png, d.info);
    layout.width = png_get_image_width(d.png, d.info);
    layout.height = png_get_image_height(d.png, d.info);
    layout.channels = png_get_channels(d.png, d.info);
    layout.bitDepth = png_get_bit_depth(d.png, d.info);
    return true;
}

constexpr png_uint_32 kRowsBetweenLooks = 64;

PngRead ReadRows(Decompressor& d, const Layout& layout, cv::Mat& image,
                 const std::atomic<bool>* stop) {
    // Sets its own jump point, because the one from ReadLayout died when that function returned.
    if (setjmp(png_jmpbuf(d.png)))
        return PngRead::Failed;
    // Each pass goes over all rows of the same image, since libpng adds the pixels of a pass to
    // those already in the row.
    for (int pass = 0; pass < layout.passes; ++pass) {
        for (png_uint_32 y = 0; y < layout.height; ++y) {
            // Looks at rows 0, 64, 128 and so on in every pass, so a 200-row picture is checked
            // four times a pass.
            if (stop && y % kRowsBetweenLooks == 0 && stop->load())
                return PngRead::Stopped;
            png_read_row(d.png, image.ptr<png_byte>(static_cast<int>(y)), nullptr);
        }
    }
    // What follows the picture (its end, text) is not needed.
    return PngRead::Decoded;
}

} // namespace

PngRead DecodePng(const std::vector<uchar>& bytes, cv::Mat& image, const std::atomic<bool>* stop) {
    image.release();
    Decompressor d;
    if (!d.info)
        return PngRead::Failed;
    d.source.bytes = &bytes;
    Layout layout;
    if (!ReadLayout(d, layout))
        return PngRead::Failed;
    if ((layout.channels != 3 && layout.channels != 4) ||
        (layout.bitDepth != 8 && layout.bitDepth != 16) || layout.width == 0 ||
        layout.height == 0 || layout.width > INT32_MAX || layout.height > INT32_MAX)
        return PngRead::Failed;
    const int depth = layout.bitDepth == 16 ? CV_16U : CV_8U;
    cv::Mat pixels(static_cast<int>(layout.height), static_cast<int>(layout.width),
                   CV_MAKETYPE(depth, layout.channels));
    // png_read_row writes this many bytes without knowing the size of a Mat row, so a difference
    // would overrun it. A 16-bit BGRA row 100 pixels wide must be 100 * 8 = 800 bytes.
    if (png_get_rowbytes(d.png, d.info) != pixels.cols * pixels.elemSize())
        return PngRead::Failed;
    const PngRead read = ReadRows(d, layout, pixels, stop);
    // The assignment shares the buffer instead of copying it; a stopped or failed read drops the
    // partial pixels with the local Mat.
    if (read == PngRead::Decoded)
        image = pixels;
    return read;
}
