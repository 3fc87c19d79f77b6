// Seams for tests: answer message boxes and file dialogs without showing them, read what the
// program beeped or asked, drop files on a window, and pump the message queue. The test host
// that answers the modal questions is installed by the Qt test main (InstallTestModalHost).
#pragma once

#include "platform/wintypes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vtest {

// Installs the host that answers from the queues below and records what was asked; unanswered
// boxes take the safe choice and unanswered file dialogs are cancelled.
void InstallTestModalHost();
// Puts the layer's own host back (real Qt dialogs) until InstallTestModalHost is called again.
void RemoveTestModalHost();

struct MessageBoxRecord {
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
    int answer = 0;
    std::vector<std::u16string> labels; // button texts, when the box names its own
};

// The next message box returns `answer` at once instead of being shown.
void QueueMessageBoxAnswer(int answer);
// Message boxes shown (or answered) since the last call.
std::vector<MessageBoxRecord> TakeMessageBoxes();

struct FileDialogRecord {
    bool open = true;
    std::u16string defaultExt;
    std::u16string fileName;
    std::u16string initialDir;
    std::u16string filter; // entries separated by '|', as the program wrote it
    DWORD flags = 0;
    std::vector<std::pair<std::u16string, std::u16string>> editBoxes; // label, first text
    bool folder = false;
};

// The next file dialog returns this name, as typed, with the 1-based filter entry chosen;
// the test host completes a missing extension and asks before overwriting as the real dialog
// does.
// `editTexts` are typed into the dialog's edit boxes, in order.
void QueueFileDialogAnswer(const std::u16string& typedPath, int filterIndex = 1,
                           const std::vector<std::u16string>& editTexts = {});
// The next file dialog returns several files, as a multiple selection does (none empty).
void QueueFileDialogAnswers(const std::vector<std::u16string>& typedPaths);
// The next file dialog is cancelled.
void QueueFileDialogCancel();
std::vector<FileDialogRecord> TakeFileDialogs();

// Beeps (MessageBeep types) since the last call.
std::vector<UINT> TakeBeeps();

// Drops files on a window as the desktop's file manager does: local file URLs in Qt drag-enter
// and drop events sent to the window's widget.
void DropFiles(HWND window, const std::vector<std::u16string>& paths);

// Processes window messages until `done` returns true or the time runs out; true if done.
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Processes the messages already queued.
void PumpMessages();

// Items of a window's system menu: (command id, text); a separator has id 0 and no text.
std::vector<std::pair<UINT_PTR, std::u16string>> SystemMenuItems(HWND window);

} // namespace vtest
