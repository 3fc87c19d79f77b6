// Tiled UpscaleImage against one whole-image upsample: time and peak memory, as ratios.
//
//   bench_upscale [model.pb] [--sizes 1,16] [--repeat N]
//
// Every measurement runs in a child process of its own (this program started again with
// --child), so peak memory is per run and a network that crashes on a large input only ends
// that child. The whole-image child also runs under an address-space limit, so a run that
// does not fit in memory fails instead of pushing the machine into swap.
#include "bench/support/measure.h"
#include "models/model_catalogue.h"
#include "models/model_kinds.h"
#include "platform/codepage.h"
#include "upscale/tile_network.h"
#include "upscale/tiled_upscale.h"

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
using bench::PhotoLike;
using bench::ResetPeak;
using bench::StatusKb;

// Child: one measured run; prints "ok seconds peak_kb start_kb".
int RunChild(const std::string& mode, const ModelInfo& model, int width, int height) {
    cv::Mat source = PhotoLike(width, height);
    // The source is built first, so the memory used in drawing it is not counted in the peak. The
    // finished source is still held and is part of startKb.
    ResetPeak();
    long startKb = StatusKb("VmRSS");
    auto begin = std::chrono::steady_clock::now();
    cv::Mat result;
    try {
        // Any mode other than "tiled" takes the whole-image path. There the network is built
        // inside the timed part, so reading the model counts towards the seconds.
        if (mode == "tiled") {
            result = UpscaleImage(source, model, {});
        } else {
            TileNetwork network(Utf16ToUtf8(model.path.Str()), *FindModelKind(model.algorithm));
            result = network.Enlarge(source);
        }
    } catch (const std::exception& e) {
        // The first letter is left out so that the match holds for either case of "Insufficient".
        std::string text = e.what();
        std::printf("error %s\n", text.find("nsufficient memory") != std::string::npos ||
                                          text.find("bad_alloc") != std::string::npos
                                      ? "out-of-memory"
                                      : "exception");
        // Status 0 although the run failed: RunSelf reports exited only for status 0, and Spawn
        // would otherwise call this a crash and lose the reason printed above.
        return 0;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Read while source and result are both still held, so the peak covers the finished output
    // too.
    long peakKb = StatusKb("VmHWM");
    // Spawn reads the status and the first three numbers, in this order; the result's size after
    // them is left unread.
    std::printf("ok %.6f %ld %ld %d %d\n", seconds, peakKb, startKb, result.cols, result.rows);
    return 0;
}

// What the parent keeps of one child run. An empty status means nothing has been recorded yet,
// which main relies on when it picks the best run; the numbers mean something only when the status
// is "ok".
struct Run {
    // main also stores a "skipped (...)" text here for a run it did not start.
    std::string status; // "ok", "crashed", "out-of-memory", "exception"
    double seconds = 0;
    long peakKb = 0;
    // Resident size just before the enlarging; peakKb minus this is the growth that the ratios
    // use.
    long startKb = 0;
};

// Runs one measurement in a child and parses its line. The seven arguments and the program name
// make the argc of 8 that main tests for, so the list here and the indexes there must change
// together.
Run Spawn(const std::string& mode, const fs::path& modelFile, const ModelInfo& model, int width,
          int height, long addressLimitKb) {
    bench::ChildRun child =
        bench::RunSelf({"--child", mode, modelFile.string(), model.algorithm,
                        std::to_string(model.scale), std::to_string(width), std::to_string(height)},
                       addressLimitKb);
    Run run;
    std::istringstream line(child.output);
    line >> run.status;
    // Checked before the status word is trusted: a child that printed "ok" and then died while
    // shutting down still counts as crashed.
    if (!child.exited || run.status.empty()) {
        run.status = "crashed";
        return run;
    }
    if (run.status == "error") {
        // The word after "error" becomes the status, for example "out-of-memory".
        line >> run.status;
        return run;
    }
    line >> run.seconds >> run.peakKb >> run.startKb;
    return run;
}

// Prefers the model in the public folder and falls back to the test folder's file of the same
// name, without checking that the latter exists.
fs::path DefaultModel() {
    fs::path publicModel = fs::path(VASTELLE_PUBLIC_MODELS_DIR) / "FSRCNN_x2.pb";
    if (fs::is_regular_file(publicModel))
        return publicModel;
    return fs::path(VASTELLE_TEST_MODELS_DIR) / "FSRCNN_x2.pb";
}

} // namespace

