// Message boxes: MessageBoxW through the modal host, and the layer's own box on QMessageBox.
#include "platform/ui/logging.h"
#include "platform/ui/shell/modal_host.h"
#include "platform/ui/window_impl.h"

#include <QAbstractButton>
#include <QLayout>
#include <QMessageBox>

// Shows a message box and returns the button chosen as an ID value. Both entry points end in
// MessageBoxLabelledW, which replaces null strings and passes the request to the current modal
// host. When that is the layer's own host, ShowQtMessageBox decodes `type` by its hex digits
// (buttons, icon, default button), runs a QMessageBox and maps the result back. The call blocks
// until the host has an answer.
int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    return MessageBoxLabelledW(owner, text, caption, type, {});
}

int MessageBoxLabelledW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type,
                        const std::vector<std::u16string>& labels) {
    const UINT buttons = type & 0xF;
    // Other button sets are only logged; `type` goes on unchanged, and ShowQtMessageBox gives them
    // a single OK button in its last branch.
    if (buttons != MB_OK && buttons != MB_OKCANCEL && buttons != MB_YESNO &&
        buttons != MB_YESNOCANCEL)
        WarnUnsupported(
            lcShell, QStringLiteral("message box buttons 0x%1, shown as OK").arg(buttons, 0, 16));
    return CurrentModalHost().ShowMessageBox(owner, text ? text : u"", caption ? caption : u"",
                                             type, labels);
}

int ShowQtMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                     UINT type, const std::vector<std::u16string>& labels) {
    UINT buttons = type & 0xF;
    int answer = IDOK;
    QMessageBox box(owner && owner->widget ? owner->widget : nullptr);
    box.setWindowTitle(ToQString(caption));
    box.setText(ToQString(text));
    static const std::pair<UINT, QMessageBox::Icon> kIcons[] = {
        {MB_ICONERROR, QMessageBox::Critical},
        {MB_ICONWARNING, QMessageBox::Warning},
        {MB_ICONQUESTION, QMessageBox::Question},
        {MB_ICONINFORMATION, QMessageBox::Information},
    };
    // The icon digit is a number, not a set of bits, so it is compared whole: MB_ICONWARNING
    // (0x30) contains the bits of MB_ICONERROR (0x10) and would match both in a bit test. With no
    // match the box has no icon.
    for (const auto& [flag, icon] : kIcons)
        if ((type & 0xF0) == flag)
            box.setIcon(icon);
    // Also compared as a whole digit; any value other than MB_DEFBUTTON2 leaves the first button
    // as the default.
    const bool second = (type & 0xF00) == MB_DEFBUTTON2;
    if (buttons == MB_YESNOCANCEL) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(second ? QMessageBox::No : QMessageBox::Yes);
        // Escape and the title bar's close button then answer Cancel.
        box.setEscapeButton(QMessageBox::Cancel);
    } else if (buttons == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(second ? QMessageBox::No : QMessageBox::Yes);
    } else if (buttons == MB_OKCANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(second ? QMessageBox::Cancel : QMessageBox::Ok);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // The position in `labels` fixes the button, whichever buttons the box has. For Yes/No,
    // {"Save", "Discard"} renames both; in an OK/Cancel box only the third label finds a button,
    // and OK keeps its text.
    const QMessageBox::StandardButton kOrder[] = {QMessageBox::Yes, QMessageBox::No,
                                                  QMessageBox::Cancel};
    for (size_t i = 0; i < labels.size() && i < 3; ++i) {
        if (QAbstractButton* button = box.button(kOrder[i]))
            button->setText(ToQString(labels[i]));
    }
    // A message box is a fixed dialog with a title and a close button, nothing to resize,
    // minimize or maximize.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Holds the window at the size its contents ask for; the fixed-size flag above mainly affects
    // the border on Windows.
    if (box.layout())
        box.layout()->setSizeConstraint(QLayout::SetFixedSize);
    box.setWindowModality(Qt::ApplicationModal);
    int result = box.exec();
    switch (result) {
    case QMessageBox::Yes:
        answer = IDYES;
        break;
    case QMessageBox::No:
        answer = IDNO;
        break;
    case QMessageBox::Cancel:
        answer = IDCANCEL;
        break;
    default:
        // OK arrives here, as does any result that is none of the three buttons above. A Yes/No
        // box must not report IDOK, which its caller does not expect, so there it counts as No.
        answer = buttons == MB_YESNO ? IDNO : IDOK;
        break;
    }
    return answer;
}
