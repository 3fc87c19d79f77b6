// What each bundled model costs and gives, measured: the model list's hints ("EDSR ×4 — best,
// slow") and the time estimate for a model that has not yet run on this machine.
#pragma once

#include "models/model_catalogue.h"
#include "platform/cstring.h"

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

// The measured row for a kind, scale and variant, or nullptr for a model the table does not know
// (a user's own file of a kind and scale we do not ship).
const ModelCost* FindModelCost(std::string_view key, int scale, std::string_view variant = {});

// "fast (default)", "best, slow", "medium": how the model compares with the others ("best"
// among the files of its scale made for the same inputs); empty for a model the table does not
// know and that is not the default.
CString ModelHint(const ModelInfo& model, bool isDefault);

// The model list's entry: the label, then " — " and the hint when there is one.
CString ModelListText(const ModelInfo& model, bool isDefault);
