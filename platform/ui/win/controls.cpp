// The four control kinds of the program's dialogs, their messages and notifications, and
// windows of registered classes.
#include "platform/ui/window_impl.h"

#include "platform/ui/gdi_qt.h"

#include <QComboBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>

#include <map>
#include <memory>

namespace {

// Static text: left-aligned and wrapping, or one line cut with an ellipsis.
class StaticWidget : public QWidget {
public:
    StaticWidget(HWND window, QWidget* parent) : QWidget(parent), m_hwnd(window) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        // The text is read from the window record at each paint, so SetWindowTextInternal needs no
        // more than update() to show a new one.
        QString text = ToQString(m_hwnd->text);
        if (!(m_hwnd->style & SS_NOPREFIX)) {
            // '&' marks a mnemonic and "&&" stands for one ampersand.
            QString shown;
            // An '&' with a character after it is dropped and that character is copied unseen,
            // which is how "&&" yields one ampersand: "&Save && Exit" is drawn as "Save & Exit".
            // An '&' at the very end has nothing to mark and is kept.
            for (int i = 0; i < text.size(); ++i) {
                if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
                    ++i;
                }
                shown += text[i];
            }
            text = shown;
        }
        if (m_hwnd->style & SS_ENDELLIPSIS) {
            QString elided = painter.fontMetrics().elidedText(text, Qt::ElideRight, width());
            painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, elided);
        } else {
            painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        }
    }

private:
    HWND m_hwnd;
};

struct WindowClass {
    UINT style = 0;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::u16string name;
};

// Registered classes by exact, case-sensitive name. CreateWindowExW looks here first and treats a
// name it doesn't find as a control class.
std::map<std::u16string, std::unique_ptr<WindowClass>>& Classes() {
    static std::map<std::u16string, std::unique_ptr<WindowClass>> classes;
    return classes;
}

// Hands the object from SetCreatingObject to the next CreateWindowExW on the same thread, which
// takes it and clears the slot.
thread_local CWnd* t_creatingObject = nullptr;

// Folds ASCII letters only; other characters stay as they are, which is enough for the fixed
// control names compared below.
std::u16string Lower(const std::u16string& s) {
    std::u16string r = s;
    for (auto& c : r)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return r;
}

// Sends WM_COMMAND as Win32 controls do: the id in the low word, the notification code in the high
// word and the control handle in lParam. The id is cut to 16 bits, so -1 arrives as 0xFFFF. The
// signal lambdas keep a bare record pointer, hence the test for a destroyed control.
void NotifyParent(HWND control, WORD code) {
    if (!control || control->destroyed || !control->parent)
        return;
    DispatchMessageTo(control->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control->id), code),
                      reinterpret_cast<LPARAM>(control));
}

} // namespace

void SetCreatingObject(CWnd* object) {
    t_creatingObject = object;
}

// Dialog templates may name a class by a predefined atom instead of a string. A known atom decides
// at once; any other value, such as the 0 that CreateWindowExW passes, falls through to the name,
// compared without regard to ASCII case. An unknown name becomes a static control, so this never
// fails.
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

// Builds the record first, since the widget and its signal handlers need the pointer, then the Qt
// widget, then applies the font, geometry and style bits common to the kinds, and binds the two
// last.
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
    case WindowKind::Button: {
        auto* button = new QPushButton(ToQString(text), parentWidget);
        // Qt would otherwise let a focused button in a dialog take over as the default; here the
        // style alone decides, by the button type in its low four bits.
        button->setAutoDefault(false);
        button->setDefault((style & 0xF) == BS_DEFPUSHBUTTON);
        QObject::connect(button, &QPushButton::clicked,
                         [window] { NotifyParent(window, BN_CLICKED); });
        widget = button;
        break;
    }
    case WindowKind::ComboBox: {
        auto* combo = new QComboBox(parentWidget);
        // The font must be set before sizeHint() is asked, because the closed height depends on
        // it.
        combo->setFont(font);
        // The template height is that of the dropped list; the closed box is one line high.
        geometry.setHeight(combo->sizeHint().height());
        // Qt emits activated for a choice by the user and not for setCurrentIndex, so CB_SETCURSEL
        // sends the parent no CBN_SELCHANGE, as in Win32.
        QObject::connect(combo, QOverload<int>::of(&QComboBox::activated),
                         [window](int) { NotifyParent(window, CBN_SELCHANGE); });
        widget = combo;
        break;
    }
    case WindowKind::Progress: {
        auto* progress = new QProgressBar(parentWidget);
        progress->setTextVisible(false);
        // 0 to 100 is the Win32 default range, in force until PBM_SETRANGE32 changes it.
        progress->setRange(0, 100);
        progress->setValue(0);
        widget = progress;
        break;
    }
    case WindowKind::Static:
    default:
        widget = new StaticWidget(window, parentWidget);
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

