// The direct PNG decoder and encoder against OpenCV's: the same pixels for every colour type,
// depth and interlacing, the same bytes written, and no OpenCV codec module loaded for either.
#include "imageio/image_file.h"
#include "imageio/png_decode.h"
#include "imageio/png_encode.h"
#include "tests/support/files.h"

#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks the program's own PNG decoder and encoder against OpenCV's as the reference. For
// decoding, libpng writes small synthetic files of chosen colour types, and the decoded pixels are
// compared with what OpenCV makes of the same bytes; for encoding, the two outputs must match byte
// for byte. Further tests feed the decoder cut, scrambled and stopped input, and give the encoder
// layouts it has to refuse. The last test goes through the program's file loading and saving, and
// reads the process's memory map to see whether the codec module was pulled in.
std::vector<uchar> Png(const cv::Mat& image) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(".png", image, bytes));
    return bytes;
}

struct Kind {
    const char* name;
    int colourType;
    int bitDepth;
    bool transparentColour; // a tRNS chunk
    bool interlaced;
};

// libpng calls this for each piece of output. The vector arrives through the io pointer given to
// png_set_write_fn, so it has to outlive the write struct.
void Append(png_structp png, png_bytep data, png_size_t count) {
    auto& out = *static_cast<std::vector<uchar>*>(png_get_io_ptr(png));
    out.insert(out.end(), data, data + count);
}

