/*
 * Turns a steady-clock start and a tile count into elapsed and remaining seconds, and seconds into
 * rounded wording or clock-style digits.
 */
#include "common/time_texts.h"

#include <cmath>
#include <cstdio>

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double EstimateSecondsLeft(double sinceStart, int done, int total) {
    // Exactly all tiles done gives 0; none done, or more than `total`, gives -1.
    if (done <= 0 || total <= done)
        return done > 0 && total == done ? 0 : -1;
    // 3 of 10 tiles in 6 s: 6 / 3 * 7 = 14 s.
    return sinceStart / done * (total - done);
}

std::string AboutDurationText(double seconds) {
    // Rounded before the unit is chosen, so 59.6 reads "about 1 min", not "about 60 s".
    long s = std::lround(seconds);
    char text[64];
    if (s < 60)
        std::snprintf(text, sizeof text, "about %ld s", s < 1 ? 1 : s);
    else if (s < 3600)
        std::snprintf(text, sizeof text, s % 60 ? "about %ld min %ld s" : "about %ld min", s / 60,
                      s % 60);
    else
        std::snprintf(text, sizeof text, (s / 60) % 60 ? "about %ld h %ld min" : "about %ld h",
                      s / 3600, (s / 60) % 60);
    return text;
}

std::string TimeLeftText(double seconds) {
    return AboutDurationText(seconds) + " left";
}

std::string FormatDuration(double seconds) {
    // Zero, negative and NaN input all give "0:00"; 3599.5 rounds up to "1:00:00".
    long total = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
    char buffer[32];
    if (total >= 3600)
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld", total / 60, total % 60);
    return buffer;
}
