// Window geometry and show state: position, size, client area, coordinate mapping, visibility,
// enabling, and the minimum tracking size (WM_GETMINMAXINFO).
#include "platform/ui/window_impl.h"

#include <QGuiApplication>
#include <QScreen>

// Carries out window geometry and state calls on the QWidget behind a handle, most of them
// returning FALSE when there is none. Client coordinates start inside the frame the layer draws,
// so the mapping functions shift points by the corner that ClientArea gives. Sizes of top-level
// windows include the system frame, which is subtracted before a size reaches Qt. ShowWindow
// returns the earlier visibility, not success, and keeps WS_VISIBLE in the stored style in step
// with its request.
BOOL ShowWindow(HWND window, int command) {
    if (!window || !window->widget)
        return FALSE;
    QWidget* w = window->widget;
    BOOL wasVisible = w->isVisible() ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE:
        w->hide();
        window->style &= ~WS_VISIBLE;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        w->showMinimized();
        window->style |= WS_VISIBLE;
        break;
    case SW_SHOWMAXIMIZED:
        w->showMaximized();
        window->style |= WS_VISIBLE;
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        if (w->isWindow())
            w->showNormal();
        else
            w->show();
        window->style |= WS_VISIBLE;
        break;
    default:
        w->show();
        window->style |= WS_VISIBLE;
        break;
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
    // Qt counts a widget as visible only if its ancestors are too, so a child with WS_VISIBLE
    // inside a hidden parent gives FALSE.
    return window && window->widget && window->widget->isVisible() ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    if (!window || !window->widget)
        return FALSE;
    // The result is the earlier disabled state, so FALSE means either that the window was enabled
    // or that it has no widget.
    BOOL wasDisabled = window->widget->isEnabled() ? FALSE : TRUE;
    window->widget->setEnabled(enable != FALSE);
    if (enable)
        window->style &= ~WS_DISABLED;
    else
        window->style |= WS_DISABLED;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    return window && window->widget && window->widget->isEnabled() ? TRUE : FALSE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    if (!window || !window->widget)
        return FALSE;
    QWidget* w = window->widget;
    if (w->isWindow()) {
        // Outer rectangle, frame included.
        QRect frame = w->frameGeometry();
        // geometry() leaves out the system frame. With a frame 316 wide around an inner 300,
        // extraW is 16, and a requested width of 400 becomes resize(384).
        QRect inner = w->geometry();
        int extraW = frame.width() - inner.width();
        int extraH = frame.height() - inner.height();
        // For a top-level widget move() places the outer frame, so x and y need no correction,
        // while resize() sets the inner size.
        w->move(x, y);
        w->resize(std::max(0, width - extraW), std::max(0, height - extraH));
    } else {
        w->setGeometry(x, y, std::max(0, width), std::max(0, height));
    }
    if (repaint)
        w->update();
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (!window || !window->widget || !rect)
        return FALSE;
    QWidget* w = window->widget;
    QRect r;
    if (w->isWindow()) {
        r = w->frameGeometry();
    } else {
        QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
        r = QRect(topLeft, w->size());
    }
    rect->left = r.left();
    rect->top = r.top();
    // RECT's right and bottom are exclusive but QRect::right() is left + width - 1, so the width
    // is added instead: left 10 and width 100 give 110, not 109.
    rect->right = r.left() + r.width();
    rect->bottom = r.top() + r.height();
    return TRUE;
}

// The caller must have checked the window and its widget. Only a HostWidget can have an inset
// client area; for other widgets it is the whole widget, starting at (0, 0).
QRect ClientArea(HWND window) {
    QWidget* w = window->widget;
    if (auto* host = qobject_cast<HostWidget*>(w))
        return host->clientRect();
    return QRect(QPoint(0, 0), w->size());
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (!window || !window->widget || !rect)
        return FALSE;
    QRect r = ClientArea(window);
    // Client coordinates begin at (0, 0) whatever the frame, so only the size of the area is used.
    rect->left = 0;
    rect->top = 0;
    rect->right = std::max(0, r.width());
    rect->bottom = std::max(0, r.height());
    // A minimized window reports an empty client area, whatever size its widget still has.
    if (window->widget->isMinimized()) {
        rect->right = 0;
        rect->bottom = 0;
    }
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    if (!window || !window->widget || !point)
        return FALSE;
    // With the widget at (100, 100) on screen and its client area at (2, 2), screen point (110,
    // 105) is (10, 5) in the widget and (8, 3) in the client area.
    QPoint p =
        window->widget->mapFromGlobal(QPoint(point->x, point->y)) - ClientArea(window).topLeft();
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    if (!window || !window->widget || !point)
        return FALSE;
    // The inverse of ScreenToClient: the client offset is added before mapping, so (8, 3) goes
    // back to (110, 105) in the same example.
    QPoint p =
        window->widget->mapToGlobal(QPoint(point->x, point->y) + ClientArea(window).topLeft());
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}

void ApplyMinMaxInfo(HWND window) {
    QWidget* w = window ? window->widget : nullptr;
    // Without a sizing frame the user cannot size the window: its fixed size stays.
    if (!w || !w->isWindow() || !(window->style & WS_THICKFRAME))
        return;
    // These are defaults that the window's procedure may overwrite through the pointer; only
    // ptMinTrackSize is read back afterwards.
    MINMAXINFO info{};
    QRect screen = w->screen() ? w->screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
    info.ptMaxSize = POINT{screen.width(), screen.height()};
    info.ptMaxPosition = POINT{screen.left(), screen.top()};
    info.ptMinTrackSize = POINT{136, 39};
    info.ptMaxTrackSize = POINT{screen.width() + 16, screen.height() + 16};
    DispatchMessageTo(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The procedure may have destroyed the window while answering, so the record is checked before
    // w is used again.
    if (window->destroyed || !window->widget)
        return;
    QRect frame = w->frameGeometry();
    QRect inner = w->geometry();
    int extraW = frame.width() - inner.width();
    int extraH = frame.height() - inner.height();
    // The tracking size counts the frame but Qt's minimum does not: 136 with 16 of frame gives
    // 120, and a negative result becomes 0.
    w->setMinimumSize(std::max(0, info.ptMinTrackSize.x - extraW),
                      std::max(0, info.ptMinTrackSize.y - extraH));
}

BOOL IsIconic(HWND window) {
    return window && window->widget && window->widget->isMinimized() ? TRUE : FALSE;
}

BOOL IsZoomed(HWND window) {
    return window && window->widget && window->widget->isMaximized() ? TRUE : FALSE;
}

// Describes the rectangle spanning all screens of the virtual desktop. Its origin can be negative
// when a screen lies left of or above the primary one. Other indexes, and a missing screen, give
// 0.
int GetSystemMetrics(int index) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const QRect all = screen->virtualGeometry();
    switch (index) {
    case SM_XVIRTUALSCREEN:
        return all.x();
    case SM_YVIRTUALSCREEN:
        return all.y();
    case SM_CXVIRTUALSCREEN:
        return all.width();
    case SM_CYVIRTUALSCREEN:
        return all.height();
    default:
        return 0;
    }
}
