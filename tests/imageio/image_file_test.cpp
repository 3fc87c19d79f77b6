// Reading and saving image files through wide paths: formats, alpha and depth, turning, refusals
// of bombs and non-regular files, and saves that leave the old file whole when they fail.
#include "imageio/image_file.h"
#include "tests/support/image_files.h"

#include "imageio/file_bytes.h"
#include "imageio/image_limits.h"

#include "platform/codepage.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

using vtest::ReadBytes;
using vtest::SameImage;
using vtest::TempFolder;
using vtest::WriteBytes;

// These texts are compared word for word with what the reader reports, so a message reworded there
// has to change here as well.
const char kOpenFailed[] = "Couldn't open the file.";
const char kNotAnImage[] = "Not an image format OpenCV can read.";
const char kEmptyFile[] = "The file is empty.";

CString Wide(const fs::path& path) {
    return CString(Utf8ToUtf16(path.string()));
}

// A failed encode is recorded as a test failure, but the test goes on with whatever bytes there
// are.
std::vector<uchar> Encode(const std::string& extension, const cv::Mat& image,
                          const std::vector<int>& params = {}) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(extension, image, bytes, params));
    return bytes;
}

// A small colourful image with a graded alpha, so lost channels and swapped planes show.
cv::Mat TestImageBGRA() {
    // The factors keep each channel within a byte: at the last pixel, x = 31 and y = 23, the
    // values are 248, 230, 107 and 227. Alpha runs from 10 to 227, so it is nowhere fully clear or
    // fully opaque, and a reader that drops it or fills it in is noticed.
    cv::Mat image(24, 32, CV_8UC4);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x)
            image.at<cv::Vec4b>(y, x) = cv::Vec4b(x * 8, y * 10, 200 - x * 3, 10 + x * 7);
    }
    return image;
}

// GoogleTest builds a new fixture for each test, so the tests can reuse file names and compare the
// whole folder listing.
class ImageFileTest : public ::testing::Test {
protected:
    fs::path File(const std::string& name) const { return m_folder / name; }
    // Directory iteration has no fixed order, so the names are sorted before tests compare them.
    // Hidden files are listed too, which lets a test notice a temporary file left behind by a
    // save.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder m_folder{"imageio"};
};

