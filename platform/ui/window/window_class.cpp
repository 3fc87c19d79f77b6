// The window-class registry and CreateWindowExW: windows of registered classes get a host
// widget; the built-in class names make controls.
#include "platform/ui/window_impl.h"

#include <map>
#include <memory>

namespace {

// Keeps class settings by name and builds windows from them. RegisterWindowClass makes up a name,
// stores the settings under it and returns the name; CreateWindowExW looks it up, copies the
// settings into a new record, binds a HostWidget and sends WM_CREATE before setting visibility. An
// unregistered name goes to CreateControl instead. Entries are never removed, so the returned name
// pointers stay valid.
struct WindowClass {
    UINT style = 0;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::u16string name;
};

std::map<std::u16string, std::unique_ptr<WindowClass>>& Classes() {
    static std::map<std::u16string, std::unique_ptr<WindowClass>> classes;
    return classes;
}

} // namespace

const WCHAR* RegisterWindowClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON) {
    static int counter = 0;
    // The counter keeps names distinct even for equal arguments: two first calls with style 3 give
    // "Afx:1:3" and "Afx:2:3".
    std::string name = "Afx:" + std::to_string(++counter) + ":" + std::to_string(classStyle);
    std::u16string wide(name.begin(), name.end());
    auto cls = std::make_unique<WindowClass>();
    cls->style = classStyle;
    cls->cursor = cursor;
    cls->background = background;
    cls->name = wide;
    // Moving the unique_ptr below hands over ownership without moving the WindowClass itself, so
    // this pointer into its string stays good.
    const WCHAR* stable = cls->name.c_str();
    Classes()[wide] = std::move(cls);
    return stable;
}

HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU idOrMenu, HINSTANCE,
                     void* param) {
    std::u16string name = className ? className : u"";
    auto it = Classes().find(name);
    std::u16string text = windowName ? windowName : u"";
    int id = static_cast<int>(reinterpret_cast<UINT_PTR>(idOrMenu));
    if (it == Classes().end()) {
        WindowKind kind = ControlKindFromClass(name, 0);
        QFont font = parent && parent->widget ? parent->widget->font() : QFont();
        return CreateControl(kind, parent, id, style, exStyle, QRect(x, y, width, height), text,
                             font);
    }
    const WindowClass& cls = *it->second;
    // A hook set by HookNextWindowCreation runs inside this call, so it sees the record before the
    // fields below are filled in.
    HWND window = NewWindowRecord(WindowKind::Custom);
    window->parent = parent;
    // The menu argument doubles as the child identifier; a window without WS_CHILD gets 0.
    window->id = (style & WS_CHILD) ? id : 0;
    window->style = style;
    window->exStyle = exStyle;
    window->classStyle = cls.style;
    window->classCursor = cls.cursor;
    window->background = cls.background;
    window->text = text;
    if (exStyle & WS_EX_CLIENTEDGE)
        window->clientMargins = QMargins(2, 2, 2, 2);
    auto* widget = new HostWidget(window, parent ? parent->widget : nullptr);
    // With no brush, Qt is told not to fill the background, so the window's own painting must
    // cover every pixel.
    if (!cls.background) {
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
        widget->setAttribute(Qt::WA_NoSystemBackground);
    }
    widget->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    widget->setGeometry(x, y, std::max(0, width), std::max(0, height));
    if (exStyle & WS_EX_ACCEPTFILES)
        widget->setAcceptDrops(true);
    // Binding comes before WM_CREATE because calls such as GetClientRect and PostMessageW fail
    // while the record has no widget.
    BindWidget(window, widget);
    {
        LRESULT created = DispatchMessageTo(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(param));
        // An answer of -1 to WM_CREATE refuses the window, which is then destroyed with its usual
        // messages.
        if (created == -1) {
            DestroyWindow(window);
            return nullptr;
        }
    }
    widget->setVisible((style & WS_VISIBLE) != 0);
    return window;
}
