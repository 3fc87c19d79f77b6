// CFileDialog: the request goes to the modal host; the layer's own host shows QFileDialog with
// the program's filters, the default extension and the overwrite question.
#include "platform/codepage.h"
#include "platform/mfc.h"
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
    void accept() override {
        // Handles the one case Qt misjudges, a single chosen path that Qt reports as missing;
        // everything else goes to QFileDialog::accept below.
        const QStringList files = selectedFiles();
        if (files.size() == 1 && !QFileInfo::exists(files.first())) {
            struct stat info;
            // The bytes are looked up on disk directly. Anything but an existing regular file,
            // such as a new name or a folder, falls through to Qt's own handling.
            if (::stat(NativePathOfQt(files.first()).c_str(), &info) == 0 &&
                S_ISREG(info.st_mode)) {
                // Qt's overwrite question would not appear for a file it cannot see, so it is
                // asked here under the same option. Any answer but Yes returns without accepting,
                // and the dialog stays open.
                if (acceptMode() == AcceptSave && !testOption(DontConfirmOverwrite) &&
                    QMessageBox::warning(this, windowTitle(),
                                         tr("%1 already exists.\nDo you want to replace it?")
                                             .arg(QFileInfo(files.first()).fileName()),
                                         QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::No) != QMessageBox::Yes)
                    return;
                // Calls the grandparent on purpose: QFileDialog::accept would check the name again
                // and, when opening, refuse it as not found.
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

// Sets up the dialog from the request, runs it, and turns the result back into the layer's terms:
// file-system bytes as a wide path, and a 1-based filter index. The order matters in places:
// filters come before the suffix, which depends on the selected one, and the edit boxes are read
// while the dialog still exists.
FileDialogChoice ShowQtFileDialog(const FileDialogRequest& request) {
    FileFilters filters = ParseFileFilter(request.filter);
    QString defaultExt = ToQString(request.defaultExt);
    QString initialDir = ToQtFileName(request.initialDir);
    int filterIndex = request.filterIndex;
    FileDialog dialog(request.owner ? request.owner->widget : nullptr);
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(request.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList nameFilters;
    for (const auto& [name, patterns] : filters) {
        QString shown = name;
        // Qt takes the patterns from the parentheses, separated by spaces, so any list already in
        // the name is replaced. "Images (*.bmp;*.png)" with those two patterns becomes "Images
        // (*.bmp *.png)", and plain "Images" gives the same.
        if (!name.contains(QLatin1Char('(')))
            shown += QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
        else
            shown = name.left(name.indexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") +
                    patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
        nameFilters << shown;
    }
    // An out-of-range index is pulled to the nearest entry: with three filters, 0 selects the
    // first and 9 the third. The emptiness test also keeps clamp from getting an upper bound below
    // its lower one.
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        dialog.selectNameFilter(
            nameFilters[std::clamp(filterIndex, 1, int(nameFilters.size())) - 1]);
    }
    if (!initialDir.isEmpty())
        dialog.setDirectory(initialDir);
    if (!request.fileName.empty())
        dialog.selectFile(ToQString(request.fileName));
    // FileDialog::accept reads this option too, so both overwrite questions are switched off
    // together.
    if (request.open || !(request.flags & OFN_OVERWRITEPROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The typed name gets the chosen type's extension when it has none.
    auto updateSuffix = [&](const QString& nameFilter) {
        int index = static_cast<int>(nameFilters.indexOf(nameFilter)) + 1;
        // A dummy name is completed to learn the extension: "x" becomes "x.png", and dropping two
        // characters leaves "png". A filter that is not found gives index 0, for which
        // CompleteFileName uses the default extension.
        QString completed = CompleteFileName(QStringLiteral("x"), filters, index, defaultExt);
        dialog.setDefaultSuffix(completed.size() > 2 ? completed.mid(2) : QString());
    };
    if (!request.open && !defaultExt.isEmpty()) {
        // The signal reports later changes only, so the filter selected at the start is applied by
        // hand.
        updateSuffix(dialog.selectedNameFilter());
        QObject::connect(&dialog, &QFileDialog::filterSelected, updateSuffix);
    }
    std::vector<QLineEdit*> edits;
    if (!request.editBoxes.empty()) {
        // A desktop's native dialog has no Qt layout to extend, so Qt's own widgets are required
        // before layout() is asked for.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
        for (const FileDialogRequest::EditBox& box : request.editBoxes) {
            auto* label = new QLabel(ToQString(box.label), &dialog);
            auto* edit = new QLineEdit(ToQString(box.text), &dialog);
            label->setBuddy(edit);
            // The dialog owns the labels and edits as their parent; these pointers are valid only
            // while it lives.
            edits.push_back(edit);
            if (grid) {
                // The row count is taken before anything is added, so each box gets a new row at
                // the bottom, label in column 0 and text in column 1.
                const int row = grid->rowCount();
                grid->addWidget(label, row, 0);
                grid->addWidget(edit, row, 1);
            }
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    FileDialogChoice choice;
    for (QLineEdit* edit : edits)
        choice.editTexts.push_back(FromQString(edit->text()));
    choice.accepted = true;
    choice.path =
        WidePath(NativePathOfQt(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath()))
            .Str();
    // Without filters indexOf gives -1, so this is 0; DoModal raises it to 1.
    choice.filterIndex = static_cast<int>(nameFilters.indexOf(dialog.selectedNameFilter())) + 1;
    return choice;
}

CFileDialog::CFileDialog(BOOL openFileDialog, const WCHAR* defaultExt, const WCHAR* fileName,
                         DWORD flags, const WCHAR* filter, CWnd* parent, DWORD, BOOL)
    : m_open(openFileDialog), m_defaultExt(defaultExt), m_fileName(fileName), m_filter(filter),
      m_parent(parent) {
    m_ofn.lStructSize = sizeof(OPENFILENAMEW);
    m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
    m_ofn.Flags = flags;
    m_ofn.nFilterIndex = 1;
    // These pointers borrow the members' buffers and hold only as long as those strings stay
    // unchanged.
    m_ofn.lpstrDefExt = m_defaultExt.IsEmpty() ? nullptr : m_defaultExt.GetString();
    m_ofn.lpstrFilter = m_filter.IsEmpty() ? nullptr : m_filter.GetString();
}

// Folder, flags and filter index are taken from m_ofn, so changes made there before the call
// count; extension, file name and filter text come from the members. After a cancel, the path,
// filter index and edit texts keep their earlier values.
INT_PTR CFileDialog::DoModal() {
    FileDialogRequest request;
    request.owner = m_parent ? m_parent->m_hWnd : nullptr;
    request.open = m_open != FALSE;
    request.defaultExt = m_defaultExt.Str();
    request.fileName = m_fileName.Str();
    request.initialDir = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : u"";
    request.filter = m_filter.Str();
    request.flags = m_ofn.Flags;
    request.filterIndex = static_cast<int>(m_ofn.nFilterIndex);
    for (size_t i = 0; i < m_editBoxes.size(); ++i)
        request.editBoxes.push_back(
            {m_editBoxes[i].first, m_editLabels[i].Str(), m_editBoxes[i].second.Str()});
    FileDialogChoice choice = CurrentModalHost().ShowFileDialog(request);
    if (!choice.accepted)
        return IDCANCEL;
    // Texts are matched to boxes by position, and the second bound allows for a host that returns
    // fewer of them.
    for (size_t i = 0; i < m_editBoxes.size() && i < choice.editTexts.size(); ++i)
        m_editBoxes[i].second = CString(choice.editTexts[i]);
    m_ofn.nFilterIndex = static_cast<DWORD>(std::max(1, choice.filterIndex));
    m_pathName = CString(choice.path);
    return IDOK;
}

// The text goes with the next edit box, as its label.
HRESULT CFileDialog::AddText(DWORD, const WCHAR* text) {
    // A second text before any edit box replaces the first.
    m_pendingLabel = text ? text : u"";
    return S_OK;
}

HRESULT CFileDialog::AddEditBox(DWORD id, const WCHAR* text) {
    m_editBoxes.emplace_back(id, CString(text ? text : u""));
    // m_editLabels runs parallel to m_editBoxes, and DoModal indexes both alike, so each box adds
    // exactly one label, possibly empty. Clearing the pending one keeps the next box from
    // inheriting it.
    m_editLabels.push_back(m_pendingLabel);
    m_pendingLabel.Empty();
    return S_OK;
}

// Gives the initial text until DoModal is accepted, then what the user left in the box. With
// duplicate ids the first box wins; an unknown id leaves `text` untouched.
HRESULT CFileDialog::GetEditBoxText(DWORD id, CString& text) const {
    for (const auto& [boxId, boxText] : m_editBoxes) {
        if (boxId == id) {
            text = boxText;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}
