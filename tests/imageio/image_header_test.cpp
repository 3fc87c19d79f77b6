// Picture sizes read from file headers before decoding, and the size limits that follow memory.
#include "imageio/image_header.h"
#include "imageio/image_limits.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uchar>;

struct Parsed {
    bool found = false;
    DeclaredSize size;
};

Parsed Parse(const Bytes& bytes) {
    Parsed parsed;
    parsed.found = ReadDeclaredSize(bytes.data(), bytes.size(), parsed.size);
    return parsed;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Every shorter prefix of a header either says nothing or already the full truth.
void ExpectPrefixesSafe(const Bytes& bytes, std::uint64_t width, std::uint64_t height) {
    for (size_t n = 0; n < bytes.size() && n < 400; ++n) {
        Bytes prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
        Parsed parsed = Parse(prefix);
        if (parsed.found) {
            EXPECT_EQ(parsed.size.width, width) << "prefix of " << n;
            EXPECT_EQ(parsed.size.height, height) << "prefix of " << n;
        }
    }
}

TEST(ReadDeclaredSize, AgreesWithOpenCvsEncoders) {
    // 97 x 67: odd, different across and down (swapped fields show), and large enough for the
    // JPEG 2000 encoder's resolution levels.
    cv::Mat bgr(67, 97, CV_8UC3, cv::Scalar(10, 200, 90));
    cv::Mat bgra(67, 97, CV_8UC4, cv::Scalar(10, 200, 90, 128));
    cv::Mat grey(67, 97, CV_8UC1, cv::Scalar(77));
    cv::Mat floats(67, 97, CV_32FC3, cv::Scalar(0.25, 0.5, 1.0));

    struct Case {
        const char* extension;
        cv::Mat image;
        std::vector<int> params;
    };
    const Case cases[] = {
        {".png", bgra, {}},
        {".jpg", bgr, {}},
        {".jpg", grey, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
        {".webp", bgr, {cv::IMWRITE_WEBP_QUALITY, 80}},  // VP8
        {".webp", bgr, {cv::IMWRITE_WEBP_QUALITY, 101}}, // VP8L, lossless
        {".webp", bgra, {cv::IMWRITE_WEBP_QUALITY, 80}}, // VP8X with alpha
        {".bmp", bgr, {}},
        {".tif", bgra, {}},
        {".jp2", bgr, {}},
        {".pbm", grey, {}},
        {".pgm", grey, {cv::IMWRITE_PXM_BINARY, 0}},
        {".ppm", bgr, {}},
        {".pam", bgra, {}},
        {".pfm", floats, {}},
        {".ras", bgr, {}},
        {".hdr", floats, {}},
        {".exr", floats, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        Bytes bytes;
        ASSERT_TRUE(cv::imencode(c.extension, c.image, bytes, c.params));
        Parsed parsed = Parse(bytes);
        ASSERT_TRUE(parsed.found);
        EXPECT_EQ(parsed.size.width, 97u);
        EXPECT_EQ(parsed.size.height, 67u);
        ExpectPrefixesSafe(bytes, 97, 67);
    }
}

void PutLE(Bytes& bytes, std::uint64_t value, size_t count) {
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<uchar>(value >> (8 * i)));
}

struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint64_t value;
};

// A little-endian classic TIFF of one directory. A value wider than its field (LONG8, SLONG8)
// goes after the directory, where the field points.
Bytes ClassicTiff(const std::vector<TiffEntry>& entries) {
    auto sizeOf = [](std::uint16_t type) -> size_t {
        switch (type) {
        case 1:
        case 6:
            return 1;
        case 3:
        case 8:
            return 2;
        case 5:
        case 16:
        case 17:
        case 18:
            return 8;
        default:
            return 4;
        }
    };
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    PutLE(tiff, entries.size(), 2);
    Bytes beyond;
    const size_t beyondStart = 8 + 2 + 12 * entries.size() + 4;
    for (const TiffEntry& e : entries) {
        PutLE(tiff, e.tag, 2);
        PutLE(tiff, e.type, 2);
        PutLE(tiff, 1, 4);
        if (sizeOf(e.type) <= 4) {
            PutLE(tiff, e.value, sizeOf(e.type));
            PutLE(tiff, 0, 4 - sizeOf(e.type));
        } else {
            PutLE(tiff, beyondStart + beyond.size(), 4);
            PutLE(beyond, e.value, 8);
        }
    }
    PutLE(tiff, 0, 4); // no next directory
    tiff.insert(tiff.end(), beyond.begin(), beyond.end());
    return tiff;
}

struct ExrAttribute {
    std::string name;
    std::string type;
    Bytes value;
};

// The start of an OpenEXR file: magic, version 2, the header's attributes and its end.
Bytes ExrHeader(const std::vector<ExrAttribute>& attributes) {
    Bytes exr = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
    for (const ExrAttribute& a : attributes) {
        exr.insert(exr.end(), a.name.begin(), a.name.end());
        exr.push_back(0);
        exr.insert(exr.end(), a.type.begin(), a.type.end());
        exr.push_back(0);
        PutLE(exr, a.value.size(), 4);
        exr.insert(exr.end(), a.value.begin(), a.value.end());
    }
    exr.push_back(0);
    PutLE(exr, 0, 8); // where the offset table begins
    return exr;
}

Bytes Box(std::int32_t xMin, std::int32_t yMin, std::int32_t xMax, std::int32_t yMax) {
    Bytes box;
    for (std::int32_t v : {xMin, yMin, xMax, yMax})
        PutLE(box, static_cast<std::uint32_t>(v), 4);
    return box;
}

const ExrAttribute kExrCompression = {"compression", "compression", {3}};

TEST(ReadDeclaredSize, HeadersWrittenByHand) {
    auto le32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uchar>(v >> (8 * i));
    };
    // A BMP stored top row first has a negative height.
    Bytes bmp;
    ASSERT_TRUE(cv::imencode(".bmp", cv::Mat(23, 37, CV_8UC3, cv::Scalar(1)), bmp));
    le32(bmp, 22, static_cast<uint32_t>(-23));

    // BigTIFF, both byte orders: 8-byte directory offset, 20-byte entries, LONG8 values.
    Bytes bigLittle = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    Bytes entriesLittle = {2, 0, 0,  0, 0, 0, 0, 0,                            // count
                           0, 1, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x30, 0x75, 0, // width
                           0, 0, 0,  0, 0,                                     //  30000
                           1, 1, 3,  0, 1, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x27, 0, // height
                           0, 0, 0,  0, 0};                                    //  10000
    bigLittle.insert(bigLittle.end(), entriesLittle.begin(), entriesLittle.end());
    Bytes bigBig = {'M', 'M', 0, 43, 0, 8, 0, 0, 0, 0, 0, 0, 0,    0,    0,    16,   0, 0, 0, 0,
                    0,   0,   0, 2, //
                    1,   0,   0, 3,  0, 0, 0, 0, 0, 0, 0, 1, 0x75, 0x30, 0,    0,    0, 0, 0, 0,
                    1,   1,   0, 4,  0, 0, 0, 0, 0, 0, 0, 1, 0,    0,    0x27, 0x10, 0, 0, 0, 0};

    // A JPEG 2000 codestream without the JP2 boxes; offsets come off the grid.
    Bytes j2k = {0xff, 0x4f, 0xff, 0x51, 0, 41, 0, 0,   //
                 0,    0,    0,    140,  0, 0,  0, 90,  // grid 140 x 90
                 0,    0,    0,    40,   0, 0,  0, 10}; // offset 40, 10

    // Stray bytes and fill bytes between JPEG segments, as decoders tolerate them.
    Bytes jpeg = {0xff, 0xd8, 0xff, 0xe0, 0, 4, 'x', 'y', 0x00, 0x42, 0xff, 0xff,
                  0xc2, 0,    11,   8,    0, 9, 1,   4,   1,    0x11, 0};

    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t width, height;
    };
    const Case cases[] = {
        {"bmp top-down", bmp, 37, 23},
        {"BigTIFF II", bigLittle, 30000, 10000},
        {"BigTIFF MM", bigBig, 30000, 10000},
        {"j2k codestream", j2k, 100, 80},
        {"progressive JPEG after junk", jpeg, 260, 9},
        {"PPM with comments", Text("P6\n# made by hand\n 640 # wide\n480\n255\n"), 640, 480},
        {"PAM", Text("P7\nWIDTH 12\n# note\nHEIGHT 34\nDEPTH 3\nMAXVAL 255\nENDHDR\n"), 12, 34},
        {"PBM beyond 64 bits", Text("P4 99999999999999999999999 5\n"), UINT64_MAX, 5},
        {"Radiance", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 7 +X 3000000\n"), 3000000, 7},
        // TIFF sizes in every integer type the decoder takes.
        {"TIFF BYTE, SSHORT", ClassicTiff({{256, 1, 200}, {257, 8, 30000}}), 200, 30000},
        {"TIFF SBYTE, SHORT", ClassicTiff({{256, 6, 100}, {257, 3, 7}}), 100, 7},
        {"TIFF SLONG", ClassicTiff({{256, 9, 30000}, {257, 9, 30000}}), 30000, 30000},
        {"TIFF LONG8 beyond the entry", ClassicTiff({{256, 16, 30000}, {257, 17, 20000}}), 30000,
         20000},
        {"TIFF width twice", ClassicTiff({{256, 3, 7}, {256, 4, 30000}, {257, 3, 5}}), 30000, 5},
        {"TIFF a tag of another type first",
         ClassicTiff({{256, 5, 1}, {256, 9, 640}, {257, 18, 1}, {257, 3, 480}}), 640, 480},
        // Radiance sizes as the decoder's scanf reads them.
        {"Radiance signed", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y +30000 +X +20000\n"),
         20000, 30000},
        {"Radiance without blanks", Text("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y30000+X00020\n"), 20,
         30000},
        {"Radiance tabs", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y\t9\v+X\f 8 x\n"), 8, 9},
        {"Radiance line of a full piece",
         Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n" + std::string(127, 'A') +
              "\n-Y 30000 +X 30000\n"),
         30000, 30000},
        {"Radiance size cut where the piece ends",
         Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 7 +X" + std::string(113, ' ') +
              "123456789\n"),
         1234567, 7},
        {"Radiance beyond 32 bits",
         Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y -4294937296 +X 5\n"), 5, 4294937296},
        // OpenEXR: the data window, inclusive, from any corner.
        {"OpenEXR", ExrHeader({kExrCompression, {"dataWindow", "box2i", Box(0, 0, 29999, 29999)}}),
         30000, 30000},
        {"OpenEXR offset window",
         ExrHeader({{"dataWindow", "box2i", Box(-10, -20, 89, 9979)},
                    {"displayWindow", "box2i", Box(0, 0, 1, 1)}}),
         100, 10000},
        {"OpenEXR window twice",
         ExrHeader({{"dataWindow", "box2i", Box(0, 0, 4, 4)},
                    {"dataWindow", "box2i", Box(0, 0, 0, 29999)}}),
         5, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed parsed = Parse(c.bytes);
        ASSERT_TRUE(parsed.found);
        EXPECT_EQ(parsed.size.width, c.width);
        EXPECT_EQ(parsed.size.height, c.height);
        ExpectPrefixesSafe(c.bytes, c.width, c.height);
    }
}

TEST(ReadDeclaredSize, NothingToSay) {
    const Bytes cases[] = {
        {},
        Text("just some text"),
        Text("\x89PNG\r\n\x1a\n"),                             // cut before IHDR
        Text("P7\nDEPTH 3\nENDHDR\n"),                         // PAM without a size
        Text("#?RADIANCE\n\n+X 5 -Y 7\n"),                     // an orientation the decoder refuses
        Text("#?RADIANCE\n\n+Y 5 +X 7\n"),                     //
        Text("#?RADIANCE\n\n-Y 5 -X 7\n"),                     //
        Text("#?RADIANCE\n\n -Y 5 +X 7\n"),                    // scanf takes no blank before "-Y"
        Text("#?RADIANCE\n\n-Y -5 +X 7\n"),                    // negative
        Text("#?RADIANCE\n\n-Y 5\n+X 7\n"),                    // the size on two lines
        Text("#?RADIANCE\n\n-Y 5 +X\0 7\n"),                   // a text ends at a zero byte
        Text("#?RADIANCE\n" + std::string(127, 'A') + "\n"),   // no size after the header
        ClassicTiff({{256, 9, 0xfffffff9}, {257, 3, 5}}),      // a negative width
        ClassicTiff({{256, 13, 640}, {257, 3, 480}}),          // a width of a type not taken
        ExrHeader({{"dataWindow", "box2f", Box(0, 0, 9, 9)}}), // a window of another type
        ExrHeader({{"dataWindow", "box2i", Box(5, 0, 4, 9)}}), // an empty window
        ExrHeader({kExrCompression}),                          // no window
        Bytes{0xff, 0xd8, 0xff, 0xda, 0, 2, 0, 0},             // scan data before any frame header
        Bytes{'I', 'I', 42, 0, 200, 0, 0, 0},                  // directory beyond the end
    };
    for (const Bytes& bytes : cases)
        EXPECT_FALSE(Parse(bytes).found) << std::string(bytes.begin(), bytes.end());
}

TEST(ImageLimits, PixelLimitFollowsMemory) {
    const std::uint64_t GiB = std::uint64_t(1) << 30;
    EXPECT_EQ(PixelLimitForMemory(24 * GiB), 24 * GiB / 64); // about 400 megapixels
    EXPECT_EQ(PixelLimitForMemory(4 * GiB), 4 * GiB / 64);
    EXPECT_EQ(PixelLimitForMemory(512 * GiB), std::uint64_t(1) << 30); // OpenCV's own cap
    EXPECT_EQ(PixelLimitForMemory(0), std::uint64_t(1) << 30);         // memory unknown
    EXPECT_LE(ImagePixelLimit(), std::uint64_t(1) << 30);
    EXPECT_GT(ImagePixelLimit(), 0u);
}

TEST(ImageLimits, AcceptableImageSize) {
    const std::uint64_t limit = 400000000; // a 24 GiB machine
    struct Case {
        std::uint64_t width, height, fileBytes;
        bool accepted;
    };
    const Case cases[] = {
        {12000, 9000, 30000000, true},        // a large photograph
        {20000, 20000, 100000000, true},      // at the limit
        {20000, 20001, 100000000, false},     // just past it
        {30000, 30000, 875000, false},        // the PNG bomb: fits its bytes, not memory
        {64016, 2292, 700, false},            // the JPEG bomb: far more than 700 bytes carry
        {16383, 16383, 136, false},           // the WebP bomb
        {4096, 4096, 1, true},                // small enough to decode whatever it holds
        {4097, 4096, 2032, false},            // past that, a byte carries at most 8256 pixels
        {4097, 4096, 2033, true},             //
        {(1 << 20) + 1, 1, 100000000, false}, // OpenCV's limit on a side
        {1, 1 << 20, 100000000, true},        //
        {UINT64_MAX, UINT64_MAX, 100, false}, // no overflow on the way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(AcceptableImageSize({c.width, c.height}, c.fileBytes, limit), c.accepted);
    }
}

TEST(ImageLimits, RefusalNamesTheSize) {
    EXPECT_EQ(ImageTooLargeText({30000, 20000}),
              "The image is too large to open (30000 \u00D7 20000).");
}

} // namespace
