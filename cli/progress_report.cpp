/*
 * Writes a run's progress and results to one stream, in the style fixed at construction. StartFile
 * sets the index, name and start times that Tile and FileDone build on, so it has to come first
 * for each file. The public methods that print take m_mutex, because tiles may be reported from
 * other threads, and the private helpers count on it being held. m_lineShown records whether an
 * unfinished progress line is on the terminal; finished lines clear it before they are written.
 */
#include "cli/progress_report.h"

#include "cli/terminal_text.h"
#include "common/time_texts.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A redraw at most this often, and always for the last tile.
constexpr std::chrono::milliseconds kRedrawInterval(100);

// Both numbers are passed on each time; a format with one conversion simply ignores the second.
// Longer results are cut to the buffer.
std::string Format(const char* format, double a, double b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

} // namespace

ProgressStyle ProgressStyleFor(std::FILE* stream, bool quiet) {
    if (quiet)
        return ProgressStyle::Quiet;
    return ::isatty(::fileno(stream)) ? ProgressStyle::Terminal : ProgressStyle::Lines;
}

ProgressReport::ProgressReport(std::FILE* stream, ProgressStyle style, int fileCount)
    : m_stream(stream), m_style(style), m_fileCount(fileCount) {}

// Reads m_index and m_name without locking, so call it with m_mutex held.
std::string ProgressReport::Prefix() const {
    return "[" + std::to_string(m_index) + "/" + std::to_string(m_fileCount) + "] " + m_name;
}

// Asked anew at each redraw, so a resized window is followed; 80 columns when the stream has no
// window size or reports 0.
int ProgressReport::Width() const {
    struct winsize size {};
    if (::ioctl(::fileno(m_stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Must not lock: callers already hold m_mutex, which is not recursive. The flush is needed because
// a progress line has no newline to push it out.
void ProgressReport::Write(const std::string& text) {
    std::fputs(text.c_str(), m_stream);
    std::fflush(m_stream);
}

// Returns to the first column and erases to the end of the line. Outside the Terminal style
// m_lineShown is never set, so no escape codes reach a log.
void ProgressReport::ClearLine() {
    if (m_lineShown)
        Write("\r\x1b[K");
    m_lineShown = false;
}

void ProgressReport::StartFile(int index, const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_index = index;
    m_name = EscapeForTerminal(name);
    m_fileStart = Clock::now();
    m_tilesBegan = m_fileStart;
    // Reset so that the new file's first tile isn't held back by the previous file's last redraw.
    m_lastDraw = Clock::time_point();
    if (m_style == ProgressStyle::Terminal) {
        ClearLine();
        Write(Prefix());
        m_lineShown = true;
    }
}

void ProgressReport::Tile(int done, int total) {
    if (m_style != ProgressStyle::Terminal || total <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Clock::time_point now = Clock::now();
    if (done <= 0) {
        m_tilesBegan = now; // reading the model is not tile time
        return;
    }
    // With tiles 30 ms apart, those at 30, 60 and 90 ms after a redraw are passed over and the one
    // at 120 ms is drawn.
    if (done < total && now - m_lastDraw < kRedrawInterval)
        return;
    m_lastDraw = now;
    // Counts from the start of the file, loading included, while the estimate below uses only the
    // time since tiles began.
    double elapsed = SecondsSince(m_fileStart);
    double left = EstimateSecondsLeft(SecondsSince(m_tilesBegan), done, total);
    std::string status = "  tile " + std::to_string(done) + " of " + std::to_string(total) + "  " +
                         Format("%.0f%%", 100.0 * done / total) + "  " + FormatDuration(elapsed) +
                         " elapsed, " + FormatDuration(left) + " left";
    // One line only: a long name gives way from its left so the line never wraps.
    std::string name = Prefix();
    // One column stays free so that the cursor doesn't wrap at the right edge.
    size_t room = static_cast<size_t>(std::max(20, Width() - 1));
    if (name.size() + status.size() > room) {
        // With room 79, a status of 50 and a name of 40, keep is 26: "..." and 26 bytes of name
        // plus the status make 79. The comparison guards the unsigned subtraction from wrapping on
        // a narrow terminal.
        size_t keep = room > status.size() + 4 ? room - status.size() - 3 : 1;
        if (keep < name.size()) {
            size_t cut = name.size() - keep;
            // Bytes of the form 10xxxxxx continue a UTF-8 letter, so the cut moves right to the
            // next letter's first byte.
            while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
                ++cut; // not inside a letter
            name = "..." + name.substr(cut);
        }
    }
    // Drawn over the old line; the erase at the end removes what a longer one left behind.
    Write("\r" + name + status + "\x1b[K");
    m_lineShown = true;
}

void ProgressReport::FileDone(const std::string& output, double seconds) {
    if (m_style == ProgressStyle::Quiet)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearLine();
    // Takes the place of the progress line, and its newline makes it stay.
    Write(Prefix() + " -> " + EscapeForTerminal(output) + Format(" (%.1f s)\n", seconds));
}

void ProgressReport::Note(const std::string& text) {
    if (m_style == ProgressStyle::Quiet)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearLine();
    Write("vastelle-cli: " + EscapeForTerminal(text) + "\n");
}

void ProgressReport::Error(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearLine();
    Write("vastelle-cli: " + EscapeForTerminal(text) + "\n");
}

void ProgressReport::Summary(const BatchCounts& counts, double seconds) {
    if (m_style == ProgressStyle::Quiet)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearLine();
    // A stopped run reads like "Stopped: 3 done, 1 skipped, 0 failed in", followed by the time.
    Write(std::string(counts.stopped ? "Stopped: " : "") + std::to_string(counts.done) + " done, " +
          std::to_string(counts.skipped) + " skipped, " + std::to_string(counts.failed) +
          " failed in " + FormatDuration(seconds) + ".\n");
}
