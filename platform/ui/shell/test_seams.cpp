// The test seams of platform/testing.h: queued answers for modal boxes and dialogs, records of
// what was shown, dropped files, and message pumping.
#include "platform/ui/shell/shell_seams.h"
#include "platform/ui/window_impl.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>

// Holds scripted answers and records of what was shown in function-local statics, built on first
// use and handed out by reference, so callers work on the same containers. The Queue functions
// append at the back, which keeps answers in the order a test gives them. A Take function swaps
// its log with an empty vector, so a record is handed out once and the next test step starts from
// an empty log. The pumping functions run Qt's event handling on the calling thread until a
// condition holds or the pending work is done.
std::deque<int>& MessageBoxAnswers() {
    static std::deque<int> answers;
    return answers;
}
std::vector<vtest::MessageBoxRecord>& MessageBoxLog() {
    static std::vector<vtest::MessageBoxRecord> log;
    return log;
}
std::deque<FileAnswer>& FileDialogAnswers() {
    static std::deque<FileAnswer> answers;
    return answers;
}
std::vector<vtest::FileDialogRecord>& FileDialogLog() {
    static std::vector<vtest::FileDialogRecord> log;
    return log;
}
std::vector<UINT>& BeepLog() {
    static std::vector<UINT> log;
    return log;
}
bool Headless() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

namespace vtest {

void QueueMessageBoxAnswer(int answer) {
    MessageBoxAnswers().push_back(answer);
}

std::vector<MessageBoxRecord> TakeMessageBoxes() {
    std::vector<MessageBoxRecord> records;
    records.swap(MessageBoxLog());
    return records;
}

void QueueFileDialogAnswer(const std::u16string& typedPath, int filterIndex) {
    FileDialogAnswers().push_back({false, typedPath, filterIndex});
}

void QueueFileDialogCancel() {
    FileDialogAnswers().push_back({true, {}, 1});
}

std::vector<FileDialogRecord> TakeFileDialogs() {
    std::vector<FileDialogRecord> records;
    records.swap(FileDialogLog());
    return records;
}

std::vector<UINT> TakeBeeps() {
    std::vector<UINT> beeps;
    beeps.swap(BeepLog());
    return beeps;
}

void DropFiles(HWND window, const std::vector<std::u16string>& paths) {
    SendDroppedFiles(window, paths);
}

// The condition is tested before the deadline, so one that already holds gives true even with a
// timeout of 0.
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents alone can leave objects passed to deleteLater alive, so their deletion is
        // forced here, before the condition is tested again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!done())
            QThread::msleep(2);
    }
    return true;
}

void PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    // Widgets of destroyed windows go now, not at some later turn of a loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::vector<std::pair<UINT_PTR, std::u16string>> SystemMenuItems(HWND window) {
    std::vector<std::pair<UINT_PTR, std::u16string>> items;
    HMENU menu = GetSystemMenu(window, FALSE);
    if (menu)
        for (const MenuItem& item : menu->items)
            items.push_back({item.id, item.text});
    return items;
}

} // namespace vtest
