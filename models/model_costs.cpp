#include "models/model_costs.h"

#include "models/model_kinds.h"

#include <algorithm>
#include <vector>

namespace {

// bench_model_costs under taskset -c 0,1 on the 15-core development machine (load average 35,
// other work niced): each model enlarging a 512-pixel picture as the program does (oneDNN, two
// lanes, the model check and read included), best of 3; the gains are the evaluation table's
// antialiased column, its compressed column for the "jpeg" variants. EDSR x4's variant has 16
// blocks to the plain file's 8, FSRCNN's variants 32 mapping channels to 12; their rows are the
// plain files' times in the ratio measured beside them at load 1 to 5 (EDSR 222 against 125, FSRCNN
// x4 22 against 14, x2 69 against 40).
const std::vector<ModelCost> kCosts = {
    {"edsr", 2, 451, +2.48},          {"edsr", 3, 213, +2.11},
    {"edsr", 4, 118, +1.56},          {"edsr", 5, 83, +1.22},
    {"edsr", 6, 61, +1.16},           {"edsr", 7, 51, +1.04},
    {"edsr", 8, 42, +1.07},           {"espcn", 2, 30, +1.32},
    {"espcn", 3, 15, +0.73},          {"espcn", 4, 11, +0.47},
    {"espcn", 5, 10, +0.39},          {"espcn", 6, 8, +0.35},
    {"espcn", 7, 8, +0.33},           {"espcn", 8, 8, +0.34},
    {"fsrcnn", 2, 34, +1.59},         {"fsrcnn", 3, 17, +0.96},
    {"fsrcnn", 4, 10, +0.97},         {"fsrcnn", 5, 10, +0.62},
    {"fsrcnn", 6, 9, +0.55},          {"fsrcnn", 7, 11, +0.47},
    {"fsrcnn", 8, 9, +0.58},          {"lapsrn", 2, 14, +1.51},
    {"lapsrn", 3, 7, +0.81},          {"lapsrn", 4, 30, +0.76},
    {"lapsrn", 5, 6, +0.51},          {"lapsrn", 6, 16, +0.42},
    {"lapsrn", 7, 6, +0.45},          {"lapsrn", 8, 12, +0.62},
    {"fsrcnn", 2, 59, +1.11, "jpeg"}, {"fsrcnn", 4, 16, +0.73, "jpeg"},
    {"edsr", 2, 451, +1.47, "jpeg"},  {"edsr", 4, 210, +1.05, "jpeg"},
};

// From the table's two cores to more, measured with vastelle-cli on a 1000 x 750 photograph
// (EDSR, LapSRN and FSRCNN x4, 2 and 15 cores): about 40 % of a run did not divide among the
// cores (memory and the lanes' barriers), and each core's lane adds a start of its own (its
// network read and planned), about 20 ms,
// on one of some 160 ms (the checker process, the first network, the decode and save).
constexpr double kUndividedShare = 0.42;
constexpr double kRunStartSeconds = 0.16;
constexpr double kLaneStartSeconds = 0.02;

// Speed is judged against the default model, whose time people learn first: up to three
// times its time on the same picture is fast, ten times or more is slow.
constexpr double kFastUpTo = 3.0;
constexpr double kSlowFrom = 10.0;

// The picture the hints compare on: a photograph of 4 megapixels (2400 x 1600 or so), so each
// model makes scale² times that. On smaller ones every model's start weighs as much as its
// work, and all would be fast.
constexpr double kComparedMegapixels = 4;

double SecondsOnAPhotograph(const ModelSpeeds& speeds, const ModelInfo& model) {
    return speeds.Seconds(model, kComparedMegapixels * model.scale * model.scale);
}

ModelInfo DefaultModel() {
    for (const ModelKind& kind : ModelKinds()) {
        if (kind.defaultScale > 0) {
            ModelInfo model;
            model.algorithm = std::string(kind.key);
            model.scale = kind.defaultScale;
            model.label = ModelLabel(model.algorithm, model.scale);
            return model;
        }
    }
    return {};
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

double ExpectedSeconds(const ModelCost& cost, int cores, double megapixels) {
    cores = std::max(1, cores);
    const double share =
        kUndividedShare + (1 - kUndividedShare) * kCostTableCores / static_cast<double>(cores);
    return kRunStartSeconds + kLaneStartSeconds * cores +
           cost.msPerMegapixel / 1000 * share * megapixels;
}

ModelSpeeds::ModelSpeeds(int cores, Measured measured)
    : m_cores(cores), m_measured(std::move(measured)) {}

double ModelSpeeds::Seconds(const ModelInfo& model, double megapixels) const {
    if (m_measured) {
        if (const double ms = m_measured(model); ms > 0)
            return ms / 1000 * megapixels;
    }
    const ModelCost* cost = FindModelCost(model.algorithm, model.scale, ModelVariantOf(model.path));
    return cost ? ExpectedSeconds(*cost, m_cores, megapixels) : 0;
}

CString ModelHint(const ModelInfo& model, bool isDefault, const ModelSpeeds& speeds) {
    std::u16string hint;
    const double seconds = SecondsOnAPhotograph(speeds, model);
    const double defaultSeconds = SecondsOnAPhotograph(speeds, DefaultModel());
    if (seconds > 0 && defaultSeconds > 0) {
        const ModelCost* cost =
            FindModelCost(model.algorithm, model.scale, ModelVariantOf(model.path));
        if (cost && IsBestAtItsScale(*cost))
            hint = u"best, ";
        const double times = seconds / defaultSeconds;
        hint += times <= kFastUpTo ? u"fast" : times >= kSlowFrom ? u"slow" : u"medium";
    }
    if (isDefault)
        hint += hint.empty() ? u"default" : u" (default)";
    return CString(hint);
}

CString ModelListText(const ModelInfo& model, bool isDefault, const ModelSpeeds& speeds) {
    const CString hint = ModelHint(model, isDefault, speeds);
    if (hint.IsEmpty())
        return model.label;
    return model.label + CString(u" \u2014 ") + hint;
}
