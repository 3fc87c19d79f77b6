// Message dispatch: sent messages reach a window's procedure at once, posted ones travel as Qt
// events to the window's thread.
#include "platform/ui/window_impl.h"

#include <QCoreApplication>

// Sending runs the target's code on the caller's stack and returns its answer, while posting wraps
// the same values in an event, queues it and returns at once. Sent messages go through
// DispatchMessageTo, which prefers an installed procedure, then a dialog procedure, then the
// default handling. The event type for posting is registered with Qt on first use and kept in a
// static, so later calls return the same number.
QEvent::Type PostedMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

LRESULT DispatchMessageTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window || window->destroyed)
        return 0;
    if (window->procedure)
        return window->procedure(window, message, wParam, lParam);
    if (window->kind == WindowKind::Dialog) {
        DialogState* dialog = window->dialog.get();
        if (dialog && dialog->procedure) {
            INT_PTR handled = dialog->procedure(window, message, wParam, lParam);
            // The dialog procedure may have destroyed its own window, and the default handling
            // must not run on a destroyed record.
            if (window->destroyed)
                return handled;
            if (handled) {
                // For these three messages the procedure's return value is itself the answer; for
                // others it only means handled, and the sender gets the value stored through
                // DWLP_MSGRESULT.
                switch (message) {
                case WM_INITDIALOG:
                case WM_SETCURSOR:
                case WM_ERASEBKGND:
                    return handled;
                default:
                    return dialog->messageResult;
                }
            }
        }
        return DefDlgProcInternal(window, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DispatchMessageTo(window, message, wParam, lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* event = new PostedMessageEvent(message, wParam, lParam);
    // Must precede the post: afterwards the receiving thread may already be handling the event.
    // PostToLiveWindow takes ownership and deletes the event if it fails.
    PostedMessageEvent::Published();
    return PostToLiveWindow(window, event) ? TRUE : FALSE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(GetDlgItem(dialog, id), message, wParam, lParam);
}
