// The drawing primitives the compare view relies on, checked pixel by pixel.
#include "platform/gdi.h"
#include "platform/gdi_additions.h"
#include "platform/gdiplus.h"
#include "platform/ui/gdi/gdi_qt.h"
#include "platform/ui/gdi/halftone.h"
#include "platform/ui/gdi/thread_crew.h"
#include "tests/support/dib_surface.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Both ends are included, so Range(2, 5) is {2, 3, 4, 5}; when `to` is below `from` the result is
// empty. Tests compare it with the columns or rows that hold a colour, so a gap or a stray pixel
// fails as well as a wrong edge.
std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Selects a pen and brush for one figure and releases them afterwards.
struct Tools {
    // Takes ownership of both handles, which lets callers pass CreatePen and CreateSolidBrush
    // results straight in. The objects that were selected before are kept for the destructor.
    Tools(HDC dc, HPEN p, HBRUSH b) : dc(dc), pen(p), brush(b) {
        oldPen = SelectObject(dc, pen);
        oldBrush = SelectObject(dc, brush);
    }
    ~Tools() {
        // The old objects go back first: a pen or brush should be out of the DC before it is
        // deleted.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    }
    HDC dc;
    HPEN pen;
    HBRUSH brush;
    HGDIOBJ oldPen, oldBrush;
};

TEST(GdiShapes, FillRectExcludesRightAndBottomEdges) {
    Surface s(10, 10);
    HBRUSH red = CreateSolidBrush(kRed);
    // Right and bottom are exclusive: 2 to 6 paints columns 2 to 5, and 3 to 8 paints rows 3 to 7.
    RECT r{2, 3, 6, 8};
    FillRect(s.dc, &r, red);
    DeleteObject(red);
    EXPECT_EQ(s.ColumnsWith(5, kRed), Range(2, 5));
    EXPECT_EQ(s.RowsWith(2, kRed), Range(3, 7));
}

TEST(GdiShapes, EllipseWithTwoPixelPenCoversItsBoxExactly) {
    // The compare view's divider handle: Ellipse(x - 14, cy - 14, x + 15, cy + 15).
    Surface s(60, 60);
    const int x = 30, cy = 30;
    {
        // Pen and brush share one colour, so the checks below measure the outer extent of the
        // figure, whichever of the two painted it.
        Tools t(s.dc, CreatePen(PS_SOLID, 2, kWhite), CreateSolidBrush(kWhite));
        // The box runs from 16 up to but not including 45, so the disc must span pixels 16 to 44,
        // 29 in each direction, with the 2-pixel pen kept inside.
        Ellipse(s.dc, x - 14, cy - 14, x + 15, cy + 15);
    }
    EXPECT_EQ(s.ColumnsWith(cy, kWhite), Range(x - 14, x + 14));
    EXPECT_EQ(s.RowsWith(x, kWhite), Range(cy - 14, cy + 14));
    // A disc: the corners of the box stay empty.
    EXPECT_EQ(s.At(x - 14, cy - 14), kBlack);
    EXPECT_EQ(s.At(x + 14, cy + 14), kBlack);
}

TEST(GdiShapes, FiguresFillWithBrushAndOutlineWithPen) {
    struct Case {
        const char* name;
        BOOL (*draw)(HDC);
    };
    // All three figures use the box (4, 4)-(20, 16), whose last painted column is 19 and last row
    // 15. One set of expectations therefore serves them all.
    const Case cases[] = {
        {"Rectangle", [](HDC dc) { return Rectangle(dc, 4, 4, 20, 16); }},
        {"RoundRect", [](HDC dc) { return RoundRect(dc, 4, 4, 20, 16, 8, 8); }},
        {"Ellipse", [](HDC dc) { return Ellipse(dc, 4, 4, 20, 16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s(24, 20);
        {
            Tools t(s.dc, CreatePen(PS_SOLID, 1, kRed), CreateSolidBrush(kBlue));
            ASSERT_TRUE(c.draw(s.dc));
        }
        // Middle row: pen at the first and last column of the box, brush between.
        EXPECT_EQ(s.ColumnsWith(10, kRed), (std::vector<int>{4, 19}));
        EXPECT_EQ(s.ColumnsWith(10, kBlue), Range(5, 18));
        EXPECT_EQ(s.RowsWith(12, kRed), (std::vector<int>{4, 15}));
        EXPECT_EQ(s.At(3, 10), kBlack);
        EXPECT_EQ(s.At(20, 10), kBlack);
    }
    // Rounded corners leave the corner pixel alone; a rectangle's corner is the pen.
    Surface s(24, 20);
    {
        Tools t(s.dc, CreatePen(PS_SOLID, 1, kRed), CreateSolidBrush(kBlue));
        RoundRect(s.dc, 4, 4, 20, 16, 8, 8);
    }
    EXPECT_EQ(s.At(4, 4), kBlack);
    EXPECT_EQ(s.At(19, 15), kBlack);
}

TEST(GdiShapes, NullPenFillsOnePixelLess) {
    Surface s(12, 12);
    {
        // The stock pen also reaches DeleteObject in the Tools destructor;
        // SelectionAndDeletionRules checks that a stock object outlives that call.
        Tools t(s.dc, static_cast<HPEN>(GetStockObject(NULL_PEN)), CreateSolidBrush(kBlue));
        Rectangle(s.dc, 2, 2, 8, 8);
    }
    // With a pen, the box 2 to 8 would reach pixel 7. Without one, the last column and row are not
    // painted, so the fill ends at 6.
    EXPECT_EQ(s.ColumnsWith(4, kBlue), Range(2, 6));
    EXPECT_EQ(s.RowsWith(4, kBlue), Range(2, 6));
}

TEST(GdiShapes, LinesStopBeforeTheirEndAndWidePensCentreOnIt) {
    Surface s(20, 12);
    HPEN thin = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ old = SelectObject(s.dc, thin);
    MoveToEx(s.dc, 2, 1, nullptr);
    // The end point is not drawn: from 2 to 10 paints columns 2 to 9.
    LineTo(s.dc, 10, 1);
    EXPECT_EQ(s.ColumnsWith(1, kRed), Range(2, 9));
    // Diagonal: from the start, the end excluded.
    MoveToEx(s.dc, 0, 3, nullptr);
    LineTo(s.dc, 5, 8);
    EXPECT_EQ(s.At(0, 3), kRed);
    EXPECT_EQ(s.At(4, 7), kRed);
    EXPECT_EQ(s.At(5, 8), kBlack);

    // The divider: a 2-pixel pen from (x, 0) to (x, height) covers columns x - 1 and x.
    HPEN wide = CreatePen(PS_SOLID, 2, kWhite);
    SelectObject(s.dc, wide);
    MoveToEx(s.dc, 15, 0, nullptr);
    LineTo(s.dc, 15, 12);
    EXPECT_EQ(s.ColumnsWith(6, kWhite), (std::vector<int>{14, 15}));
    EXPECT_EQ(s.RowsWith(15, kWhite), Range(0, 11));
    // `old` still holds the pen from before `thin`, so this frees `wide` from the DC, and both
    // pens can then be deleted.
    SelectObject(s.dc, old);
    DeleteObject(thin);
    DeleteObject(wide);
}

TEST(GdiShapes, PolygonFillsInsideAndOutlinesVertices) {
    Surface s(20, 20);
    {
        Tools t(s.dc, CreatePen(PS_SOLID, 1, kRed), CreateSolidBrush(kBlue));
        // The view's left arrow at (x, cy) = (10, 10).
        POINT pts[3] = {{1, 10}, {7, 5}, {7, 15}};
        Polygon(s.dc, pts, 3);
    }
    EXPECT_EQ(s.At(1, 10), kRed);
    EXPECT_EQ(s.At(7, 5), kRed);
    EXPECT_EQ(s.At(7, 15), kRed);
    // (7, 10) lies halfway down the edge between the second and third points, so it takes the pen,
    // while (5, 10) inside takes the brush.
    EXPECT_EQ(s.At(7, 10), kRed);
    EXPECT_EQ(s.At(5, 10), kBlue);
    EXPECT_EQ(s.At(0, 10), kBlack);
    EXPECT_EQ(s.At(8, 10), kBlack);
    // This point is inside the triangle's bounding box but above its slanted upper edge, which is
    // near row 9 at column 2.
    EXPECT_EQ(s.At(2, 6), kBlack);
}

TEST(GdiState, SaveRestoreBringsBackClipAndObjects) {
    Surface s(10, 10);
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ oldPen = SelectObject(s.dc, red);
    int saved = SaveDC(s.dc);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(IntersectClipRect(s.dc, 2, 2, 5, 5), SIMPLEREGION);
    // Clips only ever shrink: (2, 2)-(5, 5) met with (3, 0)-(10, 10) leaves (3, 2)-(5, 5), which
    // is columns 3 to 4 and rows 2 to 4.
    EXPECT_EQ(IntersectClipRect(s.dc, 3, 0, 10, 10), SIMPLEREGION);
    HPEN blue = CreatePen(PS_SOLID, 1, kBlue);
    SelectObject(s.dc, blue);
    SetBkMode(s.dc, TRANSPARENT);
    // Fill draws through the DC, so the pixels it changes show the clip in force.
    s.Fill(kWhite);
    EXPECT_EQ(s.ColumnsWith(3, kWhite), Range(3, 4));
    EXPECT_EQ(s.RowsWith(3, kWhite), Range(2, 4));
    // -1 means the most recent save. Restoring also takes the blue pen out of the DC, so it can be
    // deleted at the end.
    EXPECT_TRUE(RestoreDC(s.dc, -1));
    EXPECT_EQ(GetBkMode(s.dc), OPAQUE);
    // The pen selected before SaveDC is back, and the clip is gone.
    EXPECT_EQ(SelectObject(s.dc, oldPen), red);
    s.Fill(kWhite);
    EXPECT_EQ(s.ColumnsWith(0, kWhite).size(), 10u);
    // The only saved state was used up by the first restore, so a second one has nothing to return
    // to and must fail.
    EXPECT_FALSE(RestoreDC(s.dc, -1));
    DeleteObject(red);
    DeleteObject(blue);
}

TEST(GdiObjects, SelectionAndDeletionRules) {
    Surface s(4, 4);
    // Gives a second DC to try s.bitmap in while `s` still has it selected.
    Surface other(4, 4);
    // A bitmap lives in one DC at a time.
    EXPECT_EQ(SelectObject(other.dc, s.bitmap), nullptr);
    // Deleting a selected pen keeps the DC usable; the handle is gone once selected out.
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ old = SelectObject(s.dc, pen);
    // Deletion succeeds at once, but takes effect for drawing only after the pen is selected out;
    // the line below is still red, and the handle's type turns 0 after the next SelectObject.
    EXPECT_TRUE(DeleteObject(pen));
    MoveToEx(s.dc, 0, 0, nullptr);
    EXPECT_TRUE(LineTo(s.dc, 3, 0));
    EXPECT_EQ(s.At(1, 0), kRed);
    SelectObject(s.dc, old);
    EXPECT_EQ(GetObjectType(pen), 0u);
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);
    // Deleting a stock object reports success and does nothing, as the unchanged type on the next
    // line shows.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);
    EXPECT_EQ(GetObjectType(s.dc), OBJ_MEMDC);
}

TEST(GdiBitmaps, DibSectionIsTopDownBgraWithPackedRows) {
    Surface s(3, 2);
    BITMAP bm;
    // GetObjectW returns the number of bytes it wrote.
    ASSERT_EQ(GetObjectW(s.bitmap, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_EQ(bm.bmHeight, 2);
    // Three pixels of 4 bytes each, with no padding at the end of the row.
    EXPECT_EQ(bm.bmWidthBytes, 12);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmBits, s.bits);
    // Row 1, column 2: blue, green, red, then a byte drawing ignores.
    BYTE* p = s.bits + 1 * 12 + 2 * 4;
    p[0] = 10;
    p[1] = 20;
    p[2] = 30;
    p[3] = 0;
    // The bytes were written straight to memory, not through the DC, so a flush comes before GDI
    // reads them.
    GdiFlush();
    EXPECT_EQ(GetPixel(s.dc, 2, 1), RGB(30, 20, 10));
    // Column 3 is the first one outside a bitmap 3 pixels wide.
    EXPECT_EQ(GetPixel(s.dc, 3, 1), CLR_INVALID);

    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // A value that is not null, so the check after the call proves that a failure clears the
    // pointer.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
        << "bottom-up rows are not offered";
    EXPECT_EQ(bits, nullptr);
    // A negative height asks for top-down rows, which are accepted; the 24-bit depth is then the
    // one reason left to refuse.
    info.bmiHeader.biHeight = -4;
    info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

// A source image: each pixel's colour from a function of its position.
template <typename F> void Paint(Surface& s, F colour) {
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            COLORREF c = colour(x, y);
            // Rows are packed, so the pixel index is y * width + x, at 4 bytes each. The bytes go
            // in as blue, green, red.
            BYTE* p = s.bits + (static_cast<size_t>(y) * s.width + x) * 4;
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
            p[3] = 0;
        }
    // The pixels were changed behind GDI's back; without the flush, a halftone shrink could still
    // read reductions made from the old picture.
    GdiFlush();
}

TEST(GdiBlit, ColorOnColorRepeatsPixelsAndPicksWhenShrinking) {
    Surface src(2, 2);
    Paint(src, [](int x, int y) { return x == y ? kRed : kBlue; });
    Surface dst(8, 8, kWhite);
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 8, 8, src.dc, 0, 0, 2, 2, SRCCOPY));
    // Each source pixel grows into a 4 by 4 block, so x / 4 and y / 4 give the source position,
    // and equal ones are red.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(dst.At(x, y), (x / 4 == y / 4) ? kRed : kBlue) << x << "," << y;

    Surface checker(8, 8);
    Paint(checker, [](int x, int y) { return (x + y) % 2 ? kWhite : kBlack; });
    Surface small(4, 4, kRed);
    SetStretchBltMode(small.dc, COLORONCOLOR);
    StretchBlt(small.dc, 0, 0, 4, 4, checker.dc, 0, 0, 8, 8, SRCCOPY);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            COLORREF c = small.At(x, y);
            // Any grey here would mean that pixels were averaged instead of picked.
            ASSERT_TRUE(c == kWhite || c == kBlack);
        }
}

TEST(GdiBlit, HalftoneAveragesTheAreaItShrinks) {
    // Shrinks by different factors, through the reductions of a larger image as well.
    struct Case {
        int size, out;
    };
    // 8 to 4 and 600 to 5 shrink by whole factors, 2 and 120. 64 to 7 and 601 to 13 do not, so an
    // output pixel can cover slightly more black than white; the tolerance of 12 around mid-grey
    // allows for that.
    for (Case c : {Case{8, 4}, Case{64, 7}, Case{600, 5}, Case{601, 13}}) {
        SCOPED_TRACE(c.size);
        Surface checker(c.size, c.size);
        Paint(checker, [](int x, int y) { return (x + y) % 2 ? kWhite : kBlack; });
        // Starts red so that a pixel the shrink missed fails both checks: red is 255, not near
        // 128, and differs from blue.
        Surface small(c.out, c.out, kRed);
        SetStretchBltMode(small.dc, HALFTONE);
        SetBrushOrgEx(small.dc, 0, 0, nullptr);
        StretchBlt(small.dc, 0, 0, c.out, c.out, checker.dc, 0, 0, c.size, c.size, SRCCOPY);
        for (int y = 0; y < c.out; ++y)
            for (int x = 0; x < c.out; ++x) {
                COLORREF v = small.At(x, y);
                ASSERT_NEAR(GetRValue(v), 128, 12) << x << "," << y;
                ASSERT_EQ(GetRValue(v), GetBValue(v));
            }
    }
    // Halves that line up with the output stay pure.
    Surface halves(64, 64);
    // Each output column covers 8 source columns, so the edge at 32 falls exactly between output
    // columns 3 and 4 and no pixel mixes the colours.
    Paint(halves, [](int x, int) { return x < 32 ? kRed : kBlue; });
    Surface out(8, 8);
    SetStretchBltMode(out.dc, HALFTONE);
    StretchBlt(out.dc, 0, 0, 8, 8, halves.dc, 0, 0, 64, 64, SRCCOPY);
    EXPECT_EQ(out.ColumnsWith(3, kRed), Range(0, 3));
    EXPECT_EQ(out.ColumnsWith(3, kBlue), Range(4, 7));
}

TEST(GdiBlit, HalftoneGivesTheSamePixelsOnAnyNumberOfThreads) {
    // Rows are shared out in bands, each with its own sums: where bands meet must not show.
    // Each round paints a new source, so no pixel can stay over from the round before, and
    // each shrink builds the reductions again.
    Surface src(997, 743);
    auto shrink = [&](int threads) {
        gdi::SetCrewThreads(threads);
        GdiFlush();
        // Red marks what has not been written; the two corner checks below show that the last
        // column and the last row were reached.
        Surface dst(301, 229, kRed);
        SetStretchBltMode(dst.dc, HALFTONE);
        // The source part starts off the origin and shrinks by about 3.29 across and 3.23 down, so
        // output pixels do not line up with source pixels.
        EXPECT_TRUE(StretchBlt(dst.dc, 0, 0, 301, 229, src.dc, 3, 2, 990, 740, SRCCOPY));
        GdiFlush();
        EXPECT_NE(dst.At(300, 0), kRed);
        EXPECT_NE(dst.At(0, 228), kRed);
        return std::vector<BYTE>(dst.bits, dst.bits + 301 * 229 * 4);
    };
    for (unsigned threads : {2u, 5u}) {
        SCOPED_TRACE(threads);
        Paint(src, [&](int x, int y) {
            // The unsigned products wrap by definition, giving a repeatable noise pattern;
            // `threads` is mixed in so that each round gets a different picture.
            const unsigned h = (x * 73856093u) ^ (y * 19349663u) ^ (threads * 83492791u);
            return RGB(h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF);
        });
        const std::vector<BYTE> banded = shrink(static_cast<int>(threads));
        // The same source on a single thread, where there are no band edges, is the reference.
        EXPECT_TRUE(banded == shrink(1));
    }
    // The setting belongs to no object in this test, so the last shrink(1) would otherwise stay in
    // force for the tests that follow.
    gdi::SetCrewThreads(0);
}

// A DIB section selected nowhere, as a worker thread makes one.
struct LooseDib {
    LooseDib(int w, int h) {
        void* p = nullptr;
        bitmap = CreateTopDownDib(w, h, &p);
        // The pixels are the bitmap's own memory and end with it, so `pixels` must not be used
        // after the destructor.
        pixels = static_cast<quint32*>(p);
    }
    ~LooseDib() { DeleteObject(bitmap); }
    HBITMAP bitmap;
    quint32* pixels;
};

TEST(GdiBlit, HalftoneReductionsPreparedOnAWorkerAreTheOnesShrinksRead) {
    const int w = 1500, h = 1100;
    auto colour = [](int x, int y) {
        const unsigned v = (x * 73856093u) ^ (y * 19349663u);
        return RGB(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    };
    // All three hold the same picture. `lazy` is never prepared and serves as the reference,
    // `busy` is prepared while this thread draws, and `early` is prepared and then overwritten.
    LooseDib lazy(w, h), early(w, h), busy(w, h);
    // Goes through pointers because a copied LooseDib would delete the same bitmap twice.
    for (LooseDib* dib : {&lazy, &early, &busy})
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const COLORREF c = colour(x, y);
                // Red in bits 16 to 23, green in 8 to 15, blue in 0 to 7: in little-endian memory
                // that is the blue, green, red, 0 order that Paint writes.
                dib->pixels[y * w + x] = GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c);
            }
    // Through the reductions (1/8) and straight from the image or its first reduction.
    auto shrink = [](HBITMAP bitmap, int outW, int outH) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        Surface out(outW, outH, kRed);
        SetStretchBltMode(out.dc, HALFTONE);
        EXPECT_TRUE(StretchBlt(out.dc, 0, 0, outW, outH, dc, 0, 0, w, h, SRCCOPY));
        GdiFlush();
        // The bitmap must leave this DC before the next shrink can select it, since it can be in
        // one DC at a time.
        SelectObject(dc, old);
        DeleteDC(dc);
        return std::vector<BYTE>(out.bits, out.bits + outW * outH * 4);
    };

    // Made ready while this thread paints and flushes, as the window does meanwhile.
    std::atomic<bool> ready{false};
    std::thread worker([&] {
        EXPECT_TRUE(GdiPrepareHalftone(busy.bitmap));
        // Set even when the expectation above fails, because EXPECT_TRUE does not return;
        // otherwise the loop below would never end.
        ready = true;
    });
    Surface window(800, 600), screen(97, 71);
    Paint(window, colour);
    SetStretchBltMode(screen.dc, HALFTONE);
    // The body runs at least once, even if the worker has already finished.
    do {
        StretchBlt(screen.dc, 0, 0, 97, 71, window.dc, 0, 0, 800, 600, SRCCOPY);
        GdiFlush();
    } while (!ready);
    worker.join();
    // 1500 to 97 shrinks about 15 times, while 1500 to 700 is only a little over 2, which covers
    // both routes.
    for (auto [outW, outH] : {std::pair{97, 71}, std::pair{700, 520}}) {
        const std::vector<BYTE> prepared = shrink(busy.bitmap, outW, outH);
        EXPECT_TRUE(prepared == shrink(lazy.bitmap, outW, outH)) << outW;
    }

    // A shrink reads the prepared reductions: pixels written behind them show after a flush
    // (each shrink above flushes).
    std::thread([&] { EXPECT_TRUE(GdiPrepareHalftone(early.bitmap)); }).join();
    // Deliberately not followed by a flush, so the prepared reductions and the pixels now
    // disagree.
    std::fill(early.pixels, early.pixels + w * h, 0xFFFFFFu);
    // Matching `lazy`, which still has the old picture, proves that this shrink read the
    // reductions and not the white pixels. Its own flush then lets the next one see white.
    const std::vector<BYTE> stale = shrink(early.bitmap, 97, 71);
    EXPECT_TRUE(stale == shrink(lazy.bitmap, 97, 71));
    const std::vector<BYTE> white = shrink(early.bitmap, 97, 71);
    // Checks the fourth byte of each pixel too: it must be 255 in the output although the source
    // holds 0 there.
    EXPECT_TRUE(std::all_of(white.begin(), white.end(), [](BYTE b) { return b == 255; }));
    EXPECT_FALSE(GdiPrepareHalftone(nullptr));
}

