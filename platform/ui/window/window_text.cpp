// Window text: captions of top-level windows and texts of controls.
#include "platform/ui/window_impl.h"

#include "platform/ui/controls/controls.h"

// Setting and getting text through the public calls are sent as messages, so a window's procedure
// can answer them itself. WindowText reads the record's copy directly, and SetWindowTextInternal
// replaces that copy and then updates the widget.
BOOL SetWindowTextW(HWND window, const WCHAR* text) {
    return static_cast<BOOL>(SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextW(HWND window, WCHAR* buffer, int size) {
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                         reinterpret_cast<LPARAM>(buffer)));
}

std::u16string WindowText(HWND window) {
    if (!window)
        return {};
    return window->text;
}

void SetWindowTextInternal(HWND window, const std::u16string& text) {
    // Stored first, so the text is kept even when there is no widget yet.
    window->text = text;
    QWidget* widget = window->widget;
    if (!widget)
        return;
    if (widget->isWindow())
        widget->setWindowTitle(ToQString(text));
    else
        ControlTextChanged(window);
}
