// Runs the planned files one after another: load, enlarge, save, never harming an existing file.
#pragma once

#include "cli/batch_plan.h"
#include "cli/progress_report.h"
#include "imageio/image_file.h"
#include "models/model_catalogue.h"

#include <atomic>
#include <vector>

struct BatchSettings {
    ModelInfo model;
    bool overwrite = false;
    double maxMegapixels = 0;
    bool allowDamaged = false;
    bool includeEnlarged = false;
    SaveOptions save; // metadata kept and the Software signature; replace follows overwrite
    const std::atomic<bool>* stop = nullptr; // read between tiles and between files
};

// A failed file is reported and the run goes on; a stop request ends it between tiles, leaving no
// output of the file in hand.
BatchCounts RunBatch(const std::vector<BatchFile>& files, const BatchSettings& settings,
                     ProgressReport& report);
