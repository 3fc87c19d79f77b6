#include "pipeline/network_choice.h"

#include <algorithm>
#include <cmath>

namespace {

// A factor up to `upTo` is best made by `scale`'s network and a reduction. Rows come from
// bench/models/any_size.py on the held-out photographs; a factor no row covers takes the smallest
// scale at or above it.
struct ScaleChoice {
    std::string_view kind;
    double upTo;
    int scale;
};

const ScaleChoice kChoices[] = {
    {"fsrcnn", 2.0, 2}, {"fsrcnn", 4.0, 4}, {"edsr", 2.0, 2}, {"edsr", 3.0, 3}, {"edsr", 4.0, 4},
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
