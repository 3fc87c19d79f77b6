// The GDI+ flat calls as the logo uses them: path figures, pixel offset, start-up, drawn into a
// memory DC and read back pixel by pixel.
#include "platform/gdi.h"
#include "platform/gdiplus.h"

#include "tests/support/dib_surface.h"

#include <gtest/gtest.h>

namespace {

// GDI+ drawing reaches the bits once flushed.
COLORREF Read(Surface& s, int x, int y) {
    GdiFlush();
    return s.At(x, y);
}

constexpr COLORREF kWhite = RGB(255, 255, 255);

TEST(GdiPlus, ArcsRunClockwiseAndJoinIntoOneFigure) {
    Surface s(40, 40, RGB(0, 0, 0));
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(s.dc, &g), Ok);
    GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
    GpPath* path = nullptr;
    ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
    // A quarter from 0 degrees (east) clockwise to 90 (south) of the circle centred at (20, 20),
    // closed through its ends: the region lies in the bottom-right quarter.
    ASSERT_EQ(GdipAddPathArc(path, 0, 0, 40, 40, 0, 90), Ok);
    ASSERT_EQ(GdipAddPathArc(path, 20, 20, 0.001f, 0.001f, 0, 0), Ok);
    ASSERT_EQ(GdipClosePathFigure(path), Ok);
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFFFFFFFF, &brush), Ok);
    ASSERT_EQ(GdipFillPath(g, brush, path), Ok);
    EXPECT_EQ(Read(s, 28, 28), kWhite);
    EXPECT_EQ(Read(s, 12, 28), RGB(0, 0, 0));
    EXPECT_EQ(Read(s, 28, 12), RGB(0, 0, 0));
    EXPECT_EQ(Read(s, 12, 12), RGB(0, 0, 0));
    GdipDeleteBrush(brush);
    GdipDeletePath(path);
    GdipDeleteGraphics(g);
}

TEST(GdiPlus, PixelOffsetNoneCentresIntegerCoordinatesOnPixels) {
    // A unit square at (10, 10): with the half offset it covers pixel (10, 10) exactly; without
    // it, it runs between the centres of pixels 10 and 11 and covers a quarter of four pixels.
    for (PixelOffsetMode mode : {PixelOffsetModeHalf, PixelOffsetModeNone}) {
        Surface s(20, 20, RGB(0, 0, 0));
        ULONG_PTR token = 0;
        GdiplusStartupInput input;
        GdiplusStartup(&token, &input, nullptr);
        GpGraphics* g = nullptr;
        ASSERT_EQ(GdipCreateFromHDC(s.dc, &g), Ok);
        GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
        GdipSetPixelOffsetMode(g, mode);
        GpSolidFill* brush = nullptr;
        GdipCreateSolidFill(0xFFFFFFFF, &brush);
        ASSERT_EQ(GdipFillRectangle(g, brush, 10, 10, 1, 1), Ok);
        if (mode == PixelOffsetModeHalf) {
            EXPECT_EQ(Read(s, 10, 10), kWhite);
            EXPECT_EQ(Read(s, 11, 11), RGB(0, 0, 0));
        } else {
            COLORREF quarter = Read(s, 10, 10);
            EXPECT_GT(GetRValue(quarter), 40);
            EXPECT_LT(GetRValue(quarter), 100);
            EXPECT_EQ(Read(s, 11, 11), quarter);
        }
        EXPECT_EQ(Read(s, 9, 9), RGB(0, 0, 0));
        GdipDeleteBrush(brush);
        GdipDeleteGraphics(g);
    }
}

TEST(GdiPlus, StartupChecksItsInput) {
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    input.GdiplusVersion = 7;
    EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), UnsupportedGdiplusVersion);
    input.GdiplusVersion = 1;
    input.SuppressBackgroundThread = TRUE;
    EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), InvalidParameter);
    EXPECT_EQ(token, 0u);
    input.SuppressBackgroundThread = FALSE;
    EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    EXPECT_NE(token, 0u);
}

} // namespace