// Answers from the record, not the widget, so the mnemonic marks are still in the text. A null
// window gives an empty string.
std::u16string WindowText(HWND window) {
    if (!window)
        return {};
    return window->text;
}

// The record is updated first because it is the source for WindowText and for StaticWidget's
// painting. A window with no widget keeps the new text there. The window pointer must not be null.
void SetWindowTextInternal(HWND window, const std::u16string& text) {
    window->text = text;
    QWidget* widget = window->widget;
    if (!widget)
        return;
    if (widget->isWindow()) {
        widget->setWindowTitle(ToQString(text));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(ToQString(text));
    } else {
        widget->update();
    }
}

// Returns true when the message was handled and *result is set; on false *result is untouched and
// the caller must go on with its default handling. Kinds other than combo box and progress bar
// handle nothing here.
bool ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    QWidget* widget = window->widget;
    if (window->kind == WindowKind::ComboBox) {
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo)
            return false;
        switch (message) {
        case CB_ADDSTRING:
            // New items carry item data 0, so CB_GETITEMDATA has a defined value before any
            // CB_SETITEMDATA. The result is the new item's index: the third string added gives 2.
            combo->addItem(ToQString(reinterpret_cast<const WCHAR*>(lParam)),
                           QVariant(qulonglong(0)));
            *result = combo->count() - 1;
            return true;
        case CB_GETCOUNT:
            *result = combo->count();
            return true;
        case CB_GETCURSEL:
            *result = combo->currentIndex() < 0 ? static_cast<LRESULT>(-1) : combo->currentIndex();
            return true;
        case CB_SETCURSEL: {
            // The cast through INT_PTR keeps a -1 sent in wParam negative, so it lands in the
            // out-of-range branch, which clears the selection and reports -1.
            int index = static_cast<int>(static_cast<INT_PTR>(wParam));
            if (index < 0 || index >= combo->count()) {
                combo->setCurrentIndex(-1);
                *result = -1;
            } else {
                combo->setCurrentIndex(index);
                *result = index;
            }
            return true;
        }
        case CB_GETITEMDATA: {
            int index = static_cast<int>(static_cast<INT_PTR>(wParam));
            *result = index < 0 || index >= combo->count()
                          ? static_cast<LRESULT>(-1)
                          : static_cast<LRESULT>(combo->itemData(index).toULongLong());
            return true;
        }
        case CB_SETITEMDATA: {
            int index = static_cast<int>(static_cast<INT_PTR>(wParam));
            if (index < 0 || index >= combo->count()) {
                *result = -1;
            } else {
                combo->setItemData(index, QVariant(qulonglong(static_cast<ULONG_PTR>(lParam))));
                *result = TRUE;
            }
            return true;
        }
        case CB_GETLBTEXTLEN: {
            // The length is in UTF-16 units without the terminator; a caller must provide one unit
            // more for CB_GETLBTEXT.
            int index = static_cast<int>(static_cast<INT_PTR>(wParam));
            *result = index < 0 || index >= combo->count() ? -1 : combo->itemText(index).size();
            return true;
        }
        case CB_GETLBTEXT: {
            int index = static_cast<int>(static_cast<INT_PTR>(wParam));
            if (index < 0 || index >= combo->count()) {
                *result = -1;
                return true;
            }
            std::u16string text = FromQString(combo->itemText(index));
            // The message carries no buffer size, so the caller must have made room for the text
            // and its terminator.
            auto* buffer = reinterpret_cast<WCHAR*>(lParam);
            std::copy(text.begin(), text.end(), buffer);
            buffer[text.size()] = u'\0';
            *result = static_cast<LRESULT>(text.size());
            return true;
        }
        case CB_RESETCONTENT:
            combo->clear();
            *result = 0;
            return true;
        default:
            return false;
        }
    }
    if (window->kind == WindowKind::Progress) {
        auto* progress = qobject_cast<QProgressBar*>(widget);
        if (!progress)
            return false;
        switch (message) {
        case PBM_SETRANGE32:
            window->rangeLow = static_cast<int>(wParam);
            window->rangeHigh = static_cast<int>(lParam);
            progress->setRange(window->rangeLow, window->rangeHigh);
            *result = 0;
            return true;
        // Stores the clamped position and returns the one before it, as PBM_SETPOS does. With a
        // range of 0 to 50, a request for 70 is kept as 50, and the next PBM_SETPOS returns 50.
        case PBM_SETPOS: {
            int previous = window->position;
            window->position =
                std::clamp(static_cast<int>(wParam), window->rangeLow, window->rangeHigh);
            progress->setValue(window->position);
            *result = previous;
            return true;
        }
        case PBM_GETPOS:
            *result = window->position;
            return true;
        default:
            return false;
        }
    }
    return false;
}