// A width x height PNG of `kind` whose samples are a pattern of every value the depth allows.
std::vector<uchar> PngOfKind(const Kind& kind, int width, int height) {
    std::vector<uchar> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns nonzero.
    // The caller gets an empty vector as well as the recorded test failure.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng could not write " << kind.name;
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, Append, nullptr);
    png_set_IHDR(png, info, width, height, kind.bitDepth, kind.colourType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // One entry for each index the depth can hold: 4 bits give 16, and the cap keeps 16-bit kinds
    // at 256. In palette files any packed bits are therefore a valid index.
    const int entries = 1 << std::min(kind.bitDepth, 8);
    std::vector<png_color> palette(entries);
    std::vector<png_byte> alphas(entries);
    for (int i = 0; i < entries; ++i) {
        // The casts wrap modulo 256: entry 255 has green 255 - 1785 = -1530, stored as 6. Entry 0
        // gets alpha 0, so it is fully transparent when the alphas are written.
        palette[i] = {png_byte(i * 255 / (entries - 1)), png_byte(255 - i * 7), png_byte(i * 13)};
        alphas[i] = png_byte(i * 37);
    }
    // The palette and the transparency must be set before png_write_info, which writes them out
    // ahead of the image data.
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette.data(), entries);
    if (kind.transparentColour) {
        // The key colour is the value that the pattern's first sample takes.
        png_color_16 key{};
        // A palette takes one alpha per entry, other types a single key colour. The key is zero in
        // every channel, which the zeroed row starts match: 8 bytes cover two whole pixels of
        // 8-bit RGB, or one of 16-bit.
        if (kind.colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS(png, info, alphas.data(), entries, nullptr);
        else
            png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // Packed size, rounded up to whole bytes: 13 pixels take 2 bytes at 1 bit, 7 at 4 bits and 78
    // as 16-bit RGB.
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_byte> pixels(rowBytes * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = png_byte((i * 29 + i / rowBytes * 11) % 251);
    // A run of zero samples at the start of every row, so the key colour shows.
    for (int y = 0; y < height; ++y)
        std::fill_n(pixels.begin() + y * rowBytes, std::min<png_size_t>(rowBytes, 8), 0);
    // png_write_image wants one pointer per row and makes the interlace passes itself, going over
    // the same rows again. The pointers lead into pixels, which must not be resized before the
    // write ends.
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y)
        rows[y] = pixels.data() + y * rowBytes;
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// What the program took from OpenCV before: everything it decodes unchanged when that has
// alpha, else its colour decoding at the file's depth.
cv::Mat OpenCvPicture(const std::vector<uchar>& bytes) {
    // The first decode also tells the file's depth, which decides whether the second one asks for
    // 16 bits. Without IMREAD_ANYDEPTH the colour decoding would reduce them to 8.
    cv::Mat image = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    if (image.channels() != 4)
        image = cv::imdecode(bytes, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION |
                                        (image.depth() == CV_16U ? cv::IMREAD_ANYDEPTH : 0));
    return image;
}

// Size and type are compared first because cv::norm throws when they differ. A largest absolute
// difference of 0 means that every sample is equal.
bool Same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(DirectPng, SamePixelsAsOpenCvForEveryKind) {
    // Grey with a key colour is left out, since there the decoder differs from OpenCV on purpose;
    // GreyKeepsItsTransparentColour covers it.
    const Kind kinds[] = {
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, false},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, false},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, false},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, false},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, false},
        {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {"grey and alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
        {"colour 8", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"colour 16", PNG_COLOR_TYPE_RGB, 16, false, false},
        {"colour with a key colour 8", PNG_COLOR_TYPE_RGB, 8, true, false},
        {"colour with a key colour 16", PNG_COLOR_TYPE_RGB, 16, true, false},
        {"colour and alpha 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {"colour and alpha 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
        {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
        {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, true, false},
        {"interlaced colour", PNG_COLOR_TYPE_RGB, 8, false, true},
        {"interlaced palette 4 with transparency", PNG_COLOR_TYPE_PALETTE, 4, true, true},
        {"interlaced colour and alpha 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Odd sizes leave part-filled bytes at the ends of rows and empty interlace passes.
        const std::vector<uchar> png = PngOfKind(kind, 13, 7);
        cv::Mat ours;
        ASSERT_EQ(DecodePng(png, ours), PngRead::Decoded);
        EXPECT_TRUE(Same(ours, OpenCvPicture(png)));
    }
}

// OpenCV dropped a grey picture's transparent colour; it is kept as alpha, as for colour.
TEST(DirectPng, GreyKeepsItsTransparentColour) {
    const std::vector<uchar> png =
        PngOfKind({"grey key", PNG_COLOR_TYPE_GRAY, 8, true, false}, 9, 4);
    cv::Mat ours;
    ASSERT_EQ(DecodePng(png, ours), PngRead::Decoded);
    // This must stop the test on failure: the loop below reads planes[3], which exists only with
    // four channels.
    ASSERT_EQ(ours.type(), CV_8UC4);
    std::vector<cv::Mat> planes;
    cv::split(ours, planes);
    cv::Mat colour;
    cv::cvtColor(ours, colour, cv::COLOR_BGRA2BGR);
    EXPECT_TRUE(Same(colour, OpenCvPicture(png)));
    // In each row the first 8 samples are zero and equal the key, so their alpha is 0. The ninth
    // keeps its pattern value, 232 in the first row and 2 in the second, and must be opaque.
    for (int y = 0; y < ours.rows; ++y)
        for (int x = 0; x < ours.cols; ++x)
            EXPECT_EQ(planes[3].at<uchar>(y, x), planes[0].at<uchar>(y, x) == 0 ? 0 : 255);
}

TEST(DirectPng, DamageAndStopsEndTheRead) {
    const std::vector<uchar> whole = Png(vtest::PhotoLike(64, 300));
    cv::Mat image;
    EXPECT_EQ(DecodePng(std::vector<uchar>(whole.begin(), whole.begin() + whole.size() / 2), image),
              PngRead::Failed);
    EXPECT_TRUE(image.empty());
    std::vector<uchar> scrambled = whole;
    // Starting at byte 60 spares the 8-byte signature and the 25-byte IHDR chunk, and the last 20
    // bytes keep the 12-byte IEND. The failure must therefore come from damage in between, not
    // from an unrecognised file.
    for (size_t i = 60; i < scrambled.size() - 20; i += 7)
        scrambled[i] ^= 0x5a;
    EXPECT_EQ(DecodePng(scrambled, image), PngRead::Failed);
    EXPECT_EQ(DecodePng({'n', 'o', 't'}, image), PngRead::Failed);
    // The flag is set before the call, and the result must be Stopped rather than Failed. The same
    // bytes then decode without the flag, into the same image the refused reads were given.
    const std::atomic<bool> stop{true};
    EXPECT_EQ(DecodePng(whole, image, &stop), PngRead::Stopped);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(DecodePng(whole, image), PngRead::Decoded);
}

// Saving a PNG changes no file: the bytes are OpenCV's for every layout the program saves.
TEST(DirectPng, WritesTheBytesOpenCvWrites) {
    const cv::Mat photo = vtest::PhotoLike(37, 23);
    cv::Mat grey, deep, deepAlpha;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    // 255 * 257 = 65535 fills the 16-bit range, but gives every sample two equal bytes, which
    // would hide a swapped byte order. The factor 250 below does not: 100 becomes 25000, or
    // 0x61A8.
    photo.convertTo(deep, CV_16U, 257.0);
    vtest::PhotoLike(31, 17, 4).convertTo(deepAlpha, CV_16U, 250.0);
    struct Case {
        const char* name;
        cv::Mat image;
    };
    // The two cut-outs share photo's memory, so their rows lie a full photo row apart. An encoder
    // that took the pixels as one continuous block would write the wrong ones.
    const Case cases[] = {
        {"colour", photo},
        {"colour and alpha", vtest::PhotoLike(29, 11, 4)},
        {"grey", grey},
        {"16 bits", deep},
        {"16 bits with alpha", deepAlpha},
        {"one pixel", photo(cv::Rect(3, 4, 1, 1))},
        {"a view into a wider picture", photo(cv::Rect(5, 2, 17, 9))},
        {"large", vtest::PhotoLike(1003, 751)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uchar> ours;
        ASSERT_TRUE(EncodePng(c.image, ours));
        // Comparing whole files also holds the encoder to the same row filters, compression
        // settings and chunks, not just to the same pixels.
        EXPECT_EQ(ours, Png(c.image));
    }
    // Filled beforehand, so that the check for an empty vector shows that a refusal clears old
    // contents.
    std::vector<uchar> out{1, 2, 3};
    EXPECT_FALSE(EncodePng(cv::Mat(8, 8, CV_32FC3, cv::Scalar(0.5)), out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(EncodePng(cv::Mat(8, 8, CV_8UC2, cv::Scalar(1, 2)), out));
    EXPECT_FALSE(EncodePng(cv::Mat(), out));
}

bool OpenCvModuleLoaded() {
    // Linux lists each mapped file here with its path, so a loaded shared library shows up by
    // name. If the list cannot be opened, the loop ends at once and the answer is false.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libvastelle-opencv-codecs") != std::string::npos)
            return true;
    return false;
}

TEST(DirectPng, OpeningAndSavingNeedsNoOpenCvCodecs) {
    // A module loaded earlier would still be mapped at the end, and the final check could not tell
    // who loaded it.
    if (OpenCvModuleLoaded())
        GTEST_SKIP() << "an earlier test of this process loaded the module (ctest runs each alone)";
    vtest::TempFolder folder;
    const cv::Mat picture = vtest::PhotoLike(40, 30, 4);
    vtest::WriteBytes(folder / "in.png", Png(picture));
    std::string error;
    const ImageFile file = LoadImageFile(WidePath((folder / "in.png").string()), error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_TRUE(Same(file.pixels, picture));
    EXPECT_EQ(SaveImageFile(WidePath((folder / "out.png").string()), file.pixels, file.metadata,
                            SaveOptions(), error),
              SaveStatus::Saved)
        << error;
    // Asked only after both the load and the save, so that one check covers the two.
    EXPECT_FALSE(OpenCvModuleLoaded());
    EXPECT_TRUE(Same(cv::imread((folder / "out.png").string(), cv::IMREAD_UNCHANGED), picture));
}

} // namespace
