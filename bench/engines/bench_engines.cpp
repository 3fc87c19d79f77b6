// Engines compared on one tile: milliseconds per output megapixel and the fraction of an SGEMM
// peak measured in the same run, with the engines taking turns so that the machine's other load
// falls on all of them alike; the best of the rounds is kept.
//
//   bench_engines [model file name in models/ ...] [--tile N] [--threads N] [--rounds N]
#include "bench/support/measure.h"
#include "models/model_kinds.h"
#include "upscale/graphdef_reader.h"
#include "upscale/tile_network.h"

#include <dnnl.hpp>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn_superres.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Seconds(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// GFLOP/s of oneDNN's SGEMM on square matrices, one single-threaded SGEMM per thread at once (as
// the lanes run): what the cores give a well-blocked float kernel, the ceiling a network can
// approach. One SGEMM on an OpenMP team is no peak on a shared machine: a team's barriers wait
// on whichever thread the scheduler set aside.
double SgemmPeak(int threads, int rounds) {
    constexpr int n = 1024;
    std::vector<float> a(size_t{n} * n), b(size_t{n} * n);
    cv::randu(cv::Mat(n, n, CV_32F, a.data()), -1, 1);
    cv::randu(cv::Mat(n, n, CV_32F, b.data()), -1, 1);
    std::vector<std::vector<float>> c(static_cast<size_t>(threads), std::vector<float>(a.size()));
    double best = 1e9;
    for (int r = 0; r < rounds + 1; ++r) { // the first warms up
        const double s = Seconds([&] {
            std::vector<std::thread> running;
            for (int t = 0; t < threads; ++t)
                running.emplace_back([&, t] {
                    omp_set_num_threads(1);
                    dnnl_sgemm('N', 'N', n, n, n, 1.0f, a.data(), n, b.data(), n, 0.0f,
                               c[static_cast<size_t>(t)].data(), n);
                });
            for (std::thread& t : running)
                t.join();
        });
        if (r > 0)
            best = std::min(best, s);
    }
    return 2.0 * n * n * n * threads / best / 1e9;
}

// Multiply-adds times two of a GraphDef network on a side x side input, counted from its
// convolutions at the sizes they run at: the same work whichever engine does it. Transposed
// convolutions count every tap, as a direct implementation computes them.
double NetworkFlops(const std::string& path, int side) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const auto nodes = ReadGraphDef(bytes);
    if (!nodes)
        return 0;
    std::map<std::string, int> scale; // each node's side over the input's
    std::map<std::string, std::vector<std::int64_t>> filters;
    double flops = 0;
    for (const GraphNode& node : *nodes) {
        int s = 1;
        for (const std::string& input : node.inputs)
            s = std::max(s, scale.count(input) ? scale[input] : 1);
        if (node.op == "Const") {
            filters[node.name] = node.attrs.at("value").tensor.dims;
        } else if (node.op == "Conv2D" || node.op == "Conv2DBackpropInput") {
            const bool transposed = node.op == "Conv2DBackpropInput";
            const auto& d = filters[node.inputs.size() > 1 ? node.inputs[1] : node.name];
            const int in =
                transposed && node.inputs.size() > 2 ? std::max(1, scale[node.inputs[2]]) : s;
            const double pixels = static_cast<double>(side) * in * side * in;
            if (d.size() == 4)
                flops += 2.0 * pixels * static_cast<double>(d[0] * d[1] * d[2] * d[3]);
            if (transposed) {
                const auto& strides = node.attrs.at("strides").values;
                s = in * static_cast<int>(strides.size() == 4 ? strides[1] : 1);
            }
        }
        scale[node.name] = s;
    }
    return flops;
}

double LoadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

