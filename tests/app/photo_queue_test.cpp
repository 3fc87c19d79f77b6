// The queue's rules without a window: what each entry's state says, and which entry is next.
#include "app/photo_queue.h"
#include "platform/codepage.h"
#include "tests/support/cstring_print.h"

#include <gtest/gtest.h>

namespace {

// Each row gives the entry's fields and the exact text expected. A tile total of 0 leaves out the
// tile count, and 4.24 seconds is shown to one decimal, 4.2.
TEST(PhotoQueue, StatesInWords) {
    QueueEntry entry;
    const struct {
        QueueState state;
        int done, total;
        double seconds;
        bool saved;
        const char* reason;
        const char16_t* text;
    } cases[] = {
        {QueueState::Waiting, 0, 0, 0, false, "", u"waiting"},
        {QueueState::Enlarging, 0, 0, 0, false, "", u"enlarging"},
        {QueueState::Enlarging, 3, 12, 0, false, "", u"enlarging \u2014 tile 3 of 12"},
        {QueueState::Done, 0, 0, 4.24, false, "", u"done in 4.2 s"},
        {QueueState::Done, 0, 0, 4.24, true, "", u"saved, 4.2 s"},
        {QueueState::Failed, 0, 0, 0, false, "Not an image.", u"failed: Not an image."},
        {QueueState::Skipped, 0, 0, 0, false, "named as an enlargement",
         u"skipped: named as an enlargement"},
    };
    for (const auto& c : cases) {
        // One entry serves every row, so all six fields are set each time; a field left out would
        // carry over from the row before.
        entry.state = c.state;
        entry.tilesDone = c.done;
        entry.tilesTotal = c.total;
        entry.seconds = c.seconds;
        entry.saved = c.saved;
        entry.reason = c.reason;
        EXPECT_EQ(QueueStateText(entry), CString(c.text));
    }
}

TEST(PhotoQueue, FilesComeOnceAndTheNextWaitingIsFoundFromAnyEntry) {
    PhotoQueue queue;
    // Add returns how many files were new: the second a.jpg is dropped within the same call.
    EXPECT_EQ(queue.Add({u"/p/a.jpg", u"/p/b.jpg", u"/p/a.jpg"}), 2);
    EXPECT_EQ(queue.Add({u"/p/b.jpg", u"/p/c.jpg"}), 1);
    ASSERT_EQ(queue.Size(), 3u);
    // The search includes the entry it starts from.
    EXPECT_EQ(queue.NextWaiting(1), 1);
    queue[1].state = QueueState::Done;
    queue[2].state = QueueState::Failed;
    EXPECT_EQ(queue.NextWaiting(1), 0); // round to the start
    queue[0].state = QueueState::Done;
    EXPECT_EQ(queue.NextWaiting(0), -1);
    // Entries 0 and 1 are done and not saved; the failed entry 2 does not count.
    EXPECT_EQ(queue.UnsavedCount(), 2);
    queue[0].saved = true;
    EXPECT_EQ(queue.UnsavedCount(), 1);
}

} // namespace
