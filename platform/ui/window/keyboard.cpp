// Keyboard: Qt keys as virtual keys, the key state, accelerator tables and their translation,
// and the forwarding of keys no control used to the dialog (WM_FORWARDMSG).
#include "platform/ui/window_impl.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#include <vector>

// Carries Qt key presses to dialogs as Windows key messages and turns them into commands. A key
// comes from DialogKeyFilter, watching a control, or from the dialog's own key handler;
// ForwardKeyToDialog maps it to a virtual key and sends it inside WM_FORWARDMSG. If the dialog
// passes that message to TranslateAcceleratorW, a matching table entry becomes WM_COMMAND. The
// modifiers of the forwarded key are held in a thread-local pointer meanwhile, so that GetKeyState
// agrees with the key. A table belongs to its creator until DestroyAcceleratorTable.
struct HACCEL__ {
    std::vector<ACCEL> entries;
};

namespace {

// The modifiers of the key being forwarded; Qt's own state otherwise.
thread_local const Qt::KeyboardModifiers* t_forwardedModifiers = nullptr;

Qt::KeyboardModifiers CurrentModifiers() {
    return t_forwardedModifiers ? *t_forwardedModifiers : QGuiApplication::keyboardModifiers();
}

// 0 for keys the program has no name for.
int VirtualKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers & Qt::KeypadModifier;
    // Letters give their uppercase code whether or not Shift is held: Qt::Key_C becomes 'C'. Shift
    // is matched separately through GetKeyState.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? VK_NUMPAD0 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    // Qt names a key by the character it produces, so on a US layout one key is Equal, or Plus
    // with Shift. Both map to the same virtual key.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    default:
        return 0;
    }
}

} // namespace

SHORT GetKeyState(int virtualKey) {
    Qt::KeyboardModifier modifier;
    switch (virtualKey) {
    case VK_SHIFT:
        modifier = Qt::ShiftModifier;
        break;
    case VK_CONTROL:
        modifier = Qt::ControlModifier;
        break;
    case VK_MENU:
        modifier = Qt::AltModifier;
        break;
    default:
        return 0; // only the modifiers are tracked
    }
    // Bit 15 makes the SHORT negative, which is why callers test for a value below 0.
    return (CurrentModifiers() & modifier) ? static_cast<SHORT>(0x8000) : 0;
}

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count) {
    if (!entries || count <= 0)
        return nullptr;
    auto* table = new HACCEL__;
    // The entries are copied, so the caller's array may go away after the call.
    table->entries.assign(entries, entries + count);
    return table;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    delete table;
    return table ? TRUE : FALSE;
}

int TranslateAcceleratorW(HWND window, HACCEL table, MSG* message) {
    if (!window || !table || !message ||
        (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
        return 0;
    // Modifiers must match exactly: with Ctrl and Shift held, an entry for Ctrl alone does not
    // fire.
    const BYTE held = (GetKeyState(VK_SHIFT) < 0 ? FSHIFT : 0) |
                      (GetKeyState(VK_CONTROL) < 0 ? FCONTROL : 0) |
                      (GetKeyState(VK_MENU) < 0 ? FALT : 0);
    for (const ACCEL& entry : table->entries) {
        // Only entries given as virtual keys can match; those given as characters are passed over.
        if (!(entry.fVirt & FVIRTKEY) || entry.key != message->wParam)
            continue;
        if ((entry.fVirt & (FSHIFT | FCONTROL | FALT)) != held)
            continue;
        // The 1 in the high word marks the command as coming from an accelerator. The first
        // matching entry ends the search, and the key counts as used whatever the command's
        // handler returns.
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
        return 1;
    }
    return 0;
}

namespace {

// The dialog whose window holds `widget`, when `widget` is not that window itself (which offers
// its keys in its own key handler).
HWND DialogAbove(QWidget* widget) {
    auto* host = qobject_cast<HostWidget*>(widget->window());
    if (!host || host == widget || !host->hwnd() || host->hwnd()->destroyed ||
        host->hwnd()->kind != WindowKind::Dialog)
        return nullptr;
    return host->hwnd();
}

class DialogKeyFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        HWND dialog = DialogAbove(static_cast<QWidget*>(watched));
        // Returning true stops the key before the watched control sees it; false lets the control
        // handle it as usual.
        return dialog && ForwardKeyToDialog(dialog, static_cast<QKeyEvent*>(event));
    }
};

} // namespace

void OfferKeysToDialogFirst(QWidget* widget) {
    // One filter serves all widgets, since it keeps no state of its own. installEventFilter does
    // not take ownership, so it is never deleted.
    static DialogKeyFilter* filter = new DialogKeyFilter;
    widget->installEventFilter(filter);
}

bool ForwardKeyToDialog(HWND dialog, const QKeyEvent* event) {
    const int key = VirtualKey(event->key(), event->modifiers());
    // Keys that VirtualKey does not map, such as Tab and the arrows, are not offered to the dialog
    // and stay with Qt.
    if (!dialog || dialog->kind != WindowKind::Dialog || key == 0)
        return false;
    // The message lives on this stack frame, so its pointer is good only until the dispatch
    // returns.
    MSG msg{};
    msg.hwnd = dialog;
    msg.message = (event->modifiers() & Qt::AltModifier) ? WM_SYSKEYDOWN : WM_KEYDOWN;
    msg.wParam = static_cast<WPARAM>(key);
    msg.lParam = 1; // repeat count
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Saved and restored so that a key forwarded from within this dispatch does not lose the outer
    // key's modifiers. The pointer refers to a local variable and must not outlast this call.
    const Qt::KeyboardModifiers* previous = t_forwardedModifiers;
    t_forwardedModifiers = &modifiers;
    const bool used = DispatchMessageTo(dialog, WM_FORWARDMSG, 0, reinterpret_cast<LPARAM>(&msg));
    t_forwardedModifiers = previous;
    return used;
}
