// Control creation from class names and atoms, and the routing of control messages to the
// control's own file.
#include "platform/ui/controls/controls.h"
#include "platform/dialog_template_writer.h"
#include "platform/ui/logging.h"

namespace {

// Folds only A to Z, independent of the locale. That is enough here, as the class names it is
// compared with are plain ASCII.
std::u16string Lower(const std::u16string& s) {
    std::u16string r = s;
    for (auto& c : r)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return r;
}

const char* KindName(WindowKind kind) {
    switch (kind) {
    case WindowKind::Button:
        return "a button";
    case WindowKind::ComboBox:
        return "a combo box";
    case WindowKind::Progress:
        return "a progress bar";
    case WindowKind::Edit:
        return "an edit";
    case WindowKind::UpDown:
        return "an up-down";
    case WindowKind::ListView:
        return "a list-view";
    default:
        return "a static";
    }
}

} // namespace

void NotifyParent(HWND control, WORD code) {
    // Nothing is sent for a control already marked destroyed or for one without a parent to
    // receive it.
    if (!control || control->destroyed || !control->parent)
        return;
    // The low word carries the id, cut to 16 bits, and the high word the code: id 1001 (0x03E9)
    // with CBN_SELCHANGE (1) gives 0x000103E9.
    DispatchMessageTo(control->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control->id), code),
                      reinterpret_cast<LPARAM>(control));
}

WindowKind ControlKindFromClass(const std::u16string& className, WORD atom) {
    switch (atom) {
    case kButtonAtom:
        return WindowKind::Button;
    case kStaticAtom:
        return WindowKind::Static;
    case kComboBoxAtom:
        return WindowKind::ComboBox;
    case kEditAtom:
        return WindowKind::Edit;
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
    if (name == u"edit")
        return WindowKind::Edit;
    if (name == u"msctls_updown32")
        return WindowKind::UpDown;
    if (name == u"syslistview32")
        return WindowKind::ListView;
    WarnUnsupported(lcControls,
                    QStringLiteral("window class \"%1\" (atom 0x%2), shown as static text")
                        .arg(ToQString(className))
                        .arg(atom, 4, 16, QLatin1Char('0')));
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
    case WindowKind::Edit:
        widget = CreateEdit(window, parentWidget);
        break;
    case WindowKind::UpDown:
        widget = CreateUpDown(window, parentWidget);
        break;
    case WindowKind::ListView:
        widget = CreateListView(window, parentWidget);
        break;
    case WindowKind::Static:
    default:
        widget = CreateStaticText(window, parentWidget);
        break;
    }
    widget->setFont(font);
    widget->setGeometry(geometry);
    // A list takes the focus when clicked even outside the Tab order, so its keys work.
    widget->setFocusPolicy((style & WS_TABSTOP)           ? Qt::StrongFocus
                           : kind == WindowKind::ListView ? Qt::ClickFocus
                                                          : Qt::NoFocus);
    widget->setEnabled(!(style & WS_DISABLED));
    widget->setVisible((style & WS_VISIBLE) != 0);
    BindWidget(window, widget);
    OfferKeysToDialogFirst(widget);
    if (kind == WindowKind::UpDown)
        UpDownCreated(window);
    return window;
}

bool ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    bool handled = false;
    UINT first = 0, last = 0; // the control's own messages
    switch (window->kind) {
    case WindowKind::Button:
        handled = ButtonProc(window, message, wParam, lParam, result);
        first = 0x00F0; // BM_*
        last = 0x00FF;
        break;
    case WindowKind::ComboBox:
        handled = ComboBoxProc(window, message, wParam, lParam, result);
        first = 0x0140; // CB_*
        last = 0x016F;
        break;
    case WindowKind::Progress:
        handled = ProgressBarProc(window, message, wParam, lParam, result);
        first = WM_USER + 1; // PBM_*
        last = WM_USER + 16;
        break;
    case WindowKind::Edit:
        handled = EditProc(window, message, wParam, lParam, result);
        // EM_*: the edit's own, and from 0x1500 those of the common controls
        first = message >= 0x1500 ? 0x1500 : 0x00B0;
        last = message >= 0x1500 ? 0x15FF : 0x00DA;
        break;
    case WindowKind::UpDown:
        handled = UpDownProc(window, message, wParam, lParam, result);
        first = WM_USER + 101; // UDM_*
        last = WM_USER + 114;
        break;
    case WindowKind::ListView:
        handled = ListViewProc(window, message, wParam, lParam, result);
        first = 0x1000; // LVM_*
        last = 0x10FF;
        break;
    default:
        return false;
    }
    if (!handled && message >= first && message <= last)
        WarnUnsupported(lcControls, QStringLiteral("message 0x%1 to %2 control")
                                        .arg(message, 4, 16, QLatin1Char('0'))
                                        .arg(KindName(window->kind)));
    return handled;
}

void ControlTextChanged(HWND window) {
    // A push button keeps its own copy of the text and must be given the new one. Static text
    // reads the record each time it paints, so a repaint is enough.
    if (window->kind == WindowKind::Button)
        ShowButtonText(window);
    else if (window->widget)
        window->widget->update();
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    // Every control kind exists from the start; only the structure is checked.
    return init && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}
