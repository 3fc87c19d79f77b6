/*
 * Turns the size box's text into a size request and works out the text after an arrow step.
 * StepSizeText reads its input through SizeFromText, so typed and stepped sizes obey the same
 * limits.
 */
#include "app/size_box.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLargestSide = 100000;

bool ParsePixels(const std::string& text, int& pixels) {
    // Six digits are enough for the largest side and keep std::stoi from overflowing; signs,
    // spaces and points are refused.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    pixels = std::stoi(text);
    return pixels >= 1 && pixels <= kLargestSide;
}

} // namespace

const char16_t* SizeUnitText(SizeUnit unit) {
    switch (unit) {
    case SizeUnit::Factor:
        return u"\u00D7 scale";
    case SizeUnit::Width:
        return u"px wide";
    case SizeUnit::Height:
        return u"px high";
    }
    return u"";
}

bool SizeFromText(SizeUnit unit, const std::string& text, SizeRequest& size) {
    // Filled apart from `size`, which stays as it was when the text is refused.
    SizeRequest asked;
    int pixels = 0;
    switch (unit) {
    case SizeUnit::Factor:
        if (!ParseFactor(text, asked.factor))
            return false;
        break;
    case SizeUnit::Width:
        if (!ParsePixels(text, pixels))
            return false;
        asked.width = pixels;
        break;
    case SizeUnit::Height:
        if (!ParsePixels(text, pixels))
            return false;
        asked.height = pixels;
        break;
    }
    size = asked;
    return true;
}

std::string StepSizeText(SizeUnit unit, const std::string& text, int delta,
                         const std::string& fallback) {
    SizeRequest size;
    // If the fallback cannot be read either, the step starts from factor 2 or 1000 pixels.
    if (!SizeFromText(unit, text, size) && !SizeFromText(unit, fallback, size))
        size = SizeRequest{unit == SizeUnit::Factor ? 2.0 : 0, 1000, 1000};
    if (unit == SizeUnit::Factor) {
        const double halves = size.factor * 2;
        // Counts in halves: 2.3 is 4.6, so up gives 5 (2.5) and down gives 4 (2). The tiny term
        // keeps a rounding error from making a step land on the half it started from.
        const double next =
            delta > 0 ? std::floor(halves + 1e-9) + 1 : std::ceil(halves - 1e-9) - 1;
        return FactorText(std::clamp(next / 2, kSmallestFactor, kLargestFactor));
    }
    const int pixels = unit == SizeUnit::Width ? size.width : size.height;
    // Down from 1920 gives 1900, and from 1900 gives 1800. Below 100 the clamp applies, so 50
    // stepped down becomes 100.
    const int next = delta > 0 ? (pixels / 100 + 1) * 100 : ((pixels + 99) / 100 - 1) * 100;
    return std::to_string(std::clamp(next, 100, kLargestSide));
}
