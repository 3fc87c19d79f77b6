#include "models/model_kinds.h"

namespace {

// The BGR mean of the DIV2K photographs, which EDSR files (ours and the published ones) are
// trained to see subtracted.
constexpr double kColourMean[3] = {103.1545782, 111.561547, 114.35629928};

// Two tiles at a time, each network on one thread, for every kind. On oneDNN (our files) an
// OpenMP team of two loses at every layer's barrier whenever the machine has other work: on
// 280-pixel tiles, two lanes of one thread ran EDSR x2 and x4 1.3 times and FSRCNN x4 3.6 times
// as fast as one lane of two threads (bench/engines). The cost is a second network and its
// arena: about 100 MB for EDSR. On OpenCV the small kinds leave a core idle within one tile, so
// lanes ran 1.05 to 1.3 times as fast there too (bench/tiles).
const std::vector<ModelKind> kKinds = {
    {"edsr",
     u"EDSR",
     KindInput::ColourLessMean,
     {kColourMean[0], kColourMean[1], kColourMean[2]},
     2,
     0},
    {"espcn", u"ESPCN", KindInput::Luma, {0, 0, 0}, 2, 0},
    {"fsrcnn", u"FSRCNN", KindInput::Luma, {0, 0, 0}, 2, 4},
    {"lapsrn", u"LapSRN", KindInput::Luma, {0, 0, 0}, 2, 0},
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
