/*
 * Holds the queue's entries in the order they were added, picks the next one to work on and puts
 * an entry's state into words. Nothing here moves an entry from one state to another: callers do
 * that through operator[], and NextWaiting and UnsavedCount scan the states afresh at each call.
 */
#include "app/photo_queue.h"

#include "common/helpers.h"
#include "platform/cstring.h"

#include <algorithm>

int PhotoQueue::Add(const std::vector<CString>& paths) {
    int added = 0;
    for (const CString& path : paths) {
        // Searches the list as it grows, so a path that occurs twice in `paths` is added once too.
        const bool known = std::any_of(m_entries.begin(), m_entries.end(),
                                       [&](const QueueEntry& entry) { return entry.path == path; });
        if (known)
            continue;
        QueueEntry entry;
        entry.path = path;
        m_entries.push_back(std::move(entry));
        ++added;
    }
    return added;
}

int PhotoQueue::NextWaiting(size_t from) const {
    for (size_t n = 0; n < m_entries.size(); ++n) {
        // With 3 entries and `from` 2 the order is 2, 0, 1. An empty queue never enters the loop,
        // so there is no modulo by zero.
        const size_t i = (from + n) % m_entries.size();
        if (m_entries[i].state == QueueState::Waiting)
            return static_cast<int>(i);
    }
    return -1;
}

int PhotoQueue::UnsavedCount() const {
    return static_cast<int>(
        std::count_if(m_entries.begin(), m_entries.end(),
                      [](const QueueEntry& e) { return e.state == QueueState::Done && !e.saved; }));
}

CString QueueStateText(const QueueEntry& entry) {
    switch (entry.state) {
    case QueueState::Waiting:
        return u"waiting";
    case QueueState::Enlarging:
        // tilesTotal starts at 0, so the count is left out until a total has been set.
        return entry.tilesTotal > 0 ? FormatString(u"enlarging \u2014 tile %d of %d",
                                                   entry.tilesDone, entry.tilesTotal)
                                    : CString(u"enlarging");
    case QueueState::Done:
        return FormatString(entry.saved ? u"saved, %.1f s" : u"done in %.1f s", entry.seconds);
    case QueueState::Failed:
        return u"failed: " + Utf8ToWide(entry.reason);
    case QueueState::Skipped:
        return u"skipped: " + Utf8ToWide(entry.reason);
    }
    return CString();
}
