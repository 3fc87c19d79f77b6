// Peak resident memory of enlarging a photo and showing the result, divided by the result's
// BGR bytes, for results of 4, 100 and 400 megapixels.
//
//   bench_memory [--sizes 4,100,400] [--model ESPCN_x4.pb]
//
// Each size runs in a child process of its own (this program started again with --child): the
// real dialog, offscreen, opens the photo from a file, enlarges it with a bundled model through
// Upscale, and paints the comparison at Fit. The child runs under an address-space cap taken
// from the memory free at the start, so a run that does not fit fails instead of pushing the
// machine into swap. The figure is the growth of the peak from the moment Upscale is clicked
// (photo open and shown) to the painted comparison.
#include "app/vastelle_dlg.h"
#include "platform/codepage.h"
#include "platform/system.h"
#include "tests/support/vtest.h"
#include "upscale/upscale_job.h"

#include <QApplication>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
    return -1;
}

// Restarts the peak resident size at the current one.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

long MeminfoKb(const std::string& wanted) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    long value = 0;
    while (meminfo >> key >> value >> unit) {
        if (key == wanted + ":")
            return value;
    }
    return 0;
}

// Soft shading, texture and hard edges, like a photograph (the content does not change memory).
cv::Mat PhotoLike(int width, int height) {
    cv::RNG rng(12345);
    cv::Mat coarse(std::max(2, height / 64), std::max(2, width / 64), CV_8UC3);
    rng.fill(coarse, cv::RNG::UNIFORM, 30, 225);
    cv::Mat image;
    cv::resize(coarse, image, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    cv::Mat noise(image.size(), CV_8SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);
    cv::add(image, noise, image, cv::noArray(), CV_8UC3);
    return image;
}

// Child: one measured run; prints "ok base_kb start_kb peak_kb end_kb cols rows seconds" or
// "error <what>".
int RunChild(int argc, char** argv, const std::string& photo, const std::string& algorithm,
             int scale) {
    QApplication app(argc, argv);
    vtest::InstallTestModalHost(); // the boxes the run raises are answered, not shown
    CVastelleDlg dialog;
    if (!dialog.Create(IDD_MAIN_DIALOG)) {
        std::printf("error dialog\n");
        return 0;
    }
    dialog.MoveWindow(0, 0, 1240, 900, TRUE);
    dialog.ShowWindow(SW_SHOW);
    vtest::PumpMessages();
    long baseKb = StatusKb("VmRSS");

    if (!dialog.LoadSourceImage(WidePath(photo))) {
        std::printf("error open\n");
        return 0;
    }
    dialog.m_view.UpdateWindow();
    vtest::PumpMessages();

    int index = -1;
    for (int i = 0; i < dialog.m_modelCombo.GetCount(); ++i) {
        const ModelInfo& m = dialog.m_models[dialog.m_modelCombo.GetItemData(i)];
        if (m.algorithm == algorithm && m.scale == scale)
            index = i;
    }
    if (index < 0) {
        std::printf("error model\n");
        return 0;
    }
    dialog.m_modelCombo.SetCurSel(index);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MODEL, CBN_SELCHANGE), 0);

    long startKb = StatusKb("VmRSS");
    ResetPeak();
    auto t0 = std::chrono::steady_clock::now();
    vtest::QueueMessageBoxAnswer(IDYES); // the question above 150 megapixels, if it comes
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_UPSCALE, BN_CLICKED), 0);
    vtest::PumpMessagesUntil([&] { return !dialog.m_busy; }, 3600 * 1000);
    dialog.m_view.UpdateWindow();
    vtest::PumpMessages();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long peakKb = StatusKb("VmHWM");
    long endKb = StatusKb("VmRSS");

    for (const vtest::MessageBoxRecord& box : vtest::TakeMessageBoxes()) {
        if (box.type & MB_ICONERROR)
            std::fprintf(stderr, "box: %s\n", Utf16ToUtf8(box.text).c_str());
    }
    if (dialog.m_result.empty() || !dialog.m_view.HasImage()) {
        std::printf("error %s\n", dialog.m_result.empty() ? "no-result" : "not-shown");
        return 0;
    }
    std::printf("ok %ld %ld %ld %ld %d %d %.1f\n", baseKb, startKb, peakKb, endKb,
                dialog.m_result.cols, dialog.m_result.rows, seconds);
    std::fflush(stdout);
    dialog.DestroyWindow();
    return 0;
}

