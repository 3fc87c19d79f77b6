// Super-resolution of one image with one model, tile by tile.
#pragma once

#include "models/model_catalogue.h"
#include "models/model_kinds.h"
#include "upscale/tile_cache.h"
#include "upscale/upscale_stopped.h"

#include <atomic>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <string_view>
#include <vector>

// Called with (0, tiles in all) once the model is read and the tiles begin, then after each tile
// with (tiles done, tiles in all).
using ProgressCallback = std::function<void(int, int)>;

// The margins cost 19 % more work than the tiles proper; a 512-pixel tile would cost 9 %, but on
// oneDNN it ran slower per pixel (two lanes, per megapixel of useful output: EDSR x4 293 against
// 288 ms, FSRCNN x4 41 against 25; bench/engines --tile 536), and it takes four times the
// memory per lane and makes Stop and the progress coarser.
constexpr int kTileSize = 256;
constexpr int kTileOverlap = 12;

// One tile: where it lies in the source, what the network sees, and where its enlargement goes.
struct TileRect {
    cv::Rect tile;   // the tile proper, source pixels
    cv::Rect source; // the tile with its margin, clipped at the image border
    cv::Rect crop;   // the tile proper inside the enlarged source rectangle
    cv::Rect target; // where the crop lands in the result
};

// The tiles of a width x height image, row by row from the top, left to right within a row. What
// the network sees is the tile with kTileOverlap pixels around it, and more on the inner side of
// a tile at the picture's edge, so that on a picture of at least 280 pixels every tile's source
// is 280 pixels across.
std::vector<TileRect> PlanTiles(int width, int height, int scale);

// The model's narrow path as readModel gets it: the short form when there is one, in CP_ACP.
std::string NarrowModelPath(const CString& path);

// Enlarges `source` (BGR or BGRA, 8 or 16 bits) by the model's scale into a picture of its type.
// A 4-channel source keeps its alpha, enlarged by the network where its kind does that better
// (EnlargesAlphaWithNetwork), else bicubically. Throws what OpenCV throws (a model that cannot be
// read, inference failures), DamagedModel for a model file that crashes OpenCV (model_check.h).
// `stop`, when given, is read between tiles: once it is true, no tile starts, tiles still
// running are not counted, and UpscaleStopped is thrown. Tiles may run on more than one thread
// (TileLanes(model)); `progress` is then called from any of them, one call at a time, with the
// count rising by one each call. Time estimates start at the first call, so that reading the
// model does not count as tile time.
// Tiles that `cache` holds for this picture and model are taken from it: they are neither run
// nor counted in the progress.
cv::Mat UpscaleImage(const cv::Mat& source, const ModelInfo& model,
                     const ProgressCallback& progress, const std::atomic<bool>* stop = nullptr,
                     TileCache* cache = nullptr);

// UpscaleImage with `lanes` tiles at a time; the result is the same for any number of lanes.
cv::Mat UpscaleImageInLanes(const cv::Mat& source, const ModelInfo& model,
                            const ProgressCallback& progress, const std::atomic<bool>* stop,
                            int lanes, TileCache* cache = nullptr);

// Part of an enlargement: the tiles of PlanTiles listed in `indices`, begun in that order, each
// kept in `cache` (if given) and taken from it when it holds them already. Returns the bounding
// box of their targets, of the source's type (alpha too), which `covered` receives; pixels of the
// box outside every listed tile are 0. The tiles equal the whole run's.
cv::Mat UpscaleTiles(const cv::Mat& source, const ModelInfo& model, const std::vector<int>& indices,
                     TileCache* cache, cv::Rect* covered, const ProgressCallback& progress,
                     const std::atomic<bool>* stop = nullptr);

// Whether a kind's network enlarges a picture's alpha: where it measured sharper than bicubic on
// cut-out edges.
bool EnlargesAlphaWithNetwork(const ModelKind& kind);

// Pictures enlarged one after another with the network of one model file read, checked and
// built once: a batch's files, a queue's entries, a picture's previews and its whole run. The
// lanes of a picture share that network (its weights and primitives), each with working memory
// of its own, which a thread of the session lets go once the picture's tiles are done (the next
// call, and the session's end, wait for it). A file of another content or kind replaces the
// network kept. One call at a time.
class UpscaleSession {
public:
    UpscaleSession();
    ~UpscaleSession();
    UpscaleSession(const UpscaleSession&) = delete;
    UpscaleSession& operator=(const UpscaleSession&) = delete;

    // As UpscaleImage.
    cv::Mat Upscale(const cv::Mat& source, const ModelInfo& model, const ProgressCallback& progress,
                    const std::atomic<bool>* stop = nullptr, TileCache* cache = nullptr);
    // As UpscaleImageInLanes.
    cv::Mat UpscaleInLanes(const cv::Mat& source, const ModelInfo& model,
                           const ProgressCallback& progress, const std::atomic<bool>* stop,
                           int lanes, TileCache* cache = nullptr);
    // As UpscaleTiles.
    cv::Mat Tiles(const cv::Mat& source, const ModelInfo& model, const std::vector<int>& indices,
                  TileCache* cache, cv::Rect* covered, const ProgressCallback& progress,
                  const std::atomic<bool>* stop = nullptr);
    // Lets the network kept go.
    void Forget();

    struct Kept;

private:
    std::unique_ptr<Kept> m_kept;
};

// How many tiles UpscaleImage runs at once with this model on this machine.
int TileLanes(const ModelInfo& model);

// The tiles run at once and each one's threads.
struct LaneLayout {
    std::vector<int> threads; // per lane; their sum is the cores
    int Lanes() const { return static_cast<int>(threads.size()); }
};

// A lane's team grows by one thread per this many pixels of its tile: on fewer, the team's
// barriers cost more than the work (a 32 x 32 picture took 0.25 s on a team of 15, 3 ms on one
// thread).
constexpr int kPixelsPerThread = 128 * 128;

// `cores` shared out among `lanes`, the first lanes taking one more where they do not divide, so
// that no core is idle.
LaneLayout SpreadCores(int cores, int lanes);

// The layout for `tiles` tiles of a kind (its key, "edsr") on `cores` cores, every core busy:
// the small kinds a lane per tile up to one per core; EDSR the lane count that ends the tiles
// soonest, its lanes' teams sharing the cores. At most 16 lanes, for their memory.
LaneLayout ChooseLaneLayout(std::string_view algorithm, int cores, int tiles);

// The cores `lanes` lanes use for `tiles` tiles of at most `tilePixels` pixels
// (kPixelsPerThread); with no more tiles than lanes, a whole number per lane.
int CoresForTiles(int cores, int lanes, int tiles, int tilePixels);
