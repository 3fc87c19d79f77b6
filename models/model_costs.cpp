#include "models/model_costs.h"

#include <algorithm>
#include <vector>

namespace {

// bench_model_costs on the two-core development machine: each model enlarging a 512-pixel
// picture as the program does (oneDNN, two lanes), best of 5; the gains are the evaluation
// table's antialiased column, its compressed column for the "jpeg" variants.
const std::vector<ModelCost> kCosts = {
    {"edsr", 2, 1098, +2.48},         {"edsr", 3, 496, +2.11},
    {"edsr", 4, 286, +1.56},          {"edsr", 5, 193, +1.22},
    {"edsr", 6, 145, +1.16},          {"edsr", 7, 128, +1.04},
    {"edsr", 8, 112, +1.07},          {"espcn", 2, 47, +1.32},
    {"espcn", 3, 23, +0.73},          {"espcn", 4, 13, +0.47},
    {"espcn", 5, 11, +0.39},          {"espcn", 6, 14, +0.35},
    {"espcn", 7, 23, +0.33},          {"espcn", 8, 30, +0.34},
    {"fsrcnn", 2, 43, +1.59},         {"fsrcnn", 3, 22, +0.96},
    {"fsrcnn", 4, 13, +0.97},         {"fsrcnn", 5, 15, +0.62},
    {"fsrcnn", 6, 14, +0.55},         {"fsrcnn", 7, 22, +0.47},
    {"fsrcnn", 8, 30, +0.58},         {"lapsrn", 2, 19, +1.51},
    {"lapsrn", 3, 9, +0.81},          {"lapsrn", 4, 50, +0.76},
    {"lapsrn", 5, 8, +0.51},          {"lapsrn", 6, 27, +0.42},
    {"lapsrn", 7, 13, +0.45},         {"lapsrn", 8, 33, +0.62},
    {"fsrcnn", 2, 43, +0.85, "jpeg"}, {"fsrcnn", 4, 13, +0.63, "jpeg"},
    {"edsr", 4, 286, +0.85, "jpeg"},
};

// Speed is judged against the default model, whose time people learn first: up to three
// times its time per megapixel is fast, ten times or more is slow.
constexpr double kFastUpTo = 3.0;
constexpr double kSlowFrom = 10.0;

const ModelCost& DefaultCost() {
    return *FindModelCost("fsrcnn", 4);
}

bool IsBestAtItsScale(const ModelCost& cost) {
    return std::none_of(kCosts.begin(), kCosts.end(), [&](const ModelCost& other) {
        return other.scale == cost.scale && other.variant == cost.variant &&
               other.gainDb > cost.gainDb;
    });
}

} // namespace

const ModelCost* FindModelCost(std::string_view key, int scale, std::string_view variant) {
    for (const ModelCost& cost : kCosts) {
        if (cost.key == key && cost.scale == scale && cost.variant == variant)
            return &cost;
    }
    return nullptr;
}

CString ModelHint(const ModelInfo& model, bool isDefault) {
    std::u16string hint;
    if (const ModelCost* cost =
            FindModelCost(model.algorithm, model.scale, ModelVariantOf(model.path))) {
        if (IsBestAtItsScale(*cost))
            hint = u"best, ";
        const double times = cost->msPerMegapixel / DefaultCost().msPerMegapixel;
        hint += times <= kFastUpTo ? u"fast" : times >= kSlowFrom ? u"slow" : u"medium";
    }
    if (isDefault)
        hint += hint.empty() ? u"default" : u" (default)";
    return CString(hint);
}

CString ModelListText(const ModelInfo& model, bool isDefault) {
    const CString hint = ModelHint(model, isDefault);
    if (hint.IsEmpty())
        return model.label;
    return model.label + CString(u" \u2014 ") + hint;
}
