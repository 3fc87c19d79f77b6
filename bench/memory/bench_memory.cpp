// Peak resident memory of enlarging a photo and showing the result, divided by the result's
// BGR bytes, for results of 4, 100 and 400 megapixels.
//
//   bench_memory [--sizes 4,100,400] [--model ESPCN_x4.pb] [--queue 10 [--queue-mp 20]]
//
// Each size runs in a child process of its own (this program started again with --child): the
// real dialog, offscreen, opens the photo from a file, enlarges it with a bundled model through
// Upscale, and paints the comparison at Fit. The child runs under an address-space cap taken
// from the memory free at the start, so a run that does not fit fails instead of pushing the
// machine into swap. The figure is the growth of the peak from the moment Upscale is clicked
// (photo open and shown) to the painted comparison. A first run on a photo of one tile for
// each lane gives the part that does not grow with the image (the networks and their buffers
// for a tile each, the toolkit's first use of them); each size also prints its growth beyond
// that run per byte of result beyond that run's. With --queue N, the window's queue of N such
// photos (each giving a --queue-mp result) is enlarged whole and its peak set against one photo's:
// results not shown wait on disk, so the two should be about the same.
#include "app/vastelle_dlg.h"
#include "bench/support/measure.h"
#include "common/image_memory.h"
#include "pipeline/upscale_job.h"
#include "platform/codepage.h"
#include "platform/system.h"
#include "tests/support/vtest.h"
#include "upscale/tiled_upscale.h"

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

using bench::Mb;
using bench::MeminfoKb;
using bench::PhotoLike;
using bench::ResetPeak;
using bench::StatusKb;