TEST(GdiBlit, HalftoneSeesPixelsChangedAfterAnEarlierShrink) {
    Surface src(256, 256);
    Paint(src, [](int, int) { return kRed; });
    Surface dst(16, 16);
    SetStretchBltMode(dst.dc, HALFTONE);
    // This first shrink matters beyond its own check: anything kept from the red picture could
    // wrongly show in the later ones.
    StretchBlt(dst.dc, 0, 0, 16, 16, src.dc, 0, 0, 256, 256, SRCCOPY);
    EXPECT_EQ(dst.At(8, 8), kRed);
    // Written through the bits, then flushed.
    Paint(src, [](int, int) { return kBlue; });
    StretchBlt(dst.dc, 0, 0, 16, 16, src.dc, 0, 0, 256, 256, SRCCOPY);
    EXPECT_EQ(dst.At(8, 8), kBlue);
    // Drawn through its DC.
    src.Fill(kWhite);
    StretchBlt(dst.dc, 0, 0, 16, 16, src.dc, 0, 0, 256, 256, SRCCOPY);
    EXPECT_EQ(dst.At(8, 8), kWhite);
}

TEST(GdiBlit, StretchOfPartOfTheSourceAndClipping) {
    Surface src(10, 10);
    Paint(src, [](int x, int) { return x < 5 ? kRed : kBlue; });
    Surface dst(20, 4, kWhite);
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    SaveDC(dst.dc);
    IntersectClipRect(dst.dc, 0, 0, 10, 4);
    // Source columns 4..5 scaled by 4: red at 2..5, blue at 6..9, nothing past the clip.
    StretchBlt(dst.dc, 2, 0, 8 + 8, 4, src.dc, 4, 0, 4, 1, SRCCOPY);
    RestoreDC(dst.dc, -1);
    EXPECT_EQ(dst.ColumnsWith(1, kRed), Range(2, 5));
    EXPECT_EQ(dst.ColumnsWith(1, kBlue), Range(6, 9));
    // Columns 0 and 1 lie before the target and 10 to 19 beyond the clip, so 12 columns stay
    // white.
    EXPECT_EQ(dst.ColumnsWith(1, kWhite).size(), 2u + 10u);
}

