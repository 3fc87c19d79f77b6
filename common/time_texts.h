// Elapsed time, the time left and how both are said, for the window, the job and vastelle-cli.
#pragma once

#include <chrono>
#include <string>

// Seconds from `start` to now, on the steady clock.
double SecondsSince(std::chrono::steady_clock::time_point start);

// Seconds left after `done` of `total` tiles, `sinceStart` seconds after the tiles began;
// negative when nothing can be said yet. The average over all tiles so far: tiles run two at a time
// on some networks and end in pairs, so the gap between two tiles says little.
double EstimateSecondsLeft(double sinceStart, int done, int total);

// "about 1 min 20 s", "about 45 s", "about 2 h 5 min".
std::string AboutDurationText(double seconds);

// The same with " left".
std::string TimeLeftText(double seconds);

// "0:07", "12:34", "1:02:03".
std::string FormatDuration(double seconds);
