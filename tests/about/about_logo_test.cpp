// The About logo, drawn into a memory DC and read back pixel by pixel, and the rounded outline
// it is made of.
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

TEST(AboutLogo, RoundRectOfBadSizeReportsItAndDrawsNothing) {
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

} // namespace
