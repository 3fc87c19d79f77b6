// The test seams: a modal host that answers from queues and records what the program asked,
// real drop events, and message pumping.
#include "tests/support/vtest.h"

#include "platform/codepage.h"
#include "platform/mfc.h"
#include "platform/ui/shell/file_filter.h"
#include "platform/ui/shell/modal_host.h"
#include "platform/ui/window_impl.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QThread>
#include <QUrl>

#include <deque>
#include <filesystem>

namespace vtest {
namespace {

// One scripted reply to a file dialog, holding names as typed; ShowFileDialog resolves them. The
// queue functions fill it by position, so the order of the fields matters.
struct FileAnswer {
    bool cancel = false;
    std::u16string path;
    int filterIndex = 1;
    std::vector<std::u16string> editTexts; // empty: the edit boxes are left as they were
    std::vector<std::u16string> more;      // further files of a multiple selection
};

class TestModalHost : public ModalHost {
public:
    int ShowMessageBox(HWND, const std::u16string& text, const std::u16string& caption, UINT type,
                       const std::vector<std::u16string>& labels) override {
        MessageBoxRecord record{text, caption, type, 0, labels};
        // Answers are used in order, one per box, without checking that the box has such a button.
        // Taking the records does not clear this queue, so an unused answer goes to the next box,
        // even in a later test.
        if (!messageBoxAnswers.empty()) {
            record.answer = messageBoxAnswers.front();
            messageBoxAnswers.pop_front();
        } else {
            // Nobody answered: the safe choice.
            UINT buttons = type & 0xF;
            // The low four bits hold the button set: MB_YESNO | MB_ICONWARNING is 0x34, which
            // masks to 4, MB_YESNO, and so answers IDNO.
            record.answer = buttons == MB_YESNO                                   ? IDNO
                            : buttons == MB_OKCANCEL || buttons == MB_YESNOCANCEL ? IDCANCEL
                                                                                  : IDOK;
        }
        messageBoxes.push_back(record);
        return record.answer;
    }

