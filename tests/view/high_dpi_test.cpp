// On a screen that scales by two: the compare view is painted at the screen's own resolution,
// not at half of it and doubled. Doubling shows as 2x2 blocks of one colour; 1:1 must give each
// image pixel one device pixel.
#include "platform/gdi.h"
#include "platform/gdi_additions.h"
#include "tests/support/view_window.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>

namespace {

constexpr double kRatio = 2;
// Before main makes the application: Qt reads it once, at start.
const bool kScaled = qputenv("QT_SCALE_FACTOR", "2");

using vtest::Capture;
using vtest::MixedBlocks;

COLORREF Pixel(const cv::Mat& image, int x, int y) {
    const auto& p = image.at<cv::Vec3b>(y, x);
    return RGB(p[2], p[1], p[0]);
}

cv::Mat Noise(int w, int h, int seed) {
    cv::Mat image(h, w, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

class HighDpiViewTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vtest::CreateViewWindow(host, view));
        view.GetClientRect(&client);
        ASSERT_TRUE(kScaled);
        ASSERT_EQ(GdiWindowPixelRatio(view.m_hWnd), kRatio);
    }
    void TearDown() override {
        view.DestroyWindow();
        host.DestroyWindow();
    }

    // Device pixels of `cap` inside `device` (less `inset` at each edge) that show a pixel of
    // `image` other than the one under them; -1 when the area holds no whole image pixel.
    int Mismatches(const Capture& cap, const cv::Mat& image, const RECT& device, int inset) {
        int compared = 0, wrong = 0;
        for (int y = device.top + inset; y < device.bottom - inset; ++y)
            for (int x = device.left + inset; x < device.right - inset; ++x) {
                CCompareView::ImagePoint p = view.ImageAt((x + 0.5) / kRatio, (y + 0.5) / kRatio);
                const int ix = static_cast<int>(std::floor(p.x));
                const int iy = static_cast<int>(std::floor(p.y));
                if (ix < inset || iy < inset || ix >= image.cols - inset ||
                    iy >= image.rows - inset)
                    continue;
                ++compared;
                wrong += cap.At(x, y) != Pixel(image, ix, iy);
            }
        return compared ? wrong : -1;
    }

    CWnd host;
    CCompareView view;
    CRect client;
};

TEST_F(HighDpiViewTest, OneToOneGivesEachImagePixelItsOwnDevicePixel) {
    const cv::Mat image = Noise(300, 200, 1);
    view.SetImage(image);
    view.ZoomActualSize();
    EXPECT_EQ(view.Zoom(), 1.0);
    Capture cap(view.m_hWnd);
    ASSERT_NE(cap.bitmap, nullptr);
    ASSERT_EQ(cap.bm.bmWidth, client.Width() * kRatio);
    ASSERT_EQ(cap.bm.bmHeight, client.Height() * kRatio);
    const RECT all = {0, 0, cap.bm.bmWidth, cap.bm.bmHeight};
    EXPECT_EQ(Mismatches(cap, image, all, 1), 0);
}

TEST_F(HighDpiViewTest, PairAtOneToOneFromTheFrameAndFromTheCache) {
    const cv::Mat before = Noise(600, 400, 2), after = Noise(600, 400, 3);
    view.SetComparison(before, after, u"Bicubic", u"Network");
    view.ZoomActualSize();
    // Away from the divider's handle and the labels at the top.
    const int split = static_cast<int>(client.Width() * kRatio / 2);
    const int height = static_cast<int>(client.Height() * kRatio);
    const RECT left = {0, 100, split - 40, height - 100};
    const RECT right = {split + 40, 100, split * 2, height - 100};
    // The first paint composes the pair directly; the second one with the same placement
    // builds the side caches and copies from them.
    for (int paint = 0; paint < 2; ++paint) {
        Capture cap(view.m_hWnd);
        ASSERT_NE(cap.bitmap, nullptr);
        EXPECT_EQ(Mismatches(cap, before, left, 1), 0) << paint;
        EXPECT_EQ(Mismatches(cap, after, right, 1), 0) << paint;
    }
}

TEST_F(HighDpiViewTest, ShrinkingFiltersIntoDevicePixelsAndTextIsSharp) {
    // Stripes two image pixels wide: at half size each device pixel averages one stripe, while
    // a shrink to client pixels would average two stripes into grey.
    // Twice the client's width in device pixels: fitted at half size.
    const int width = static_cast<int>(client.Width() * kRatio * 2);
    cv::Mat stripes(600, width, CV_8UC3, cv::Scalar::all(0));
    for (int x = 0; x < stripes.cols; x += 4)
        stripes.colRange(x, x + 2).setTo(cv::Scalar::all(255));
    view.SetImage(stripes);
    ASSERT_DOUBLE_EQ(view.Zoom(), 0.5);
    Capture cap(view.m_hWnd);
    ASSERT_NE(cap.bitmap, nullptr);
    const int y = cap.bm.bmHeight / 2;
    for (int x = 100; x < 120; ++x)
        EXPECT_EQ(cap.At(x, y), x % 2 ? RGB(0, 0, 0) : RGB(255, 255, 255)) << x;
    // The zoom label at the bottom left: glyph edges fall between device pixels.
    const LONG bottom = static_cast<LONG>(client.Height() * kRatio);
    EXPECT_GT(MixedBlocks(cap, RECT{20, bottom - 80, 240, bottom - 20}), 20);
}

} // namespace
