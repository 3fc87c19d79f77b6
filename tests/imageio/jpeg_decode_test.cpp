// The direct JPEG decoder against OpenCV's: the same pixels for every file it takes, turned as
// the EXIF says wherever it is, and damaged files told from whole ones.
#include "imageio/image_file.h"
#include "imageio/jpeg_decode.h"
#include "imageio/jpeg_encode.h"
#include "tests/support/image_files.h"

#include "platform/codepage.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Encodes synthetic photographs in memory, splices or damages the JPEG bytes, and compares the
// decoded result with OpenCV's. DecodePlainJpeg takes the bytes directly and leaves the EXIF turn
// undone, while LoadBytes goes through a file and LoadImageFile, which applies it. WithOrientation
// and WithXmpFirst both insert straight after the start marker, so the helper applied last puts
// its segment first. The damage test also asks JpegIsDamaged about the same bytes, and its answer
// must agree with the flag on the loaded file.
std::vector<uchar> Jpeg(const cv::Mat& image, const std::vector<int>& params = {}) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(".jpg", image, bytes, params));
    return bytes;
}

// An APP1 segment holding an EXIF block with one orientation entry, put after SOI.
std::vector<uchar> WithOrientation(std::vector<uchar> jpeg, int orientation, bool little = true,
                                   int type = 3) {
    // Bytes 2 and 3 are the segment length, left zero here and filled in once everything behind
    // them has been appended.
    std::vector<uchar> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            // The low byte goes first for little-endian and last for big-endian: 0x0112 in two
            // bytes becomes 12 01 or 01 12.
            const int shift = 8 * (little ? i : bytes - 1 - i);
            segment.push_back(static_cast<uchar>(value >> shift));
        }
    };
    // II or MM tells the reader the byte order of all that follows, so it must agree with the
    // order `put` uses.
    segment.push_back(little ? 'I' : 'M');
    segment.push_back(little ? 'I' : 'M');
    put(42, 2);
    // The offset counts from the II or MM mark, not from the segment's start: 2 bytes of mark, 2
    // of the number 42 and these 4 make 8.
    put(8, 4); // the first directory
    put(1, 2); // of one entry
    put(0x0112, 2);
    put(static_cast<uint32_t>(type), 2);
    put(1, 4);
    // An entry's value field is four bytes wide and a SHORT sits in its first two, so padding
    // follows it. In big-endian order a SHORT written as four bytes would put zeros where the
    // reader looks for the 6.
    if (type == 3)
        put(static_cast<uint32_t>(orientation), 2), put(0, 2);
    else
        put(static_cast<uint32_t>(orientation), 4);
    put(0, 4); // no next directory
    // The length counts its own two bytes but not the marker, and is big-endian whatever the EXIF
    // block uses. The segment here is 36 bytes, so 34 is stored as 00 22.
    segment[2] = static_cast<uchar>((segment.size() - 2) >> 8);
    segment[3] = static_cast<uchar>((segment.size() - 2) & 0xFF);
    // Offset 2 is just past the two-byte start marker FF D8.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// An APP1 segment with only an XMP packet, put after SOI: it comes before any EXIF segment.