// 16-bit pictures keep their 16 bits, in both layouts and both formats that store them; grey
// is spread to three equal channels as at 8 bits.
TEST_F(ImageFileTest, SixteenBitPicturesKeepTheirSixteenBits) {
    cv::Mat bgra(2, 3, CV_16UC4, cv::Scalar(65535, 257, 0, 65535));
    bgra.at<cv::Vec4w>(1, 2) = cv::Vec4w(513, 65534, 1, 300);
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    const cv::Mat grey(2, 3, CV_16UC1, cv::Scalar(40001));
    cv::Mat greyAsColour;
    cv::cvtColor(grey, greyAsColour, cv::COLOR_GRAY2BGR);
    struct Case {
        const char* name;
        cv::Mat stored;
        cv::Mat expected;
    };
    const Case cases[] = {{"deep.png", bgra, bgra},
                          {"deep-rgb.png", bgr, bgr},
                          {"deep-grey.png", grey, greyAsColour},
                          {"deep.tif", bgra, bgra},
                          {"deep-rgb.tif", bgr, bgr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = File(c.name);
        WriteBytes(file, Encode(file.extension().string(), c.stored));
        std::string error;
        const cv::Mat image = vtest::LoadPixels(Wide(file), error);
        ASSERT_EQ(image.type(), c.expected.type()) << error;
        EXPECT_TRUE(SameImage(image, c.expected));
        EXPECT_TRUE(error.empty());
    }
}

// Saved, PNG and TIFF keep 16 bits a sample, as other programs' readers see them; JPEG, WebP and
// BMP get the picture at 8 bits, rounded, as it would have been read at 8.
TEST_F(ImageFileTest, SixteenBitPicturesAreSavedWithTheDepthTheFormatKeeps) {
    cv::Mat deep(40, 64, CV_16UC4);
    for (int y = 0; y < deep.rows; ++y)
        for (int x = 0; x < deep.cols; ++x)
            deep.at<cv::Vec4w>(y, x) =
                cv::Vec4w(x * 1000 + y, 65535 - x * 997, y * 1601 + 7, y < 20 ? 65535 : 30000 + x);
    cv::Mat eight;
    deep.convertTo(eight, CV_8U, 1.0 / 257.0);
    struct Case {
        const char* name;
        int depth;
        int channels;
        double tolerance; // the lossy formats' own loss
    };
    const Case cases[] = {{"out.png", CV_16U, 4, 0},
                          {"out.tif", CV_16U, 4, 0},
                          {"out.jpg", CV_8U, 3, 12},
                          {"out.webp", CV_8U, 4, 12},
                          {"out.bmp", CV_8U, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(vtest::SavePixels(Wide(File(c.name)), deep, error)) << error;
        const cv::Mat back = cv::imread(File(c.name).string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.depth(), c.depth);
        ASSERT_EQ(back.channels(), c.channels);
        cv::Mat expected = c.depth == CV_16U ? deep : eight;
        if (c.channels == 3)
            cv::cvtColor(expected, expected, cv::COLOR_BGRA2BGR);
        EXPECT_LE(cv::norm(back, expected, cv::NORM_INF), c.tolerance);
    }
}

TEST_F(ImageFileTest, FloatWithAlphaIsScaledBy255) {
    // Expected bytes are the floats times 255: 0.2 gives 51, 1.0 gives 255 and 0.6 gives 153. The
    // last one is the alpha, which is scaled like the colours.
    cv::Mat floats(2, 2, CV_32FC4, cv::Scalar(0.2, 1.0, 0.0, 0.6));
    std::vector<uchar> bytes;
    if (!cv::imencode(".tiff", floats, bytes))
        GTEST_SKIP() << "this OpenCV writes no float TIFF";
    WriteBytes(File("float.tiff"), bytes);

    std::string error;
    cv::Mat image = vtest::LoadPixels(Wide(File("float.tiff")), error);
    ASSERT_EQ(image.type(), CV_8UC4) << error;
    EXPECT_EQ(image.at<cv::Vec4b>(1, 1), cv::Vec4b(51, 255, 0, 153));
}

TEST_F(ImageFileTest, ImagesWithoutAlphaBecomeBGR) {
    cv::Mat grey(16, 16, CV_8UC1, cv::Scalar(90));
    WriteBytes(File("grey.jpg"), Encode(".jpg", grey));
    WriteBytes(File("grey.png"), Encode(".png", grey));
    // The content decides, not the name.
    cv::Mat colour(16, 16, CV_8UC3, cv::Scalar(20, 140, 230));
    WriteBytes(File("photo.png"), Encode(".jpg", colour, {cv::IMWRITE_JPEG_QUALITY, 100}));

    struct Case {
        const char* name;
        cv::Vec3b pixel;
    };
    const Case cases[] = {
        {"grey.jpg", {90, 90, 90}}, {"grey.png", {90, 90, 90}}, {"photo.png", {20, 140, 230}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        cv::Mat image = vtest::LoadPixels(Wide(File(c.name)), error);
        ASSERT_EQ(image.type(), CV_8UC3) << error;
        cv::Vec3b pixel = image.at<cv::Vec3b>(3, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(pixel[i], c.pixel[i], 2);
    }
}

TEST_F(ImageFileTest, JpegIsTurnedAsItsExifSays) {
    // 16 x 8, left half red; orientation 6 means the camera was turned a quarter clockwise.
    cv::Mat wide(8, 16, CV_8UC3, cv::Scalar(255, 0, 0));
    wide.colRange(0, 8).setTo(cv::Scalar(0, 0, 255));
    std::vector<uchar> jpeg = Encode(".jpg", wide, {cv::IMWRITE_JPEG_QUALITY, 100});
    const uchar exif[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0,    0,    'I', 'I',
                          42,   0,    8, 0,  0,   0,   1,   0,   0x12, 0x01, 3,   0,
                          1,    0,    0, 0,  6,   0,   0,   0,   0,    0,    0,   0};
    // The first two bytes of a JPEG are its start marker, which has to stay in front; the Exif
    // block goes in right behind it.
    jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
    WriteBytes(File("turned.jpg"), jpeg);

    std::string error;
    cv::Mat image = vtest::LoadPixels(Wide(File("turned.jpg")), error);
    ASSERT_EQ(image.type(), CV_8UC3) << error;
    ASSERT_EQ(image.size(), cv::Size(8, 16));
    // The red half is now the top half.
    EXPECT_GT(image.at<cv::Vec3b>(2, 4)[2], 200);
    // Channel 2 is red in BGR order. The rows sampled, 2 and 13, lie well away from the edge at
    // row 8, where JPEG compression mixes the two colours, and the limits leave room for its
    // losses.
    EXPECT_LT(image.at<cv::Vec3b>(13, 4)[2], 60);
}

// A read started ahead serves the next load of its own path only, and only once: a later load
// of that path reads the file again.
TEST_F(ImageFileTest, PrefetchedReadServesItsPathOnce) {
    const cv::Mat first = TestImageBGRA();
    cv::Mat second;
    // The mirrored copy has the same size and type as the first image, so only the pixels tell
    // which file, or which state of a file, a load returned.
    cv::flip(first, second, 1);
    WriteBytes(File("a.png"), Encode(".png", first));
    WriteBytes(File("b.png"), Encode(".png", second));
    auto load = [&](const char* name, std::string& error) {
        return vtest::LoadPixels(Wide(File(name)), error);
    };
    std::string error;

    PrefetchImageFile(Wide(File("a.png")));
    EXPECT_TRUE(SameImage(load("a.png", error), first)) << error;
    // The read started ahead was used up by the load above. If it were kept, this second load
    // would still show the first image instead of the new contents.
    WriteBytes(File("a.png"), Encode(".png", second));
    EXPECT_TRUE(SameImage(load("a.png", error), second)) << error;

    WriteBytes(File("a.png"), Encode(".png", first));
    PrefetchImageFile(Wide(File("a.png")));
    // The read waiting here is for a.png, which holds the first image again, so handing it to
    // b.png would show up as the wrong picture.
    EXPECT_TRUE(SameImage(load("b.png", error), second)) << error;

    // Starting a read of a missing file reports nothing by itself; the failure comes out of the
    // load that follows, with the usual message.
    PrefetchImageFile(Wide(File("missing.png")));
    EXPECT_TRUE(load("missing.png", error).empty());
    EXPECT_EQ(error, kOpenFailed);
}

TEST_F(ImageFileTest, LoadFailures) {
    std::ofstream(File("picture.png")) << "just some text, no pixels";
    fs::create_directory(File("folder.png"));
    std::ofstream(File("empty.png")).flush();
    std::vector<uchar> truncated = Encode(".png", TestImageBGRA());
    truncated.resize(20);
    WriteBytes(File("cut.png"), truncated);
    std::vector<uchar> badCheck = Encode(".png", TestImageBGRA());
    badCheck[badCheck.size() - 20] ^= 0x55; // in the last IDAT
    WriteBytes(File("bad check.png"), badCheck);

    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"picture.png", kNotAnImage},
        {"folder.png", kOpenFailed},
        {"missing.png", kOpenFailed},
        {"cut.png", "The PNG is damaged: it ends before its picture does."},
        {"bad check.png", "The PNG is damaged: part of its picture fails its check."},
        {"empty.png", kEmptyFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // libpng said "PNG input buffer is incomplete" on the terminal.
        ::testing::internal::CaptureStderr();
        cv::Mat image = vtest::LoadPixels(Wide(File(c.name)), error);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(image.empty());
        EXPECT_EQ(error, c.error);
    }
}

// What has no end to read to is refused at once: a pipe without a writer (opening it waited
// for one), a device that never ends. A link to an image is read as the image.
TEST_F(ImageFileTest, OnlyRegularFilesAreRead) {
    ASSERT_EQ(mkfifo(File("pipe.png").c_str(), 0600), 0);
    // This link holds the full path of the pipe, while the one to the photo below holds a bare
    // name, which the system resolves from the folder of the link. Both kinds have to be followed
    // before the file's type is judged.
    fs::create_symlink(File("pipe.png"), File("link to pipe.png"));
    WriteBytes(File("photo.png"), Encode(".png", TestImageBGRA()));
    fs::create_symlink("photo.png", File("link.png"));

    struct Case {
        fs::path path;
        bool read;
        const char* error; // empty: the image
    };
    const Case cases[] = {
        {File("pipe.png"), false, kOpenFailed},
        {File("link to pipe.png"), false, kOpenFailed},
        {"/dev/zero", false, kOpenFailed},
        {"/dev/null", false, kOpenFailed},
        {m_folder.path(), false, kOpenFailed},
        // A regular file that says it holds nothing is read as that much.
        {"/proc/self/status", true, kEmptyFile},
        {File("link.png"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<unsigned char> bytes;
        // The result tells whether the file could be read, not whether it held anything:
        // /proc/self/status is read with success, and the refusal as empty comes from the image
        // loader.
        EXPECT_EQ(ReadWholeFile(c.path.string(), bytes), c.read);
        std::string error;
        cv::Mat image = LoadImageFile(Wide(c.path), error).pixels;
        EXPECT_EQ(error, c.error);
        // An empty expected message marks the case that must load. PNG is lossless, so the pixels
        // have to match exactly.
        if (!*c.error) {
            EXPECT_TRUE(SameImage(image, TestImageBGRA()));
        }
    }
}

// Appends the value with its highest byte first, as PNG stores numbers: 30000 is 0x7530 and
// becomes 00 00 75 30.
void PutBE32(std::vector<uchar>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uchar>(value >> shift));
}

// The length counts the data alone, while the checksum covers the type and the data, so those two
// are joined in one buffer first. A wrong length or checksum would make the file invalid for
// reasons the tests do not mean.
void PutChunk(std::vector<uchar>& png, const char* type, const std::vector<uchar>& data) {
    PutBE32(png, static_cast<uint32_t>(data.size()));
    std::vector<uchar> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBE32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A valid all-black PNG of 1-bit grey: 30000 x 30000 takes about 110 KB, as deflate allows.
std::vector<uchar> BlackPng(uint32_t width, uint32_t height) {
    std::vector<uchar> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uchar> header;
    PutBE32(header, width);
    PutBE32(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0}); // 1 bit, grey, deflate, no filter, progressive
    PutChunk(png, "IHDR", header);

    // The braces set all fields to zero, which makes zlib use its own memory functions;
    // deflateInit reads those fields.
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    // Eight pixels share a byte, rounded up: a width of 300 takes 38 bytes plus the filter byte,
    // and 30000 takes 3751 in all. The one row serves for the whole picture, since every row is
    // black.
    std::vector<uchar> row(1 + (width + 7) / 8, 0); // filter byte, then the pixels
    std::vector<uchar> data, buffer(1 << 16);
    // The loop makes one pass more than there are rows. The last one, at y == height, brings no
    // input and asks deflate to finish the stream.
    for (uint32_t y = 0; y <= height; ++y) {
        z.next_in = row.data();
        z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
        // A buffer filled to its end may mean that more output is waiting, so deflate is called
        // again until it leaves some room.
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, y < height ? Z_NO_FLUSH : Z_FINISH);
            data.insert(data.end(), buffer.data(), z.next_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    PutChunk(png, "IDAT", data);
    PutChunk(png, "IEND", {});
    return png;
}

// Rewrites the first frame header of a JPEG to declare another size; the data stays short.
std::vector<uchar> JpegDeclaring(int width, int height) {
    std::vector<uchar> jpeg = Encode(".jpg", cv::Mat(16, 16, CV_8UC1, cv::Scalar(128)));
    // The search starts behind the two bytes of the start marker, and its bound keeps the last
    // byte written, i + 8, inside the file.
    for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
            // In a frame header the height comes before the width, each with its high byte first.
            // A width of 64016 is 0xFA10, so FA and 10 are written.
            jpeg[i + 5] = static_cast<uchar>(height >> 8);
            jpeg[i + 6] = static_cast<uchar>(height);
            jpeg[i + 7] = static_cast<uchar>(width >> 8);
            jpeg[i + 8] = static_cast<uchar>(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// A zlib stream of `bytes`.
std::vector<uchar> Deflated(const std::string& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uchar> out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                        static_cast<uLong>(bytes.size()), 9),
              Z_OK);
    out.resize(size);
    return out;
}

// `png` with `chunks` put after its header.
std::vector<uchar> WithChunks(std::vector<uchar> png, const std::vector<uchar>& chunks) {
    png.insert(png.begin() + 33, chunks.begin(), chunks.end());
    return png;
}

std::vector<uchar> TextChunk(const char* type, const std::string& keyword,
                             const std::vector<uchar>& body) {
    std::vector<uchar> chunk, data(keyword.begin(), keyword.end());
    data.push_back(0);
    data.insert(data.end(), body.begin(), body.end());
    PutChunk(chunk, type, data);
    return chunk;
}

// A lossless WebP of one colour whose header claims 16383 x 16383: the decoder would fill
// all of it from the same few bytes.
std::vector<uchar> WebpDeclaringMaximum() {
    // For OpenCV a WebP quality above 100 means lossless. The check below makes sure of it,
    // because the offsets that follow fit the lossless layout only.
    std::vector<uchar> webp = Encode(".webp", cv::Mat(16, 16, CV_8UC3, cv::Scalar(1, 2, 3)),
                                     {cv::IMWRITE_WEBP_QUALITY, 101});
    EXPECT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8L");
    uint32_t bits = webp[21] | webp[22] << 8 | webp[23] << 16 | uint32_t(webp[24]) << 24;
    // Width and height are stored less one, in 14 bits each, so 16383 is written as 16382. The
    // mask clears just these 28 bits and keeps the top four, which hold other header fields.
    bits = (bits & ~0x0fffffffu) | 16382u | 16382u << 14;
    for (int i = 0; i < 4; ++i)
        webp[21 + i] = static_cast<uchar>(bits >> (8 * i));
    return webp;
}

// Reads count bytes, at most four, with the lowest first: 01 02 gives 0x0201, or 513. The caller
// has to make sure that the range lies inside the vector.
uint32_t GetLE(const std::vector<uchar>& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[at + i];
    return value;
}

// The counterpart of GetLE: overwrites count bytes in place, so the file keeps its length and the
// offsets stored in it stay right.
void SetLE(std::vector<uchar>& bytes, size_t at, uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<uchar>(value >> (8 * i));
}

// A TIFF whose width and height entries are rewritten as signed 32-bit values.
std::vector<uchar> TiffDeclaringSigned(uint32_t width, uint32_t height) {
    std::vector<uchar> tiff = Encode(".tif", cv::Mat(16, 16, CV_8UC1, cv::Scalar(128)));
    EXPECT_EQ(tiff[0], 'I');
    size_t ifd = GetLE(tiff, 4, 4);
    for (size_t i = 0, count = GetLE(tiff, ifd, 2); i < count; ++i) {
        // The directory starts with a two-byte count, followed by entries of 12 bytes: tag (2),
        // type (2), number of values (4) and the value (4). That gives the offsets 2, 4 and 8 used
        // below.
        size_t entry = ifd + 2 + 12 * i;
        uint32_t tag = GetLE(tiff, entry, 2);
        if (tag == 256 || tag == 257) {
            SetLE(tiff, entry + 2, 9, 2); // SLONG
            // A single four-byte value fits in the entry itself, so the size can be written there
            // instead of an offset to it.
            SetLE(tiff, entry + 4, 1, 4);
            SetLE(tiff, entry + 8, tag == 256 ? width : height, 4);
        }
    }
    return tiff;
}

// A Radiance file whose size line is rewritten.
std::vector<uchar> RadianceDeclaring(const std::string& header, const std::string& size) {
    std::vector<uchar> hdr = Encode(".hdr", cv::Mat(16, 16, CV_32FC3, cv::Scalar(0.5, 1, 2)));
    std::string text(hdr.begin(), hdr.end());
    size_t line = text.find("-Y 16 +X 16\n");
    EXPECT_NE(line, std::string::npos);
    // The 12 characters skipped are the old size line with its line end. All text before it gives
    // way to the header passed in, and the encoded pixels behind it stay as they were.
    text = header + size + text.substr(line + 12);
    return std::vector<uchar>(text.begin(), text.end());
}

// An OpenEXR file whose data window is rewritten, with room for the line offsets the window
// needs (zeros, which the decoder takes for a table to rebuild).
std::vector<uchar> OpenExrDeclaring(int32_t width, int32_t height) {
    std::vector<uchar> exr = Encode(".exr", cv::Mat(16, 16, CV_32FC3, cv::Scalar(0.5, 1, 2)));
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 11 for the name, 6 for the type and 4 for the size of the value.
    const std::string window("dataWindow\0box2i\0\x10\0\0\0", 21);
    auto at = std::search(exr.begin(), exr.end(), window.begin(), window.end());
    EXPECT_NE(at, exr.end());
    size_t box = static_cast<size_t>(at - exr.begin()) + window.size();
    // The box holds its two corners as four numbers, the smallest x and y first. The far corner is
    // part of the picture and the near one is at 0, so a width of 30000 is written as 29999.
    SetLE(exr, box + 8, static_cast<uint32_t>(width - 1), 4);
    SetLE(exr, box + 12, static_cast<uint32_t>(height - 1), 4);
    // The walk starts behind the 8 bytes of magic number and version. Each round steps over two
    // zero-terminated strings, then the four-byte size and as many bytes of value, and ends at the
    // zero byte that closes the header.
    size_t end = 8; // attributes: name, type, size, value; then a zero byte
    while (exr[end] != 0) {
        end = std::find(exr.begin() + static_cast<long>(end), exr.end(), 0) - exr.begin() + 1;
        end = std::find(exr.begin() + static_cast<long>(end), exr.end(), 0) - exr.begin() + 1;
        end += 4 + GetLE(exr, end, 4);
    }
    // One offset of 8 bytes is needed for each block of 16 lines, rounded up: a height of 30000
    // gives 1875 offsets, or 15000 bytes, put in right after the header.
    exr.insert(exr.begin() + static_cast<long>(end) + 1, (height + 15) / 16 * 8, 0);
    return exr;
}

TEST_F(ImageFileTest, BombsAreRefusedByTheirDeclaredSize) {
    std::vector<uchar> png = BlackPng(30000, 30000);
    png.resize(200); // the header alone: far too few bytes for the picture it declares
    WriteBytes(File("png.png"), png);
    WriteBytes(File("jpeg.jpg"), JpegDeclaring(64016, 2292));
    WriteBytes(File("webp.webp"), WebpDeclaringMaximum());
    // The header promises 2000000 x 3 pixels of three bytes, which is 18 million bytes, and 5000
    // follow.
    std::string ppm = "P6\n2000000 3\n255\n" + std::string(5000, '\x7f');
    WriteBytes(File("wide.ppm"), std::vector<uchar>(ppm.begin(), ppm.end()));
    WriteBytes(File("signed.tif"), TiffDeclaringSigned(30000, 30000));
    const std::string radiance = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";
    WriteBytes(File("signed.hdr"), RadianceDeclaring(radiance, "-Y +30000 +X +30000\n"));
    // The long comment line gets its line end from the start of the second argument, so the size
    // line directly follows it, without a blank line between.
    WriteBytes(File("long line.hdr"),
               RadianceDeclaring("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n" + std::string(127, '#'),
                                 "\n-Y 30000 +X 30000\n"));
    WriteBytes(File("window.exr"), OpenExrDeclaring(30000, 30000));

    struct Case {
        const char* name;
        const char* error;
    };
    // Each message names the size that the file declares. A refusal for another reason, or a size
    // read wrongly from the header, fails the comparison.
    const Case cases[] = {
        {"png.png", "The image is too large to open (30000 \u00D7 30000)."},
        {"jpeg.jpg", "The image is too large to open (64016 \u00D7 2292)."},
        {"webp.webp", "The image is too large to open (16383 \u00D7 16383)."},
        {"wide.ppm", "The image is too large to open (2000000 \u00D7 3)."},
        {"signed.tif", "The image is too large to open (30000 \u00D7 30000)."},
        {"signed.hdr", "The image is too large to open (30000 \u00D7 30000)."},
        {"long line.hdr", "The image is too large to open (30000 \u00D7 30000)."},
        {"window.exr", "The image is too large to open (30000 \u00D7 30000)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_TRUE(vtest::LoadPixels(Wide(File(c.name)), error).empty());
        EXPECT_EQ(error, c.error);
    }
}

// The hand-made inputs of the fuzz corpus (fuzz/make_hostile_inputs.py), each refused with what
// is wrong with it before the work or the memory it was made to cost.
TEST_F(ImageFileTest, HostileCorpusInputsAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        // Its 'ispe' says 128 x 128; the decoder allocated the grid's 32000 x 32000 (12 GB).
        {"bomb-avif-grid-32000x32000.avif", "The image is too large to open (32000 \u00D7 32000)."},
        // Its one scan 2,000 times over: 12 s before it was called damaged.
        {"bomb-jpeg-2000-scans.jpg", "The JPEG is damaged: it has more than 500 scans."},
        {"animated.webp", "Animated WebP isn't supported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const ImageFile file = LoadImageFile(
            Wide(fs::path(VASTELLE_SOURCE_DIR) / "fuzz/corpus/load_image" / c.name), error);
        EXPECT_TRUE(file.pixels.empty());
        EXPECT_EQ(error, c.error);
    }
}

// Text chunks are inflated only for the blocks that are kept, the first of each: a keyword
// nobody reads, or a second XMP packet, cost 3 s a megabyte of file before.
TEST_F(ImageFileTest, OnlyPngTextThatIsKeptIsInflated) {
    const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
    const std::vector<uchar> large = Deflated(std::string(20 << 20, ' '));
    std::vector<uchar> compressedXmp = {1, 0, 0, 0}; // compressed, deflate, no language, no name
    const std::vector<uchar> packed = Deflated(packet);
    compressedXmp.insert(compressedXmp.end(), packed.begin(), packed.end());
    std::vector<uchar> secondXmp = {1, 0, 0, 0};
    secondXmp.insert(secondXmp.end(), large.begin(), large.end());
    std::vector<uchar> unread = {0};
    unread.insert(unread.end(), large.begin(), large.end());
    std::vector<uchar> chunks = TextChunk("zTXt", "Comment", unread);
    for (const std::vector<uchar>& chunk : {TextChunk("iTXt", "XML:com.adobe.xmp", compressedXmp),
                                            TextChunk("iTXt", "XML:com.adobe.xmp", secondXmp),
                                            TextChunk("zTXt", "Raw profile type icc", unread)})
        chunks.insert(chunks.end(), chunk.begin(), chunk.end());
    const std::vector<uchar> png = WithChunks(Encode(".png", TestImageBGRA()), chunks);
    std::size_t inflated = 0;
    const ImageMetadata metadata =
        ReadMetadata(ImageFormat::Png, png.data(), png.size(), &inflated);
    EXPECT_EQ(metadata.xmp, packet);
    EXPECT_EQ(inflated, packet.size());
    std::string error;
    const ImageFile file = LoadImageBytes(png, error);
    EXPECT_TRUE(SameImage(file.pixels, TestImageBGRA())) << error;
    EXPECT_EQ(file.metadata.xmp, packet);
}

// What the libraries underneath say about a file stays off the terminal (it broke the command
// line's progress line): libpng's warnings about chunks, OpenCV's own line about a TIFF whose
// strips libtiff cannot read.
TEST_F(ImageFileTest, LibrariesSayNothingOnTheTerminal) {
    std::vector<uchar> noName = {0, 0}; // an iCCP chunk with an empty name, as we once wrote
    const std::vector<uchar> profile = Deflated(std::string(200, 'x'));
    noName.insert(noName.end(), profile.begin(), profile.end());
    std::vector<uchar> badCrc = TextChunk("tEXt", "Title", {'a', 'b'});
    badCrc.back() ^= 0xff;
    std::vector<uchar> chunks;
    PutChunk(chunks, "iCCP", noName);
    chunks.insert(chunks.end(), badCrc.begin(), badCrc.end());
    WriteBytes(File("warned.png"), WithChunks(Encode(".png", TestImageBGRA()), chunks));
    std::vector<uchar> tiff = Encode(".tif", TestImageBGRA());
    // BitsPerSample, the third entry, made a tag libtiff does not know.
    const size_t directory = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | size_t(tiff[7]) << 24;
    const size_t third = directory + 2 + 12 * 2;
    ASSERT_EQ(tiff[third] | tiff[third + 1] << 8, 0x102);
    tiff[third] = tiff[third + 1] = 0x99;
    WriteBytes(File("unreadable.tif"), tiff);
    struct Case {
        const char* name;
        const char* error;
    };
    // dav1d's "Input validation check 'in->data == NULL || in->sz' failed in dav1d_send_data!"
    fs::copy_file(fs::path(VASTELLE_SOURCE_DIR) / "fuzz/corpus/load_image/avif-empty-item.avif",
                  File("empty item.avif"));
    for (const Case& c : {Case{"warned.png", ""}, Case{"unreadable.tif", kNotAnImage},
                          Case{"empty item.avif", "The HEIF or AVIF file is damaged."}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        ::testing::internal::CaptureStderr();
        const ImageFile file = LoadImageFile(Wide(File(c.name)), error);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(error, c.error);
        if (!*c.error) {
            EXPECT_TRUE(SameImage(file.pixels, TestImageBGRA()));
        }
    }
}

// A file is read only as far as its picture can need: a small picture followed by gigabytes (a
// sparse file here, so nothing is written) was read whole, into memory, before anything else.
TEST_F(ImageFileTest, BytesBeyondWhatThePictureNeedsAreNotRead) {
    for (const char* extension : {".png", ".jpg"}) {
        SCOPED_TRACE(extension);
        const fs::path file = File(std::string("padded") + extension);
        WriteBytes(file, Encode(extension, TestImageBGRA()));
        fs::resize_file(file, (std::uintmax_t(5) << 29) + 7); // 2.5 GB, past what OpenCV takes
        std::string error;
        const ImageFile loaded = LoadImageFile(Wide(file), error);
        EXPECT_EQ(loaded.pixels.size(), TestImageBGRA().size()) << error;
        EXPECT_EQ(error, "");
    }
}

TEST_F(ImageFileTest, PictureBeyondMemoryIsRefused) {
    // Every byte of this file is needed for its pixels; only the memory it would take decides.
    if (ImagePixelLimit() >= 30000ull * 30000ull)
        GTEST_SKIP() << "this machine has the memory to open 30000 x 30000";
    std::vector<uchar> png = BlackPng(30000, 30000);
    EXPECT_LT(png.size(), 120000u);
    // With the highest possible limit, the size is acceptable for a file of this length. The
    // refusal below therefore has to come from the limit of this machine, not from too few bytes
    // for the pixels.
    EXPECT_TRUE(AcceptableImageSize({30000, 30000}, png.size(), UINT64_MAX)) << png.size();
    WriteBytes(File("bomb.png"), png);
    std::string error;
    EXPECT_TRUE(vtest::LoadPixels(Wide(File("bomb.png")), error).empty());
    EXPECT_EQ(error, "The image is too large to open (30000 \u00D7 30000).");

    // The same kind of file at a size the machine holds opens.
    WriteBytes(File("small.png"), BlackPng(300, 200));
    cv::Mat image = vtest::LoadPixels(Wide(File("small.png")), error);
    EXPECT_EQ(image.size(), cv::Size(300, 200));
    // One bit of grey comes out as three channels of 8 bits, like other images without alpha.
    EXPECT_EQ(image.type(), CV_8UC3);
}

TEST_F(ImageFileTest, SavesInTheFormatOfTheExtension) {
    const cv::Mat source = TestImageBGRA();
    // A plain copy of a cv::Mat shares its pixels with the original, so only a clone can show at
    // the end that saving left the caller's image alone.
    const cv::Mat before = source.clone();
    cv::Mat bgr;
    cv::cvtColor(source, bgr, cv::COLOR_BGRA2BGR);

    struct Case {
        const char* name;
        std::vector<uchar> expected; // what the encoder makes with the intended settings
        int channels;
    };
    // JPEG and BMP are expected without the alpha, the others with it. Capitals in the extension
    // make no difference, and a name without one is saved as PNG; the dot that begins ".hidden"
    // does not start an extension.
    const Case cases[] = {
        {"out.JPG", Encode(".jpg", bgr, {cv::IMWRITE_JPEG_QUALITY, 92}), 3},
        {"out.jpeg", Encode(".jpeg", bgr, {cv::IMWRITE_JPEG_QUALITY, 92}), 3},
        {"out.webp", Encode(".webp", source, {cv::IMWRITE_WEBP_QUALITY, 92}), 4},
        {"out.png", Encode(".png", source), 4},
        {"out.tif", Encode(".tif", source), 4},
        {"out.Tiff", Encode(".tiff", source), 4},
        {"out.bmp", Encode(".bmp", bgr), 3},
        {"no-extension", Encode(".png", source), 4},
        {".hidden", Encode(".png", source), 4},
        {"größe — 写真.png", Encode(".png", source), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(vtest::SavePixels(Wide(File(c.name)), source, error)) << error;
        EXPECT_TRUE(error.empty());
        // Comparing the bytes pins the encoder settings too: another JPEG or WebP quality than 92
        // would fail here even if the picture looked the same.
        EXPECT_EQ(ReadBytes(File(c.name)), c.expected);
        // Without this flag OpenCV would return three channels, whether or not the file has an
        // alpha.
        cv::Mat back = cv::imread(File(c.name).string(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(back.channels(), c.channels);

        // Read back through our own reader too, wide path and all.
        cv::Mat loaded = vtest::LoadPixels(Wide(File(c.name)), error);
        ASSERT_FALSE(loaded.empty()) << error;
        EXPECT_EQ(loaded.channels(), c.channels);
        if (c.name == std::string("out.png")) {
            EXPECT_TRUE(SameImage(loaded, source));
        }
    }
    EXPECT_TRUE(SameImage(source, before));
    EXPECT_EQ(source.channels(), 4);
}

TEST_F(ImageFileTest, ExtensionComesFromTheFileNameOnly) {
    fs::create_directory(File("pictures.jpg"));
    std::string error;
    // The only dot is in the name of the folder. Were the extension looked for in the whole path,
    // it would be ".jpg/result" and not the missing one that means PNG.
    CString path = Wide(m_folder.path()) + u"/pictures.jpg/result";
    ASSERT_TRUE(vtest::SavePixels(path, TestImageBGRA(), error)) << error;
    std::vector<uchar> bytes = ReadBytes(File("pictures.jpg") / "result");
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::vector<uchar>(bytes.begin(), bytes.begin() + 4),
              (std::vector<uchar>{0x89, 'P', 'N', 'G'}));
}

TEST_F(ImageFileTest, EncoderFailureTouchesNothing) {
    WriteBytes(File("keep.xyz"), {1, 2, 3});
    std::string error;
    EXPECT_FALSE(vtest::SavePixels(Wide(File("new.xyz")), TestImageBGRA(), error));
    EXPECT_EQ(error, "Vastelle saves PNG, JPEG, WebP, BMP and TIFF files.");
    error.clear();
    EXPECT_FALSE(vtest::SavePixels(Wide(File("keep.xyz")), TestImageBGRA(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadBytes(File("keep.xyz")), (std::vector<uchar>{1, 2, 3}));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"keep.xyz"}));

    // Beyond what the format holds, said in our words (OpenCV's assertion named its source).
    for (const cv::Size size : {cv::Size(16384, 2), cv::Size(2, 16384)}) {
        error.clear();
        EXPECT_FALSE(vtest::SavePixels(Wide(File("wide.webp")), cv::Mat(size, CV_8UC3), error));
        EXPECT_EQ(error, "WebP can't hold a picture wider or higher than 16383 pixels.");
    }
    EXPECT_TRUE(vtest::SavePixels(Wide(File("widest.webp")),
                                  cv::Mat(cv::Size(16383, 2), CV_8UC3, cv::Scalar(1, 2, 3)), error))
        << error;
    EXPECT_EQ(Listing(), (std::vector<std::string>{"keep.xyz", "widest.webp"}));
}

TEST_F(ImageFileTest, UnwritablePlaces) {
    // Permission bits do not stop root, so the unwritable folders here are ones that cannot
    // exist: the parent is a regular file, or the target itself is a folder.
    std::ofstream(File("plain-file")) << "x";
    fs::create_directory(File("taken.png"));
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"plain-file/out.png", "Couldn't write the file. A part of the path is not a folder."},
        {"taken.png", "Couldn't write the file. A folder has that name."},
        {"missing-folder/out.png", "Couldn't write the file. The folder does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(vtest::SavePixels(Wide(File(c.name)), TestImageBGRA(), error));
        EXPECT_EQ(error, c.error);
    }
    // The folder must be neither replaced by the image nor given a file inside it.
    EXPECT_TRUE(fs::is_directory(File("taken.png")));
    EXPECT_TRUE(fs::is_empty(File("taken.png")));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"plain-file", "taken.png"}));
}

TEST_F(ImageFileTest, FailedWriteLeavesTheOldFileAsItWas) {
    const std::vector<uchar> old = Encode(".png", cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)));
    WriteBytes(File("out.png"), old);

    // A file size limit makes the write itself fail part way, after the file was created.
    cv::Mat noise(300, 300, CV_8UC3);
    cv::randu(noise, 0, 256);
    // Random pixels hardly compress, and this makes sure that the encoded file really goes past
    // the limit set below. Otherwise the save would succeed and test nothing.
    ASSERT_GT(Encode(".png", noise).size(), 16384u);
    struct sigaction ignore {
    }, previous{};
    // Passing the limit raises SIGXFSZ, which by default ends the process. Once it is ignored, the
    // write returns an error instead, and that is the path under test.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    struct rlimit small = limit;
    // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 16384;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    std::string error;
    // The limit holds for the whole process, so the result is kept and checked only after limit
    // and signal are restored. An assertion that returned from here would leave them in force for
    // later tests.
    bool saved = vtest::SavePixels(Wide(File("out.png")), noise, error);

    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, "Couldn't write the file. The file would be larger than allowed.");
    EXPECT_EQ(ReadBytes(File("out.png")), old);
    // The part of the new file that was written before the failure must be gone as well.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"out.png"}));
}

