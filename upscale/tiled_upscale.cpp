#include "upscale/tiled_upscale.h"

#include "models/model_kinds.h"
#include "platform/codepage.h"
#include "platform/system.h"
#include "upscale/model_check.h"
#include "upscale/model_scale.h"
#include "upscale/tile_network.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <system_error>
#include <thread>

namespace {

constexpr DWORD kShortPathBufferSize = 1024;
// A lane costs its network's buffers for a tile: 10 to 45 MB (pipeline/memory_need.cpp).
constexpr int kMaxLanes = 16;

// [from, to) of a picture `side` long grown to a whole tile with its margins where it fits.
void WidenToFull(int& from, int& to, int side) {
    constexpr int kFull = kTileSize + 2 * kTileOverlap;
    if (side < kFull || to - from >= kFull)
        return;
    if (from == 0)
        to = kFull;
    else
        from = to - kFull;
}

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
            // A tile at an edge reads further into its neighbour, so that every tile of a picture
            // that has room is the same size: a network's plan is made once for it, not once per
            // edge (nine sizes for a 1000 x 750 photograph, made one after another).
            WidenToFull(x0, x1, width);
            WidenToFull(y0, y1, height);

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

namespace {

// The kind of `model`; a cv::Exception for a key no table entry has, as for any other model
// that cannot be read.
const ModelKind& KindOf(const ModelInfo& model) {
    const ModelKind* kind = FindModelKind(model.algorithm);
    if (!kind)
        CV_Error(cv::Error::StsBadArg, "Unknown model kind: " + model.algorithm);
    return *kind;
}

// A tile to run and where its crop goes on the canvas at hand.
struct TileJob {
    int index = 0; // in PlanTiles' order, the cache's name for it
    TileRect rect; // its target moved to the canvas
};

// Where the tiles' enlargements are also kept, if anywhere.
struct TileKeeping {
    TileCache* cache = nullptr;
    std::string key;
};

// The alpha of `tile` (a BGRA tile with its margin) at the network's scale into channel 3 of
// `target`. A tile of one alpha throughout (every tile of an opaque picture) is that value,
// without network or resampling: bicubic gives the same, and the network's run is saved.
void EnlargeTileAlpha(TileNetwork& network, bool alphaByNetwork, const cv::Mat& tile,
                      const TileRect& rect, int scale, cv::Mat& target) {
    cv::Mat plane;
    cv::extractChannel(tile, plane, 3);
    double least = 0, most = 0;
    cv::minMaxLoc(plane, &least, &most);
    if (least == most) {
        const cv::Mat filled(target.size(), plane.type(), cv::Scalar(least));
        cv::insertChannel(filled, target, 3);
        return;
    }
    cv::Mat enlarged;
    if (alphaByNetwork) {
        enlarged = network.EnlargePlane(plane);
        FitToScale(plane.size(), enlarged, scale);
    } else {
        cv::resize(plane, enlarged, cv::Size(plane.cols * scale, plane.rows * scale), 0, 0,
                   cv::INTER_CUBIC);
    }
    const cv::Mat crop = enlarged(rect.crop);
    const int toAlpha[] = {0, 3};
    cv::mixChannels(&crop, 1, &target, 1, toAlpha, 1);
}

// One tile through the network, pasted into its place on the canvas: its colour, and on a
// 4-channel canvas its alpha. The tile's planes are cut from the picture a tile at a time, so
// no colour-only copy of the whole picture is made.
void EnlargeTile(TileNetwork& network, bool alphaByNetwork, const cv::Mat& source,
                 const TileJob& job, int scale, cv::Mat& canvas, const TileKeeping& keeping) {
    const TileRect& rect = job.rect;
    const cv::Mat tile = source(rect.source);
    // A contiguous matrix of its own for the network.
    cv::Mat input;
    if (source.channels() == 4)
        cv::cvtColor(tile, input, cv::COLOR_BGRA2BGR);
    else
        input = tile.clone();
    // Tiles never overlap on the canvas, so lanes write their parts without locking.
    cv::Mat target = canvas(rect.target);
    if (canvas.channels() == 3) {
        network.EnlargePart(input, scale, rect.crop, target);
    } else {
        cv::Mat colour(rect.crop.size(), input.type());
        network.EnlargePart(input, scale, rect.crop, colour);
        const int toColour[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&colour, 1, &target, 1, toColour, 3);
        EnlargeTileAlpha(network, alphaByNetwork, tile, rect, scale, target);
    }
    if (keeping.cache)
        keeping.cache->Keep(keeping.key, job.index, target);
}

// The tiles shared by the lanes: each lane takes the next tile until none is left, the stop
// flag is raised or a lane has failed.
class TileQueue {
public:
    TileQueue(const std::vector<TileJob>& tiles, const ProgressCallback& progress,
              const std::atomic<bool>* stop)
        : m_tiles(tiles), m_progress(progress), m_stop(stop) {}

