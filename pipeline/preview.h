// A look at part of a result before the whole run: the network's tiles under one region of the
// final picture, nearest its centre first, beside bicubic's enlargement of the same place.
#pragma once

#include "pipeline/enlargement_plan.h"
#include "upscale/tiled_upscale.h"

#include <atomic>
#include <opencv2/core.hpp>
#include <vector>

// The region of a `finalSize` result a preview enlarges for a view of `viewPixels` device
// pixels whose centre shows the result's point `centre` and which shows `visible` of it: what
// the view holds at 1:1 around the centre, or only what it shows when zoomed in further;
// inside the picture, and empty when they do not meet.
cv::Rect PreviewRegion(cv::Size finalSize, cv::Point2d centre, cv::Size viewPixels,
                       const cv::Rect2d& visible);

// The tiles of the network's plan for the source that `region` (final pixels) needs, nearest
// its centre first.
std::vector<int> PreviewTiles(const EnlargePlan& plan, cv::Size source, const cv::Rect& region);

struct Preview {
    cv::Mat network; // the enlargement of `place`, alpha and all, as the whole run makes it
    cv::Mat bicubic; // bicubic's enlargement of the same place
    cv::Rect place;  // where both lie in the final result; it holds the region asked for
};

// Enlarges the part of the result under `region`. The tiles are kept in `cache` for the next
// preview and the whole run. Throws as UpscaleImage does. With a `session`, its network (see
// RunEnlargement).
Preview RunPreview(const cv::Mat& source, const EnlargePlan& plan, const cv::Rect& region,
                   TileCache* cache, const ProgressCallback& progress,
                   const std::atomic<bool>* stop = nullptr, UpscaleSession* session = nullptr);