int main(int argc, char** argv) {
    // Tested before the options are parsed, as a child's arguments would otherwise be taken for
    // model names. The model is filled in from what the parent has already parsed.
    if (argc == 8 && std::string(argv[1]) == "--child") {
        ModelInfo model;
        model.path = CString(Utf8ToUtf16(argv[3]));
        model.algorithm = argv[4];
        model.scale = std::atoi(argv[5]);
        return RunChild(argv[2], model, std::atoi(argv[6]), std::atoi(argv[7]));
    }

    fs::path modelFile = DefaultModel();
    std::vector<int> megapixels = {1, 16};
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--sizes" && i + 1 < argc) {
            megapixels.clear();
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ','))
                megapixels.push_back(std::atoi(item.c_str()));
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else {
            // Anything that is not an option with its value is taken as the model file; the last
            // one wins.
            modelFile = arg;
        }
    }
    ModelInfo model;
    model.path = CString(Utf8ToUtf16(modelFile.string()));
    if (!ParseModelFileName(model.path, model.algorithm, model.scale)) {
        std::fprintf(stderr, "not a model file name: %s\n", modelFile.c_str());
        return 2;
    }

    // The reference may use at most half of what is free now.
    long limitKb = bench::MeminfoKb("MemAvailable") / 2;
    std::printf("model %s (%s x%d); whole-image runs limited to %s of address space\n",
                modelFile.c_str(), model.algorithm.c_str(), model.scale, Mb(limitKb).c_str());

    double wholeKbPerMp = 0; // measured on a smaller size, to skip runs that cannot fit
    for (int mp : megapixels) {
        // Side of a square source: 1 MP gives 1000 and 16 MP gives 4000.
        int side = static_cast<int>(std::lround(std::sqrt(mp * 1e6)));
        // Three bytes for each output pixel, in kB: a 1000 x 1000 source at scale 2 gives
        // 11718.75. Working in double keeps large sizes from overflowing int.
        double outputKb = double(side) * side * model.scale * model.scale * 3 / 1024.0;
        std::printf("\n%d MP source (%d x %d), output %s\n", mp, side, side,
                    Mb(static_cast<long>(outputKb)).c_str());

        // Alternate the two, so load from other jobs falls on both; keep the fastest of each.
        Run bestTiled, bestWhole;
        // Sizes above 4 MP run once, whatever --repeat says.
        int runs = mp > 4 ? 1 : repeat;
        for (int r = 0; r < runs; ++r) {
            // A cap of 0 makes RunSelf set no limit, so only the whole-image run is held to
            // limitKb.
            Run tiled = Spawn("tiled", modelFile, model, side, side, 0);
            Run whole;
            // The estimate grows linearly with the size: 500000 kB per MP means 8000000 kB at 16
            // MP, which is skipped under a 6000000 kB limit. It is 0 until a whole-image run has
            // succeeded, so sizes listed in rising order gain most from it.
            if (wholeKbPerMp > 0 && wholeKbPerMp * mp > limitKb)
                whole.status = "skipped (needs about " + Mb(long(wholeKbPerMp * mp)) + ")";
            else
                whole = Spawn("whole", modelFile, model, side, side, limitKb);
            std::printf("  run %d: tiled %s %.2f s, whole %s %.2f s\n", r + 1, tiled.status.c_str(),
                        tiled.seconds, whole.status.c_str(), whole.seconds);
            // The whole Run is kept, so the memory figures printed later belong to the fastest run
            // and are not the lowest seen.
            if (tiled.status == "ok" &&
                (bestTiled.status != "ok" || tiled.seconds < bestTiled.seconds))
                bestTiled = tiled;
            if (whole.status == "ok" &&
                (bestWhole.status != "ok" || whole.seconds < bestWhole.seconds))
                bestWhole = whole;
            // Keeps the first failure as the text to print if no run succeeds; a later "ok" still
            // replaces it through the test above.
            if (bestWhole.status.empty())
                bestWhole.status = whole.status;
            if (bestTiled.status.empty())
                bestTiled.status = tiled.status;
        }

        if (bestTiled.status == "ok") {
            // Growth over the start leaves out the source and the process itself. Taking the
            // output's size off as well shows what tiling needs beyond the result it must hold.
            long grown = bestTiled.peakKb - bestTiled.startKb;
            std::printf("  tiled: %.2f s, peak %s (%s above start) = %.2f x output, "
                        "output + %s\n",
                        bestTiled.seconds, Mb(bestTiled.peakKb).c_str(), Mb(grown).c_str(),
                        grown / outputKb, Mb(grown - static_cast<long>(outputKb)).c_str());
        } else {
            std::printf("  tiled: %s\n", bestTiled.status.c_str());
        }
        if (bestWhole.status == "ok") {
            // Renewed after each size that succeeds; a failed or skipped size leaves the earlier
            // estimate in place for the next one.
            wholeKbPerMp = double(bestWhole.peakKb - bestWhole.startKb) / mp;
            long grown = bestWhole.peakKb - bestWhole.startKb;
            std::printf("  whole: %.2f s, peak %s (%s above start) = %.2f x output\n",
                        bestWhole.seconds, Mb(bestWhole.peakKb).c_str(), Mb(grown).c_str(),
                        grown / outputKb);
        } else {
            std::printf("  whole: %s\n", bestWhole.status.c_str());
        }
        // Both runs must have succeeded, or the divisions would use figures that were never
        // measured. A ratio below 1 favours tiling.
        if (bestTiled.status == "ok" && bestWhole.status == "ok") {
            std::printf("  ratio tiled/whole: time %.2f (target <= 1.30), peak memory %.2f\n",
                        bestTiled.seconds / bestWhole.seconds,
                        double(bestTiled.peakKb - bestTiled.startKb) /
                            double(bestWhole.peakKb - bestWhole.startKb));
        }
        // Shows each size's figures at once when stdout is a pipe or a file, as the next size may
        // take long.
        std::fflush(stdout);
    }
    return 0;
}
