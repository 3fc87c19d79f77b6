// Message boxes (MessageBoxW) on QMessageBox.
#include "platform/ui/shell/shell_seams.h"
#include "platform/ui/window_impl.h"

#include <QLayout>
#include <QMessageBox>

int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    vtest::MessageBoxRecord record;
    record.text = text ? text : u"";
    record.caption = caption ? caption : u"";
    record.type = type;
    UINT buttons = type & 0xF;
    if (!MessageBoxAnswers().empty() || Headless()) {
        if (!MessageBoxAnswers().empty()) {
            record.answer = MessageBoxAnswers().front();
            MessageBoxAnswers().pop_front();
        } else {
            // Nobody can answer a headless box: take the safe choice.
            record.answer = buttons == MB_YESNO ? IDNO : buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
        }
        MessageBoxLog().push_back(record);
        return record.answer;
    }
    QMessageBox box(owner && owner->widget ? owner->widget : nullptr);
    box.setWindowTitle(ToQString(caption));
    box.setText(ToQString(text));
    switch (type & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    const bool second = (type & 0xF00) == MB_DEFBUTTON2;
    if (buttons == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(second ? QMessageBox::No : QMessageBox::Yes);
    } else if (buttons == MB_OKCANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(second ? QMessageBox::Cancel : QMessageBox::Ok);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // A message box is a fixed dialog with a title and a close button, nothing to resize,
    // minimize or maximize.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    if (box.layout())
        box.layout()->setSizeConstraint(QLayout::SetFixedSize);
    box.setWindowModality(Qt::ApplicationModal);
    int result = box.exec();
    switch (result) {
    case QMessageBox::Yes:
        record.answer = IDYES;
        break;
    case QMessageBox::No:
        record.answer = IDNO;
        break;
    case QMessageBox::Cancel:
        record.answer = IDCANCEL;
        break;
    default:
        record.answer = buttons == MB_YESNO ? IDNO : IDOK;
        break;
    }
    MessageBoxLog().push_back(record);
    return record.answer;
}
