// Running a plan: the network's tiles, the final size, and the save with what the source said of
// itself.
#pragma once

#include "imageio/image_file.h"
#include "pipeline/enlargement_plan.h"
#include "upscale/tiled_upscale.h"

#include <atomic>
#include <opencv2/core.hpp>
#include <string>

// The result of `plan` for `source`: the network at its own scale, then, when the plan asks for
// another size, the antialiased reduction to it. Throws as UpscaleImage does; UpscaleStopped
// also when `stop` is raised before the reduction. Tiles a preview left in `cache` are reused.
// With a `session`, the network it kept from an earlier picture of the same model file is used,
// and this one's kept for the next.
cv::Mat RunEnlargement(const cv::Mat& source, const EnlargePlan& plan,
                       const ProgressCallback& progress, const std::atomic<bool>* stop = nullptr,
                       TileCache* cache = nullptr, UpscaleSession* session = nullptr);

struct SavedResult {
    SaveStatus status = SaveStatus::Failed;
    std::string error; // why it failed (UTF-8)
    // What the file could not keep, as sentences: metadata the format has no room for, or the
    // transparency ("JPEG keeps no transparency."); empty when it kept all.
    std::string note;
};

// Writes `result` to `path` in the format its extension names, with the source's metadata, the
// software signature naming `modelLabel`, and the quality and metadata choice of `options`.
SavedResult SaveResult(const CString& path, const cv::Mat& result, const ImageMetadata& metadata,
                       SaveOptions options, const CString& modelLabel);
