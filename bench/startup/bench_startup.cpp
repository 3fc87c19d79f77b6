// Start-up time: from exec of the program with a photo on its command line to its main window
// mapped on an X server, with the photo open and the models listed (both happen before the
// window is shown). Starts its own Xvfb; prints the fastest and the median of several runs.
// Programs given with --against (copies of Vastelle in the same folder, so they find the same
// models) are run in turn with it, run for run, and compared with it.
//
//   bench_startup [--runs N] [--size WxH] [--against PROGRAM]...
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

pid_t Start(const std::vector<std::string>& args, const std::string& display) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!display.empty()) {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

bool NamedVastelle(Display* display, Window window) {
    XTextProperty text;
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    bool found = false;
    if (XGetTextProperty(display, window, &text, netName) && text.value) {
        found = std::string(reinterpret_cast<char*>(text.value)).rfind("Vastelle", 0) == 0;
        XFree(text.value);
    }
    return found;
}

// Milliseconds from exec to the first mapped window named "Vastelle...", or -1.
double MeasureOnce(Display* display, const std::string& name, const std::string& program,
                   const std::string& photo) {
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    auto t0 = Clock::now();
    pid_t pid = Start({program, photo}, name);
    double ms = -1;
    while (std::chrono::duration<double>(Clock::now() - t0).count() < 20) {
        if (!XPending(display)) {
            usleep(200);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && NamedVastelle(display, event.xmap.window)) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
    }
    Stop(pid);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 7, width = 3000, height = 2000;
    fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    std::vector<std::string> programs = {(bin / "Vastelle").string()};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--size" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (arg == "--against" && i + 1 < argc)
            programs.push_back(fs::absolute(argv[++i]).string());
    }
    int models = 0;
    for (const auto& entry : fs::directory_iterator(bin / "models"))
        models += entry.path().extension() == ".pb";

    fs::path dir = fs::temp_directory_path() / ("bench-startup-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string photo = (dir / "photo.jpg").string();
    {
        cv::Mat coarse(height / 40, width / 40, CV_8UC3), image;
        cv::randu(coarse, 0, 255);
        cv::resize(coarse, image, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
        cv::imwrite(photo, image, {cv::IMWRITE_JPEG_QUALITY, 92});
    }

    std::string name = ":" + std::to_string(90 + getpid() % 9);
    pid_t server =
        Start({"/usr/bin/Xvfb", name, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, "");
    Display* display = nullptr;
    for (int i = 0; i < 200 && !display; ++i) {
        usleep(25000);
        display = XOpenDisplay(name.c_str());
    }
    if (!display) {
        std::printf("start-up: no X server (Xvfb %s)\n", name.c_str());
        Stop(server);
        return 1;
    }
    std::vector<std::vector<double>> times(programs.size());
    for (const std::string& program : programs)
        MeasureOnce(display, name, program, photo); // warms the file cache
    for (int r = 0; r < runs; ++r) {
        for (size_t p = 0; p < programs.size(); ++p)
            times[p].push_back(MeasureOnce(display, name, programs[p], photo));
    }
    XCloseDisplay(display);
    Stop(server);
    fs::remove_all(dir);

    for (auto& t : times)
        std::sort(t.begin(), t.end());
    auto median = [](const std::vector<double>& t) { return t[t.size() / 2]; };
    std::printf(
        "start-up: exec to the window mapped with a %d x %d JPEG open and %d models "
        "listed, under Xvfb: fastest %.0f ms, median %.0f ms of %d runs (target <= 200 ms)\n",
        width, height, models, times[0].front(), median(times[0]), runs);
    for (size_t p = 1; p < programs.size(); ++p)
        std::printf("  %s: fastest %.0f ms, median %.0f ms; its median ÷ Vastelle's "
                    "%.2f\n",
                    fs::path(programs[p]).filename().c_str(), times[p].front(), median(times[p]),
                    median(times[p]) / median(times[0]));
    return 0;
}
