// What the run tells on stderr: progress, notes, errors and the summary. On a terminal the
// progress of the current file is one line redrawn in place; elsewhere each file gets plain
// lines; quiet leaves only the errors. Names and texts are written with their control characters
// escaped (terminal_text.h).
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

enum class ProgressStyle { Quiet, Lines, Terminal };

// Terminal when `stream` is one, else Lines; Quiet when asked.
ProgressStyle ProgressStyleFor(std::FILE* stream, bool quiet);

struct BatchCounts {
    int done = 0;
    int skipped = 0;
    int failed = 0;
    bool stopped = false;
};

class ProgressReport {
public:
    ProgressReport(std::FILE* stream, ProgressStyle style, int fileCount);

    // File `index` (from 1) of the run begins.
    void StartFile(int index, const std::string& name);
    // After each tile; may be called from any thread.
    void Tile(int done, int total);
    void FileDone(const std::string& output, double seconds);
    // A note (an existing output skipped); not shown when quiet.
    void Note(const std::string& text);
    // An error: always shown.
    void Error(const std::string& text);
    void Summary(const BatchCounts& counts, double seconds);

private:
    void ClearLine();
    void Write(const std::string& text);
    std::string Prefix() const;
    int Width() const;

    std::mutex m_mutex;
    std::FILE* m_stream;
    ProgressStyle m_style;
    int m_fileCount;
    int m_index = 0;
    std::string m_name;
    bool m_lineShown = false;
    std::chrono::steady_clock::time_point m_fileStart;
    std::chrono::steady_clock::time_point m_tilesBegan; // the time left counts from here
    std::chrono::steady_clock::time_point m_lastDraw;
};
