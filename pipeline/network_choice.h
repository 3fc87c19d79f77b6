// Which network enlarges a picture by a factor when only the kind is chosen.
#pragma once

#include <string_view>
#include <vector>

// Of the `available` scales of `kind`, the one whose network, reduced to `factor` afterwards,
// measures best on the held-out photographs (bench/models/any_size.py); 0 when none reaches the
// factor.
int PreferredNetworkScale(std::string_view kind, double factor, const std::vector<int>& available);
