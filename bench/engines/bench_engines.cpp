// Engines compared on one tile: milliseconds per output megapixel and the fraction of an FMA-loop
// peak (AVX-512, else AVX2) and of an SGEMM peak measured in the same run, with the engines and
// the oneDNN engine's convolution paths taking turns so that the machine's other load falls on
// all of them alike; the best of the rounds is kept.
//
//   bench_engines [model file name in models/ ...] [--tile N] [--threads N] [--rounds N]
//                 [--path f32|winograd|bf16]   (only that path's rows)
#include "bench/support/measure.h"
#include "models/model_kinds.h"
#include "upscale/graphdef_reader.h"
#include "upscale/onednn_engine.h"
#include "upscale/tile_network.h"
#include "upscale/tiled_upscale.h"

#include <dnnl.hpp>
#include <immintrin.h>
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

// Independent chains of fused multiply-adds, as many as hide the latency of two FMA units: the
// most arithmetic a core does, without memory.
constexpr long kFmaLoops = 20000000;
constexpr int kChains = 12;

// Twelve accumulators in registers, each step one FMA on each.
#define VASTELLE_FMA_STEP(fma)                                                                     \
    a0 = fma(a0, b, c);                                                                            \
    a1 = fma(a1, b, c);                                                                            \
    a2 = fma(a2, b, c);                                                                            \
    a3 = fma(a3, b, c);                                                                            \
    a4 = fma(a4, b, c);                                                                            \
    a5 = fma(a5, b, c);                                                                            \
    a6 = fma(a6, b, c);                                                                            \
    a7 = fma(a7, b, c);                                                                            \
    a8 = fma(a8, b, c);                                                                            \
    a9 = fma(a9, b, c);                                                                            \
    a10 = fma(a10, b, c);                                                                          \
    a11 = fma(a11, b, c);

__attribute__((target("avx512f"))) float FmaLoopAvx512(float seed) {
    __m512 a0 = _mm512_set1_ps(seed), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0,
           a8 = a0, a9 = a0, a10 = a0, a11 = a0;
    const __m512 b = _mm512_set1_ps(0.999999f), c = _mm512_set1_ps(1e-7f);
    for (long n = 0; n < kFmaLoops; ++n) {
        VASTELLE_FMA_STEP(_mm512_fmadd_ps)
    }
    const __m512 sum =
        _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_add_ps(a0, a1), _mm512_add_ps(a2, a3)),
                                    _mm512_add_ps(_mm512_add_ps(a4, a5), _mm512_add_ps(a6, a7))),
                      _mm512_add_ps(_mm512_add_ps(a8, a9), _mm512_add_ps(a10, a11)));
    return _mm512_reduce_add_ps(sum);
}

__attribute__((target("avx2,fma"))) float FmaLoopAvx2(float seed) {
    __m256 a0 = _mm256_set1_ps(seed), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0,
           a8 = a0, a9 = a0, a10 = a0, a11 = a0;
    const __m256 b = _mm256_set1_ps(0.999999f), c = _mm256_set1_ps(1e-7f);
    for (long n = 0; n < kFmaLoops; ++n) {
        VASTELLE_FMA_STEP(_mm256_fmadd_ps)
    }
    const __m256 sum =
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)),
                                    _mm256_add_ps(_mm256_add_ps(a4, a5), _mm256_add_ps(a6, a7))),
                      _mm256_add_ps(_mm256_add_ps(a8, a9), _mm256_add_ps(a10, a11)));
    float out[8];
    _mm256_storeu_ps(out, sum);
    return out[0] + out[1] + out[2] + out[3] + out[4] + out[5] + out[6] + out[7];
}

