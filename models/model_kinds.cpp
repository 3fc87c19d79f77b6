#include "models/model_kinds.h"

namespace {

// The BGR mean of the DIV2K photographs, which EDSR files (ours and the published ones) are
// trained to see subtracted.
constexpr double kColourMean[3] = {103.1545782, 111.561547, 114.35629928};

// How many tiles run at once is the engine's choice from the cores (ChooseLaneLayout,
// upscale/tiled_upscale.h), not the kind's.
const std::vector<ModelKind> kKinds = {
    {"edsr",
     u"EDSR",
     KindInput::ColourLessMean,
     {kColourMean[0], kColourMean[1], kColourMean[2]},
     0},
    {"espcn", u"ESPCN", KindInput::Luma, {0, 0, 0}, 0},
    {"fsrcnn", u"FSRCNN", KindInput::Luma, {0, 0, 0}, 4},
    {"lapsrn", u"LapSRN", KindInput::Luma, {0, 0, 0}, 0},
};

} // namespace

const std::vector<ModelKind>& ModelKinds() {
    return kKinds;
}

const ModelKind* FindModelKind(std::string_view key) {
    for (const ModelKind& kind : kKinds) {
        if (kind.key == key)
            return &kind;
    }
    return nullptr;
}

int InputChannels(const ModelKind& kind) {
    return kind.input == KindInput::ColourLessMean ? 3 : 1;
}
