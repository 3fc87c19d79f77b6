// CFileDialog on QFileDialog: filters, the default extension, and the overwrite question.
#include "platform/mfc.h"
#include "platform/system.h"
#include "platform/ui/shell/shell_seams.h"
#include "platform/ui/window_impl.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace {

// "Name|pattern|Name|pattern||" as a list of (name, patterns).
std::vector<std::pair<QString, QStringList>> ParseFilter(const std::u16string& filter) {
    std::vector<std::pair<QString, QStringList>> entries;
    QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        entries.push_back({parts[i], parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)});
    }
    return entries;
}

// The extension a name typed without one receives: the chosen filter's first pattern, if it
// names a single extension, else the default extension.
QString CompleteName(const QString& typed,
                     const std::vector<std::pair<QString, QStringList>>& filters, int filterIndex,
                     const QString& defaultExt) {
    if (defaultExt.isEmpty())
        return typed;
    QString fileName = QFileInfo(typed).fileName();
    if (fileName.contains(QLatin1Char('.')))
        return typed;
    QString ext = defaultExt;
    if (filterIndex >= 1 && filterIndex <= static_cast<int>(filters.size())) {
        const QStringList& patterns = filters[static_cast<size_t>(filterIndex - 1)].second;
        if (!patterns.isEmpty() && patterns[0].startsWith(QLatin1String("*.")) &&
            patterns[0].indexOf(QLatin1Char('*'), 1) < 0 && patterns[0].size() > 2)
            ext = patterns[0].mid(2);
    }
    return typed + QLatin1Char('.') + ext;
}

} // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const WCHAR* defaultExt, const WCHAR* fileName,
                         DWORD flags, const WCHAR* filter, CWnd* parent, DWORD, BOOL)
    : m_open(openFileDialog), m_defaultExt(defaultExt), m_fileName(fileName), m_filter(filter),
      m_parent(parent) {
    m_ofn.lStructSize = sizeof(OPENFILENAMEW);
    m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
    m_ofn.Flags = flags;
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrDefExt = m_defaultExt.IsEmpty() ? nullptr : m_defaultExt.GetString();
    m_ofn.lpstrFilter = m_filter.IsEmpty() ? nullptr : m_filter.GetString();
}

INT_PTR CFileDialog::DoModal() {
    vtest::FileDialogRecord record;
    record.open = m_open != FALSE;
    record.defaultExt = m_defaultExt.Str();
    record.fileName = m_fileName.Str();
    record.initialDir = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : u"";
    record.filter = m_filter.Str();
    record.flags = m_ofn.Flags;
    FileDialogLog().push_back(record);

    auto filters = ParseFilter(m_filter.Str());
    QString defaultExt = ToQString(m_defaultExt.Str());
    QString initialDir = QString::fromStdString(NativePath(record.initialDir.c_str()));

    QString chosen;
    int filterIndex = static_cast<int>(m_ofn.nFilterIndex);
    if (!FileDialogAnswers().empty() || Headless()) {
        if (FileDialogAnswers().empty())
            return IDCANCEL;
        FileAnswer answer = FileDialogAnswers().front();
        FileDialogAnswers().pop_front();
        if (answer.cancel)
            return IDCANCEL;
        chosen = QString::fromStdString(NativePath(answer.path.c_str()));
        if (QFileInfo(chosen).isRelative() && !initialDir.isEmpty())
            chosen = QDir(initialDir).filePath(chosen);
        filterIndex = answer.filterIndex;
        if (!m_open)
            chosen = CompleteName(chosen, filters, filterIndex, defaultExt);
        QFileInfo info(chosen);
        if (m_open && (m_ofn.Flags & OFN_FILEMUSTEXIST) && !info.isFile())
            return IDCANCEL;
        if (!m_open && (m_ofn.Flags & OFN_PATHMUSTEXIST) && !info.absoluteDir().exists())
            return IDCANCEL;
        if (!m_open && (m_ofn.Flags & OFN_OVERWRITEPROMPT) && info.exists()) {
            std::u16string question = FromQString(
                info.fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"));
            if (MessageBoxW(m_ofn.hwndOwner, question.c_str(), u"Confirm Save As",
                            MB_YESNO | MB_ICONWARNING) != IDYES)
                return IDCANCEL;
        }
    } else {
        QFileDialog dialog(m_parent && m_parent->m_hWnd ? m_parent->m_hWnd->widget : nullptr);
        dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(m_open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        QStringList nameFilters;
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
            dialog.selectNameFilter(
                nameFilters[std::clamp(filterIndex, 1, int(nameFilters.size())) - 1]);
        }
        if (!initialDir.isEmpty())
            dialog.setDirectory(initialDir);
        if (!m_fileName.IsEmpty())
            dialog.selectFile(ToQString(m_fileName.Str()));
        if (m_open || !(m_ofn.Flags & OFN_OVERWRITEPROMPT))
            dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        // The typed name gets the chosen type's extension when it has none.
        auto updateSuffix = [&](const QString& nameFilter) {
            int index = static_cast<int>(nameFilters.indexOf(nameFilter)) + 1;
            QString completed = CompleteName(QStringLiteral("x"), filters, index, defaultExt);
            dialog.setDefaultSuffix(completed.size() > 2 ? completed.mid(2) : QString());
        };
        if (!m_open && !defaultExt.isEmpty()) {
            updateSuffix(dialog.selectedNameFilter());
            QObject::connect(&dialog, &QFileDialog::filterSelected, updateSuffix);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return IDCANCEL;
        chosen = dialog.selectedFiles().first();
        filterIndex = static_cast<int>(nameFilters.indexOf(dialog.selectedNameFilter())) + 1;
    }
    m_ofn.nFilterIndex = static_cast<DWORD>(std::max(1, filterIndex));
    m_pathName =
        CString(FromQString(QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath())));
    return IDOK;
}
