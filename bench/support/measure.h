// What the benchmarks share: this process's memory figures, measured runs in a child process of
// this program (under an address-space cap), and a photo-like test image.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace bench {

// A field of /proc/self/status in kB (VmRSS, VmHWM, ...), or -1.
long StatusKb(const char* field);
// Restarts the peak resident size (VmHWM) at the current one, so a peak covers what follows.
void ResetPeak();
// A field of /proc/meminfo in kB (MemAvailable, ...), or 0.
long MeminfoKb(const std::string& field);
std::string Mb(double kb);

struct ChildRun {
    bool exited = false; // ended with status 0
    int signal = 0;      // the signal that ended it, if any
    std::string output;  // what it printed on stdout
    // "crashed" or "crashed (signal N)" when it did not exit cleanly, else empty.
    std::string Failure() const;
};

// Runs this program again with `args` (argv[1]...), its address space capped at `capKb` when that
// is positive, and collects its stdout.
ChildRun RunSelf(const std::vector<std::string>& args, long capKb);

// Soft shading, textures at several scales, hard-edged shapes and sensor noise; the same for the
// same size and seed.
cv::Mat PhotoLike(int width, int height, int seed = 12345);

} // namespace bench