    void RunLane(TileNetwork& network, bool alphaByNetwork, const cv::Mat& source, int scale,
                 cv::Mat& canvas, const TileKeeping& keeping) {
        try {
            for (;;) {
                if (m_failed.load() || Stopped())
                    return;
                const size_t index = m_next.fetch_add(1);
                if (index >= m_tiles.size())
                    return;
                EnlargeTile(network, alphaByNetwork, source, m_tiles[index], scale, canvas,
                            keeping);
                Finished();
            }
        } catch (...) {
            Fail(std::current_exception());
        }
    }

    void Fail(std::exception_ptr error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_error)
            m_error = error;
        m_failed = true;
    }

    // After every lane has ended: the first failure, or UpscaleStopped if tiles are missing.
    void Finish() {
        if (m_error)
            std::rethrow_exception(m_error);
        if (m_done < static_cast<int>(m_tiles.size()))
            throw UpscaleStopped();
    }

private:
    bool Stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }

    void Finished() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A tile that was running when the flag went up is not counted.
        if (Stopped())
            return;
        ++m_done;
        if (m_progress)
            m_progress(m_done, static_cast<int>(m_tiles.size()));
    }

    const std::vector<TileJob>& m_tiles;
    const ProgressCallback& m_progress;
    const std::atomic<bool>* m_stop;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_failed{false};
    std::mutex m_mutex; // guards m_done, m_error and the progress calls
    int m_done = 0;
    std::exception_ptr m_error;
};

} // namespace

LaneLayout SpreadCores(int cores, int lanes) {
    cores = std::max(1, cores);
    lanes = std::max(1, std::min(lanes, cores));
    LaneLayout layout;
    for (int i = 0; i < lanes; ++i)
        layout.threads.push_back(cores / lanes + (i < cores % lanes ? 1 : 0));
    return layout;
}

LaneLayout ChooseLaneLayout(std::string_view algorithm, int cores, int tiles) {
    cores = std::max(1, cores);
    tiles = std::max(1, tiles);
    const int most = std::min({tiles, cores, kMaxLanes});
    // The small kinds: a lane of one thread per core. Their layers are too small for an OpenMP
    // team, whose barriers cost more than the work (bench/engines: FSRCNN x4 on 2 cores, 2 lanes
    // 2.8 times as fast as a team of 2).
    if (algorithm != "edsr")
        return SpreadCores(cores, most);
    // EDSR's layers keep a team busy, so fewer lanes lose little: the count that finishes the
    // tiles soonest, taking rounds of tiles and a tenth lost per extra thread of a team into
    // account (12 tiles on 8 cores: 6 lanes in two rounds, not 8 lanes of which half wait for
    // the second); the most lanes of equal cost. In one round every lane has the same team
    // (CoresForTiles), so 12 tiles on 15 cores take 6 lanes of 2 or 3 threads in two rounds
    // rather than 12 of one thread.
    int best = 1;
    double bestCost = 1e300;
    for (int lanes = 1; lanes <= most; ++lanes) {
        const double rounds = static_cast<double>((tiles + lanes - 1) / lanes);
        const double threads =
            rounds == 1 ? static_cast<double>(cores / lanes) : static_cast<double>(cores) / lanes;
        const double cost = rounds / threads * (1.0 + 0.1 * (threads - 1.0));
        if (cost <= bestCost * (1.0 + 1e-9)) {
            best = lanes;
            bestCost = std::min(bestCost, cost);
        }
    }
    return SpreadCores(cores, best);
}