// GFLOP/s of the FMA loop on `threads` threads at once, and its name.
double FmaPeak(int threads, int rounds, const char*& name) {
    const bool avx512 = __builtin_cpu_supports("avx512f");
    name = avx512 ? "AVX-512 FMA" : "AVX2 FMA";
    const int lanes = avx512 ? 16 : 8;
    std::vector<float> sink(static_cast<size_t>(threads));
    double best = 1e9;
    for (int r = 0; r < rounds + 1; ++r) {
        const double s = Seconds([&] {
            std::vector<std::thread> running;
            for (int t = 0; t < threads; ++t)
                running.emplace_back([&, t] {
                    sink[static_cast<size_t>(t)] = avx512 ? FmaLoopAvx512(static_cast<float>(t))
                                                          : FmaLoopAvx2(static_cast<float>(t));
                });
            for (std::thread& t : running)
                t.join();
        });
        if (r > 0)
            best = std::min(best, s);
    }
    return 2.0 * lanes * kChains * static_cast<double>(kFmaLoops) * threads / best / 1e9;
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
    std::string onlyPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tile" && i + 1 < argc)
            tile = std::max(8, std::atoi(argv[++i]));
        else if (arg == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--path" && i + 1 < argc)
            onlyPath = argv[++i];
        else
            models.push_back(arg);
    }
    if (models.empty())
        models = {"EDSR_x2.pb", "EDSR_x4.pb", "FSRCNN_x4.pb"};
    cv::setNumThreads(threads);

    const char* fmaName = "";
    const double fma = FmaPeak(threads, 5, fmaName);
    const double peak = SgemmPeak(threads, 20);
    // The paths this CPU has, the machine's first.
    std::vector<ConvPath> paths = {MachineConvPath()};
    for (ConvPath p : {ConvPath::Direct, ConvPath::Winograd, ConvPath::Bf16})
        if (p != paths[0] && (p != ConvPath::Bf16 || MachineConvPath() == ConvPath::Bf16))
            paths.push_back(p);
    if (!onlyPath.empty()) {
        const ConvPath p = onlyPath == "bf16"       ? ConvPath::Bf16
                           : onlyPath == "winograd" ? ConvPath::Winograd
                                                    : ConvPath::Direct;
        paths = {p};
    }
    std::printf("engines: %d x %d tile, %d threads, best of %d rounds; %s peak %.0f GFLOP/s, "
                "SGEMM peak %.0f (load average %.2f); this CPU's path: %s\n",
                tile, tile, threads, rounds, fmaName, fma, peak, LoadAverage(),
                ConvPathName(MachineConvPath()));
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
        // The oneDNN engine as lanes, as the program runs the small kinds: a network of one
        // thread per core, each enlarging its own tile; its time is per tile. One set per path.
        std::vector<std::vector<std::unique_ptr<TileNetwork>>> laneSets;
        std::vector<std::string> laneNames;
        for (ConvPath p : paths) {
            laneSets.emplace_back();
            for (int l = 0; l < threads; ++l) {
                auto engine = OpenOneDnnEngine(path, 1, p);
                if (!engine)
                    break;
                laneSets.back().push_back(std::make_unique<TileNetwork>(std::move(engine), *kind));
            }
            laneNames.push_back(std::string("oneDNN ") + ConvPathName(p) + ", " +
                                std::to_string(threads) + " lanes");
        }
        std::vector<Engine> engines = {
            {"dnn_superres",
             [&](const cv::Mat& in) {
                 cv::Mat out;
                 module.upsample(in, out);
                 return out;
             }},
            {"OpenCV engine", [&](const cv::Mat& in) { return viaOpenCv.Enlarge(in); }},
            {"oneDNN, a team", [&](const cv::Mat& in) { return fastest.Enlarge(in); }},
        };
        for (size_t p = 0; p < laneSets.size(); ++p) {
            if (laneSets[p].empty())
                continue;
            auto& lanes = laneSets[p];
            engines.push_back({laneNames[p].c_str(),
                               [&lanes](const cv::Mat& in) {
                                   std::vector<cv::Mat> outs(lanes.size());
                                   std::vector<std::thread> running;
                                   for (size_t l = 0; l < lanes.size(); ++l)
                                       running.emplace_back(
                                           [&, l] { outs[l] = lanes[l]->Enlarge(in); });
                                   for (std::thread& t : running)
                                       t.join();
                                   return outs[0];
                               },
                               1.0 / static_cast<double>(lanes.size())});
        }
        std::vector<cv::Mat> outputs(engines.size());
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
        for (size_t e = 0; e < engines.size(); ++e) {
            const Engine& en = engines[e];
            const double gflops = flops / en.best / 1e9;
            std::printf("    %-30s %8.1f ms/MP  %4.0f%% of FMA peak  %4.0f%% of SGEMM  %5.2fx "
                        "dnn_superres  %.0f levels from it\n",
                        en.name, en.best * 1e3 / outMp, 100.0 * gflops / fma, 100.0 * gflops / peak,
                        engines[0].best / en.best, cv::norm(outputs[0], outputs[e], cv::NORM_INF));
        }
        const LaneLayout layout = ChooseLaneLayout(lower, threads, 12);
        std::printf("    the program's layout on %d cores (12 tiles): %d lanes, threads", threads,
                    layout.Lanes());
        for (int t : layout.threads)
            std::printf(" %d", t);
        std::printf("\n");
    }
    return 0;
}
