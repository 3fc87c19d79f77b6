// Message boxes, beeps, file dialogs, drag and drop, the system menu, the wait cursor, and the
// test seams that answer the modal ones.
#include "platform/system.h"
#include "platform/testing.h"
#include "platform/ui/window_impl.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QThread>

#include <deque>
#include <optional>

// Provides the modal and desktop services of the Win32 and MFC interfaces on top of Qt, with a
// path for tests beside the real one. MessageBoxW and CFileDialog::DoModal first look for a queued
// answer; if there is one, or the platform is offscreen, no Qt dialog opens. Boxes, file dialogs
// and beeps are logged whichever path is taken. The vtest functions fill the queues, empty the
// logs, deliver file drops and pump events. The queues and logs are plain globals without locks,
// so they belong to one thread.
struct HDROP__ {
    std::vector<std::u16string> files;
};

namespace {

std::deque<int> g_messageBoxAnswers;
std::vector<vtest::MessageBoxRecord> g_messageBoxes;
// cancel overrides the other two fields. filterIndex counts from 1, as nFilterIndex does.
struct FileAnswer {
    bool cancel = false;
    std::u16string path;
    int filterIndex = 1;
};
std::deque<FileAnswer> g_fileAnswers;
std::vector<vtest::FileDialogRecord> g_fileDialogs;
std::vector<UINT> g_beeps;
int g_waitCursorDepth = 0;

// Offscreen is Qt's platform plugin without a display, where a modal dialog would wait forever for
// a user.
bool Headless() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

// "Name|pattern|Name|pattern||" as a list of (name, patterns).
std::vector<std::pair<QString, QStringList>> ParseFilter(const std::u16string& filter) {
    std::vector<std::pair<QString, QStringList>> entries;
    QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    // Takes the parts two at a time and stops at an empty name, which the closing "||" produces.
    // "Text|*.txt;*.log|All|*.*||" gives Text with two patterns and All with one. A last name
    // without a pattern is ignored.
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
    // An empty default extension turns completion off entirely, even if the filter names one.
    if (defaultExt.isEmpty())
        return typed;
    // Looks for a dot in the file name alone, so a dot in a folder name doesn't count as an
    // extension.
    QString fileName = QFileInfo(typed).fileName();
    if (fileName.contains(QLatin1Char('.')))
        return typed;
    QString ext = defaultExt;
    // With default "dat", "report" and a first pattern "*.txt" give "report.txt". "*.*" has a
    // second star and "*." has nothing after the dot, so both leave "report.dat", as does a filter
    // index out of range.
    if (filterIndex >= 1 && filterIndex <= static_cast<int>(filters.size())) {
        const QStringList& patterns = filters[static_cast<size_t>(filterIndex - 1)].second;
        if (!patterns.isEmpty() && patterns[0].startsWith(QLatin1String("*.")) &&
            patterns[0].indexOf(QLatin1Char('*'), 1) < 0 && patterns[0].size() > 2)
            ext = patterns[0].mid(2);
    }
    return typed + QLatin1Char('.') + ext;
}

} // namespace

// ---- Message boxes and beeps -----------------------------------------------------------------