TEST(GdiText, MessageFontAndTextOutput) {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = 500 + 4;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(ncm), &ncm, 0));
    // A negative height gives the character height in pixels without the extra leading, so the
    // measured line below must be at least that tall.
    EXPECT_LT(ncm.lfMessageFont.lfHeight, 0);
    EXPECT_NE(ncm.lfMessageFont.lfFaceName[0], 0);
    NONCLIENTMETRICSW wrong{};
    // The structure states its own size, and one that does not fit must be refused rather than
    // partly filled.
    wrong.cbSize = 100;
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(wrong), &wrong, 0));

    HFONT font = CreateFontIndirectW(&ncm.lfMessageFont);
    LOGFONTW back;
    ASSERT_EQ(GetObjectW(font, sizeof(back), &back), 92);
    EXPECT_EQ(back.lfHeight, ncm.lfMessageFont.lfHeight);

    Surface s(200, 40, kBlack);
    HGDIOBJ oldFont = SelectObject(s.dc, font);
    SIZE ext;
    ASSERT_TRUE(GetTextExtentPoint32W(s.dc, u"Bicubic", 7, &ext));
    EXPECT_GT(ext.cx, 20);
    EXPECT_GE(ext.cy, -ncm.lfMessageFont.lfHeight);

    SetBkMode(s.dc, TRANSPARENT);
    SetTextColor(s.dc, kWhite);
    TextOutW(s.dc, 10, 10, u"Bicubic", 7);
    int inside = 0, outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            // The measured extent is the text cell, with right and bottom exclusive. Any pixel
            // that is not black counts as ink, including the softened edges of letters.
            bool in = x >= 10 && x < 10 + ext.cx && y >= 10 && y < 10 + ext.cy;
            if (s.At(x, y) != kBlack)
                (in ? inside : outside)++;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);

    // Opaque mode paints the text cell with the background colour.
    s.Fill(kBlack);
    SetBkMode(s.dc, OPAQUE);
    SetBkColor(s.dc, kBlue);
    TextOutW(s.dc, 10, 10, u"Bicubic", 7);
    EXPECT_EQ(s.At(10, 10), kBlue);
    EXPECT_EQ(s.At(10 + ext.cx - 1, 10 + ext.cy - 1), kBlue);
    EXPECT_EQ(s.At(10 + ext.cx, 10), kBlack);

    SelectObject(s.dc, oldFont);
    DeleteObject(font);
}

