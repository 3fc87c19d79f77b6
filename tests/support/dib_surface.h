// A memory DC drawing into a 32-bit top-down DIB section, for tests that read pixels back.
#pragma once

#include "platform/gdi.h"

#include <vector>

// A 32-bit top-down DIB section selected nowhere; *bits receives its pixels.
inline HBITMAP CreateTopDownDib(int w, int h, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Pixels are read straight from the bits, without a flush.
struct Surface {
    Surface(int w, int h, COLORREF fill = RGB(0, 0, 0)) : width(w), height(h) {
        void* p = nullptr;
        bitmap = CreateTopDownDib(w, h, &p);
        bits = static_cast<BYTE*>(p);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        Fill(fill);
    }
    ~Surface() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    void Fill(COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        RECT r{0, 0, width, height};
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    COLORREF At(int x, int y) const {
        const BYTE* p = bits + (static_cast<size_t>(y) * width + x) * 4;
        return RGB(p[2], p[1], p[0]);
    }
    // Columns of row y that hold colour c.
    std::vector<int> ColumnsWith(int y, COLORREF c) const {
        std::vector<int> xs;
        for (int x = 0; x < width; ++x)
            if (At(x, y) == c)
                xs.push_back(x);
        return xs;
    }
    std::vector<int> RowsWith(int x, COLORREF c) const {
        std::vector<int> ys;
        for (int y = 0; y < height; ++y)
            if (At(x, y) == c)
                ys.push_back(y);
        return ys;
    }
    int width, height;
    HBITMAP bitmap = nullptr;
    BYTE* bits = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
};
