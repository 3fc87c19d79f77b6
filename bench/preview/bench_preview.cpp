// The preview of a view's part at 1:1 (tiles nearest its middle first) against the whole run of
// the same picture, in one process: the preview's time from a cold start (the model read and
// checked), the whole run alone, and the whole run taking the preview's tiles.
//
//   bench_preview [model file name in models/ ...] [--size WxH] [--view WxH] [--threads N]
#include "bench/support/measure.h"
#include "common/time_texts.h"
#include "models/model_catalogue.h"
#include "pipeline/enlarge.h"
#include "pipeline/preview.h"
#include "platform/codepage.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "models";
    std::vector<std::string> models;
    int width = 2000, height = 1500, viewWidth = 1200, viewHeight = 800;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (arg == "--view" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &viewWidth, &viewHeight);
        else if (arg == "--threads" && i + 1 < argc)
            cv::setNumThreads(std::max(1, std::atoi(argv[++i])));
        else
            models.push_back(arg);
    }
    if (models.empty())
        models = {"FSRCNN_x4.pb", "EDSR_x4.pb"};

    const cv::Mat source = bench::PhotoLike(width, height);
    std::printf("preview: %d x %d source, a %d x %d view at 1:1, %d threads\n", width, height,
                viewWidth, viewHeight, cv::getNumThreads());
    for (const std::string& name : models) {
        EnlargePlan plan;
        plan.model.path = CString(Utf8ToUtf16((folder / name).string()));
        if (!ParseModelFileName(plan.model.path, plan.model.algorithm, plan.model.scale)) {
            std::printf("%s: not a model name\n", name.c_str());
            continue;
        }
        plan.networkSize = plan.finalSize = source.size() * plan.model.scale;
        plan.factor = plan.model.scale;
        const cv::Point2d middle(plan.finalSize.width / 2.0, plan.finalSize.height / 2.0);
        const cv::Rect region = PreviewRegion(plan.finalSize, middle, {viewWidth, viewHeight},
                                              cv::Rect2d(0, 0, 1e9, 1e9));
        const std::vector<int> tiles = PreviewTiles(plan, source.size(), region);

        TileCache cache;
        auto start = std::chrono::steady_clock::now();
        RunPreview(source, plan, region, &cache, {});
        const double preview = SecondsSince(start);
        start = std::chrono::steady_clock::now();
        RunEnlargement(source, plan, {});
        const double whole = SecondsSince(start);
        start = std::chrono::steady_clock::now();
        RunEnlargement(source, plan, {}, nullptr, &cache);
        const double taking = SecondsSince(start);
        std::printf("%-14s preview %.2f s (%zu tiles), whole run %.2f s: preview/whole %.3f, "
                    "whole run taking the preview's tiles %.2f s (%.2f of alone)\n",
                    name.c_str(), preview, tiles.size(), whole, preview / whole, taking,
                    taking / whole);
    }
    return 0;
}
