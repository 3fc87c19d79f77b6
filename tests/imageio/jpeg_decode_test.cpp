// The direct JPEG decoder against OpenCV's: the same pixels and turn for every file it takes,
// and the files it must leave to OpenCV.
#include "imageio/image_file.h"
#include "imageio/jpeg_decode.h"

#include "platform/codepage.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<uchar> Jpeg(const cv::Mat& image, const std::vector<int>& params = {}) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(".jpg", image, bytes, params));
    return bytes;
}

// An APP1 segment holding an EXIF block with one orientation entry, put after SOI.
std::vector<uchar> WithOrientation(std::vector<uchar> jpeg, int orientation, bool little = true,
                                   int type = 3) {
    std::vector<uchar> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (little ? i : bytes - 1 - i);
            segment.push_back(static_cast<uchar>(value >> shift));
        }
    };
    segment.push_back(little ? 'I' : 'M');
    segment.push_back(little ? 'I' : 'M');
    put(42, 2);
    put(8, 4); // the first directory
    put(1, 2); // of one entry
    put(0x0112, 2);
    put(static_cast<uint32_t>(type), 2);
    put(1, 4);
    if (type == 3)
        put(static_cast<uint32_t>(orientation), 2), put(0, 2);
    else
        put(static_cast<uint32_t>(orientation), 4);
    put(0, 4); // no next directory
    segment[2] = static_cast<uchar>((segment.size() - 2) >> 8);
    segment[3] = static_cast<uchar>((segment.size() - 2) & 0xFF);
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

TEST(DirectJpeg, SamePixelsAndTurnAsOpenCv) {
    const cv::Mat photo = vtest::PhotoLike(37, 23);
    cv::Mat grey;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    struct Case {
        const char* name;
        std::vector<uchar> bytes;
    };
    std::vector<Case> cases = {
        {"baseline", Jpeg(photo)},
        {"quality 100", Jpeg(photo, {cv::IMWRITE_JPEG_QUALITY, 100})},
        {"quality 20", Jpeg(photo, {cv::IMWRITE_JPEG_QUALITY, 20})},
        {"progressive", Jpeg(photo, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
        {"optimised", Jpeg(photo, {cv::IMWRITE_JPEG_OPTIMIZE, 1})},
        {"restarts", Jpeg(photo, {cv::IMWRITE_JPEG_RST_INTERVAL, 1})},
        {"own chroma quality", Jpeg(photo, {cv::IMWRITE_JPEG_CHROMA_QUALITY, 40})},
        {"grey", Jpeg(grey)},
        {"large", Jpeg(vtest::PhotoLike(1003, 751))},
        {"big-endian EXIF", WithOrientation(Jpeg(photo), 6, false)},
    };
    for (int orientation = 1; orientation <= 8; ++orientation)
        cases.push_back({"orientation", WithOrientation(Jpeg(photo), orientation)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat ours;
        ASSERT_TRUE(DecodePlainJpeg(c.bytes, ours));
        const cv::Mat theirs = cv::imdecode(c.bytes, cv::IMREAD_COLOR);
        ASSERT_EQ(ours.type(), CV_8UC3);
        EXPECT_TRUE(vtest::SameImage(ours, theirs));
    }
    // The turn is really applied: orientation 6 stands the image up.
    cv::Mat turned;
    ASSERT_TRUE(DecodePlainJpeg(WithOrientation(Jpeg(photo), 6), turned));
    EXPECT_EQ(turned.size(), cv::Size(23, 37));
}

TEST(DirectJpeg, LeavesToOpenCvWhatItIsNotSureOf) {
    const cv::Mat photo = vtest::PhotoLike(64, 48);
    std::vector<uchar> truncated = Jpeg(photo);
    truncated.resize(truncated.size() * 2 / 3);
    std::vector<uchar> xmpFirst = Jpeg(photo);
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    std::vector<uchar> app1 = {0xFF, 0xE1, 0, static_cast<uchar>(xmp.size() + 3)};
    app1.insert(app1.end(), xmp.begin(), xmp.end());
    app1.push_back(0);
    xmpFirst.insert(xmpFirst.begin() + 2, app1.begin(), app1.end());
    std::vector<uchar> png;
    cv::imencode(".png", photo, png);
    std::vector<uchar> garbage = Jpeg(photo);
    for (size_t i = garbage.size() / 2; i < garbage.size() / 2 + 40; ++i)
        garbage[i] = static_cast<uchar>(i * 37);
    struct Case {
        const char* name;
        std::vector<uchar> bytes;
    };
    const Case cases[] = {
        {"truncated", truncated},
        {"damaged scan", garbage},
        {"XMP before EXIF", xmpFirst},
        {"orientation 9", WithOrientation(Jpeg(photo), 9)},
        {"orientation as a LONG", WithOrientation(Jpeg(photo), 6, true, 4)},
        {"PNG", png},
        {"header only", std::vector<uchar>(truncated.begin(), truncated.begin() + 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
        EXPECT_FALSE(DecodePlainJpeg(c.bytes, image));
        EXPECT_EQ(image.size(), cv::Size(2, 2));

        // Opened as before: OpenCV's pixels, or its refusal.
        vtest::TempFolder folder;
        const auto path = folder / "photo.jpg";
        vtest::WriteBytes(path, c.bytes);
        std::string error;
        const cv::Mat loaded = LoadImageFile(WidePath(path.string()), error);
        const cv::Mat theirs = cv::imdecode(c.bytes, cv::IMREAD_COLOR);
        ASSERT_EQ(loaded.empty(), theirs.empty()) << error;
        if (!theirs.empty()) {
            EXPECT_TRUE(vtest::SameImage(loaded, theirs));
        }
    }
}

} // namespace
