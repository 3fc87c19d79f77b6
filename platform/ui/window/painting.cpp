// Painting: invalidation, WM_PAINT from Qt paint events, and BeginPaint/EndPaint over the paint
// event's painter.
#include "platform/ui/window_impl.h"

#include "platform/ui/gdi/gdi_qt.h"

#include <map>

namespace {

// Lets window procedures draw through the QPainter of a paint in progress. SendPaint files the
// painter and client size under the handle, sends WM_PAINT synchronously and removes the entry. In
// between, BeginPaint finds it through CurrentPaint and wraps the painter in a device context,
// which EndPaint deletes. Without an entry BeginPaint returns null.
std::map<HWND, ActivePaint> g_paints;

} // namespace

ActivePaint* CurrentPaint(HWND window) {
    auto it = g_paints.find(window);
    return it == g_paints.end() ? nullptr : &it->second;
}

void SendPaint(HWND window, QPainter* painter, QSize client) {
    g_paints[window] = ActivePaint{painter, client.width(), client.height()};
    DispatchMessageTo(window, WM_PAINT, 0, 0);
    // The painter is only lent for this message; an entry left behind would hand a later
    // BeginPaint a stale pointer.
    g_paints.erase(window);
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
    if (!window || !window->widget)
        return FALSE;
    if (rect) {
        // The rectangle arrives in client coordinates but update() takes widget ones: with the
        // client area at (2, 2), {0, 0, 10, 10} becomes a 10 by 10 area at (2, 2).
        QRect client = ClientArea(window);
        window->widget->update(QRect(rect->left + client.left(), rect->top + client.top(),
                                     rect->right - rect->left, rect->bottom - rect->top));
    } else {
        window->widget->update();
    }
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    if (!window || !window->widget)
        return FALSE;
    // repaint() paints before it returns, whereas update() leaves the work to the event loop.
    window->widget->repaint();
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (!paint)
        return nullptr;
    paint->hdc = nullptr;
    paint->fErase = FALSE;
    paint->rcPaint = RECT{};
    ActivePaint* active = CurrentPaint(window);
    if (!active || !active->painter)
        return nullptr;
    paint->hdc = GdiCreatePainterDC(active->painter, active->width, active->height);
    // The whole client area is reported, not just the invalidated part.
    paint->rcPaint = RECT{0, 0, active->width, active->height};
    // The background is erased first, as the class asks (no brush: nothing is drawn).
    if (!SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) &&
        window->background)
        paint->fErase = TRUE;
    return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (paint && paint->hdc)
        GdiDeletePainterDC(paint->hdc);
    return TRUE;
}
