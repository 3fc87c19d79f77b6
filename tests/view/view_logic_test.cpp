// Images to bitmaps, and the view's arithmetic without a window.
#include "view/compare_geometry.h"
#include "view/mat_to_dib.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

namespace {

// Checks the bitmaps that MatToDib and ResizedToDib make from OpenCV matrices, byte by byte, and
// then the zoom, origin, span and divider arithmetic as plain calls with worked numbers. Each
// bitmap goes into a Dib, which owns the handle and deletes it at the end of its scope, so a
// handle must have just one Dib. The bitmap's description is filled in only for a handle that
// isn't null, so a test must check the handle before it reads sizes or pixels. The geometry tests
// share no state and need no window.
struct Dib {
    explicit Dib(HBITMAP h) : handle(h) {
        if (h)
            GetObjectW(h, sizeof(bm), &bm);
    }
    ~Dib() {
        if (handle)
            DeleteObject(handle);
    }
    // Steps by the bitmap's own row size and four bytes a pixel, with row 0 first in memory: in a
    // bitmap 3 wide, pixel (2, 1) is at byte 1 * 12 + 2 * 4 = 20.
    const unsigned char* Px(int x, int y) const {
        return static_cast<const unsigned char*>(bm.bmBits) + y * bm.bmWidthBytes + x * 4;
    }
    HBITMAP handle;
    BITMAP bm;
};

TEST(MatToDib, ConvertsEightBitImagesToBgraRows) {
    cv::Mat gray(2, 3, CV_8UC1, cv::Scalar(77));
    cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
    cv::Mat bgra(2, 3, CV_8UC4, cv::Scalar(10, 20, 30, 9));
    struct Case {
        const char* name;
        cv::Mat image;
        DibAlpha alpha;
        unsigned char b, g, r, a;
    };
    // Grey is repeated in all three colours. Images without alpha come out opaque, and Drop
    // replaces the stored alpha of 9 with 255 but leaves the colours alone.
    for (const Case& c : {Case{"gray", gray, DibAlpha::Keep, 77, 77, 77, 255},
                          Case{"bgr", bgr, DibAlpha::Keep, 10, 20, 30, 255},
                          Case{"bgra", bgra, DibAlpha::Keep, 10, 20, 30, 9},
                          Case{"bgra, alpha dropped", bgra, DibAlpha::Drop, 10, 20, 30, 255},
                          Case{"bgr, alpha dropped", bgr, DibAlpha::Drop, 10, 20, 30, 255}}) {
        SCOPED_TRACE(c.name);
        Dib dib(MatToDib(c.image, c.alpha));
        ASSERT_NE(dib.handle, nullptr);
        EXPECT_EQ(dib.bm.bmWidth, 3);
        EXPECT_EQ(dib.bm.bmHeight, 2);
        EXPECT_EQ(dib.bm.bmWidthBytes, 12);
        // The last pixel of the last row, so a wrong row size or a row left unwritten shows here.
        const unsigned char* p = dib.Px(2, 1);
        EXPECT_EQ(p[0], c.b);
        EXPECT_EQ(p[1], c.g);
        EXPECT_EQ(p[2], c.r);
        EXPECT_EQ(p[3], c.a);
    }
}

TEST(MatToDib, CopiesSubMatrixViewsThroughTheirStride) {
    cv::Mat big(20, 30, CV_8UC3);
    // Each pixel holds its own coordinates, so a wrong offset shows in the values. The largest sum
    // is 29 + 19 = 48, which fits a byte.
    for (int y = 0; y < big.rows; ++y)
        for (int x = 0; x < big.cols; ++x)
            big.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(y), uchar(x + y));
    cv::Mat roi = big(cv::Rect(5, 7, 11, 4));
    // The view's rows hold 11 * 3 = 33 bytes but start 90 bytes apart. Without that gap, a copy
    // that ignored the stride would still pass.
    ASSERT_FALSE(roi.isContinuous());
    Dib dib(MatToDib(roi));
    ASSERT_NE(dib.handle, nullptr);
    EXPECT_EQ(dib.bm.bmWidthBytes, 11 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 11; ++x) {
            // The view starts at (5, 7) in the big image, so its pixel (0, 0) must read 5, 7, 12.
            const unsigned char* p = dib.Px(x, y);
            ASSERT_EQ(p[0], x + 5);
            ASSERT_EQ(p[1], y + 7);
            ASSERT_EQ(p[2], x + 5 + y + 7);
        }
}

