// vastelle-cli against UpscaleImage called in this process: seconds per output megapixel and
// the share the command-line tool adds (start-up, decoding, encoding, the atomic save).
//
//   bench_cli [--models DIR] [--size WxH] [--repeat N] [MODEL...]
//
// MODEL is a catalogue name (default: FSRCNN_x4 EDSR_x4 from the bundled models). The runs
// alternate between the ways, so a busy machine slows them alike; medians are reported, of wall
// time and of processor time (this process's, or the tool's as a child).
#include "bench/support/measure.h"
#include "common/path_names.h"
#include "imageio/image_file.h"
#include "models/model_catalogue.h"
#include "platform/codepage.h"
#include "platform/system.h"
#include "upscale/tiled_upscale.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int RunCli(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::string cli = std::string(VASTELLE_BIN_DIR) + "/vastelle-cli";
        std::vector<char*> argv{cli.data()};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(cli.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char** argv) {
    std::string modelsFolder = std::string(VASTELLE_BIN_DIR) + "/models";
    cv::Size size(640, 480);
    int repeat = 3;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--models" && i + 1 < argc)
            modelsFolder = argv[++i];
        else if (arg == "--size" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &size.width, &size.height);
        else if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            names.push_back(arg);
    }
    if (names.empty())
        names = {"FSRCNN_x4", "EDSR_x4"};

    std::string folder = (fs::temp_directory_path() / "bench-cli-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return 1;
    fs::path input = fs::path(folder) / "in.png";
    fs::path output = fs::path(folder) / "out.png";
    std::string error;
    cv::Mat source = bench::PhotoLike(size.width, size.height);
    SaveImageFile(WidePath(input.string()), source, {}, {}, error);

    std::vector<ModelInfo> catalogue = ScanModels(WidePath(modelsFolder));
    std::printf("image %d x %d, %d runs each, medians\n", size.width, size.height, repeat);
    // First against this process with glibc's default allocator settings (as the window runs),
    // then with the settings vastelle-cli makes at start, which leaves what the tool itself adds.
    for (bool asTheTool : {false, true}) {
        if (asTheTool) {
            mallopt(M_MMAP_THRESHOLD, 64 << 20);
            mallopt(M_TRIM_THRESHOLD, 256 << 20);
        }
        std::printf("in-process malloc: %s\n",
                    asTheTool ? "as vastelle-cli sets it" : "glibc defaults");
        std::printf("%-10s %-5s %12s %12s %12s %9s %9s\n", "model", "time", "s/MP in-proc",
                    "s/MP +files", "s/MP cli", "cli adds", "vs +files");
        for (const std::string& name : names) {
            auto found = std::find_if(catalogue.begin(), catalogue.end(), [&](const ModelInfo& m) {
                return Utf16ToUtf8(LabelInFileName(m.label).Str()) == name;
            });
            if (found == catalogue.end()) {
                std::printf("%-10s not in %s\n", name.c_str(), modelsFolder.c_str());
                continue;
            }
            const double megapixels =
                static_cast<double>(size.area()) * found->scale * found->scale / 1e6;
            std::vector<double> inProcess, withFiles, cli, inProcessCpu, withFilesCpu, cliCpu;
            for (int r = 0; r < repeat; ++r) {
                Clock::time_point start = Clock::now();
                double cpu = CpuSeconds(RUSAGE_SELF);
                cv::Mat result = UpscaleImage(source, *found, {});
                inProcess.push_back(Seconds(start));
                inProcessCpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu);

                // The same work as one file of the tool, without the process around it.
                start = Clock::now();
                cpu = CpuSeconds(RUSAGE_SELF);
                ImageFile loaded = LoadImageFile(WidePath(input.string()), error);
                result = UpscaleImage(loaded.pixels, *found, {});
                SaveImageFile(WidePath(output.string()), result, loaded.metadata, {}, error);
                withFiles.push_back(Seconds(start));
                withFilesCpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu);

                start = Clock::now();
                cpu = CpuSeconds(RUSAGE_CHILDREN);
                int status = RunCli({"-q", "--overwrite", "--models", modelsFolder, "-m", name,
                                     "-o", output.string(), input.string()});
                cli.push_back(Seconds(start));
                cliCpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - cpu);
                if (status != 0) {
                    std::printf("vastelle-cli failed with %d\n", status);
                    return 1;
                }
            }
            for (auto [what, x, y, z] :
                 {std::tuple("wall", Median(inProcess), Median(withFiles), Median(cli)),
                  std::tuple("cpu", Median(inProcessCpu), Median(withFilesCpu), Median(cliCpu))}) {
                std::printf("%-10s %-5s %12.3f %12.3f %12.3f %8.1f%% %8.1f%%\n", name.c_str(), what,
                            x / megapixels, y / megapixels, z / megapixels, 100 * (z / x - 1),
                            100 * (z / y - 1));
            }
        }
    }
    fs::remove_all(folder);
    return 0;
}
