// Tile lanes: one tile at a time with OpenCV's own threads inside each inference, against two
// tiles at a time, each network object on one thread. Runs alternate in one process and the
// fastest of each is kept; results must be bit-identical.
//
//   bench_tiles [model file name in models/ ...] [--size WxH] [--repeat N]
#include "bench/support/measure.h"
#include "models/model_catalogue.h"
#include "platform/codepage.h"
#include "upscale/tiled_upscale.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench::PhotoLike;

// One way of running the tiles: the label printed with its time, and the lane count handed to
// UpscaleImageInLanes.
struct Variant {
    const char* name;
    int lanes;
};

} // namespace

int main(int argc, char** argv) {
    fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "models";
    std::vector<std::string> models;
    int width = 1024, height = 768, repeat = 3;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            models.push_back(arg);
    }
    if (models.empty())
        models = {"FSRCNN_x4.pb", "EDSR_x2.pb"};

    // Read before any upscale runs, so the heading shows the pool size the process started with.
    const int defaultThreads = cv::getNumThreads();
    const Variant variants[] = {{"1 tile, OpenCV threads", 1}, {"2 tiles, 1 thread each", 2}};
    constexpr int kVariants = sizeof(variants) / sizeof(variants[0]);
    const cv::Mat source = PhotoLike(width, height);
    std::printf("tiles: %d x %d source (%zu tiles), %d CPUs, OpenCV pool %d threads\n", width,
                height, PlanTiles(width, height, 2).size(), cv::getNumberOfCPUs(), defaultThreads);
    for (const std::string& name : models) {
        ModelInfo model;
        // A plain name is looked up in models/ beside the executable; an absolute path given as
        // the name replaces that folder.
        model.path = CString(Utf8ToUtf16((folder / name).string()));
        // Algorithm and scale come from the file name alone. A name that does not parse ends the
        // whole program with status 2, so models listed after it are not measured.
        if (!ParseModelFileName(model.path, model.algorithm, model.scale)) {
            std::fprintf(stderr, "not a model file name: %s\n", name.c_str());
            return 2;
        }
        // Larger than any real run, so the first time measured replaces it. There is one start
        // value for each variant.
        double best[kVariants] = {1e9, 1e9};
        cv::Mat results[kVariants];
        for (int r = 0; r < repeat; ++r) {
            // The variants take turns within each round, so a change in the machine's load falls
            // on both.
            for (int v = 0; v < kVariants; ++v) {
                auto t0 = std::chrono::steady_clock::now();
                // Each round overwrites the images, so the comparison below uses those of the last
                // round.
                results[v] = UpscaleImageInLanes(source, model, {}, nullptr, variants[v].lanes);
                double s =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                best[v] = std::min(best[v], s);
            }
        }
        // The infinity norm is the largest difference in any channel of any pixel, so 0 means the
        // two images are equal throughout.
        bool same = cv::norm(results[0], results[1], cv::NORM_INF) == 0;
        std::printf("  %-12s", name.c_str());
        for (int v = 0; v < kVariants; ++v)
            std::printf("  %s %.2f s", variants[v].name, best[v]);
        // One-lane time over two-lane time: 3.0 s against 2.0 s prints 1.50x, and a figure below 1
        // means two lanes were slower.
        std::printf("\n  %-12s  speed-up of 2 tiles at a time: %.2fx; results %s; UpscaleImage "
                    "uses %d lane(s)\n",
                    "", best[0] / best[1], same ? "bit-identical" : "DIFFER", TileLanes(model));
        std::fflush(stdout);
    }
    return 0;
}