// Child: one measured run; prints "ok base_kb start_kb peak_kb end_kb cols rows seconds" or
// "error <what>".
int RunChild(int argc, char** argv, const std::string& photo, const std::string& algorithm,
             int scale) {
    SetUpImageMemory(); // as the program's start does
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

    // Several photos, comma-separated, open as the window's queue.
    std::vector<CString> photos;
    std::stringstream names(photo);
    for (std::string name; std::getline(names, name, ',');)
        photos.push_back(WidePath(name));
    if (!(photos.size() > 1 ? dialog.OpenPaths(photos, true) : dialog.LoadSourceImage(photos[0]))) {
        std::printf("error open\n");
        return 0;
    }
    ::UpdateWindow(::GetDlgItem(dialog.m_hWnd, IDC_VIEW_FRAME));
    vtest::PumpMessages();

    // The model picked in the list as the user does.
    HWND combo = ::GetDlgItem(dialog.m_hWnd, IDC_MODEL);
    const ModelInfo* model = nullptr;
    auto count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        ::SendMessageW(combo, CB_SETCURSEL, i, 0);
        model = dialog.SelectedModel();
        if (model && model->algorithm == algorithm && model->scale == scale)
            break;
        model = nullptr;
    }
    if (!model) {
        std::printf("error model\n");
        return 0;
    }
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MODEL, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(combo));

    long startKb = StatusKb("VmRSS");
    ResetPeak();
    auto t0 = std::chrono::steady_clock::now();
    vtest::QueueMessageBoxAnswer(IDYES); // the question above 150 megapixels, if it comes
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_UPSCALE, BN_CLICKED), 0);
    vtest::PumpMessagesUntil([&] { return !dialog.IsBusy(); }, 3600 * 1000);
    ::UpdateWindow(::GetDlgItem(dialog.m_hWnd, IDC_VIEW_FRAME));
    vtest::PumpMessages();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long peakKb = StatusKb("VmHWM");
    long endKb = StatusKb("VmRSS");

    for (const vtest::MessageBoxRecord& box : vtest::TakeMessageBoxes()) {
        if (box.type & MB_ICONERROR)
            std::fprintf(stderr, "box: %s\n", Utf16ToUtf8(box.text).c_str());
    }
    if (dialog.Result().empty() || !dialog.View().HasImage()) {
        std::printf("error %s\n", dialog.Result().empty() ? "no-result" : "not-shown");
        return 0;
    }
    std::printf("ok %ld %ld %ld %ld %d %d %.1f\n", baseKb, startKb, peakKb, endKb,
                dialog.Result().cols, dialog.Result().rows, seconds);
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
    bench::ChildRun child =
        bench::RunSelf({"--child", photo.string(), algorithm, std::to_string(scale)}, capKb);
    Run run;
    std::istringstream line(child.output);
    line >> run.status;
    if (!child.exited || run.status.empty()) {
        run.status = child.exited ? "crashed" : child.Failure();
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

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child")
        return RunChild(argc, argv, argv[2], argv[3], std::atoi(argv[4]));

    std::vector<int> sizes = {4, 100, 400};
    std::string modelName = "ESPCN_x4.pb";
    int queue = 0, queueMp = 20;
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
        } else if (arg == "--queue" && i + 1 < argc) {
            queue = std::atoi(argv[++i]);
        } else if (arg == "--queue-mp" && i + 1 < argc) {
            queueMp = std::atoi(argv[++i]);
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

    setenv("QT_QPA_PLATFORM", "offscreen", 1); // for the child runs
    fs::path dir = fs::temp_directory_path() / ("bench-memory-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A queue's results wait in the cache folder: the bench's own.
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    // Two thirds of what is free now, never more: the 400-megapixel run must not swap.
    long capKb = MeminfoKb("MemAvailable") * 2 / 3;
    std::printf("memory: peak while enlarging with %s and showing at Fit, over the result's BGR "
                "bytes (child processes capped at %s of address space)\n",
                modelName.c_str(), Mb(capKb).c_str());
    std::printf("floor of the design: result 1 + two 32-bit copies 2 x 4/3 + their reductions "
                "2 x 4/9 = 4.56\n");
    auto measure = [&](int width, int height, double& resultKb) {
        fs::path photo = dir / "photo.bmp";
        cv::imwrite(photo.string(), PhotoLike(width, height));
        resultKb = double(width) * scale * height * scale * 3 / 1024.0;
        Run run = Spawn(photo, algorithm, scale, capKb);
        fs::remove(photo);
        return run;
    };
    // One tile a lane: what every run needs whatever the image's size.
    double baseResultKb = 0;
    ModelInfo model;
    model.algorithm = algorithm;
    model.scale = scale;
    const int lanes = TileLanes(model);
    const Run base = measure(kTileSize * lanes, kTileSize, baseResultKb);
    const long baseGrownKb = base.status == "ok" ? base.peakKb - base.startKb : -1;
    if (baseGrownKb >= 0)
        std::printf("one tile a lane, %d lane(s) (%d x %d result): growth %s for a %s result = "
                    "%.2f times; the start itself %s\n",
                    lanes, kTileSize * lanes * scale, kTileSize * scale, Mb(baseGrownKb).c_str(),
                    Mb(baseResultKb).c_str(), baseGrownKb / baseResultKb, Mb(base.startKb).c_str());
    else
        std::printf("one tile: %s\n", base.status.c_str());
    for (int mp : sizes) {
        int side = static_cast<int>(std::lround(std::sqrt(mp * 1e6) / scale));
        int width = side * 4 / 3, height = side * 3 / 4;
        double resultKb = 0;
        Run run = measure(width, height, resultKb);
        std::printf("%4d MP result (%d x %d from %d x %d): ", mp, width * scale, height * scale,
                    width, height);
        if (run.status != "ok") {
            std::printf("%s\n", run.status.c_str());
            continue;
        }
        long grown = run.peakKb - run.startKb;
        std::printf("%.1f s, result %s, peak %s = start %s + %s; growth / result = %.2f "
                    "(target <= 4.8), whole peak / result = %.2f",
                    run.seconds, Mb(resultKb).c_str(), Mb(run.peakKb).c_str(),
                    Mb(run.startKb).c_str(), Mb(grown).c_str(), grown / resultKb,
                    run.peakKb / resultKb);
        if (baseGrownKb >= 0)
            std::printf("; beyond the one-tile run %.2f",
                        (grown - baseGrownKb) / (resultKb - baseResultKb));
        std::printf("\n");
        std::fflush(stdout);
    }
    if (queue > 1) {
        const int side = static_cast<int>(std::lround(std::sqrt(queueMp * 1e6) / scale));
        const int width = side * 4 / 3, height = side * 3 / 4;
        std::string list;
        for (int i = 0; i < queue; ++i) {
            const fs::path photo = dir / ("queued-" + std::to_string(i) + ".bmp");
            cv::imwrite(photo.string(), PhotoLike(width, height));
            list += (i ? "," : "") + photo.string();
        }
        const Run one = Spawn(dir / "queued-0.bmp", algorithm, scale, capKb);
        const Run all = Spawn(list, algorithm, scale, capKb);
        if (one.status != "ok" || all.status != "ok") {
            std::printf("queue: %s / %s\n", one.status.c_str(), all.status.c_str());
        } else {
            const double resultKb = double(width) * scale * height * scale * 3 / 1024.0;
            std::printf("queue of %d photos, each a %d MP result (%s): peak %s in %.1f s against "
                        "%s for one photo; queue / one = %.2f (target <= 1.3), the queue's "
                        "results together %s; at the end %s against %s\n",
                        queue, queueMp, Mb(resultKb).c_str(), Mb(all.peakKb).c_str(), all.seconds,
                        Mb(one.peakKb).c_str(), double(all.peakKb) / one.peakKb,
                        Mb(resultKb * queue).c_str(), Mb(all.endKb).c_str(), Mb(one.endKb).c_str());
        }
    }
    fs::remove_all(dir);
    return 0;
}
