// Control creation from class names and atoms, and the routing of control messages to the
// control's own file.
#include "platform/ui/controls/controls.h"

namespace {

std::u16string Lower(const std::u16string& s) {
    std::u16string r = s;
    for (auto& c : r)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return r;
}

} // namespace

void NotifyParent(HWND control, WORD code) {
    if (!control || control->destroyed || !control->parent)
        return;
    DispatchMessageTo(control->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control->id), code),
                      reinterpret_cast<LPARAM>(control));
}

WindowKind ControlKindFromClass(const std::u16string& className, WORD atom) {
    switch (atom) {
    case 0x0080:
        return WindowKind::Button;
    case 0x0082:
        return WindowKind::Static;
    case 0x0085:
        return WindowKind::ComboBox;
    default:
        break;
    }
    std::u16string name = Lower(className);
    if (name == u"button")
        return WindowKind::Button;
    if (name == u"static")
        return WindowKind::Static;
    if (name == u"combobox")
        return WindowKind::ComboBox;
    if (name == u"msctls_progress32")
        return WindowKind::Progress;
    return WindowKind::Static;
}

HWND CreateControl(WindowKind kind, HWND parent, int id, DWORD style, DWORD exStyle,
                   const QRect& rect, const std::u16string& text, const QFont& font) {
    HWND window = NewWindowRecord(kind);
    window->parent = parent;
    window->id = id;
    window->style = style;
    window->exStyle = exStyle;
    window->text = text;
    QWidget* parentWidget = parent ? parent->widget : nullptr;
    QWidget* widget = nullptr;
    QRect geometry = rect;
    switch (kind) {
    case WindowKind::Button:
        widget = CreateButton(window, parentWidget);
        break;
    case WindowKind::ComboBox:
        widget = CreateComboBox(window, parentWidget, font);
        // The template height is that of the dropped list; the closed box is one line high.
        geometry.setHeight(widget->sizeHint().height());
        break;
    case WindowKind::Progress:
        widget = CreateProgressBar(window, parentWidget);
        break;
    case WindowKind::Static:
    default:
        widget = CreateStaticText(window, parentWidget);
        break;
    }
    widget->setFont(font);
    widget->setGeometry(geometry);
    widget->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
    widget->setEnabled(!(style & WS_DISABLED));
    widget->setVisible((style & WS_VISIBLE) != 0);
    BindWidget(window, widget);
    return window;
}

bool ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (window->kind) {
    case WindowKind::Button:
        return ButtonProc(window, message, wParam, lParam, result);
    case WindowKind::ComboBox:
        return ComboBoxProc(window, message, wParam, lParam, result);
    case WindowKind::Progress:
        return ProgressBarProc(window, message, wParam, lParam, result);
    default:
        return false;
    }
}

void ControlTextChanged(HWND window) {
    if (window->kind == WindowKind::Button)
        ShowButtonText(window);
    else if (window->widget)
        window->widget->update();
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    // Every control kind exists from the start; only the structure is checked.
    return init && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}
