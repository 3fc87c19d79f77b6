// Push buttons: BS_DEFPUSHBUTTON marks the template's default, a click notifies BN_CLICKED.
#include "platform/ui/controls/controls.h"

#include <QPushButton>

QWidget* CreateButton(HWND window, QWidget* parent) {
    auto* button = new QPushButton(ToQString(window->text), parent);
    button->setAutoDefault(false);
    button->setDefault((window->style & 0xF) == BS_DEFPUSHBUTTON);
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
