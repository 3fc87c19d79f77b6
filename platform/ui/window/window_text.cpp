// Window text: captions of top-level windows and texts of controls.
#include "platform/ui/window_impl.h"

#include "platform/ui/controls/controls.h"

// Sent as a message, so the window's procedure can handle or change the text before it is stored.
BOOL SetWindowTextW(HWND window, const WCHAR* text) {
    return static_cast<BOOL>(SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextW(HWND window, WCHAR* buffer, int size) {
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                         reinterpret_cast<LPARAM>(buffer)));
}

// Reads the record directly, without WM_GETTEXT, so a procedure that answers that message itself
// is not asked.
std::u16string WindowText(HWND window) {
    if (!window)
        return {};
    return window->text;
}

// The window must not be null. The record is updated first, since ControlTextChanged gets only the
// handle; without a widget the text is just stored.
void SetWindowTextInternal(HWND window, const std::u16string& text) {
    window->text = text;
    QWidget* widget = window->widget;
    if (!widget)
        return;
    if (widget->isWindow())
        widget->setWindowTitle(ToQString(text));
    else
        ControlTextChanged(window);
}

int GetWindowTextLengthW(HWND window) {
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetDlgItemTextW(HWND dialog, int id, const WCHAR* text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, WCHAR* buffer, int size) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // A missing control still leaves the caller a terminated, empty string.
        if (buffer && size > 0)
            buffer[0] = u'\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(item, buffer, size));
}

// 0 is also a valid result, so only `translated` tells failure apart. The whole text must be a
// number, apart from spaces around it: " -5 " reads as -5 when signed and fails when unsigned, and
// "12a" fails either way.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated)
        *translated = FALSE;
    HWND item = GetDlgItem(dialog, id);
    if (!item)
        return 0;
    const std::u16string text = WindowText(item);
    size_t i = 0, end = text.size();
    while (i < end && text[i] == u' ')
        ++i;
    while (end > i && text[end - 1] == u' ')
        --end;
    const bool negative = isSigned && i < end && text[i] == u'-';
    if (negative)
        ++i;
    // Empty text, blanks alone or a lone minus sign.
    if (i == end)
        return 0;
    // Signed: down to INT_MIN and up to INT_MAX; unsigned: up to UINT_MAX.
    const unsigned long long largest =
        isSigned ? (negative ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull;
    unsigned long long value = 0;
    for (; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return 0;
        value = value * 10 + static_cast<unsigned>(text[i] - u'0');
        // Checked after each digit, so the 64-bit value cannot wrap however long the text is;
        // 4294967296 is refused at its last digit.
        if (value > largest)
            return 0;
    }
    if (translated)
        *translated = TRUE;
    // Negated as unsigned, because 2147483648 does not fit an int; INT_MIN comes out as
    // 0x80000000.
    return negative ? static_cast<UINT>(0u - static_cast<UINT>(value)) : static_cast<UINT>(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits print differently by sign: 4294967295 becomes "-1" when signed.
    const std::string digits =
        isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    const std::u16string text(digits.begin(), digits.end());
    return SetDlgItemTextW(dialog, id, text.c_str());
}