struct Engine {
    const char* name;
    std::function<cv::Mat(const cv::Mat&)> enlarge;
    double perTile = 1; // tiles one call enlarges, inverted
    double best = 1e9;
};

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "models";
    std::vector<std::string> models;
    // The program's interior tile: 256 pixels and a 12-pixel margin on each side.
    int tile = 280, threads = 2, rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tile" && i + 1 < argc)
            tile = std::max(8, std::atoi(argv[++i]));
        else if (arg == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            models.push_back(arg);
    }
    if (models.empty())
        models = {"EDSR_x2.pb", "EDSR_x4.pb", "FSRCNN_x4.pb"};
    cv::setNumThreads(threads);

    const double peak = SgemmPeak(threads, 20);
    std::printf("engines: %d x %d tile, %d threads, best of %d rounds; SGEMM peak %.0f GFLOP/s "
                "(load average %.2f)\n",
                tile, tile, threads, rounds, peak, LoadAverage());
    const cv::Mat input = bench::PhotoLike(tile, tile);
    for (const std::string& name : models) {
        const std::string path = (folder / name).string();
        const std::string key = name.substr(0, name.find('_'));
        std::string lower = key;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const int scale = std::atoi(name.c_str() + name.find("_x") + 2);
        const ModelKind* kind = FindModelKind(lower);
        if (!kind || scale < 2) {
            std::fprintf(stderr, "not a model file name: %s\n", name.c_str());
            return 2;
        }

        const double flops = NetworkFlops(path, tile);

        cv::dnn_superres::DnnSuperResImpl module;
        module.readModel(path);
        module.setModel(lower, scale);
        TileNetwork viaOpenCv(path, *kind, EngineChoice::OpenCv);
        TileNetwork fastest(path, *kind, EngineChoice::Fastest, threads);
        // The same engine as lanes: a network per thread, each enlarging its own tile; its time
        // is per tile of the pair.
        std::vector<std::unique_ptr<TileNetwork>> lanes;
        for (int l = 0; l < threads; ++l)
            lanes.push_back(std::make_unique<TileNetwork>(path, *kind, EngineChoice::Fastest, 1));
        const std::string lanesName =
            std::string(fastest.Engine().Name()) + " " + std::to_string(threads) + " lanes";
        std::vector<Engine> engines = {
            {"dnn_superres",
             [&](const cv::Mat& in) {
                 cv::Mat out;
                 module.upsample(in, out);
                 return out;
             }},
            {"OpenCV engine", [&](const cv::Mat& in) { return viaOpenCv.Enlarge(in); }},
            {fastest.Engine().Name(), [&](const cv::Mat& in) { return fastest.Enlarge(in); }},
            {lanesName.c_str(),
             [&](const cv::Mat& in) {
                 std::vector<cv::Mat> outs(lanes.size());
                 std::vector<std::thread> running;
                 for (size_t l = 0; l < lanes.size(); ++l)
                     running.emplace_back([&, l] { outs[l] = lanes[l]->Enlarge(in); });
                 for (std::thread& t : running)
                     t.join();
                 return outs[0];
             },
             1.0 / threads},
        };
        cv::Mat outputs[4];
        for (int r = 0; r < rounds + 1; ++r) { // the first round warms up
            for (size_t e = 0; e < engines.size(); ++e) {
                const double s =
                    Seconds([&] { outputs[e] = engines[e].enlarge(input); }) * engines[e].perTile;
                if (r > 0)
                    engines[e].best = std::min(engines[e].best, s);
            }
        }
        const double outMp = static_cast<double>(tile) * scale * tile * scale / 1e6;
        std::printf("  %s (%.1f GFLOP per tile)\n", name.c_str(), flops / 1e9);
        for (const Engine& e : engines) {
            std::printf("    %-14s %8.0f ms/MP  %4.0f%% of peak  %.2fx dnn_superres\n", e.name,
                        e.best * 1e3 / outMp, 100.0 * flops / e.best / 1e9 / peak,
                        engines[0].best / e.best);
        }
        std::printf(
            "    largest difference from dnn_superres: OpenCV engine %.0f, %s %.0f levels\n",
            cv::norm(outputs[0], outputs[1], cv::NORM_INF), engines[2].name,
            cv::norm(outputs[0], outputs[2], cv::NORM_INF));
    }
    return 0;
}
