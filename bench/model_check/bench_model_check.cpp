// What trying a model file in the checker process adds to the first upscale with it: the
// check (cold, with the checker's start; warm, for a second model; answered from memory) set
// against reading the model here and running it on one tile, all in one run.
//
//   bench_model_check [models folder, default: models/ beside the executable]
#include "models/model_catalogue.h"
#include "models/model_kinds.h"
#include "platform/codepage.h"
#include "platform/system.h"
#include "upscale/model_check.h"
#include "upscale/tile_network.h"
#include "upscale/tiled_upscale.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reading the model here and one 256-pixel tile through it: what a first upscale costs anyway.
double LoadAndOneTile(const std::string& path, const ModelInfo& model) {
    auto start = std::chrono::steady_clock::now();
    TileNetwork network(path, *FindModelKind(model.algorithm));
    network.Enlarge(cv::Mat(kTileSize, kTileSize, CV_8UC3, cv::Scalar(40, 120, 200)));
    return Seconds(start);
}

double Check(const std::string& path, const ModelInfo& model) {
    auto start = std::chrono::steady_clock::now();
    CheckModelFile(path, model.algorithm);
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv) {
    CString folder = argc > 1 ? WidePath(argv[1]) : GetModelsFolder();
    std::vector<ModelInfo> models = ScanModels(folder);
    std::vector<ModelInfo> picked;
    for (const ModelInfo& model : models)
        if (model.scale == 4)
            picked.push_back(model);
    if (picked.size() < 2) {
        std::fprintf(stderr, "need two x4 models in %s\n", NativePath(folder).c_str());
        return 1;
    }

    std::printf("%-12s %10s %10s %10s %12s %10s\n", "model", "check s", "cached s", "load+tile s",
                "check/load", "file KB");
    for (size_t i = 0; i < picked.size(); ++i) {
        const ModelInfo& model = picked[i];
        std::string path = NativePath(model.path);
        double check = Check(path, model);
        double cached = Check(path, model);
        double load = LoadAndOneTile(path, model);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        long size = 0;
        if (file) {
            std::fseek(file, 0, SEEK_END);
            size = std::ftell(file);
            std::fclose(file);
        }
        std::printf("%-12s %10.3f %10.5f %10.3f %12.2f %10ld%s\n",
                    Utf16ToUtf8(model.label.Str()).c_str() + 0, check, cached, load, check / load,
                    size / 1024, i == 0 ? "  (starts the checker)" : "");
    }
    return 0;
}
