// Our own additions to the drawing interface: Windows has none of these calls, so its
// documentation says nothing of them. They serve screens that scale (a world transform from
// SetWorldTransform then maps logical pixels to device pixels), filtered shrinking ahead of time,
// and reading back what a window shows.
#pragma once

#include "platform/gdi.h"

// Device pixels per unit of a DC or a window: 1 on an ordinary screen, 2 where the desktop
// scales by two. A memory DC's is its bitmap's, and CreateCompatibleBitmap makes bitmaps at the
// ratio of the DC it is given.
double GdiDevicePixelRatio(HDC dc);
double GdiWindowPixelRatio(HWND window);
// Builds the reductions that HALFTONE shrinks of a bitmap read from, ahead of its first shrink,
// so a thread that makes a large bitmap can also take that cost. Only for a bitmap no other
// thread uses yet. FALSE when memory runs short: shrinks then build them as they go.
BOOL GdiPrepareHalftone(HBITMAP bitmap);

// Copies the client area of a window as it is painted now, in device pixels, into a new 32-bit
// top-down DIB section (null when the window is unknown). For tests and diagnostics.
HBITMAP GdiCaptureClientArea(HWND window);
