#include "pipeline/network_choice.h"

#include <algorithm>
#include <cmath>

namespace {

// A factor up to `upTo` is best made by `scale`'s network and a reduction: the first row of the
// kind that covers it wins. Measured with bench/models/any_size.py on the held-out photographs
// (gain over bicubic to the same size): FSRCNN x4 led at x1.5 (+1.89 dB against x2's +1.71),
// x2.5 (+1.39, x3 +1.12), x3 and x3.5, x8 above x4; EDSR x3 led at x1.5 (+3.00, x2 +2.80), x2.5
// (+2.32, x4 +2.05) and x3, x4 at x3.5 (+1.73), x8 above x4 (x4.5: +1.46, x5 +1.30). A factor of 1
// is the x2 network halved; one no row covers takes the smallest scale at or above it.
struct ScaleChoice {
    std::string_view kind;
    double upTo;
    int scale;
};

const ScaleChoice kChoices[] = {
    {"fsrcnn", 1.0, 2}, {"fsrcnn", 4.0, 4}, {"fsrcnn", 8.0, 8}, {"edsr", 1.0, 2},
    {"edsr", 3.0, 3},   {"edsr", 4.0, 4},   {"edsr", 8.0, 8},
};

bool Has(const std::vector<int>& available, int scale) {
    return std::find(available.begin(), available.end(), scale) != available.end();
}

} // namespace

int PreferredNetworkScale(std::string_view kind, double factor, const std::vector<int>& available) {
    for (const ScaleChoice& choice : kChoices) {
        if (choice.kind == kind && factor <= choice.upTo + 1e-9 && choice.scale >= factor - 1e-9 &&
            Has(available, choice.scale))
            return choice.scale;
    }
    int best = 0;
    for (int scale : available) {
        if (scale >= factor - 1e-9 && (best == 0 || scale < best))
            best = scale;
    }
    return best;
}