bool EnlargesAlphaWithNetwork(const ModelKind& kind) {
    // Every bundled network, every scale, drew antialiased cut-out edges nearer the mask drawn
    // at the large size than bicubic did (bench_alpha_edges, six masks of 96 x 96, PSNR gain at
    // x2 / x4 / x8: EDSR +5.2 / +3.3 / +2.7 dB, ESPCN +2.9 / +1.7 / +1.3, FSRCNN +2.9 / +2.6 /
    // +1.8, LapSRN +3.3 / +2.4 / +2.1). A kind not yet measured keeps bicubic.
    static const std::string_view measured[] = {"edsr", "espcn", "fsrcnn", "lapsrn"};
    return std::find(std::begin(measured), std::end(measured), kind.key) != std::end(measured);
}

int CoresForTiles(int cores, int lanes, int tiles, int tilePixels) {
    cores = std::max(1, cores);
    lanes = std::max(1, std::min(lanes, cores));
    const int perLane = std::max(1, tilePixels / kPixelsPerThread);
    int used = static_cast<int>(std::min<long>(cores, static_cast<long>(lanes) * perLane));
    // A tile per lane: the picture ends with its slowest lane, so a larger team in some lanes
    // shortens nothing; every lane gets the same.
    if (tiles <= lanes)
        used = std::max(lanes, used / lanes * lanes);
    return used;
}

// The network kept: the checked file's path, kind and content, and our engine's network of it
// (none for a file OpenCV reads, whose lanes read it themselves).
struct UpscaleSession::Kept {
    std::string path;
    std::string algorithm;
    ModelContent content;
    std::unique_ptr<NetworkEngine> engine;
    // The last picture's lanes, being let go on a thread of their own. Their buffers are
    // hundreds of megabytes on many cores, given back a page at a time: on 15 cores that cost
    // FSRCNN x4's run 26 ms at the process's exit, and as much on the lanes' threads as they
    // ended; beside the saving it costs that about 10 ms (bench/cores).
    std::thread lettingGo;

    ~Kept() { Settle(); }

    void LetGo(std::vector<std::unique_ptr<TileNetwork>> lanes) {
        Settle();
        try {
            lettingGo = std::thread([lanes = std::move(lanes)]() mutable { lanes.clear(); });
        } catch (const std::system_error&) {
            // Let go here, as the lambda that holds them is destroyed.
        }
    }

    // Waits for the last picture's lanes to be gone, so that two pictures' never add up.
    void Settle() {
        if (lettingGo.joinable())
            lettingGo.join();
    }

    // The shared network of the file at `path`, checked; null when OpenCV reads it.
    const NetworkEngine* NetworkFor(const std::string& file, const std::string& kind,
                                    const std::atomic<bool>* stop) {
        if (engine && file == path && kind == algorithm) {
            const std::optional<ModelContent> now = ModelContentOf(file);
            if (now && *now == content)
                return engine.get();
        }
        engine.reset();
        CheckedModel checked = OpenCheckedModel(file, kind, stop);
        path = file;
        algorithm = kind;
        content = checked.content;
        engine = std::move(checked.engine);
        return engine.get();
    }
};

int TileLanes(const ModelInfo& model) {
    // As for a photograph of many tiles; UpscaleImage chooses for its own count.
    return ChooseLaneLayout(model.algorithm, cv::getNumThreads(), 1 << 20).Lanes();
}

namespace {

// The lanes and the first lane's network, read before any canvas is made, so that an unreadable
// model fails first; a file that would crash this process is found by a checker process first.
struct Lanes {
    const ModelKind* kind = nullptr;
    bool alphaByNetwork = false; // for a picture with alpha: else bicubically
    std::string path;
    const NetworkEngine* shared = nullptr; // the lanes' network; null: each reads the file
    LaneLayout layout;                     // empty: no tile to run
    std::unique_ptr<TileNetwork> first;

