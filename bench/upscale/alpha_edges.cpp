// Cut-out edges: each bundled network's enlargement of an antialiased alpha plane against
// bicubic's, as PSNR against the mask drawn at the large size. EnlargesAlphaWithNetwork
// (upscale/tiled_upscale.cpp) is decided from what this prints. Then what alpha costs in
// UpscaleImage: an opaque BGRA picture and a cut-out against the same picture without alpha.
//
//   bench_alpha_edges [models folder]
//
// The masks are coverage, as a renderer antialiases: shapes drawn eight times finer than the
// large size and averaged down to it (the truth), then averaged down by the scale (the input).
#include "bench/support/measure.h"
#include "models/model_catalogue.h"
#include "models/model_kinds.h"
#include "platform/codepage.h"
#include "upscale/tile_network.h"
#include "upscale/tiled_upscale.h"

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFine = 8;

// Coverage of what `draw` paints white on a canvas `kFine` times finer than `size`.
template <typename Draw> cv::Mat Coverage(cv::Size size, Draw draw) {
    cv::Mat fine(size * kFine, CV_8UC1, cv::Scalar(0));
    draw(fine, static_cast<double>(kFine));
    cv::Mat mask;
    cv::resize(fine, mask, size, 0, 0, cv::INTER_AREA);
    return mask;
}

// Ellipses, polygons and strokes of a seeded scatter: the outlines of cut-outs, hair included.
cv::Mat Shapes(cv::Size size, int seed) {
    return Coverage(size, [&](cv::Mat& fine, double f) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> x(0, size.width), y(0, size.height),
            r(size.width / 12.0, size.width / 4.0), angle(0, 180);
        for (int i = 0; i < 4; ++i)
            cv::ellipse(fine, cv::Point(x(random) * f, y(random) * f),
                        cv::Size(r(random) * f, r(random) * f / 2), angle(random), 0, 360,
                        cv::Scalar(255), cv::FILLED);
        for (int i = 0; i < 3; ++i) {
            std::vector<cv::Point> corners;
            for (int k = 0; k < 5; ++k)
                corners.emplace_back(x(random) * f, y(random) * f);
            cv::fillPoly(fine, std::vector<std::vector<cv::Point>>{corners}, cv::Scalar(0));
        }
        for (int i = 0; i < 12; ++i)
            cv::line(fine, cv::Point(x(random) * f, y(random) * f),
                     cv::Point(x(random) * f, y(random) * f), cv::Scalar(255),
                     static_cast<int>(f * (0.6 + i % 3)));
    });
}

// A photograph's subject cut out: where its brightness is above the median, an organic edge.
cv::Mat PhotoCutout(cv::Size size, int seed) {
    cv::Mat photo = bench::PhotoLike(size.width, size.height, seed);
    cv::Mat grey;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(grey, grey, cv::Size(), size.width / 60.0);
    return Coverage(size, [&](cv::Mat& fine, double) {
        cv::Mat big;
        cv::resize(grey, big, fine.size(), 0, 0, cv::INTER_CUBIC);
        std::vector<uchar> values(big.begin<uchar>(), big.end<uchar>());
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        cv::threshold(big, fine, values[values.size() / 2], 255, cv::THRESH_BINARY);
    });
}

// The fastest of a few runs, in seconds.
double Seconds(const cv::Mat& source, const ModelInfo& model) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const auto begin = std::chrono::steady_clock::now();
        UpscaleImage(source, model, {});
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    return best;
}

double Psnr(const cv::Mat& a, const cv::Mat& b, int border) {
    const cv::Rect inside(border, border, a.cols - 2 * border, a.rows - 2 * border);
    return cv::PSNR(a(inside), b(inside));
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(VASTELLE_BUNDLED_MODELS_DIR);
    constexpr int kSmall = 96; // the input's side: one tile, no seams in the figures
    std::printf("alpha planes %d x %d, PSNR against the mask drawn at the large size (dB)\n",
                kSmall, kSmall);
    std::printf("%-10s %8s %8s %8s   (6 masks: 3 shapes, 3 photo cut-outs)\n", "model", "network",
                "bicubic", "gain");
    for (const ModelKind& kind : ModelKinds()) {
        double kindGain = 0;
        int kindRuns = 0;
        for (int scale = 2; scale <= 8; ++scale) {
            const fs::path file = folder / (Utf16ToUtf8(std::u16string(kind.displayName)) + "_x" +
                                            std::to_string(scale) + ".pb");
            if (!fs::is_regular_file(file))
                continue;
            TileNetwork network(file.string(), kind);
            double net = 0, cubic = 0;
            int masks = 0;
            for (int seed = 1; seed <= 6; ++seed) {
                const cv::Size large(kSmall * scale, kSmall * scale);
                const cv::Mat truth = seed <= 3 ? Shapes(large, seed) : PhotoCutout(large, seed);
                cv::Mat small;
                cv::resize(truth, small, cv::Size(kSmall, kSmall), 0, 0, cv::INTER_AREA);
                cv::Mat byNetwork = network.EnlargePlane(small);
                if (byNetwork.size() != large)
                    cv::resize(byNetwork, byNetwork, large, 0, 0, cv::INTER_CUBIC);
                cv::Mat bicubic;
                cv::resize(small, bicubic, large, 0, 0, cv::INTER_CUBIC);
                net += Psnr(byNetwork, truth, scale);
                cubic += Psnr(bicubic, truth, scale);
                ++masks;
            }
            net /= masks;
            cubic /= masks;
            kindGain += net - cubic;
            ++kindRuns;
            std::printf("%-10s %8.2f %8.2f %+8.2f\n", file.stem().c_str(), net, cubic, net - cubic);
            std::fflush(stdout);
        }
        if (kindRuns)
            std::printf("%-10s mean gain %+.2f dB over %d scales\n\n",
                        Utf16ToUtf8(std::u16string(kind.displayName)).c_str(), kindGain / kindRuns,
                        kindRuns);
    }

    // What alpha costs: 1000 x 750, a cut-out with an edge in most tiles.
    const cv::Mat colour = bench::PhotoLike(1000, 750);
    cv::Mat opaque;
    cv::cvtColor(colour, opaque, cv::COLOR_BGR2BGRA);
    cv::Mat cutOut = opaque.clone();
    cv::insertChannel(PhotoCutout(colour.size(), 3), cutOut, 3);
    std::printf("UpscaleImage on 1000 x 750, time against the picture without alpha\n");
    for (const char* name : {"FSRCNN_x2", "EDSR_x2"}) {
        ModelInfo model;
        model.path = CString(Utf8ToUtf16((folder / (std::string(name) + ".pb")).string()));
        if (!ParseModelFileName(model.path, model.algorithm, model.scale))
            continue;
        const double plain = Seconds(colour, model);
        std::printf("%-10s BGR %.2f s, opaque BGRA %.2f, cut-out BGRA %.2f\n", name, plain,
                    Seconds(opaque, model) / plain, Seconds(cutOut, model) / plain);
        std::fflush(stdout);
    }
    return 0;
}
