// The default window procedure: text, font, icon, cursor, background, close and the system
// commands, for every window whose own procedure does not handle a message.
#include "platform/ui/logging.h"
#include "platform/ui/window_impl.h"

#include "platform/ui/gdi/gdi_qt.h"

#include <QApplication>
#include <QStyle>
#include <QWindow>

// Acts on the window record and its Qt widget for messages that reached no other handler. A null
// or destroyed window gets 0 at once; otherwise ControlProc is asked first, and the switch sees
// only what it declines. Closing runs in two steps: SC_CLOSE sends WM_CLOSE to the window, and
// WM_CLOSE destroys it if the message comes back here. A window may have no widget, so the cases
// that use one test for it.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window || window->destroyed)
        return 0;
    LRESULT controlResult = 0;
    if (ControlProc(window, message, wParam, lParam, &controlResult))
        return controlResult;
    QWidget* widget = window->widget;
    switch (message) {
    case WM_SETTEXT:
        SetWindowTextInternal(window, reinterpret_cast<const WCHAR*>(lParam)
                                          ? std::u16string(reinterpret_cast<const WCHAR*>(lParam))
                                          : std::u16string());
        return TRUE;
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(WindowText(window).size());
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        int size = static_cast<int>(wParam);
        if (!buffer || size <= 0)
            return 0;
        std::u16string text = WindowText(window);
        // The size in wParam counts the terminator, so at most size - 1 characters are copied:
        // "Hello" into a buffer of 4 gives "Hel", a zero and a result of 3. A size of 1 writes
        // just the terminator.
        int n = std::min<int>(static_cast<int>(text.size()), size - 1);
        std::copy_n(text.data(), n, buffer);
        buffer[n] = u'\0';
        return n;
    }
    case WM_SETFONT:
        window->font = reinterpret_cast<HFONT>(wParam);
        if (widget)
            widget->setFont(GdiFontFromHandle(window->font));
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(window->font);
    case WM_SETICON: {
        auto icon = reinterpret_cast<HICON>(lParam);
        // A reference, so that the old icon can be returned after the swap. Any wParam other than
        // ICON_BIG selects the small icon.
        HICON& slot = wParam == ICON_BIG ? window->bigIcon : window->smallIcon;
        HICON old = slot;
        slot = icon;
        // A null icon clears the slot but leaves the title bar as it was; child widgets have no
        // title bar to update.
        if (widget && icon && widget->isWindow())
            widget->setWindowIcon(QtIconOf(icon));
        // The program's own icon becomes the application's, so that the boxes and dialogs it
        // opens carry the same mark in the title bar and the task list.
        if (icon && !icon->icon.isNull() && QApplication::windowIcon().isNull())
            QApplication::setWindowIcon(icon->icon);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_SETCURSOR:
        // SetCursor finds its widget through the target that SendSetCursor records while this
        // message is being handled.
        if (LOWORD(lParam) == HTCLIENT && window->classCursor) {
            SetCursor(window->classCursor);
            return TRUE;
        }
        return FALSE;
    case WM_ERASEBKGND:
        return window->background ? TRUE : FALSE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command: 0xF012 is still SC_MOVE (0xF010).
        switch (static_cast<UINT>(wParam) & 0xFFF0) {
        case SC_CLOSE:
            // Sent as a message instead of destroying the window here, so that the window's own
            // procedure can answer WM_CLOSE first.
            SendMessageW(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            if (widget)
                widget->showMinimized();
            break;
        case SC_MAXIMIZE:
            if (widget)
                widget->showMaximized();
            break;
        case SC_RESTORE:
            if (widget)
                widget->showNormal();
            break;
        case SC_MOVE:
            // The window system carries out the drag, which needs a QWindow; windowHandle() is
            // null for a widget without a native window of its own.
            if (widget && widget->windowHandle())
                widget->windowHandle()->startSystemMove();
            break;
        case SC_SIZE:
            if (widget && widget->windowHandle())
                widget->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
            break;
        default:
            // Commands below SC_SIZE are the program's own.
            if ((wParam & 0xFFF0) >= SC_SIZE)
                WarnUnsupported(lcWindow, QStringLiteral("system command 0x%1")
                                              .arg(wParam & 0xFFF0, 4, 16, QLatin1Char('0')));
            break;
        }
        return 0;
    default:
        return 0;
    }
}
