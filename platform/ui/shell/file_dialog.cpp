// The layer's own file dialog: QFileDialog with the program's filters, the default extension and
// the overwrite question, for whatever asks the modal host (CFileDialog, in the framework).
#include "platform/codepage.h"
#include "platform/ui/shell/file_filter.h"
#include "platform/ui/shell/modal_host.h"
#include "platform/ui/window_impl.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Qt's dialog knows names as UTF-8 only: a file whose name holds other bytes is listed with
// U+FFFD, and Qt can neither open it nor see that it exists before replacing it. Such a choice is
// checked here on the bytes it stands for.
class FileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    // Steps in only for a single choice that Qt reports as missing; several files at once, and
    // names Qt can see, go to Qt's own accept.
    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && !QFileInfo::exists(files.first())) {
            struct stat info;
            // NativePathOfQt finds the real bytes behind U+FFFD, so stat can see a file that
            // QFileInfo could not. A name that is still not there is left to Qt.
            if (::stat(NativePathOfQt(files.first()).c_str(), &info) == 0 &&
                S_ISREG(info.st_mode)) {
                // Answering No returns without accepting, which keeps the dialog open for another
                // name.
                if (acceptMode() == AcceptSave && !testOption(DontConfirmOverwrite) &&
                    QMessageBox::warning(this, windowTitle(),
                                         tr("%1 already exists.\nDo you want to replace it?")
                                             .arg(QFileInfo(files.first()).fileName()),
                                         QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::No) != QMessageBox::Yes)
                    return;
                // QDialog's accept, not QFileDialog's: the latter would look the name up again
                // and, when opening, turn it down as not found.
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

// Runs the dialog modally and returns once it closes. Filter indexes are 1-based on the way in and
// out.
FileDialogChoice ShowQtFileDialog(const FileDialogRequest& request) {
    FileFilters filters = ParseFileFilter(request.filter);
    QString defaultExt = ToQString(request.defaultExt);
    QString initialDir = ToQtFileName(request.initialDir);
    int filterIndex = request.filterIndex;
    FileDialog dialog(request.owner ? request.owner->widget : nullptr);
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // A folder request overrides the rest. Saving takes any name, as the file need not exist yet,
    // and several files can be chosen only when opening.
    dialog.setFileMode(request.folder                           ? QFileDialog::Directory
                       : !request.open                          ? QFileDialog::AnyFile
                       : (request.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                                                                : QFileDialog::ExistingFile);
    if (request.folder)
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    QStringList nameFilters;
    // Qt takes the patterns from the parentheses, so whatever the program wrote there is replaced:
    // "Images (PNG)" with *.png;*.jpg becomes "Images (*.png *.jpg)". The list keeps the order of
    // `filters`, so one index serves both.
    for (const auto& [name, patterns] : filters) {
        QString shown = name;
        if (!name.contains(QLatin1Char('(')))
            shown += QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
        else
            shown = name.left(name.indexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") +
                    patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
        nameFilters << shown;
    }
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        // An index out of range picks the nearest entry: of three, 0 selects the first and 9 the
        // third.
        dialog.selectNameFilter(
            nameFilters[std::clamp(filterIndex, 1, int(nameFilters.size())) - 1]);
    }
    if (!initialDir.isEmpty())
        dialog.setDirectory(initialDir);
    // The name goes in unconverted, so that escapes in it reach NativePathOfQt and become bytes
    // again; ToQtFileName would show such bytes as U+FFFD.
    if (!request.fileName.empty())
        dialog.selectFile(ToQString(request.fileName));
    // FileDialog::accept reads this option too, so both overwrite questions follow the request's
    // flag.
    if (request.open || !(request.flags & OFN_OVERWRITEPROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The typed name gets the chosen type's extension when it has none.
    auto updateSuffix = [&](const QString& nameFilter) {
        // A filter not in the list gives 0, for which CompleteFileName falls back to the default
        // extension.
        int index = static_cast<int>(nameFilters.indexOf(nameFilter)) + 1;
        QString completed = CompleteFileName(QStringLiteral("x"), filters, index, defaultExt);
        dialog.setDefaultSuffix(completed.size() > 2 ? completed.mid(2) : QString());
    };
    if (!request.open && !defaultExt.isEmpty()) {
        // The signal reports only later changes, so the filter selected at the start is applied by
        // hand.
        updateSuffix(dialog.selectedNameFilter());
        QObject::connect(&dialog, &QFileDialog::filterSelected, updateSuffix);
    }
    std::vector<QLineEdit*> edits;
    if (!request.editBoxes.empty()) {
        // Must come before layout() is asked for: only Qt's own widget dialog has a layout that
        // can take more rows.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
        for (const FileDialogRequest::EditBox& box : request.editBoxes) {
            auto* label = new QLabel(ToQString(box.label), &dialog);
            auto* edit = new QLineEdit(ToQString(box.text), &dialog);
            label->setBuddy(edit);
            edits.push_back(edit);
            if (grid) {
                // Read afresh for each box, so each one lands in a new row below the last.
                const int row = grid->rowCount();
                grid->addWidget(label, row, 0);
                grid->addWidget(edit, row, 1);
            }
        }
    }
    // Cancelling gives a choice with `accepted` false and no paths; the edit boxes' texts are
    // dropped as well.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    FileDialogChoice choice;
    for (QLineEdit* edit : edits)
        choice.editTexts.push_back(FromQString(edit->text()));
    choice.accepted = true;
    // Going through the bytes gives back the real name where Qt shows U+FFFD.
    for (const QString& file : dialog.selectedFiles())
        choice.paths.push_back(WidePath(NativePathOfQt(QFileInfo(file).absoluteFilePath())).Str());
    choice.path = choice.paths.front();
    // 0 when the program gave no filters; of two identical entries, the first is reported.
    choice.filterIndex = static_cast<int>(nameFilters.indexOf(dialog.selectedNameFilter())) + 1;
    return choice;
}
