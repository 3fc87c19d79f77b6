// Results waiting on disk while another is shown: a queue of many photographs keeps one pair in
// memory, the rest here, in the user's cache folder. Files are raw pixels, written and read back
// whole and fast; they are the program's own and never outlive it.
#pragma once

#include "platform/cstring.h"

#include <opencv2/core.hpp>
#include <string>

class ResultStore {
public:
    ResultStore();
    ResultStore(const ResultStore&) = delete;
    ResultStore& operator=(const ResultStore&) = delete;
    // Every result still kept is removed with the folder.
    ~ResultStore();

    // A new path for a result of this run (nothing is written yet).
    CString NewPath();

    // The folder, once a path has been given out: $XDG_CACHE_HOME/Vastelle/results-<process
    // id>-<n>, else ~/.cache/…
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
    int m_next = 0;
};

// Writes `pixels` (any depth, 1 to 4 channels) to `path`; false with the reason.
bool WriteResultFile(const CString& path, const cv::Mat& pixels, std::string& error);

// Reads what WriteResultFile wrote; empty when the file is missing or not whole.
cv::Mat ReadResultFile(const CString& path);

// Removes a kept result; a missing file is no error.
void RemoveResultFile(const CString& path);