    std::unique_ptr<TileNetwork> Network(int threads) const {
        if (shared)
            return std::make_unique<TileNetwork>(shared->Share(threads), *kind);
        return std::make_unique<TileNetwork>(path, *kind, EngineChoice::OpenCv, threads);
    }
};

Lanes ReadLanes(UpscaleSession::Kept& kept, const ModelInfo& model,
                const std::vector<TileJob>& jobs, int lanes, const std::atomic<bool>* stop) {
    kept.Settle();
    Lanes read;
    read.kind = &KindOf(model);
    read.alphaByNetwork = EnlargesAlphaWithNetwork(*read.kind);
    if (jobs.empty())
        return read;
    read.path = NarrowModelPath(model.path);
    read.shared = kept.NetworkFor(read.path, model.algorithm, stop);
    int tilePixels = 0;
    for (const TileJob& job : jobs)
        tilePixels = std::max(tilePixels, job.rect.source.area());
    // The cores shared out among the lanes, for the engines that take a thread count.
    lanes = std::max(1, std::min(lanes, static_cast<int>(jobs.size())));
    read.layout = SpreadCores(
        CoresForTiles(cv::getNumThreads(), lanes, static_cast<int>(jobs.size()), tilePixels),
        lanes);
    read.first = read.Network(read.layout.threads[0]);
    return read;
}

// Runs `jobs` onto `canvas` in the lanes read for them: colour, and alpha on a 4-channel canvas.
// The lanes' networks go to `kept` to be let go once the lanes have ended.
void RunTiles(Lanes& read, const cv::Mat& source, int scale, const std::vector<TileJob>& jobs,
              cv::Mat& canvas, const TileKeeping& keeping, const ProgressCallback& progress,
              const std::atomic<bool>* stop, UpscaleSession::Kept& kept) {
    TileQueue queue(jobs, progress, stop);
    if (progress && !(stop && stop->load()))
        progress(0, static_cast<int>(jobs.size()));
    if (jobs.empty()) {
        queue.Finish();
        return;
    }
    const int lanes = read.layout.Lanes();
    const bool alphaByNetwork = read.alphaByNetwork;
    std::vector<std::unique_ptr<TileNetwork>> ended(static_cast<size_t>(lanes)); // by lane
    auto runLanes = [&] {
        std::vector<std::thread> helpers;
        for (int i = 1; i < lanes; ++i) {
            const int threads = read.layout.threads[static_cast<size_t>(i)];
            try {
                helpers.emplace_back([&queue, &read, &source, &canvas, &keeping, &ended, i,
                                      alphaByNetwork, scale, threads] {
                    std::unique_ptr<TileNetwork> own;
                    try {
                        own = read.Network(threads);
                    } catch (...) {
                        return; // the model read once already: the other lanes do the work
                    }
                    queue.RunLane(*own, alphaByNetwork, source, scale, canvas, keeping);
                    ended[static_cast<size_t>(i)] = std::move(own);
                });
            } catch (const std::system_error&) {
                break; // fewer lanes, same result
            }
        }
        queue.RunLane(*read.first, alphaByNetwork, source, scale, canvas, keeping);
        for (std::thread& helper : helpers)
            helper.join();
    };
    if (lanes == 1) {
        runLanes();
    } else {
        // Inside an OpenCV parallel loop, OpenCV runs every other parallel loop of the process
        // on its caller's thread: each lane's network keeps to one thread without a change to
        // the process-wide thread count, which the view and the bicubic side use meanwhile.
        cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) { runLanes(); });
    }
    ended[0] = std::move(read.first);
    kept.LetGo(std::move(ended));
    queue.Finish();
}

// Tile `index` as the cache keeps it, when it fits the place it goes; else an empty matrix.
cv::Mat KeptTile(const TileKeeping& keeping, int index, cv::Size size, int type) {
    cv::Mat tile = keeping.cache ? keeping.cache->Find(keeping.key, index) : cv::Mat();
    return !tile.empty() && tile.size() == size && tile.type() == type ? tile : cv::Mat();
}

TileKeeping KeepingFor(TileCache* cache, const ModelInfo& model, const cv::Mat& source) {
    TileKeeping keeping;
    if (cache) {
        keeping.cache = cache;
        keeping.key = TileCache::Key(NarrowModelPath(model.path), model.scale, source);
    }
    return keeping;
}

} // namespace

cv::Mat UpscaleImage(const cv::Mat& source, const ModelInfo& model,
                     const ProgressCallback& progress, const std::atomic<bool>* stop,
                     TileCache* cache) {
    UpscaleSession session;
    return session.Upscale(source, model, progress, stop, cache);
}

cv::Mat UpscaleImageInLanes(const cv::Mat& source, const ModelInfo& model,
                            const ProgressCallback& progress, const std::atomic<bool>* stop,
                            int lanes, TileCache* cache) {
    UpscaleSession session;
    return session.UpscaleInLanes(source, model, progress, stop, lanes, cache);
}

cv::Mat UpscaleTiles(const cv::Mat& source, const ModelInfo& model, const std::vector<int>& indices,
                     TileCache* cache, cv::Rect* covered, const ProgressCallback& progress,
                     const std::atomic<bool>* stop) {
    UpscaleSession session;
    return session.Tiles(source, model, indices, cache, covered, progress, stop);
}

