// Runs the planned files one after another: load, plan, enlarge, save, never harming an existing
// file.
#pragma once

#include "cli/batch_plan.h"
#include "cli/model_choice.h"
#include "cli/progress_report.h"
#include "imageio/image_file.h"
#include "models/model_catalogue.h"
#include "pipeline/output_size.h"

#include <atomic>
#include <optional>
#include <vector>

struct BatchSettings {
    ModelChoice model;
    std::vector<ModelInfo> catalogue; // where a kind alone finds its scales
    SizeRequest size;
    std::optional<ImageFormat> format; // -f
    bool overwrite = false;
    double maxMegapixels = 0; // 0: what fits in the memory available
    bool allowDamaged = false;
    bool includeEnlarged = false;
    SaveOptions save;                        // quality and metadata kept; replace follows overwrite
    const std::atomic<bool>* stop = nullptr; // read between tiles and between files
};

// A failed file is reported and the run goes on; a stop request ends it between tiles, leaving no
// output of the file in hand.
BatchCounts RunBatch(const std::vector<BatchFile>& files, const BatchSettings& settings,
                     ProgressReport& report);