    // Does with the typed name what the real dialog does: relative names start in the initial
    // folder, a save gets the chosen type's extension, and the flags' checks and question apply.
    FileDialogChoice ShowFileDialog(const FileDialogRequest& request) override {
        // Recorded before any answer is looked up, so cancelled and refused dialogs are recorded
        // too.
        FileDialogRecord record{request.open,       request.defaultExt, request.fileName,
                                request.initialDir, request.filter,     request.flags};
        for (const FileDialogRequest::EditBox& box : request.editBoxes)
            record.editBoxes.push_back({box.label, box.text});
        record.folder = request.folder;
        fileDialogs.push_back(record);
        // With nothing queued the dialog returns the same empty choice as a cancelled one.
        if (fileAnswers.empty())
            return {};
        FileAnswer answer = fileAnswers.front();
        fileAnswers.pop_front();
        if (answer.cancel)
            return {};
        // Names stay as the program's escapes until they go to the file system as bytes.
        QString initialDir = ToQString(request.initialDir);
        QString chosen = ToQString(answer.path);
        // With initial folder /tmp/a, a typed b.png becomes /tmp/a/b.png. Without an initial
        // folder, absoluteFilePath below resolves it against the process's current directory.
        if (QFileInfo(chosen).isRelative() && !initialDir.isEmpty())
            chosen = QDir(initialDir).filePath(chosen);
        // A folder choice returns from this branch, so neither the extension nor the flag checks
        // below touch it; the folder must already exist.
        if (request.folder) {
            const std::filesystem::path folder =
                NativePathOfQt(QFileInfo(chosen).absoluteFilePath());
            std::error_code missing;
            if (!std::filesystem::is_directory(folder, missing))
                return {};
            FileDialogChoice choice{true, WidePath(folder.string()).Str(), {}, 1, {}};
            choice.paths.push_back(choice.path);
            return choice;
        }
        // Completed before the checks, so that existence and overwriting are judged on the final
        // name, not on the one typed.
        if (!request.open)
            chosen = CompleteFileName(chosen, ParseFileFilter(request.filter), answer.filterIndex,
                                      ToQString(request.defaultExt));
        QFileInfo info(chosen);
        std::filesystem::path bytes = NativePathOfQt(info.absoluteFilePath());
        std::error_code ignored;
        // The error_code overloads report a failed lookup as false instead of throwing. A refused
        // name gives the empty choice, and its queued answer is already used up.
        if (request.open && (request.flags & OFN_FILEMUSTEXIST) &&
            !std::filesystem::is_regular_file(bytes, ignored))
            return {};
        if (!request.open && (request.flags & OFN_PATHMUSTEXIST) &&
            !std::filesystem::is_directory(bytes.parent_path(), ignored))
            return {};
        if (!request.open && (request.flags & OFN_OVERWRITEPROMPT) &&
            std::filesystem::exists(bytes, ignored)) {
            std::u16string question = FromQString(
                info.fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"));
            // Goes through the same queue and records as the program's own boxes: a test that
            // saves over an existing file must queue IDYES first, or the default IDNO drops the
            // save.
            if (ShowMessageBox(request.owner, question, u"Confirm Save As",
                               MB_YESNO | MB_ICONWARNING, {}) != IDYES)
                return {};
        }
        FileDialogChoice choice{true, WidePath(bytes.string()).Str(), {}, answer.filterIndex, {}};
        choice.paths.push_back(choice.path);
        // Further files are resolved like the first, but their existence is not checked.
        for (const std::u16string& more : answer.more) {
            QString also = ToQString(more);
            if (QFileInfo(also).isRelative() && !initialDir.isEmpty())
                also = QDir(initialDir).filePath(also);
            choice.paths.push_back(
                WidePath(NativePathOfQt(QFileInfo(also).absoluteFilePath())).Str());
        }
        // Gives one text per box, matched by position: three boxes and one queued text return that
        // text and the other two boxes' own. Surplus texts are ignored.
        for (size_t i = 0; i < request.editBoxes.size(); ++i)
            choice.editTexts.push_back(i < answer.editTexts.size() ? answer.editTexts[i]
                                                                   : request.editBoxes[i].text);
        return choice;
    }

    void Beep(UINT type) override { beeps.push_back(type); }

    std::deque<int> messageBoxAnswers;
    std::vector<MessageBoxRecord> messageBoxes;
    std::deque<FileAnswer> fileAnswers;
    std::vector<FileDialogRecord> fileDialogs;
    std::vector<UINT> beeps;
};

// One host for the whole program, built on first use, so answers can be queued before it is
// installed and the installed pointer stays valid between tests.
TestModalHost& Host() {
    static TestModalHost host;
    return host;
}

// The swap leaves the host's list empty, so each call returns only what was recorded since the
// last.
template <typename T> std::vector<T> Take(std::vector<T>& records) {
    std::vector<T> taken;
    taken.swap(records);
    return taken;
}

} // namespace

void InstallTestModalHost() {
    InstallModalHost(&Host());
}

// Queued answers and records stay in the host and are there again if it is reinstalled.
void RemoveTestModalHost() {
    InstallModalHost(nullptr);
}

void QueueMessageBoxAnswer(int answer) {
    Host().messageBoxAnswers.push_back(answer);
}

std::vector<MessageBoxRecord> TakeMessageBoxes() {
    return Take(Host().messageBoxes);
}

void QueueFileDialogAnswer(const std::u16string& typedPath, int filterIndex,
                           const std::vector<std::u16string>& editTexts) {
    Host().fileAnswers.push_back({false, typedPath, filterIndex, editTexts, {}});
}

// Queues a single dialog's multiple selection, not several dialogs. The list must hold at least
// one path, since the first is taken unconditionally.
void QueueFileDialogAnswers(const std::vector<std::u16string>& typedPaths) {
    FileAnswer answer{false, typedPaths.front(), 1, {}, {}};
    answer.more.assign(typedPaths.begin() + 1, typedPaths.end());
    Host().fileAnswers.push_back(answer);
}

void QueueFileDialogCancel() {
    Host().fileAnswers.push_back({true, {}, 1, {}, {}});
}

std::vector<FileDialogRecord> TakeFileDialogs() {
    return Take(Host().fileDialogs);
}

std::vector<UINT> TakeBeeps() {
    return Take(Host().beeps);
}

void DropFiles(HWND window, const std::vector<std::u16string>& paths) {
    if (!window || !window->widget)
        return;
    // The events only point at this object; sendEvent delivers them before returning, so it can
    // live on the stack.
    QMimeData mime;
    QList<QUrl> urls;
    // The native bytes are escaped, keeping the slashes, so "/a b#.png" becomes "/a%20b%23.png"
    // and the # does not start a fragment. Paths must be absolute, or their first part would be
    // read as a host.
    for (const std::u16string& path : paths)
        urls << QUrl::fromEncoded(
            "file://" + QByteArray::fromStdString(NativePath(path)).toPercentEncoding("/"));
    mime.setUrls(urls);
    QWidget* widget = window->widget;
    QPoint center = widget->rect().center();
    QDragEnterEvent enter(center, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    // As in a real drag, a widget that refuses the enter event gets no drop.
    if (!enter.isAccepted())
        return;
    QDropEvent drop(QPointF(center), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
}

// The condition is tested before the deadline, so one already true succeeds even with a timeout of
// 0. A slow handler can overrun the timeout, which is checked only between turns.
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents alone can leave deferred deletes pending outside a running event loop, and
        // a condition waiting for a widget to go would then time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!done())
            QThread::msleep(2);
    }
    return true;
}

// Handles what is pending now and does not wait for later timers or other threads;
// PumpMessagesUntil does that.
void PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    // Widgets of destroyed windows go now, not at some later turn of a loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::vector<std::pair<UINT_PTR, std::u16string>> SystemMenuItems(HWND window) {
    std::vector<std::pair<UINT_PTR, std::u16string>> items;
    // FALSE asks for the window's current menu; TRUE would reset it and lose added items.
    HMENU menu = GetSystemMenu(window, FALSE);
    if (menu)
        for (const MenuItem& item : menu->items)
            items.push_back({item.id, item.text});
    return items;
}

} // namespace vtest
