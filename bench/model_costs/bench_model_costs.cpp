// Every bundled model enlarging a 512 x 512 picture as the program does (UpscaleImage: four
// tiles on the model's lanes, the model read included), the best of a few runs, in
// milliseconds per output megapixel; with the antialiased gain of res/models/README.md's
// evaluation table (the compressed gain for a "-jpeg" variant, the inputs it is for), printed as
// the rows of the cost table in models/model_costs.cpp. Rounds
// alternate over the models so that a change of load touches them all alike; the table's hints
// compare models with each other, not machines.
//
//   taskset -c 0,1 bench_model_costs [--rounds N]   (the table is of two cores)
#include "bench/support/measure.h"
#include "models/model_catalogue.h"
#include "models/model_kinds.h"
#include "platform/codepage.h"
#include "upscale/tile_network.h"
#include "upscale/tiled_upscale.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 512;

// File name to the README evaluation table's column for the inputs the file is for: (a), or (d)
// for a variant.
std::map<std::string, std::string> TableGains() {
    std::map<std::string, std::string> gains;
    std::ifstream in(fs::path(VASTELLE_SOURCE_DIR) / "res" / "models" / "README.md");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| bundled |", 0) != 0)
            continue;
        std::vector<std::string> cells;
        std::stringstream row(line);
        std::string cell;
        while (std::getline(row, cell, '|')) {
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        // "", "bundled", file, scale, bytes, (a), (a) worst, (b), (c), (d), ms
        const size_t column =
            ModelVariantOf(WidePath(cells.size() > 2 ? cells[2] : "")).empty() ? 5 : 9;
        if (cells.size() > column)
            gains[cells[2]] = cells[column];
    }
    return gains;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "models";
    const std::vector<ModelInfo> models = ScanModels(WidePath(folder.string()));
    const std::map<std::string, std::string> gains = TableGains();
    const cv::Mat picture = bench::PhotoLike(kSide, kSide);

    // Which engine runs each file, as the program will pick it.
    std::vector<std::string> engines;
    for (const ModelInfo& model : models)
        engines.push_back(
            TileNetwork(Utf16ToUtf8(model.path.Str()), *FindModelKind(model.algorithm))
                .Engine()
                .Name());
    std::vector<double> best(models.size(), 1e300);
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < models.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            const cv::Mat out = UpscaleImage(picture, models[i], {});
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            best[i] = std::min(best[i], ms / (out.total() / 1e6));
        }
    }
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("// %d x %d picture, best of %d, %d threads, /proc/loadavg %s\n", kSide, kSide,
                rounds, cv::getNumThreads(), load.c_str());
    for (size_t i = 0; i < models.size(); ++i) {
        const std::string file = fs::path(NativePath(models[i].path)).filename().string();
        const auto gain = gains.find(file);
        const std::string variant = ModelVariantOf(models[i].path);
        std::printf("    {\"%s\", %d, %.0f, %s%s}, // %s\n", models[i].algorithm.c_str(),
                    static_cast<int>(models[i].scale), best[i],
                    gain == gains.end() ? "0.0" : gain->second.c_str(),
                    variant.empty() ? "" : (", \"" + variant + "\"").c_str(), engines[i].c_str());
    }
    return 0;
}
