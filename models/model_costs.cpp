#include "models/model_costs.h"

#include <algorithm>
#include <vector>

namespace {

// bench_model_costs on the two-core development machine, OpenCV 4.6 engine; the gains are the
// evaluation table's antialiased column.
// 268 x 268 tile, best of 3, 2 threads
const std::vector<ModelCost> kCosts = {
    {"edsr", 2, 6380, +1.82},  {"edsr", 3, 2487, +1.21},  {"edsr", 4, 1726, +1.11},
    {"edsr", 5, 935, +0.95},   {"edsr", 6, 688, +0.74},   {"edsr", 7, 521, +0.83},
    {"edsr", 8, 444, +0.78},   {"espcn", 2, 501, +1.32},  {"espcn", 3, 266, +0.73},
    {"espcn", 4, 142, +0.47},  {"espcn", 5, 96, +0.39},   {"espcn", 6, 85, +0.35},
    {"espcn", 7, 59, +0.33},   {"espcn", 8, 56, +0.34},   {"fsrcnn", 2, 200, +1.59},
    {"fsrcnn", 3, 96, +0.96},  {"fsrcnn", 4, 66, +0.97},  {"fsrcnn", 5, 58, +0.62},
    {"fsrcnn", 6, 57, +0.55},  {"fsrcnn", 7, 59, +0.47},  {"fsrcnn", 8, 57, +0.58},
    {"lapsrn", 2, 157, +1.51}, {"lapsrn", 3, 62, +0.81},  {"lapsrn", 4, 218, +0.76},
    {"lapsrn", 5, 34, +0.51},  {"lapsrn", 6, 102, +0.42}, {"lapsrn", 7, 29, +0.45},
    {"lapsrn", 8, 94, +0.62},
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
        return other.scale == cost.scale && other.gainDb > cost.gainDb;
    });
}

} // namespace

const ModelCost* FindModelCost(std::string_view key, int scale) {
    for (const ModelCost& cost : kCosts) {
        if (cost.key == key && cost.scale == scale)
            return &cost;
    }
    return nullptr;
}

CString ModelHint(const ModelInfo& model, bool isDefault) {
    std::u16string hint;
    if (const ModelCost* cost = FindModelCost(model.algorithm, model.scale)) {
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
