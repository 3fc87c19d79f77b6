/*
 * Reads memory figures from /proc, starts the running executable again as a child with its stdout
 * piped back, and draws a repeatable synthetic photo. The child calls ResetPeak before the work to
 * be measured and StatusKb after it, then prints its figures. RunSelf hands that text to the
 * parent, with exited and signal telling whether it can be used.
 */
#include "bench/support/measure.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        // The colon must follow directly, so a name that is only the start of a longer field does
        // not match. strtol skips the blanks after it and stops at the unit.
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
    return -1;
}

void ResetPeak() {
    // The temporary stream closes at the end of the statement, so the write has reached the kernel
    // before the caller goes on.
    std::ofstream("/proc/self/clear_refs") << "5";
}

long MeminfoKb(const std::string& field) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    long value = 0;
    while (meminfo >> key >> value >> unit) {
        if (key == field + ":")
            return value;
    }
    return 0;
}

std::string Mb(double kb) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MB", kb / 1024.0);
    return text;
}

std::string ChildRun::Failure() const {
    if (exited)
        return {};
    return signal ? "crashed (signal " + std::to_string(signal) + ")" : "crashed";
}

ChildRun RunSelf(const std::vector<std::string>& args, long capKb) {
    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    std::vector<char*> argv;
    static char self[] = "/proc/self/exe";
    argv.push_back(self);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (capKb > 0) {
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(capKb) * 1024;
            // Set between fork and exec, the limit binds the child alone and stays in force
            // through execv.
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(self, argv.data());
        // Reached only if execv fails. _exit leaves the stdio buffers copied from the parent
        // unflushed, and status 127 leaves exited false.
        _exit(127);
    }
    // With its own write end open, the parent would never see end of file below.
    close(fds[1]);
    char buffer[256];
    ssize_t n;
    // Drained before waitpid, since a child blocked on a full pipe would never end.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return run;
}

cv::Mat PhotoLike(int width, int height, int seed) {
    cv::RNG rng(seed);
    cv::Mat coarse(std::max(2, height / 64), std::max(2, width / 64), CV_8UC3);
    rng.fill(coarse, cv::RNG::UNIFORM, 30, 225);
    cv::Mat image;
    cv::resize(coarse, image, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::Mat mid(std::max(2, height / 8), std::max(2, width / 8), CV_8UC3), midBig;
    // Negative draws saturate to 0 in this unsigned image, so the layer only brightens.
    rng.fill(mid, cv::RNG::NORMAL, 0, 18);
    cv::resize(mid, midBig, image.size(), 0, 0, cv::INTER_LINEAR);
    image += midBig;
    // One ellipse for each 20000 pixels: 1024 x 768 gives 39.
    int shapes = width * height / 20000;
    for (int i = 0; i < shapes; ++i) {
        cv::Point centre(rng.uniform(0, width), rng.uniform(0, height));
        cv::Size axes(rng.uniform(3, 60), rng.uniform(3, 60));
        cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        cv::ellipse(image, centre, axes, rng.uniform(0, 180), 0, 360, colour, -1, cv::LINE_AA);
    }
    // Signed, so the noise darkens as well as brightens; the add saturates to 0..255.
    cv::Mat noise(image.size(), CV_8SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 4);
    cv::add(image, noise, image, cv::noArray(), CV_8UC3);
    return image;
}

} // namespace bench