// A 16-bit picture is shown at 8 bits, as the same picture read at 8 bits would be: whole, in
// bands of rows beyond the first, and as the bicubic side of a comparison.
TEST(MatToDib, ShowsSixteenBitPicturesAtEightBits) {
    cv::Mat deep(300, 7, CV_16UC4);
    cv::RNG(5).fill(deep, cv::RNG::UNIFORM, 0, 65536);
    cv::Mat eight;
    // 65535 / 257 = 255, so the full 16-bit range maps exactly onto the 8-bit one.
    deep.convertTo(eight, CV_8U, 1.0 / 257.0);
    cv::Mat deepBgr, eightBgr;
    cv::cvtColor(deep, deepBgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(eight, eightBgr, cv::COLOR_BGRA2BGR);
    struct Case {
        const char* name;
        Dib shown, expected;
    };
    // Each Dib is built in place inside its case, not copied, so each handle is deleted once.
    const Case cases[] = {
        {"bgra", Dib(MatToDib(deep)), Dib(MatToDib(eight))},
        {"bgr", Dib(MatToDib(deepBgr)), Dib(MatToDib(eightBgr))},
        {"bgra laid over", Dib(MatToDib(deep, DibAlpha::Over, DisplayColours(), RGB(40, 50, 60))),
         Dib(MatToDib(eight, DibAlpha::Over, DisplayColours(), RGB(40, 50, 60)))},
        {"bgr enlarged", Dib(ResizedToDib(deepBgr, {16, 650})),
         Dib(ResizedToDib(eightBgr, {16, 650}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.shown.handle, nullptr);
        ASSERT_NE(c.expected.handle, nullptr);
        ASSERT_EQ(c.shown.bm.bmHeight, c.expected.bm.bmHeight);
        // Four bytes a pixel leave no padding at the end of a row, so whole bitmaps can be
        // compared at once, alpha included.
        EXPECT_EQ(std::memcmp(c.shown.bm.bmBits, c.expected.bm.bmBits,
                              static_cast<size_t>(c.shown.bm.bmWidthBytes) * c.shown.bm.bmHeight),
                  0);
    }
    // Transparency as the screen shows it: 16-bit alpha that rounds to 255 is opaque.
    EXPECT_FALSE(HasTransparency(cv::Mat(2, 2, CV_16UC4, cv::Scalar(1, 2, 3, 65500))));
    // 65500 / 257 = 254.9 rounds to 255, but 254 * 257 = 65278 gives exactly 254, the highest
    // 8-bit level that is not opaque.
    EXPECT_TRUE(HasTransparency(cv::Mat(2, 2, CV_16UC4, cv::Scalar(1, 2, 3, 254 * 257))));
}

TEST(MatToDib, RejectsOtherDepthsAndChannelCounts) {
    struct Case {
        const char* name;
        cv::Mat image;
    };
    // Each case breaks one condition: a depth other than 8 or 16 bits with a good channel count, a
    // channel count other than 1, 3 or 4 at a good depth, or no pixels at all.
    for (const Case& c :
         {Case{"float", cv::Mat(4, 4, CV_32FC3, cv::Scalar(1))},
          Case{"2 channels", cv::Mat(4, 4, CV_8UC2, cv::Scalar(1))},
          Case{"5 channels", cv::Mat::zeros(4, 4, CV_8UC(5))}, Case{"empty", cv::Mat()}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MatToDib(c.image), nullptr);
    }
}

TEST(ResizedToDib, MatchesABicubicResizeThenConversion) {
    // Written straight into the bitmap, the stretch must give the pixels of the full-size
    // bicubic matrix it replaces, for every channel count, up and down, odd sizes and views.
    cv::Mat noise(61, 137, CV_8UC4);
    cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat bgr, gray;
    cv::cvtColor(noise, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    struct Case {
        const char* name;
        cv::Mat image;
        cv::Size size;
    };
    for (const Case& c :
         {Case{"bgr x2", bgr, {274, 122}}, Case{"bgr x3.7 uneven", bgr, {507, 226}},
          Case{"bgr down", bgr, {40, 21}}, Case{"gray", gray, {281, 131}},
          Case{"bgra", noise, {274, 122}}, Case{"view", bgr(cv::Rect(3, 4, 30, 20)), {91, 59}}}) {
        SCOPED_TRACE(c.name);
        cv::Mat resized;
        // With both factors 0, OpenCV derives the scale of each axis from the sizes, so uneven
        // targets such as 137 x 61 to 507 x 226 are stretched slightly differently across and
        // down.
        cv::resize(c.image, resized, c.size, 0, 0, cv::INTER_CUBIC);
        Dib expected(MatToDib(resized));
        Dib dib(ResizedToDib(c.image, c.size));
        Dib opaque(ResizedToDib(c.image, c.size, DibAlpha::Drop));
        ASSERT_NE(opaque.handle, nullptr);
        ASSERT_NE(dib.handle, nullptr);
        ASSERT_EQ(dib.bm.bmWidth, c.size.width);
        ASSERT_EQ(dib.bm.bmHeight, c.size.height);
        // Alpha is compared only where the source has it. For grey and colour sources the three
        // colour bytes are enough.
        const int channels = c.image.channels() == 4 ? 4 : 3;
        int differences = 0;
        // Counting differing pixels gives one failure per case instead of one per pixel. Dropping
        // alpha must leave the colours as they are and set the fourth byte to 255.
        for (int y = 0; y < c.size.height; ++y)
            for (int x = 0; x < c.size.width; ++x)
                differences += std::memcmp(dib.Px(x, y), expected.Px(x, y), channels) != 0 ||
                               std::memcmp(opaque.Px(x, y), expected.Px(x, y), 3) != 0 ||
                               opaque.Px(x, y)[3] != 255;
        EXPECT_EQ(differences, 0);
    }
    EXPECT_EQ(ResizedToDib(cv::Mat(4, 4, CV_32FC3, cv::Scalar(1)), {8, 8}), nullptr);
    EXPECT_EQ(ResizedToDib(bgr, {0, 8}), nullptr);
}

TEST(CompareGeometry, FitZoom) {
    struct Case {
        int iw, ih, cw, ch;
        double expected;
    };
    // The smaller of the two ratios wins, held between 0.02 and 32: 800 / 4000 = 0.2 and 500 /
    // 3000 = 1/6 give 1/6, while 800 / 100000 = 0.008 is raised to 0.02.
    for (Case c : {Case{1, 1, 32, 32, 32.0}, Case{1, 1, 300, 200, 32.0},
                   Case{4000, 3000, 800, 500, 1.0 / 6.0}, Case{100000, 1000, 800, 500, 0.02},
                   Case{1920, 1080, 960, 1080, 0.5}}) {
        SCOPED_TRACE(testing::Message() << c.iw << "x" << c.ih << " in " << c.cw << "x" << c.ch);
        EXPECT_DOUBLE_EQ(FitZoom(c.iw, c.ih, c.cw, c.ch, 1.0), c.expected);
    }
    // Nothing to fit, or nowhere to fit it: the zoom stays.
    EXPECT_EQ(FitZoom(0, 0, 800, 500, 2.5), 2.5);
    EXPECT_EQ(FitZoom(100, 100, 0, 500, 2.5), 2.5);
}

TEST(CompareGeometry, ClampOriginCentresOrKeepsTheViewCovered) {
    // 1 x 1 at zoom 32 in 40 pixels: the pixel's 32 screen pixels start at 4.
    double o = ClampOriginAxis(7.0, 40, 32.0, 1);
    // An image point is drawn at (point - origin) * zoom. The view spans 40 / 32 = 1.25 image
    // pixels, so centring puts the origin at -0.125 and the passed 7.0 is ignored.
    EXPECT_DOUBLE_EQ((0 - o) * 32.0, 4.0);
    // 4000 x 3000 in 800 x 500 at 1/6: centred horizontally, exactly covering vertically.
    EXPECT_DOUBLE_EQ(ClampOriginAxis(123, 800, 1.0 / 6.0, 4000), -400.0);
    // 500 pixels at 1/6 show exactly 3000 image pixels, so rounding may leave a tiny remainder,
    // hence the tolerance.
    EXPECT_NEAR(ClampOriginAxis(50, 500, 1.0 / 6.0, 3000), 0.0, 1e-9);
    // Larger than the view: pulled back inside, kept when inside.
    EXPECT_DOUBLE_EQ(ClampOriginAxis(-5, 800, 1.0, 2000), 0.0);
    // The furthest origin that still fills the view is 2000 - 800 = 1200.
    EXPECT_DOUBLE_EQ(ClampOriginAxis(1500, 800, 1.0, 2000), 1200.0);
    EXPECT_DOUBLE_EQ(ClampOriginAxis(300.5, 800, 1.0, 2000), 300.5);
    // No client area: nothing visible, any origin inside the image is kept.
    EXPECT_DOUBLE_EQ(ClampOriginAxis(300, 0, 1.0, 2000), 300.0);
}

TEST(CompareGeometry, VisibleSpanWidensToWholePixels) {
    ImageSpan s;
    ASSERT_TRUE(VisibleImageSpan(RECT{0, 0, 100, 60}, 3.0, 10.5, 0.0, 200, 200, &s));
    EXPECT_EQ(s.sx0, 10);
    EXPECT_EQ(s.sx1, 44); // 100 / 3 + 10.5 = 43.83
    EXPECT_EQ(s.sy0, 0);
    EXPECT_EQ(s.sy1, 20);
    // The source is widened to whole pixels, so the target edges are recomputed from it, (10 -
    // 10.5) * 3 = -1.5 and (44 - 10.5) * 3 = 100.5, and can lie outside the region asked for.
    EXPECT_EQ(s.dx0, -2);  // lround(-1.5)
    EXPECT_EQ(s.dx1, 101); // lround(100.5)
    EXPECT_EQ(s.dy1, 60);
    // A region right of a split starts its source there.
    ASSERT_TRUE(VisibleImageSpan(RECT{400, 0, 800, 500}, 0.5, 0.0, 0.0, 1600, 1000, &s));
    // 400 / 0.5 = 800, and the target starts exactly at the split.
    EXPECT_EQ(s.sx0, 800);
    EXPECT_EQ(s.dx0, 400);
    // Clipped to the image: a centred small image.
    ASSERT_TRUE(VisibleImageSpan(RECT{0, 0, 800, 500}, 1.0, -350.0, -200.0, 100, 100, &s));
    EXPECT_EQ(s.sx0, 0);
    EXPECT_EQ(s.sx1, 100);
    EXPECT_EQ(s.dx0, 350);
    EXPECT_EQ(s.dx1, 450);
    // Regions beside the image, and empty regions, draw nothing.
    EXPECT_FALSE(VisibleImageSpan(RECT{0, 0, 300, 500}, 1.0, -350.0, -200.0, 100, 100, &s));
    EXPECT_FALSE(VisibleImageSpan(RECT{0, 0, 0, 500}, 1.0, 0, 0, 100, 100, &s));
}

TEST(CompareGeometry, StretchModeAndZoomLabel) {
    // From 1:1 upwards pixels are repeated. Only shrinking uses the averaging mode.
    EXPECT_EQ(StretchModeForZoom(1.0), COLORONCOLOR);
    EXPECT_EQ(StretchModeForZoom(0.999), HALFTONE);
    EXPECT_EQ(StretchModeForZoom(4.0), COLORONCOLOR);
    EXPECT_EQ(ZoomLabelText(0.5, 1920, 1080), CString(u"50%   1920 \u00D7 1080"));
    EXPECT_EQ(ZoomLabelText(4.0, 10, 20), CString(u"400%   10 \u00D7 20"));
    EXPECT_EQ(ZoomLabelText(1.953125, 400, 200), CString(u"195%   400 \u00D7 200"));
}

TEST(CompareGeometry, WheelZoomAndDivider) {
    double z = 1.0;
    for (int i = 0; i < 3; ++i)
        z = WheelZoom(z, 120);
    // Each full notch of 120 multiplies the zoom by 1.25, and 1.25 cubed is 1.953125. Half a notch
    // gives the square root of that factor, and results stay between 0.02 and 32.
    EXPECT_DOUBLE_EQ(z, 1.953125);
    EXPECT_DOUBLE_EQ(WheelZoom(1.0, -120), 0.8);
    EXPECT_DOUBLE_EQ(WheelZoom(1.0, 60), std::sqrt(1.25));
    EXPECT_EQ(WheelZoom(32.0, 120), 32.0);
    EXPECT_EQ(WheelZoom(0.02, -120), 0.02);
    EXPECT_EQ(WheelZoom(1.0, -32768), 0.02);
    // The image point under the cursor stays.
    double o = OriginKeepingPoint(100.0, 300.0, 0.5, 0.625);
    // The point under the cursor is 300 / 0.5 + 100 = 700. At the new zoom 300 / 0.625 = 480, so
    // the origin becomes 220.
    EXPECT_DOUBLE_EQ(300.0 / 0.625 + o, 300.0 / 0.5 + 100.0);

    EXPECT_EQ(DividerSplit(796, 0.5), 398);
    // The handle reaches 8 pixels to each side of the split at 398, both ends included: 390 to
    // 406.
    EXPECT_TRUE(DividerHit(796, 0.5, 406));
    EXPECT_TRUE(DividerHit(796, 0.5, 390));
    EXPECT_FALSE(DividerHit(796, 0.5, 407));
    EXPECT_FALSE(DividerHit(796, 0.5, 389));
    EXPECT_EQ(DividerAt(-50, 796, 0.5), 0.0);
    EXPECT_EQ(DividerAt(5000, 796, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(DividerAt(199, 796, 0.5), 0.25);
    // With no width there is nothing to divide by, so the current position is returned.
    EXPECT_EQ(DividerAt(100, 0, 0.3), 0.3);
}

} // namespace
