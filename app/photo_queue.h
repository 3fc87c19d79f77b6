// The photographs of the window's queue and where each stands. Plain data and rules, so a test
// can call them without a window.
#pragma once

#include "imageio/image_format.h"
#include "platform/cstring.h"

#include <string>
#include <vector>

enum class QueueState { Waiting, Enlarging, Done, Failed, Skipped };

struct QueueEntry {
    CString path;
    QueueState state = QueueState::Waiting;
    std::string reason; // failed or skipped: why (UTF-8)
    int tilesDone = 0;
    int tilesTotal = 0;
    double seconds = 0;                    // done: how long it took
    CString resultFile;                    // done: where the result waits on disk (ResultStore)
    CString modelLabel;                    // done: the network that made it ("EDSR ×3")
    CString resultLabel;                   // done: the name's label ("EDSR_x2.5")
    ImageFormat format = ImageFormat::Png; // done: what Save All writes
    bool saved = false;
};

class PhotoQueue {
public:
    // Adds the files not yet in the queue, in the order given; returns how many were added.
    int Add(const std::vector<CString>& paths);
    void Clear() { m_entries.clear(); }

    size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    QueueEntry& operator[](size_t index) { return m_entries[index]; }
    const QueueEntry& operator[](size_t index) const { return m_entries[index]; }

    // The first waiting entry from `from` on, wrapping round; -1 when none waits.
    int NextWaiting(size_t from = 0) const;
    // Done and not yet saved.
    int UnsavedCount() const;

private:
    std::vector<QueueEntry> m_entries;
};

// The list's state column: "waiting", "enlarging — tile 3 of 12", "done in 4.2 s",
// "failed: …", "skipped: …".
CString QueueStateText(const QueueEntry& entry);