int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    vtest::MessageBoxRecord record;
    record.text = text ? text : u"";
    record.caption = caption ? caption : u"";
    record.type = type;
    // The low four bits of type select the button set, the next four the icon.
    UINT buttons = type & 0xF;
    // A queued answer is used even where a display exists, so tests behave the same on a real
    // desktop.
    if (!g_messageBoxAnswers.empty() || Headless()) {
        if (!g_messageBoxAnswers.empty()) {
            record.answer = g_messageBoxAnswers.front();
            g_messageBoxAnswers.pop_front();
        } else {
            // Nobody can answer a headless box: take the safe choice.
            record.answer = buttons == MB_YESNO ? IDNO : buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
        }
        // Logged with its answer. When a real box is shown, this happens after it closes, so
        // records are in order of closing.
        g_messageBoxes.push_back(record);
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
    if (buttons == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else if (buttons == MB_OKCANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // Blocks input to the application's other windows while exec() runs its own event loop.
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
        // Ok arrives here and becomes IDOK. In a Yes/No box anything other than Yes, No or Cancel
        // counts as No.
        record.answer = buttons == MB_YESNO ? IDNO : IDOK;
        break;
    }
    g_messageBoxes.push_back(record);
    return record.answer;
}

BOOL MessageBeep(UINT type) {
    // Logged before the sound, so a headless run leaves the same record without making one.
    g_beeps.push_back(type);
    if (!Headless())
        QApplication::beep();
    return TRUE;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    // Every control kind exists from the start; only the structure is checked.
    return init && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

void BeginWaitCursorGlobal() {
    // Qt stacks override cursors, so only the outermost call may push one. Begin, Begin, End, End
    // moves the depth through 1, 2, 1, 0, setting the cursor at the first step and restoring it at
    // the last.
    if (g_waitCursorDepth++ == 0)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void EndWaitCursorGlobal() {
    // An End without a Begin is ignored, so the depth never goes below zero.
    if (g_waitCursorDepth > 0 && --g_waitCursorDepth == 0)
        QApplication::restoreOverrideCursor();
}

// ---- Drag and drop ---------------------------------------------------------------------------

void DragAcceptFiles(HWND window, BOOL accept) {
    if (!window)
        return;
    // The style bit and the widget's flag must agree: DeliverDroppedFiles checks the bit, while Qt
    // offers drags according to the widget.
    if (accept)
        window->exStyle |= WS_EX_ACCEPTFILES;
    else
        window->exStyle &= ~WS_EX_ACCEPTFILES;
    if (window->widget)
        window->widget->setAcceptDrops(accept != FALSE);
}

UINT DragQueryFileW(HDROP drop, UINT index, WCHAR* buffer, UINT size) {
    if (!drop)
        return 0;
    // This index asks for the number of files rather than for a name.
    if (index == 0xFFFFFFFF)
        return static_cast<UINT>(drop->files.size());
    if (index >= drop->files.size())
        return 0;
    const std::u16string& file = drop->files[index];
    // Without a buffer the result is the length needed, not counting the terminator, so a caller
    // allocates one more.
    if (!buffer || size == 0)
        return static_cast<UINT>(file.size());
    // Cuts the path to leave room for the terminator. A path of 10 units in a buffer of 5 gives 4
    // units, the terminator, and a result of 4.
    UINT n = std::min<UINT>(static_cast<UINT>(file.size()), size - 1);
    std::copy_n(file.data(), n, buffer);
    buffer[n] = u'\0';
    return n;
}

// Ends the life of a drop made by DeliverDroppedFiles; the handle must not be used afterwards.
void DragFinish(HDROP drop) {
    delete drop;
}

// ---- System menu -----------------------------------------------------------------------------

HMENU GetSystemMenu(HWND window, BOOL revert) {
    if (!window || !(window->style & WS_SYSMENU))
        return nullptr;
    // Built on first request and then kept, so items added with AppendMenuW stay. A revert
    // replaces the menu with a fresh one and returns null; handles obtained earlier are then dead,
    // and the caller has to ask again.
    if (revert || !window->systemMenu) {
        window->systemMenu = std::make_unique<HMENU__>();
        auto& items = window->systemMenu->items;
        items.push_back({MF_STRING, SC_RESTORE, u"&Restore"});
        items.push_back({MF_STRING, SC_MOVE, u"&Move"});
        items.push_back({MF_STRING, SC_SIZE, u"&Size"});
        items.push_back({MF_STRING, SC_MINIMIZE, u"Mi&nimize"});
        items.push_back({MF_STRING, SC_MAXIMIZE, u"Ma&ximize"});
        items.push_back({MF_SEPARATOR, 0, u""});
        items.push_back({MF_STRING, SC_CLOSE, u"&Close\tAlt+F4"});
        if (revert)
            return nullptr;
    }
    return window->systemMenu.get();
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, const WCHAR* text) {
    if (!menu)
        return FALSE;
    // A separator is stored with id 0 and no text whatever the caller passed, so it can't be
    // mistaken for a command.
    menu->items.push_back(
        {flags, (flags & MF_SEPARATOR) ? 0 : id,
         (flags & MF_SEPARATOR) || !text ? std::u16string() : std::u16string(text)});
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    return menu ? static_cast<int>(menu->items.size()) : -1;
}

void ShowSystemMenu(HWND window, const QPoint& globalPos) {
    HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu || !window->widget)
        return;
    QWidget* w = window->widget;
    // The window's style and state are read when the menu opens; they decide below which standard
    // commands are enabled.
    bool resizable = (window->style & WS_THICKFRAME) != 0;
    bool maximized = w->isMaximized(), minimized = w->isMinimized();
    QMenu popup(w);
    for (const MenuItem& item : menu->items) {
        if (item.flags & MF_SEPARATOR) {
            popup.addSeparator();
            continue;
        }
        QString text = ToQString(item.text);
        QString shortcut;
        // The tab separates the label from its shortcut: "&Close\tAlt+F4" becomes the label
        // "&Close" and the shortcut Alt+F4.
        int tab = text.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            shortcut = text.mid(tab + 1);
            text = text.left(tab);
        }
        QAction* action = popup.addAction(text);
        if (!shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut));
        // The id travels with the action, so the choice can be sent on without a lookup by text.
        action->setData(QVariant::fromValue<qulonglong>(item.id));
        switch (item.id) {
        case SC_RESTORE:
            action->setEnabled(maximized || minimized);
            break;
        case SC_MOVE:
            action->setEnabled(!maximized);
            break;
        case SC_SIZE:
            action->setEnabled(resizable && !maximized && !minimized);
            break;
        case SC_MINIMIZE:
            action->setEnabled((window->style & WS_MINIMIZEBOX) && !minimized);
            break;
        case SC_MAXIMIZE:
            action->setEnabled((window->style & WS_MAXIMIZEBOX) && !maximized);
            break;
        // Close and items the program appended stay enabled.
        default:
            break;
        }
    }
    // exec() runs an event loop, during which the window may be destroyed, so that is checked
    // before the command is sent. Dismissing the menu gives a null action and sends nothing.
    QAction* chosen = popup.exec(globalPos);
    if (chosen && !window->destroyed)
        DispatchMessageTo(window, WM_SYSCOMMAND, static_cast<WPARAM>(chosen->data().toULongLong()),
                          0);
}

