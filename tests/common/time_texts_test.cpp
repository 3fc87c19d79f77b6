// The job's time left: estimated from the tiles done, and said as people say it.
#include "common/time_texts.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeTexts, TimeLeftFollowsTheTilesSoFar) {
    const struct {
        double sinceStart;
        int done, total;
        double expected;
    } cases[] = {
        {0, 0, 10, -1},  // nothing done: nothing to say
        {4, 1, 10, 36},  // one tile: its time
        {4, 2, 10, 16},  // two tiles that ran side by side: two seconds a tile
        {12, 6, 10, 8},  // two seconds a tile, four to go
        {20, 10, 10, 0}, // done
        {5, 1, 1, 0},    // a one-tile image
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << " of " << c.total);
        EXPECT_DOUBLE_EQ(EstimateSecondsLeft(c.sinceStart, c.done, c.total), c.expected);
    }
}

TEST(TimeTexts, TimeLeftInWords) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.2, "about 1 s left"},       {44.6, "about 45 s left"},  {60, "about 1 min left"},
        {80, "about 1 min 20 s left"}, {3599.6, "about 1 h left"}, {7500, "about 2 h 5 min left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeLeftText(c.seconds), c.text) << c.seconds;
}

} // namespace