struct Run {
    std::string status;
    long baseKb = 0, startKb = 0, peakKb = 0, endKb = 0;
    int cols = 0, rows = 0;
    double seconds = 0;
};

Run Spawn(const fs::path& photo, const std::string& algorithm, int scale, long capKb) {
    int fds[2];
    if (pipe(fds) != 0)
        return {"pipe"};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(capKb) * 1024;
        setrlimit(RLIMIT_AS, &limit);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::string s = std::to_string(scale);
        execl("/proc/self/exe", "bench_memory", "--child", photo.c_str(), algorithm.c_str(),
              s.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Run run;
    std::istringstream line(output);
    line >> run.status;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || run.status.empty()) {
        run.status = WIFSIGNALED(status)
                         ? "crashed (signal " + std::to_string(WTERMSIG(status)) + ")"
                         : "crashed";
        return run;
    }
    if (run.status == "error") {
        std::string what;
        line >> what;
        run.status = "error: " + what;
        return run;
    }
    line >> run.baseKb >> run.startKb >> run.peakKb >> run.endKb >> run.cols >> run.rows >>
        run.seconds;
    return run;
}

std::string Mb(double kb) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MB", kb / 1024.0);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child")
        return RunChild(argc, argv, argv[2], argv[3], std::atoi(argv[4]));

    std::vector<int> sizes = {4, 100, 400};
    std::string modelName = "ESPCN_x4.pb";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ','))
                sizes.push_back(std::atoi(item.c_str()));
        } else if (arg == "--model" && i + 1 < argc) {
            modelName = argv[++i];
        }
    }
    std::string algorithm;
    int scale = 0;
    {
        CString name(Utf8ToUtf16(modelName));
        if (!ParseModelFileName(name, algorithm, scale)) {
            std::fprintf(stderr, "not a model file name: %s\n", modelName.c_str());
            return 2;
        }
    }

    fs::path dir = fs::temp_directory_path() / ("bench-memory-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Two thirds of what is free now, never more: the 400-megapixel run must not swap.
    long capKb = MeminfoKb("MemAvailable") * 2 / 3;
    std::printf("memory: peak while enlarging with %s and showing at Fit, over the result's BGR "
                "bytes (child processes capped at %s of address space)\n",
                modelName.c_str(), Mb(capKb).c_str());
    std::printf("floor of the design: result 1 + two 32-bit copies 2 x 4/3 + their reductions "
                "2 x 4/9 = 4.56\n");
    for (int mp : sizes) {
        int side = static_cast<int>(std::lround(std::sqrt(mp * 1e6) / scale));
        int width = side * 4 / 3, height = side * 3 / 4;
        fs::path photo = dir / "photo.bmp";
        cv::imwrite(photo.string(), PhotoLike(width, height));
        double resultKb = double(width) * scale * height * scale * 3 / 1024.0;
        Run run = Spawn(photo, algorithm, scale, capKb);
        fs::remove(photo);
        std::printf("%4d MP result (%d x %d from %d x %d): ", mp, width * scale, height * scale,
                    width, height);
        if (run.status != "ok") {
            std::printf("%s\n", run.status.c_str());
            continue;
        }
        long grown = run.peakKb - run.startKb;
        std::printf("%.1f s, result %s, peak %s = start %s + %s; growth / result = %.2f "
                    "(target <= 4.8), whole peak / result = %.2f\n",
                    run.seconds, Mb(resultKb).c_str(), Mb(run.peakKb).c_str(),
                    Mb(run.startKb).c_str(), Mb(grown).c_str(), grown / resultKb,
                    run.peakKb / resultKb);
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return 0;
}
