// What a window paints: its client area read back into a DIB section, and the resolution it
// is painted at.
#include "platform/gdi.h"
#include "platform/gdi_additions.h"
#include "platform/ui/window_impl.h"

#include <QImage>
#include <QPixmap>

#include <cstring>

// Reads a window's client area into a new DIB section, which the caller then owns, and reports the
// device pixel ratio that sizes it.
double GdiWindowPixelRatio(HWND window) {
    if (!IsWindow(window) || !window->widget)
        return 1.0;
    return window->widget->devicePixelRatio();
}

HBITMAP GdiCaptureClientArea(HWND window) {
    if (!IsWindow(window) || !window->widget)
        return nullptr;
    QRect client =
        QRect(QPoint(0, 0), window->widget->size()).marginsRemoved(window->clientMargins);
    if (client.isEmpty())
        return nullptr;
    // The grab is in device pixels: a client area 200 units wide at ratio 1.5 gives 300 columns.
    QImage image = window->widget->grab(client).toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return nullptr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width();
    // Negative because CreateDIBSection accepts top-down bitmaps only.
    info.bmiHeader.biHeight = -image.height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    // Rows are copied singly because the image's stride is its own, while the section's is exactly
    // width * 4.
    const size_t rowBytes = static_cast<size_t>(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(static_cast<uchar*>(bits) + y * rowBytes, image.constScanLine(y), rowBytes);
    GdiFlush();
    return bitmap;
}
