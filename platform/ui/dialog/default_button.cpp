// The dialog manager's keyboard: Escape cancels, Enter clicks the default push button (the
// focused push button, else the template's BS_DEFPUSHBUTTON, else IDOK).
#include "platform/ui/window_impl.h"

#include <QWidget>

namespace {

HWND DefaultButton(HWND dialog) {
    // The focused push button is the default while it has the focus; otherwise the template's.
    HWND focus = GetFocus();
    if (focus && focus->kind == WindowKind::Button && focus->parent == dialog)
        return focus;
    if (!dialog->widget)
        return nullptr;
    for (QObject* child : dialog->widget->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        HWND h = widget ? HandleFromWidget(widget) : nullptr;
        if (h && h->kind == WindowKind::Button && (h->style & 0xF) == BS_DEFPUSHBUTTON)
            return h;
    }
    return nullptr;
}

} // namespace

bool DialogKeyPress(HWND dialog, int key) {
    if (dialog->kind != WindowKind::Dialog)
        return false;
    switch (key) {
    case Qt::Key_Escape:
        DispatchMessageTo(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        HWND button = DefaultButton(dialog);
        if (!button) {
            DispatchMessageTo(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        } else if (IsWindowEnabled(button)) {
            DispatchMessageTo(dialog, WM_COMMAND,
                              MAKEWPARAM(static_cast<WORD>(button->id), BN_CLICKED),
                              reinterpret_cast<LPARAM>(button));
        } else {
            MessageBeep(0);
        }
        return true;
    }
    default:
        return false;
    }
}
