// Bitmaps: compatible bitmaps and DIB sections whose pixels the program writes directly.
#include "gdi_internal.h"

#include <limits>
#include <new>

using namespace gdi;

// Creates the bitmaps the GDI layer draws on, in two kinds that differ in who owns the pixels. A
// compatible bitmap's image owns its block and frees it through the cleanup function. A DIB
// section keeps the block in the Bitmap's buffer, with the image only a view over it, so the
// caller's pointer and the image share the same bytes. Both are registered before their handle
// goes out.
QImage gdi::NewLargeImage(int w, int h) {
    // Dividing avoids overflowing the check itself: for w = 40000 the limit is 536870911 / 40000 =
    // 13421 rows, so h = 20000 gives a null image.
    if (w <= 0 || h <= 0 || h > std::numeric_limits<int>::max() / 4 / w)
        return QImage();
    const qsizetype stride = qsizetype(w) * 4;
    void* block = AllocateLargeBlock(static_cast<size_t>(stride * h));
    if (!block)
        return QImage();
    QImage image(static_cast<uchar*>(block), w, h, stride, QImage::Format_RGB32, FreeLargeBlock,
                 block);
    if (image.isNull())
        FreeLargeBlock(block);
    return image;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    // As sharp as the DC's surface: at its ratio, with whole device pixels (rounded up).
    const double ratio = GdiDevicePixelRatio(dc);
    const double w = std::ceil(width * ratio), h = std::ceil(height * ratio);
    if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max())
        return nullptr;
    auto* b = new Bitmap;
    b->image = NewLargeImage(static_cast<int>(w), static_cast<int>(h));
    if (b->image.isNull()) {
        delete b;
        return nullptr;
    }
    b->image.setDevicePixelRatio(ratio);
    b->image.fill(Qt::black);
    RegisterObject(b);
    return ToHandle(b);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, void*, DWORD) {
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // A negative height means the top row comes first, which is also QImage's row order, so no
    // flipping is needed.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight >= 0 ||
        h.biPlanes != 1 || h.biBitCount != 32 || h.biCompression != BI_RGB)
        return nullptr;
    const qsizetype width = h.biWidth;
    const qsizetype height = -static_cast<qsizetype>(h.biHeight);
    const qsizetype stride = width * 4;
    if (height > std::numeric_limits<qsizetype>::max() / stride)
        return nullptr;
    auto* b = new Bitmap;
    b->dib = true;
    b->buffer.reset(static_cast<uchar*>(AllocateLargeBlock(static_cast<size_t>(stride * height))));
    if (!b->buffer) {
        delete b;
        return nullptr;
    }
    b->image = QImage(b->buffer.get(), static_cast<int>(width), static_cast<int>(height), stride,
                      QImage::Format_RGB32);
    if (b->image.isNull()) {
        delete b;
        return nullptr;
    }
    RegisterObject(b);
    if (bits)
        *bits = b->buffer.get();
    return ToHandle(b);
}

// Writes through a DIB section's pointer bypass BeginDraw, which clears a bitmap's reductions, so
// the program calls this after them.
BOOL GdiFlush() {
    InvalidateAllPyramids();
    return TRUE;
}
