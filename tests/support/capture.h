// The pixels a window's client area shows as painted now, in device pixels, for tests that read
// a real window back.
#pragma once

#include "platform/gdi.h"
#include "platform/gdi_additions.h"

namespace vtest {

// A window's client area as painted now, in device pixels.
struct Capture {
    explicit Capture(HWND window) : bitmap(GdiCaptureClientArea(window)) {
        if (bitmap)
            GetObjectW(bitmap, sizeof(bm), &bm);
    }
    ~Capture() {
        if (bitmap)
            DeleteObject(bitmap);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    COLORREF At(int x, int y) const {
        const auto* p = static_cast<const BYTE*>(bm.bmBits) + y * bm.bmWidthBytes + x * 4;
        return RGB(p[2], p[1], p[0]);
    }
    int Width() const { return bm.bmWidth; }
    int Height() const { return bm.bmHeight; }
    HBITMAP bitmap;
    BITMAP bm = {};
};

// Aligned 2x2 blocks of the device rectangle whose four pixels are not one colour: on a screen
// that scales by two, a picture painted at half resolution and doubled has none.
inline int MixedBlocks(const Capture& cap, const RECT& device) {
    int mixed = 0;
    for (int y = device.top & ~1; y + 1 < device.bottom; y += 2)
        for (int x = device.left & ~1; x + 1 < device.right; x += 2) {
            COLORREF c = cap.At(x, y);
            mixed += cap.At(x + 1, y) != c || cap.At(x, y + 1) != c || cap.At(x + 1, y + 1) != c;
        }
    return mixed;
}

} // namespace vtest