TEST_F(ImageFileTest, ReplacingKeepsModeAndLinks) {
    std::string error;
    WriteBytes(File("shared.png"), {0});
    ASSERT_EQ(chmod(File("shared.png").c_str(), 0640), 0);
    ASSERT_TRUE(vtest::SavePixels(Wide(File("shared.png")), TestImageBGRA(), error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(File("shared.png").c_str(), &info), 0);
    // The mask drops the bits for the file type and leaves the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A link stays a link; the file it points to gets the image.
    fs::create_symlink(File("shared.png"), File("link.png"));
    cv::Mat other(4, 4, CV_8UC3, cv::Scalar(9, 8, 7));
    ASSERT_TRUE(vtest::SavePixels(Wide(File("link.png")), other, error)) << error;
    EXPECT_TRUE(fs::is_symlink(File("link.png")));
    // Reading the target shows that the image went through the link, not into a new file in its
    // place.
    EXPECT_EQ(ReadBytes(File("shared.png")), Encode(".png", other));

    // A new file gets the usual mode from the umask.
    mode_t previous = umask(027);
    // New files ask for mode 0666, from which a umask of 027 leaves 0640. The umask belongs to the
    // process, so it is put back before the assertion can end the test.
    bool saved = vtest::SavePixels(Wide(File("new.png")), other, error);
    umask(previous);
    ASSERT_TRUE(saved) << error;
    ASSERT_EQ(stat(File("new.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"link.png", "new.png", "shared.png"}));
}

} // namespace
