// Keyboard focus, mouse capture and cursors.
#include "platform/ui/logging.h"
#include "platform/ui/window_impl.h"

#include <QApplication>
#include <QCursor>

#include <map>

namespace {

// Keeps the process-wide input state: the window that has captured the mouse, the window now being
// asked for its cursor, and the last cursor set. SendSetCursor names the target and sends
// WM_SETCURSOR; a SetCursor call made while that is handled then reaches the right widget. Focus
// is not stored but read from Qt each time. The window pointers are not owned, so
// ForgetInputWindow has to drop a window before its record goes away.
HWND g_capture = nullptr;
HWND g_cursorTarget = nullptr;
HCURSOR g_cursor = nullptr;

} // namespace

void ForgetInputWindow(HWND window) {
    if (g_capture == window)
        g_capture = nullptr;
    if (g_cursorTarget == window)
        g_cursorTarget = nullptr;
}

void SendSetCursor(HWND window, UINT mouseMessage) {
    if (g_capture)
        return; // the captured window keeps its cursor
    // The old target is put back afterwards, so that a nested call does not leave the outer one
    // without its window.
    HWND previous = g_cursorTarget;
    g_cursorTarget = window;
    DispatchMessageTo(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                      MAKELPARAM(HTCLIENT, static_cast<WORD>(mouseMessage)));
    g_cursorTarget = previous;
}

HWND SetFocus(HWND window) {
    HWND previous = GetFocus();
    if (window && window->widget)
        window->widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

HWND GetFocus() {
    QWidget* w = QApplication::focusWidget();
    // Focus may sit on an inner Qt widget that has no handle, so the search climbs to the nearest
    // ancestor that has one.
    while (w) {
        if (HWND h = HandleFromWidget(w))
            return h;
        w = w->parentWidget();
    }
    return nullptr;
}

HWND SetCapture(HWND window) {
    HWND previous = g_capture;
    // The new owner is stored before the old one is told, so GetCapture already gives the new
    // window inside WM_CAPTURECHANGED. Capturing again with the same window sends nothing.
    g_capture = window;
    if (previous && previous != window)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return previous;
}

BOOL ReleaseCapture() {
    HWND previous = g_capture;
    g_capture = nullptr;
    if (previous)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    return g_capture;
}

BOOL GetCursorPos(POINT* point) {
    if (!point)
        return FALSE;
    QPoint p = QCursor::pos();
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    QCursor::setPos(x, y);
    return TRUE;
}

static HCURSOR CursorRecord(Qt::CursorShape shape) {
    static std::map<int, HICON__> cursors;
    // One record per shape, created on first use. Map entries do not move, so repeated loads
    // return the same lasting handle.
    HICON__& record = cursors[shape];
    record.cursorShape = shape;
    return &record;
}

HCURSOR LoadCursorW(HINSTANCE, const WCHAR* name) {
    switch (reinterpret_cast<UINT_PTR>(name)) {
    case 32512:
        return CursorRecord(Qt::ArrowCursor);
    case 32514:
        return CursorRecord(Qt::WaitCursor);
    case 32646:
        return CursorRecord(Qt::SizeAllCursor);
    case 32644:
        return CursorRecord(Qt::SizeHorCursor);
    case 32645:
        return CursorRecord(Qt::SizeVerCursor);
    default:
        WarnUnsupported(lcWindow,
                        QStringLiteral("cursor %1").arg(reinterpret_cast<UINT_PTR>(name)));
        return nullptr;
    }
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    // The window being asked for its cursor comes before the captured one. With neither, the
    // cursor is only remembered. A null cursor, or a record with shape -1 such as LoadIconW makes,
    // leaves the widget's cursor unchanged.
    HWND target = g_cursorTarget ? g_cursorTarget : g_capture;
    if (target && target->widget && cursor && cursor->cursorShape >= 0)
        target->widget->setCursor(QCursor(static_cast<Qt::CursorShape>(cursor->cursorShape)));
    return previous;
}

HCURSOR GetCursor() {
    return g_cursor;
}
