// What each bundled model costs and gives, measured: the model list's hints ("EDSR ×4 — best,
// slow") and the time estimate for a model that has not yet run on this machine.
#pragma once

#include "models/model_catalogue.h"
#include "platform/cstring.h"

#include <functional>
#include <string_view>

struct ModelCost {
    std::string_view key; // the kind
    int scale;
    double msPerMegapixel; // of output, as the program runs the model (bench/model_costs)
    // Over bicubic on held-out photographs, on the inputs the file is for (res/models/README.md):
    // (a) antialiased for the plain files, (d) compressed for the "jpeg" variants.
    double gainDb;
    std::string_view variant = {}; // as ModelVariantOf gives it; empty for the plain file
};

// The cores the table's times were measured on (bench_model_costs under taskset -c 0,1).
constexpr int kCostTableCores = 2;

// The measured row for a kind, scale and variant, or nullptr for a model the table does not know
// (a user's own file of a kind and scale we do not ship).
const ModelCost* FindModelCost(std::string_view key, int scale, std::string_view variant = {});

// Seconds a run of the row's model is expected to take on `cores` cores for `megapixels` of
// output: the table's time scaled from its own cores, the share that does not divide among
// them kept, and each lane's start (its own network read and planned).
double ExpectedSeconds(const ModelCost& cost, int cores, double megapixels);

// How long each model takes on this machine: from the time a run measured here when there is
// one (`measured`: milliseconds per output megapixel, 0 for none), else from the table scaled
// to the cores a run uses; 0 when neither is known.
class ModelSpeeds {
public:
    using Measured = std::function<double(const ModelInfo&)>;
    explicit ModelSpeeds(int cores, Measured measured = {});
    double Seconds(const ModelInfo& model, double megapixels) const;

private:
    int m_cores;
    Measured m_measured;
};

// "fast (default)", "best, slow", "medium": how long the model takes on a picture against the
// default model on the same picture (a model of scale 8 makes four times the pixels of one of
// scale 4), both as this machine runs them, and "best" among the files of its scale made for the
// same inputs; empty for a model whose time is unknown and that is not the default.
CString ModelHint(const ModelInfo& model, bool isDefault, const ModelSpeeds& speeds);

// The model list's entry: the label (the kind first, so a kind's entries read as a group),
// then " — " and the hint when there is one.
CString ModelListText(const ModelInfo& model, bool isDefault, const ModelSpeeds& speeds);