// ---- Registered classes and windows created from them ----------------------------------------

const WCHAR* RegisterWindowClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON) {
    // The counter makes every registration a class of its own, even for equal arguments: the first
    // call with style 3 gives "Afx:1:3", a second gives "Afx:2:3". The name is plain ASCII, so
    // widening it unit by unit is exact.
    static int counter = 0;
    std::string name = "Afx:" + std::to_string(++counter) + ":" + std::to_string(classStyle);
    std::u16string wide(name.begin(), name.end());
    auto cls = std::make_unique<WindowClass>();
    cls->style = classStyle;
    cls->cursor = cursor;
    cls->background = background;
    cls->name = wide;
    // The returned pointer aims into the heap-allocated WindowClass. Moving the unique_ptr into
    // the map leaves that object where it is, so the pointer stays good while the entry exists.
    const WCHAR* stable = cls->name.c_str();
    Classes()[wide] = std::move(cls);
    return stable;
}

// A registered class gives a custom window that receives WM_CREATE; any other name gives a
// control, whose object is attached once it is built. idOrMenu is read as a child id in both
// cases, but a custom window keeps it only with WS_CHILD.
HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU idOrMenu, HINSTANCE,
                     void* param) {
    // Taken and cleared before anything else, so that windows created inside a WM_CREATE handler
    // are not attached to this same object.
    CWnd* object = t_creatingObject;
    t_creatingObject = nullptr;
    std::u16string name = className ? className : u"";
    auto it = Classes().find(name);
    std::u16string text = windowName ? windowName : u"";
    int id = static_cast<int>(reinterpret_cast<UINT_PTR>(idOrMenu));
    if (it == Classes().end()) {
        WindowKind kind = ControlKindFromClass(name, 0);
        // The control starts with its parent's font, or the application's default when there is no
        // parent widget.
        QFont font = parent && parent->widget ? parent->widget->font() : QFont();
        HWND control =
            CreateControl(kind, parent, id, style, exStyle, QRect(x, y, width, height), text, font);
        if (object)
            AttachObject(control, object);
        return control;
    }
    const WindowClass& cls = *it->second;
    HWND window = NewWindowRecord(WindowKind::Custom);
    window->parent = parent;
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
    // With no background brush Qt must not erase the area before a paint; the window's own
    // painting then has to cover every pixel.
    if (!cls.background) {
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
        widget->setAttribute(Qt::WA_NoSystemBackground);
    }
    widget->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    // Negative sizes become 0.
    widget->setGeometry(x, y, std::max(0, width), std::max(0, height));
    if (exStyle & WS_EX_ACCEPTFILES)
        widget->setAcceptDrops(true);
    BindWidget(window, widget);
    if (object)
        AttachObject(window, object);
    {
        // The object is already attached at this point, so its handler can see WM_CREATE. A result
        // of -1 vetoes the creation: the window is destroyed and the caller gets null.
        LRESULT created = DispatchMessageTo(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(param));
        if (created == -1) {
            DestroyWindow(window);
            return nullptr;
        }
    }
    // Shown only after WM_CREATE, so children made by the handler are in place when the window
    // first appears.
    widget->setVisible((style & WS_VISIBLE) != 0);
    return window;
}