UpscaleSession::UpscaleSession() : m_kept(std::make_unique<Kept>()) {}
UpscaleSession::~UpscaleSession() = default;

void UpscaleSession::Forget() {
    m_kept = std::make_unique<Kept>();
}

cv::Mat UpscaleSession::Upscale(const cv::Mat& source, const ModelInfo& model,
                                const ProgressCallback& progress, const std::atomic<bool>* stop,
                                TileCache* cache) {
    const int tiles = static_cast<int>(PlanTiles(source.cols, source.rows, model.scale).size());
    return UpscaleInLanes(source, model, progress, stop,
                          ChooseLaneLayout(model.algorithm, cv::getNumThreads(), tiles).Lanes(),
                          cache);
}

cv::Mat UpscaleSession::UpscaleInLanes(const cv::Mat& source, const ModelInfo& model,
                                       const ProgressCallback& progress,
                                       const std::atomic<bool>* stop, int lanes, TileCache* cache) {
    CV_Assert((source.depth() == CV_8U || source.depth() == CV_16U) &&
              (source.channels() == 3 || source.channels() == 4));
    const int width = source.cols;
    const int height = source.rows;
    const int scale = model.scale;
    // Tiles kept by a preview are pasted; only the others go through the network (and count as
    // work).
    const TileKeeping keeping = KeepingFor(cache, model, source);
    const std::vector<TileRect> tiles = PlanTiles(width, height, scale);
    std::vector<TileJob> jobs;
    std::vector<std::pair<size_t, cv::Mat>> kept;
    jobs.reserve(tiles.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
        const int index = static_cast<int>(i);
        cv::Mat tile = KeptTile(keeping, index, tiles[i].target.size(), source.type());
        if (!tile.empty())
            kept.emplace_back(i, tile);
        else
            jobs.push_back({index, tiles[i]});
    }
    Lanes read = ReadLanes(*m_kept, model, jobs, lanes, stop);

    // Every pixel is written by exactly one tile, so the canvas is not cleared.
    cv::Mat canvas(height * scale, width * scale, source.type());
    for (const auto& [i, tile] : kept)
        tile.copyTo(canvas(tiles[i].target));
    kept.clear();
    // The whole run's tiles are not kept: a preview's are what another look would need.
    RunTiles(read, source, scale, jobs, canvas, TileKeeping(), progress, stop, *m_kept);
    return canvas;
}

cv::Mat UpscaleSession::Tiles(const cv::Mat& source, const ModelInfo& model,
                              const std::vector<int>& indices, TileCache* cache, cv::Rect* covered,
                              const ProgressCallback& progress, const std::atomic<bool>* stop) {
    const int scale = model.scale;
    const std::vector<TileRect> tiles = PlanTiles(source.cols, source.rows, scale);
    cv::Rect box;
    for (int index : indices) {
        if (index < 0 || index >= static_cast<int>(tiles.size()))
            CV_Error(cv::Error::StsOutOfRange, "No such tile");
        const cv::Rect& target = tiles[static_cast<size_t>(index)].target;
        box = box.empty() ? target : (box | target);
    }
    *covered = box;
    const TileKeeping keeping = KeepingFor(cache, model, source);
    std::vector<TileJob> jobs;
    std::vector<std::pair<cv::Rect, cv::Mat>> kept;
    for (int index : indices) {
        TileJob job{index, tiles[static_cast<size_t>(index)]};
        job.rect.target -= box.tl();
        cv::Mat tile = KeptTile(keeping, index, job.rect.target.size(), source.type());
        if (!tile.empty())
            kept.emplace_back(job.rect.target, tile);
        else
            jobs.push_back(job);
    }
    const int lanes =
        ChooseLaneLayout(model.algorithm, cv::getNumThreads(), static_cast<int>(jobs.size()))
            .Lanes();
    Lanes read = ReadLanes(*m_kept, model, jobs, lanes, stop);
    cv::Mat canvas(box.size(), source.type(), cv::Scalar::all(0));
    for (const auto& [target, tile] : kept)
        tile.copyTo(canvas(target));
    RunTiles(read, source, scale, jobs, canvas, keeping, progress, stop, *m_kept);
    return canvas;
}
