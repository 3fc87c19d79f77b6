#include "upscale/tiled_upscale.h"

#include "platform/codepage.h"
#include "platform/narrowpath.h"
#include "platform/system.h"

#include <algorithm>
#include <opencv2/dnn_superres.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr DWORD kShortPathBufferSize = 1024;

} // namespace

std::vector<TileRect> PlanTiles(int width, int height, int scale) {
    std::vector<TileRect> tiles;
    for (int y = 0; y < height; y += kTileSize) {
        for (int x = 0; x < width; x += kTileSize) {
            int tw = std::min(kTileSize, width - x);
            int th = std::min(kTileSize, height - y);
            int x0 = x > kTileOverlap ? x - kTileOverlap : 0;
            int y0 = y > kTileOverlap ? y - kTileOverlap : 0;
            int x1 = std::min(width, x + tw + kTileOverlap);
            int y1 = std::min(height, y + th + kTileOverlap);

            TileRect rect;
            rect.tile = cv::Rect(x, y, tw, th);
            rect.source = cv::Rect(x0, y0, x1 - x0, y1 - y0);
            rect.crop = cv::Rect((x - x0) * scale, (y - y0) * scale, tw * scale, th * scale);
            rect.target = cv::Rect(x * scale, y * scale, tw * scale, th * scale);
            tiles.push_back(rect);
        }
    }
    return tiles;
}

std::string NarrowModelPath(const CString& path) {
    WCHAR shortPath[kShortPathBufferSize] = {};
    DWORD n = GetShortPathNameW(path.GetString(), shortPath, kShortPathBufferSize);
    const WCHAR* wide = (n >= 1 && n < kShortPathBufferSize) ? shortPath : path.GetString();

    int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1)
        return std::string();
    std::string narrow(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow.data(), needed, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(needed - 1)); // the terminator
    return narrow;
}

cv::Mat UpscaleImage(const cv::Mat& source, const ModelInfo& model,
                     const ProgressCallback& progress, const std::atomic<bool>* stop) {
    const int width = source.cols;
    const int height = source.rows;
    const int scale = model.scale;

    // Alpha never goes through the network: it is enlarged on its own at the end.
    cv::Mat colour;
    cv::Mat alpha;
    if (source.channels() == 4) {
        cv::cvtColor(source, colour, cv::COLOR_BGRA2BGR);
        cv::extractChannel(source, alpha, 3);
    } else {
        colour = source;
    }

    cv::dnn_superres::DnnSuperResImpl network;
    network.readModel(NativePathA(NarrowModelPath(model.path)));
    network.setModel(model.algorithm, scale);

    const std::vector<TileRect> tiles = PlanTiles(width, height, scale);
    const int total = static_cast<int>(tiles.size());

    // Every pixel is written by exactly one tile, so the canvas is not cleared.
    cv::Mat canvas(height * scale, width * scale, CV_8UC3);
    int done = 0;
    for (const TileRect& rect : tiles) {
        if (stop && stop->load(std::memory_order_relaxed))
            throw UpscaleStopped();
        // A contiguous matrix of its own for the network.
        cv::Mat input = colour(rect.source).clone();
        cv::Mat enlarged;
        network.upsample(input, enlarged);

        const cv::Size expected(input.cols * scale, input.rows * scale);
        if (enlarged.cols != expected.width || enlarged.rows != expected.height)
            cv::resize(enlarged, enlarged, expected, 0, 0, cv::INTER_CUBIC);

        enlarged(rect.crop).copyTo(canvas(rect.target));
        if (progress) {
            ++done;
            progress(done, total);
        }
    }

    if (alpha.empty())
        return canvas;

    cv::Mat bigAlpha;
    cv::resize(alpha, bigAlpha, canvas.size(), 0, 0, cv::INTER_CUBIC);
    cv::Mat result;
    cv::cvtColor(canvas, result, cv::COLOR_BGR2BGRA);
    cv::insertChannel(bigAlpha, result, 3);
    return result;
}
