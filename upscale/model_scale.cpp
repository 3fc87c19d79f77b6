/*
 * Compares a network's output size with its input size, rounds each side's ratio to a whole factor
 * and throws when it differs from the promised one. Smaller deviations are resized away, after the
 * check, so that a resize cannot hide a wrong factor.
 */
#include "upscale/model_scale.h"

#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kJudgedSide = 16;

std::string WrongScaleText(int actual, int named) {
    char text[96];
    std::snprintf(text, sizeof text, "The model enlarges \u00D7%d, not \u00D7%d as its name says.",
                  actual, named);
    return text;
}

// The whole factor from `in` to `out` pixels, or `scale` when the side is too short to tell.
int FactorOf(int in, int out, int scale) {
    // Returning the promised factor makes a short side pass whatever its output size.
    if (in < kJudgedSide)
        return scale;
    // 20 pixels in and 59 out give 2.95, so 3; a result of 0 is raised to 1.
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(out) / in)));
}

} // namespace

WrongModelScale::WrongModelScale(int actual_, int named_)
    : std::runtime_error(WrongScaleText(actual_, named_)), actual(actual_), named(named_) {}

void CheckTileScale(cv::Size input, cv::Size output, int scale) {
    int across = FactorOf(input.width, output.width, scale);
    int down = FactorOf(input.height, output.height, scale);
    if (across != scale)
        throw WrongModelScale(across, scale);
    if (down != scale)
        throw WrongModelScale(down, scale);
}

void FitToScale(cv::Size input, cv::Mat& enlarged, int scale) {
    CheckTileScale(input, enlarged.size(), scale);
    const cv::Size expected(input.width * scale, input.height * scale);
    // A 20 x 16 tile at scale 3 that came out as 59 x 47 is stretched to 60 x 48.
    if (enlarged.size() != expected)
        cv::resize(enlarged, enlarged, expected, 0, 0, cv::INTER_CUBIC);
}
