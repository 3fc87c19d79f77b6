// What the shell's test seams hold: queued answers for modal boxes and dialogs, and the records
// of what was shown. Internal to the shell files.
#pragma once

#include "platform/testing.h"

#include <deque>
#include <string>
#include <vector>

struct FileAnswer {
    bool cancel = false;
    std::u16string path;
    int filterIndex = 1;
};

std::deque<int>& MessageBoxAnswers();
std::vector<vtest::MessageBoxRecord>& MessageBoxLog();
std::deque<FileAnswer>& FileDialogAnswers();
std::vector<vtest::FileDialogRecord>& FileDialogLog();
std::vector<UINT>& BeepLog();
// Nobody can answer a modal box on the offscreen platform.
bool Headless();
