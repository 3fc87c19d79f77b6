// The logo and the GDI+ calls under it, drawn into a memory DC and read back pixel by pixel.
#include "about/about_box.h"
#include "about_test_support.h"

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

constexpr COLORREF kBackground = RGB(240, 240, 240);
constexpr COLORREF kWhite = RGB(255, 255, 255);
const LogoColors kIcon = IconColors();
const COLORREF kPlate = kIcon.plate;

TEST(AboutLogo, FillsTheSmallerSideOfItsAreaWithTheDesign) {
    // Points of the 32-unit design, each at least half a unit from any edge of its element.
    struct Probe {
        double x, y;
        COLORREF color;
        const char* what;
    };
    const Probe probes[] = {
        {0.25, 0.25, kBackground, "outside the rounded corner"},
        {2.5, 2.5, kPlate, "plate inside the rounded corner"},
        {29.5, 2.5, kPlate, "plate inside the top-right corner"},
        {29.5, 29.5, kPlate, "plate inside the bottom-right corner"},
        {2.5, 29.5, kPlate, "plate inside the bottom-left corner"},
        {16, 16, kIcon.core, "core"},
        {13, 19, kIcon.core, "core near its corner"},
        {10.75, 16.25, kPlate, "between body and core"},
        {8, 14.5, kIcon.outline, "body outline, left side"},
        {16, 6, kIcon.pins, "top pin"},
        {20, 26, kIcon.pins, "bottom pin"},
        {6, 12, kIcon.pins, "left pin"},
        {26, 20, kIcon.pins, "right pin"},
        {6.25, 14.25, kPlate, "between two left pins"},
    };
    struct Area {
        RECT rect;
        int side;
    };
    const Area areas[] = {
        {{0, 0, 64, 64}, 64},
        {{10, 20, 74, 84}, 64},  // moved: the design follows the area's corner
        {{0, 0, 128, 128}, 128}, // twice as large
        {{5, 3, 105, 67}, 64},   // wider than high: the height sets the size
    };
    ASSERT_TRUE(kIcon.complete) << "data/icons/vastelle.svg unreadable";
    for (const Area& a : areas) {
        Surface s(140, 140, kBackground);
        DrawAboutLogo(s.dc, a.rect);
        for (const Probe& p : probes) {
            int x = a.rect.left + static_cast<int>(p.x * a.side / 32);
            int y = a.rect.top + static_cast<int>(p.y * a.side / 32);
            EXPECT_EQ(Read(s, x, y), p.color) << p.what << " in area at (" << a.rect.left << ", "
                                              << a.rect.top << ") of side " << a.side;
        }
        // Nothing outside the square.
        EXPECT_EQ(Read(s, a.rect.left + a.side + 1, a.rect.top + a.side / 2), kBackground);
        EXPECT_EQ(Read(s, a.rect.left + a.side / 2, a.rect.top + a.side + 1), kBackground);
    }
    EXPECT_NE(g_gdiplusToken, 0u); // started by the first paint and kept
}

TEST(AboutLogo, EdgesAreAntialiased) {
    Surface s(64, 64, kBackground);
    DrawAboutLogo(s.dc, RECT{0, 0, 64, 64});
    // Along the diagonal through the rounded corner, some pixel mixes plate and background.
    bool mixed = false;
    for (int i = 0; i < 12; ++i) {
        COLORREF c = Read(s, i, i);
        if (c != kBackground && c != kPlate)
            mixed = true;
    }
    EXPECT_TRUE(mixed);
}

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

TEST(GdiPlus, RoundRectOfBadSizeReportsItAndDrawsNothing) {
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    GdiplusStartup(&token, &input, nullptr);
    GpPath* path = nullptr;
    ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
    EXPECT_EQ(AddRoundRectPath(path, 0, 0, 32, 32, 0), InvalidParameter);
    EXPECT_EQ(AddRoundRectPath(nullptr, 0, 0, 32, 32, 6), InvalidParameter);
    EXPECT_EQ(AddRoundRectPath(path, 0, 0, 32, 32, 6), Ok);
    GdipDeletePath(path);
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
