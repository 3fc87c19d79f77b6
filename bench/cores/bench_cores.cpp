// vastelle-cli on 2, 4, 8 and all the cores it may use, and its fixed cost: what a run costs
// beyond its pixels.
//
//   bench_cores [--rounds N] [--size WxH] [--cores 2,4,8,...] [MODEL...]
//
// Scaling: each MODEL (a catalogue name; default EDSR_x4 FSRCNN_x4) enlarges one photo-like JPEG
// (1000 x 750) with the tool pinned to the first k cores of this process's set, the core counts
// taking turns round by round so that a change in the machine's load touches them alike; the
// best round of each is printed with its speed-up over two cores against N/2.
// Fixed cost: a 32 x 32 JPEG and a 32 x 32 PNG through the tool against `--version`, the same
// turns, the median of each.
#include "bench/support/measure.h"
#include "imageio/image_file.h"
#include "platform/codepage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The tool on `cores` (ids), its wall time in seconds; negative when it failed.
double RunCli(const std::vector<int>& cores, const std::vector<std::string>& args) {
    std::fflush(stdout); // not written twice by the child
    const Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int core : cores)
            CPU_SET(core, &set);
        sched_setaffinity(0, sizeof set, &set);
        std::string cli = std::string(VASTELLE_BIN_DIR) + "/vastelle-cli";
        std::vector<char*> argv{cli.data()};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (freopen("/dev/null", "w", stdout) == nullptr)
            _exit(126);
        execv(cli.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<int> OwnCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            cores.push_back(c);
    return cores;
}

void Load() {
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("   (load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    int width = 1000, height = 750;
    std::vector<int> counts;
    std::vector<std::string> models;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--size" && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        } else if (arg == "--cores" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');)
                counts.push_back(std::atoi(item.c_str()));
        } else {
            models.push_back(arg);
        }
    }
    if (models.empty())
        models = {"EDSR_x4", "FSRCNN_x4"};
    const std::vector<int> own = OwnCores();
    const int all = static_cast<int>(own.size());
    if (counts.empty())
        counts = {2, 4, 8, all};
    counts.erase(
        std::remove_if(counts.begin(), counts.end(), [all](int n) { return n < 1 || n > all; }),
        counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());

    std::string folder = (fs::temp_directory_path() / "bench-cores-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return 1;
    // The tool's settings and caches of its own, as a test's.
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
    const std::string photo = folder + "/photo.jpg", out = folder + "/out.jpg";
    const std::string smallJpeg = folder + "/small.jpg", smallPng = folder + "/small.png";
    std::string error;
    SaveOptions quality;
    quality.quality = 92;
    SaveImageFile(WidePath(photo), bench::PhotoLike(width, height), {}, quality, error);
    SaveImageFile(WidePath(smallJpeg), bench::PhotoLike(32, 32), {}, quality, error);
    SaveImageFile(WidePath(smallPng), bench::PhotoLike(32, 32), {}, {}, error);

    std::printf("== fixed cost: 32 x 32 through vastelle-cli -m fsrcnn:4, on all %d cores\n", all);
    std::vector<double> version, jpeg, png;
    for (int r = 0; r < 5 * rounds; ++r) {
        version.push_back(RunCli(own, {"--version"}));
        jpeg.push_back(RunCli(own, {"-q", "--overwrite", "-m", "fsrcnn:4", "-o", out, smallJpeg}));
        png.push_back(RunCli(
            own, {"-q", "--overwrite", "-m", "fsrcnn:4", "-o", folder + "/o.png", smallPng}));
    }
    std::printf("%-22s %8s %12s\n", "run", "ms", "beyond");
    std::printf("%-22s %8.1f\n", "--version", 1e3 * Median(version));
    std::printf("%-22s %8.1f %10.1f ms\n", "32 x 32 JPEG to JPEG", 1e3 * Median(jpeg),
                1e3 * (Median(jpeg) - Median(version)));
    std::printf("%-22s %8.1f %10.1f ms\n", "32 x 32 PNG to PNG", 1e3 * Median(png),
                1e3 * (Median(png) - Median(version)));
    Load();

    std::printf("== cores: %d x %d JPEG, best of %d rounds\n", width, height, rounds);
    std::printf("%-10s %6s %9s %9s %9s %8s\n", "model", "cores", "s", "× 2 cores", "N/2", "of N/2");
    for (const std::string& model : models) {
        std::vector<std::vector<double>> times(counts.size());
        for (int r = 0; r < rounds; ++r) {
            for (size_t k = 0; k < counts.size(); ++k) {
                const std::vector<int> cores(own.begin(), own.begin() + counts[k]);
                times[k].push_back(RunCli(cores, {"-q", "--overwrite", "--models",
                                                  std::string(VASTELLE_BIN_DIR) + "/models", "-m",
                                                  model, "-o", out, photo}));
            }
        }
        double two = 0;
        for (size_t k = 0; k < counts.size(); ++k) {
            const double best = *std::min_element(times[k].begin(), times[k].end());
            if (best < 0) {
                std::printf("%-10s %6d  failed\n", model.c_str(), counts[k]);
                continue;
            }
            if (counts[k] == 2)
                two = best;
            if (two > 0) {
                const double speedUp = two / best;
                const double half = counts[k] / 2.0;
                std::printf("%-10s %6d %9.3f %9.2f %9.1f %7.0f%%\n", model.c_str(), counts[k], best,
                            speedUp, half, 100 * speedUp / half);
            } else {
                std::printf("%-10s %6d %9.3f\n", model.c_str(), counts[k], best);
            }
        }
        Load();
    }
    fs::remove_all(folder);
    return 0;
}