// ---- File dialogs ----------------------------------------------------------------------------

CFileDialog::CFileDialog(BOOL openFileDialog, const WCHAR* defaultExt, const WCHAR* fileName,
                         DWORD flags, const WCHAR* filter, CWnd* parent, DWORD, BOOL)
    : m_open(openFileDialog), m_defaultExt(defaultExt), m_fileName(fileName), m_filter(filter),
      m_parent(parent) {
    // A caller may adjust m_ofn between construction and DoModal, which reads Flags, nFilterIndex,
    // lpstrInitialDir and hwndOwner from it. The filter, default extension and file name are taken
    // from the member strings instead. The two pointers set below aim into those strings, so these
    // must stay unchanged.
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
    // Logged before any answer is looked at, so cancelled dialogs appear as well.
    g_fileDialogs.push_back(record);

    auto filters = ParseFilter(m_filter.Str());
    QString defaultExt = ToQString(m_defaultExt.Str());
    QString initialDir = QString::fromStdString(NativePath(record.initialDir.c_str()));

    QString chosen;
    int filterIndex = static_cast<int>(m_ofn.nFilterIndex);
    if (!g_fileAnswers.empty() || Headless()) {
        if (g_fileAnswers.empty())
            return IDCANCEL;
        FileAnswer answer = g_fileAnswers.front();
        g_fileAnswers.pop_front();
        if (answer.cancel)
            return IDCANCEL;
        chosen = QString::fromStdString(NativePath(answer.path.c_str()));
        // A relative answer is resolved against the initial folder, as a name typed into the
        // dialog would be.
        if (QFileInfo(chosen).isRelative() && !initialDir.isEmpty())
            chosen = QDir(initialDir).filePath(chosen);
        filterIndex = answer.filterIndex;
        // Completion must come before the checks below, so that they and the overwrite question
        // concern the name that will really be returned.
        if (!m_open)
            chosen = CompleteName(chosen, filters, filterIndex, defaultExt);
        QFileInfo info(chosen);
        // A name that fails a required check ends the scripted dialog as cancelled, since nobody
        // is there to correct it.
        if (m_open && (m_ofn.Flags & OFN_FILEMUSTEXIST) && !info.isFile())
            return IDCANCEL;
        if (!m_open && (m_ofn.Flags & OFN_PATHMUSTEXIST) && !info.absoluteDir().exists())
            return IDCANCEL;
        if (!m_open && (m_ofn.Flags & OFN_OVERWRITEPROMPT) && info.exists()) {
            std::u16string question = FromQString(
                info.fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"));
            // The question goes through MessageBoxW, so a test that saves over an existing file
            // must also queue IDYES. Headless with no queued answer, it counts as No and the
            // dialog is cancelled.
            if (MessageBoxW(m_ofn.hwndOwner, question.c_str(), u"Confirm Save As",
                            MB_YESNO | MB_ICONWARNING) != IDYES)
                return IDCANCEL;
        }
    } else {
        QFileDialog dialog(m_parent && m_parent->m_hWnd ? m_parent->m_hWnd->widget : nullptr);
        dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(m_open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        QStringList nameFilters;
        // Qt reads the patterns from the parentheses, separated by spaces, so they are rebuilt
        // from the parsed list. "Text (*.txt;*.log)" with those two patterns becomes "Text (*.txt
        // *.log)".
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
            // The index counts from 1 and may be out of range, so it is clamped before it is
            // turned into a list position: 0 and 1 both select the first filter.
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
            // A filter not found gives 0, which CompleteName treats as no filter and answers with
            // the default extension.
            int index = static_cast<int>(nameFilters.indexOf(nameFilter)) + 1;
            // Completes a dummy name to learn the extension: "x" becomes "x.txt", and dropping the
            // first two characters leaves "txt".
            QString completed = CompleteName(QStringLiteral("x"), filters, index, defaultExt);
            dialog.setDefaultSuffix(completed.size() > 2 ? completed.mid(2) : QString());
        };
        if (!m_open && !defaultExt.isEmpty()) {
            // Called once by hand because filterSelected reports later changes, not the initial
            // choice. The lambda refers to locals here, which is fine as long as the dialog lives
            // in this same scope.
            updateSuffix(dialog.selectedNameFilter());
            QObject::connect(&dialog, &QFileDialog::filterSelected, updateSuffix);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return IDCANCEL;
        chosen = dialog.selectedFiles().first();
        filterIndex = static_cast<int>(nameFilters.indexOf(dialog.selectedNameFilter())) + 1;
    }
    // Keeps the result counting from 1 even when the dialog had no filters and the index came out
    // as 0.
    m_ofn.nFilterIndex = static_cast<DWORD>(std::max(1, filterIndex));
    // The stored path is absolute, so it stays valid if the current folder changes later.
    m_pathName =
        CString(FromQString(QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath())));
    return IDOK;
}

// ---- Test seams ------------------------------------------------------------------------------

namespace vtest {

void QueueMessageBoxAnswer(int answer) {
    g_messageBoxAnswers.push_back(answer);
}

std::vector<MessageBoxRecord> TakeMessageBoxes() {
    std::vector<MessageBoxRecord> records;
    records.swap(g_messageBoxes);
    return records;
}

void QueueFileDialogAnswer(const std::u16string& typedPath, int filterIndex) {
    g_fileAnswers.push_back({false, typedPath, filterIndex});
}

void QueueFileDialogCancel() {
    g_fileAnswers.push_back({true, {}, 1});
}

std::vector<FileDialogRecord> TakeFileDialogs() {
    std::vector<FileDialogRecord> records;
    records.swap(g_fileDialogs);
    return records;
}

std::vector<UINT> TakeBeeps() {
    std::vector<UINT> beeps;
    beeps.swap(g_beeps);
    return beeps;
}

// Sends nothing for an empty list or a window that doesn't accept files. The handler of
// WM_DROPFILES receives ownership of the drop and must release it with DragFinish.
void DeliverDroppedFiles(HWND window, const std::vector<std::u16string>& paths) {
    if (!window || window->destroyed || !(window->exStyle & WS_EX_ACCEPTFILES) || paths.empty())
        return;
    auto* drop = new HDROP__{paths};
    DispatchMessageTo(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
}

void DropFiles(HWND window, const std::vector<std::u16string>& paths) {
    DeliverDroppedFiles(window, paths);
}

// Returns false only if the condition is still unmet once the time is up. The limit is checked
// between rounds, so one slow event handler can overrun it.
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A short pause keeps the wait from using a whole processor core, and is skipped once the
        // condition holds.
        if (!done())
            QThread::msleep(2);
    }
    return true;
}

void PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Delivers events that the handlers above have just posted, before the deferred deletions run.
    QCoreApplication::sendPostedEvents();
    // Widgets of destroyed windows go now, not at some later turn of a loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Lists separators too, as id 0 with empty text. Asking creates the menu if the window has none
// yet; a window without WS_SYSMENU gives an empty list.
std::vector<std::pair<UINT_PTR, std::u16string>> SystemMenuItems(HWND window) {
    std::vector<std::pair<UINT_PTR, std::u16string>> items;
    HMENU menu = GetSystemMenu(window, FALSE);
    if (menu)
        for (const MenuItem& item : menu->items)
            items.push_back({item.id, item.text});
    return items;
}

} // namespace vtest