TEST(GdiText, DrawTextCentresOnOneLine) {
    Surface s(300, 100, kBlack);
    SetBkMode(s.dc, TRANSPARENT);
    SetTextColor(s.dc, kWhite);
    RECT r{0, 0, 300, 100};
    DrawTextW(s.dc, u"Drop an image here", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The bounds start inside out, so if nothing was drawn maxX stays -1 and the assertion below
    // stops the test.
    int minX = 300, maxX = -1, minY = 100, maxY = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            if (s.At(x, y) != kBlack) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, 0);
    EXPECT_NEAR((minX + maxX) / 2.0, 150, 3);
    // The ink rather than the line box is measured, and letters do not fill the line evenly above
    // and below, hence a few pixels of tolerance.
    EXPECT_NEAR((minY + maxY) / 2.0, 50, 4);
}

// Static controls show their text the same way.
TEST(GdiText, AmpersandsMarkMnemonicsUnlessNoPrefix) {
    Surface s(8, 8);
    const struct {
        const char16_t* text;
        const char16_t* shown;
        UINT format;
    } cases[] = {
        {u"&Open", u"Open", 0}, {u"Fish && Chips", u"Fish & Chips", 0}, {u"&&&x", u"&x", 0},
        {u"Tail&", u"Tail", 0}, {u"&Open", u"&Open", DT_NOPREFIX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        RECT r{0, 0, 0, 0};
        // DT_CALCRECT only measures, and with left at 0, r.right is the width. For "&&&x" the
        // first pair becomes one ampersand and the third marks the x, so the width must be that of
        // "&x".
        DrawTextW(s.dc, c.text, -1, &r, DT_CALCRECT | DT_SINGLELINE | c.format);
        SIZE size{};
        // This call gives ampersands no special meaning, so measuring the text as shown yields the
        // expected width.
        GetTextExtentPoint32W(s.dc, c.shown, std::char_traits<char16_t>::length(c.shown), &size);
        EXPECT_EQ(r.right, size.cx);
    }
}

TEST(GdiPaintDc, DrawsThroughAWindowPainterAndLeavesNoAlphaBehind) {
    Surface src(4, 4);
    Paint(src, [](int, int) { return RGB(1, 2, 3); }); // alpha bytes 0
    QImage target(6, 6, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    {
        QPainter painter(&target);
        HDC dc = GdiCreatePainterDC(&painter, 6, 6);
        EXPECT_EQ(GetObjectType(dc), OBJ_DC);
        EXPECT_FALSE(DeleteDC(dc)) << "a paint DC ends with its paint";
        ASSERT_TRUE(BitBlt(dc, 1, 1, 4, 4, src.dc, 0, 0, SRCCOPY));
        // Leaves only column 0 open, so the fill of the whole target cannot cover the pixels just
        // copied to columns 1 to 4.
        IntersectClipRect(dc, 0, 0, 1, 6);
        HBRUSH b = CreateSolidBrush(kRed);
        RECT all{0, 0, 6, 6};
        FillRect(dc, &all, b);
        DeleteObject(b);
        // The DC draws through the painter, so it is released first; the block then ends the
        // painter before the image is read.
        GdiDeletePainterDC(dc);
    }
    // The source's fourth bytes were 0, yet the result is opaque; otherwise the copied pixels
    // would be see-through in the window.
    EXPECT_EQ(target.pixel(2, 2), qRgba(1, 2, 3, 255));
    EXPECT_EQ(target.pixel(0, 3), qRgba(255, 0, 0, 255));
    // Outside both the copy and the fill, so it must remain transparent.
    EXPECT_EQ(target.pixel(5, 5), qRgba(0, 0, 0, 0));
}

// The window layer clips a window's painter to the client area; a DC clip wider than that
// must not let any kind of drawing out onto the frame.
TEST(GdiPaintDc, DcClipNarrowsTheWindowClipForEveryKindOfDrawing) {
    Surface src(4, 4, kBlue);
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    struct Case {
        const char* name;
        // std::function instead of a plain function pointer, because the StretchBlt case captures
        // `src`.
        std::function<void(HDC)> draw;
    };
    const Case cases[] = {
        {"FillRect",
         [](HDC dc) {
             HBRUSH b = CreateSolidBrush(kRed);
             RECT all{0, 0, 8, 8};
             FillRect(dc, &all, b);
             DeleteObject(b);
         }},
        {"StretchBlt", [&](HDC dc) { StretchBlt(dc, 0, 0, 8, 8, src.dc, 0, 0, 4, 4, SRCCOPY); }},
        {"TextOutW",
         [](HDC dc) {
             // With an opaque background the whole text cell is painted, so the result does not
             // depend on the shapes of the letters.
             SetBkMode(dc, OPAQUE);
             SetBkColor(dc, kRed);
             TextOutW(dc, 0, 0, u"WWWW", 4);
         }},
        {"GdipFillRectangle",
         [](HDC dc) {
             GpGraphics* g = nullptr;
             GpSolidFill* fill = nullptr;
             ASSERT_EQ(GdipCreateFromHDC(dc, &g), Ok);
             // GDI+ colours are alpha, red, green, blue from the top byte down, so this is opaque
             // red; a COLORREF keeps red in the lowest byte.
             GdipCreateSolidFill(0xFFFF0000, &fill);
             GdipFillRectangle(g, fill, 0, 0, 8, 8);
             GdipDeleteBrush(fill);
             GdipDeleteGraphics(g);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage target(8, 8, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        {
            QPainter painter(&target);
            // Stands for the client area: columns 0 to 3 are open, and 4 to 7 play the frame.
            painter.setClipRect(QRect(0, 0, 4, 8));
            HDC dc = GdiCreatePainterDC(&painter, 8, 8);
            // As wide as the whole image. If it replaced the painter's clip instead of being
            // combined with it, columns 4 to 7 would be drawn on.
            IntersectClipRect(dc, 0, 0, 8, 8);
            c.draw(dc);
            GdiDeletePainterDC(dc);
        }
        // Without this check, a call that drew nothing at all would pass the loop below.
        EXPECT_NE(target.pixel(1, 1), qRgba(0, 0, 0, 0)) << "drawn inside the client area";
        for (int y = 0; y < 8; ++y)
            for (int x = 4; x < 8; ++x)
                ASSERT_EQ(target.pixel(x, y), qRgba(0, 0, 0, 0)) << x << "," << y;
    }
}

TEST(GdiFonts, HandlesCarryQtFonts) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(17);
    f.setBold(true);
    HFONT h = GdiCreateFontHandle(f);
    LOGFONTW lf;
    ASSERT_EQ(GetObjectW(h, sizeof(lf), &lf), 92);
    // A pixel size of 17 comes back as a negative height, and bold as weight 700.
    EXPECT_EQ(lf.lfHeight, -17);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(GdiFontFromHandle(h).pixelSize(), 17);
    DeleteObject(h);
    // A handle that no longer exists yields the application's font, so callers still get one they
    // can use.
    EXPECT_EQ(GdiFontFromHandle(h), QApplication::font());
}

} // namespace