std::vector<uchar> WithXmpFirst(std::vector<uchar> jpeg) {
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    // The length covers its own two bytes, the 28 characters of the identifier and the closing
    // zero, 31 in all. One byte is enough for it, so the high byte stays 0.
    std::vector<uchar> app1 = {0xFF, 0xE1, 0, static_cast<uchar>(xmp.size() + 3)};
    app1.insert(app1.end(), xmp.begin(), xmp.end());
    app1.push_back(0);
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

ImageFile LoadBytes(const std::vector<uchar>& bytes, std::string& error) {
    vtest::TempFolder folder;
    const auto path = folder / "photo.jpg";
    vtest::WriteBytes(path, bytes);
    return LoadImageFile(WidePath(path.string()), error);
}

TEST(DirectJpeg, SamePixelsAsOpenCv) {
    // Neither 37 nor 23 is a multiple of 8, so the blocks at the right and bottom edges are only
    // partly picture and the decoder has to crop them.
    const cv::Mat photo = vtest::PhotoLike(37, 23);
    cv::Mat grey;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    struct Case {
        const char* name;
        std::vector<uchar> bytes;
    };
    const Case cases[] = {
        {"baseline", Jpeg(photo)},
        {"quality 100", Jpeg(photo, {cv::IMWRITE_JPEG_QUALITY, 100})},
        {"quality 20", Jpeg(photo, {cv::IMWRITE_JPEG_QUALITY, 20})},
        {"progressive", Jpeg(photo, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
        {"optimised", Jpeg(photo, {cv::IMWRITE_JPEG_OPTIMIZE, 1})},
        {"restarts", Jpeg(photo, {cv::IMWRITE_JPEG_RST_INTERVAL, 1})},
        {"own chroma quality", Jpeg(photo, {cv::IMWRITE_JPEG_CHROMA_QUALITY, 40})},
        {"grey", Jpeg(grey)},
        {"large", Jpeg(vtest::PhotoLike(1003, 751))},
        {"turned, not by the decoder", WithOrientation(Jpeg(photo), 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat ours;
        // Starts true so that the check below also proves the decoder sets the flag for a whole
        // file.
        bool damaged = true;
        ASSERT_TRUE(DecodePlainJpeg(c.bytes, ours, damaged));
        EXPECT_FALSE(damaged);
        // OpenCV must leave the turn out as well: with it the last case would come back 23 x 37
        // against our 37 x 23. IMREAD_COLOR also expands the grey file to three channels, the form
        // asserted for ours.
        const cv::Mat theirs =
            cv::imdecode(c.bytes, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
        ASSERT_EQ(ours.type(), CV_8UC3);
        EXPECT_TRUE(vtest::SameImage(ours, theirs));
    }
}

// The orientation is found wherever the EXIF segment is, and applied as OpenCV applies it.
TEST(DirectJpeg, OpensTurnedAsItsExifSays) {
    const cv::Mat photo = vtest::PhotoLike(37, 23);
    struct Case {
        std::string name;
        std::vector<uchar> bytes;
        std::vector<uchar> reference; // what OpenCV turns right
    };
    // Where bytes and reference differ, the reference is the plainer file with the same meaning:
    // the XMP case is judged against one without XMP, and orientation 9, outside the range 1 to 8,
    // against one with no EXIF at all.
    std::vector<Case> cases = {
        {"big-endian EXIF", WithOrientation(Jpeg(photo), 6, false),
         WithOrientation(Jpeg(photo), 6, false)},
        {"orientation as a LONG", WithOrientation(Jpeg(photo), 6, true, 4),
         WithOrientation(Jpeg(photo), 6, true, 4)},
        {"XMP segment before the EXIF one", WithXmpFirst(WithOrientation(Jpeg(photo), 6)),
         WithOrientation(Jpeg(photo), 6)},
        {"orientation 9 means none", WithOrientation(Jpeg(photo), 9), Jpeg(photo)},
    };
    for (int orientation = 1; orientation <= 8; ++orientation)
        cases.push_back({"orientation " + std::to_string(orientation),
                         WithOrientation(Jpeg(photo), orientation),
                         WithOrientation(Jpeg(photo), orientation)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const ImageFile file = LoadBytes(c.bytes, error);
        // Without IMREAD_IGNORE_ORIENTATION OpenCV turns the picture itself, which makes it the
        // reference for all eight orientations.
        const cv::Mat theirs = cv::imdecode(c.reference, cv::IMREAD_COLOR);
        ASSERT_FALSE(file.pixels.empty()) << error;
        EXPECT_TRUE(vtest::SameImage(file.pixels, theirs));
    }
}

TEST(DirectJpeg, DamagedFilesOpenButSaySo) {
    const cv::Mat photo = vtest::PhotoLike(64, 48);
    const std::vector<uchar> whole = Jpeg(photo);
    std::vector<uchar> truncated = whole;
    truncated.resize(truncated.size() * 2 / 3);
    std::vector<uchar> garbage = whole;
    // Overwrites 40 bytes from the middle on, well past the headers, so the size still reads
    // correctly and only the coded picture suffers. The cast keeps the low byte of i * 37, which
    // gives varied values rather than one repeated byte.
    for (size_t i = garbage.size() / 2; i < garbage.size() / 2 + 40; ++i)
        garbage[i] = static_cast<uchar>(i * 37);
    // Stray bytes before the end marker, as some cameras write: nothing of the picture is lost.
    std::vector<uchar> strayBeforeEnd = whole;
    // The last two bytes are the end marker FF D9, so the stray bytes land between the scan data
    // and the marker.
    strayBeforeEnd.insert(strayBeforeEnd.end() - 2, {0x00, 0x12, 0x34});
    struct Case {
        const char* name;
        std::vector<uchar> bytes;
        bool damaged;
    };
    // The progressive file gets a cut of its own because its scans each refine the picture, so a
    // cut costs detail as well as rows.
    const Case cases[] = {
        {"whole", whole, false},
        {"stray bytes before the end", strayBeforeEnd, false},
        {"cut off", truncated, true},
        {"corrupt scan", garbage, true},
        {"cut off, progressive",
         [&] {
             std::vector<uchar> b = Jpeg(photo, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
             b.resize(b.size() / 2);
             return b;
         }(),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const ImageFile file = LoadBytes(c.bytes, error);
        // A damaged file still opens at its full size; only the flag tells it from a whole one.
        ASSERT_EQ(file.pixels.size(), photo.size()) << error;
        EXPECT_EQ(file.damaged, c.damaged);
        EXPECT_EQ(JpegIsDamaged(c.bytes), c.damaged);
    }
    std::string error;
    // Twenty bytes end before the frame header that gives the picture's size, so there is nothing
    // to open and the load must fail with a reason, unlike the cut files above.
    const ImageFile headerOnly =
        LoadBytes(std::vector<uchar>(truncated.begin(), truncated.begin() + 20), error);
    EXPECT_TRUE(headerOnly.pixels.empty());
    EXPECT_FALSE(error.empty());
}

// A progressive JPEG whose last scan comes `times` times: each costs a pass over every block, and
// 2,000 of them took 12 s.
std::vector<uchar> RepeatedScans(int times) {
    std::vector<uchar> jpeg = Jpeg(cv::Mat(64, 64, CV_8UC3, cv::Scalar(120, 130, 140)),
                                   {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    size_t last = 0;
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda)
            last = i;
    EXPECT_GT(last, 0u);
    const std::vector<uchar> scan(jpeg.begin() + last, jpeg.end() - 2); // up to the end marker
    for (int i = 1; i < times; ++i)
        jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
    return jpeg;
}

// libjpeg's progress monitor cuts a file of endless scans short, and sees a stop while a file
// is read; neither ends in a picture.
TEST(DirectJpeg, EndlessScansAndStopsHaltTheDecoder) {
    const std::atomic<bool> raised{true};
    struct Case {
        const char* name;
        std::vector<uchar> bytes;
        const std::atomic<bool>* stop;
        JpegHalt halt;
    };
    const Case cases[] = {
        {"a few scans too many", RepeatedScans(kMaxJpegScans), nullptr, JpegHalt::TooManyScans},
        {"a stop", Jpeg(vtest::PhotoLike(64, 48)), &raised, JpegHalt::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegWatch watch;
        watch.stop = c.stop;
        cv::Mat image;
        bool damaged = false;
        EXPECT_FALSE(DecodePlainJpeg(c.bytes, image, damaged, &watch));
        EXPECT_TRUE(image.empty());
        EXPECT_EQ(watch.halt, c.halt);
        watch.halt = JpegHalt::None;
        EXPECT_TRUE(JpegIsDamaged(c.bytes, &watch));
        EXPECT_EQ(watch.halt, c.halt);
    }
    // Fewer scans than the limit still open (the repeats make the file damaged).
    cv::Mat image;
    bool damaged = false;
    JpegWatch watch;
    EXPECT_TRUE(DecodePlainJpeg(RepeatedScans(kMaxJpegScans / 2), image, damaged, &watch));
    EXPECT_EQ(image.size(), cv::Size(64, 64));
    EXPECT_EQ(watch.halt, JpegHalt::None);

    // Through the loader: a stop is neither damage nor a picture.
    std::string error;
    LoadOptions options;
    options.stop = &raised;
    const ImageFile stopped = LoadImageBytes(Jpeg(vtest::PhotoLike(64, 48)), error, options);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(stopped.pixels.empty());
    EXPECT_EQ(error, "Stopped.");
}

// Saving a JPEG without OpenCV's codecs changes no file: the bytes are OpenCV's, at any quality,
// size and channel count; what libjpeg is not given (alpha, 16 bits) is left to OpenCV.
TEST(DirectJpeg, WritesTheBytesOpenCvWrites) {
    const cv::Mat photo = vtest::PhotoLike(37, 23);
    cv::Mat grey;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    struct Case {
        const char* name;
        cv::Mat image;
        int quality;
    };
    const Case cases[] = {
        {"colour", photo, 95},
        {"quality 1", photo, 1},
        {"quality 100", photo, 100},
        {"grey", grey, 80},
        {"one pixel", photo(cv::Rect(3, 4, 1, 1)), 95},
        {"a view into a wider picture", photo(cv::Rect(5, 2, 17, 9)), 90},
        {"large", vtest::PhotoLike(1003, 751), 92},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uchar> ours;
        ASSERT_TRUE(EncodePlainJpeg(c.image, c.quality, ours));
        EXPECT_EQ(ours, Jpeg(c.image, {cv::IMWRITE_JPEG_QUALITY, c.quality}));
    }
    std::vector<uchar> out{1, 2, 3};
    EXPECT_FALSE(EncodePlainJpeg(vtest::PhotoLike(8, 8, 4), 90, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(EncodePlainJpeg(cv::Mat(8, 8, CV_16UC3, cv::Scalar(1000)), 90, out));
    EXPECT_FALSE(EncodePlainJpeg(cv::Mat(), 90, out));
}

} // namespace
