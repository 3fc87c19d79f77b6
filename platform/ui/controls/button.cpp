// Push buttons: BS_DEFPUSHBUTTON marks the template's default, a click notifies BN_CLICKED.
#include "platform/ui/controls/controls.h"
#include "platform/ui/logging.h"

#include <QPushButton>

QWidget* CreateButton(HWND window, QWidget* parent) {
    auto* button = new QPushButton(ToQString(window->text), parent);
    button->setAutoDefault(false);
    const DWORD type = window->style & 0xF;
    if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON)
        WarnUnsupported(
            lcControls,
            QStringLiteral("button style 0x%1, shown as a push button").arg(type, 0, 16));
    button->setDefault(type == BS_DEFPUSHBUTTON);
    QObject::connect(button, &QPushButton::clicked, [window] { NotifyParent(window, BN_CLICKED); });
    return button;
}

bool ButtonProc(HWND, UINT, WPARAM, LPARAM, LRESULT*) {
    return false; // a push button has no messages of its own here
}

void ShowButtonText(HWND window) {
    if (auto* button = qobject_cast<QPushButton*>(window->widget))
        button->setText(ToQString(window->text));
}
