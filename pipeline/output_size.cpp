/*
 * Turns a size request into a factor and pixel dimensions, and both into text. ResolveSize and
 * SizeTag test the request in the same order (nothing asked, factor, box, width, height), so a
 * file name describes the rule that made the picture; a change to one order needs the other
 * changed too. Factors are typed and shown in hundredths, while one derived from a width or height
 * keeps its full precision.
 */
#include "pipeline/output_size.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Two decimals are what anyone types; finer factors only make names long.
double ToHundredths(double value) {
    return std::round(value * 100.0) / 100.0;
}

std::string SizeText(int width, int height) {
    return std::to_string(width) + " \u00D7 " + std::to_string(height);
}

} // namespace

// Rounds before it checks the range, so "x8.004" gives 8 and "8.01" is refused. `factor` is
// written only on success.
bool ParseFactor(const std::string& text, double& factor) {
    std::string digits = text;
    for (const std::string prefix : {"\u00D7", "x", "X"}) {
        if (digits.rfind(prefix, 0) == 0) {
            digits.erase(0, prefix.size());
            break;
        }
    }
    // Digits and one point are all that may reach strtod, which by itself would also take signs,
    // exponents, hexadecimal and "inf".
    if (digits.empty() || digits.size() > 16 ||
        digits.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(digits.begin(), digits.end(), '.') > 1 || digits == ".")
        return false;
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    if (end == digits.c_str() || *end != '\0')
        return false;
    const double rounded = ToHundredths(value);
    if (!(rounded >= kSmallestFactor && rounded <= kLargestFactor))
        return false;
    factor = rounded;
    return true;
}

std::string FactorText(double factor) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ToHundredths(factor));
    std::string result = text;
    // The two decimals guarantee a point, which stops the stripping before the whole part: "4.00"
    // becomes "4." and then "4", "2.50" becomes "2.5".
    while (result.back() == '0')
        result.pop_back();
    if (result.back() == '.')
        result.pop_back();
    return result;
}

bool ResolveSize(int width, int height, const SizeRequest& request, int modelScale, cv::Size& size,
                 double& factor, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "The picture has no pixels.";
        return false;
    }
    const double w = width, h = height;
    if (request.IsModelScale()) {
        factor = modelScale;
    } else if (request.factor > 0) {
        factor = request.factor;
    } else if (request.width > 0 && request.height > 0) {
        // The tighter side decides: 1000 x 800 in a 3000 x 2000 box allows 3 and 2.5, so the
        // factor is 2.5 and the result 2500 x 2000.
        factor = std::min(request.width / w, request.height / h);
    } else if (request.width > 0) {
        factor = request.width / w;
    } else {
        factor = request.height / h;
    }
    // The side that was asked for is met exactly; the other follows, rounded.
    auto side = [factor](double length) {
        // A very thin picture still keeps one pixel on its short side.
        return static_cast<int>(std::max(1.0, std::round(length * factor)));
    };
    // Worked out before the limits are checked because both messages quote it; `size` and `factor`
    // are therefore filled in even when the request is refused.
    if (request.IsModelScale() || request.factor > 0)
        size = cv::Size(side(w), side(h));
    else if (request.width > 0 && request.height > 0)
        size = request.width / w <= request.height / h
                   ? cv::Size(request.width, std::min(request.height, side(h)))
                   : cv::Size(std::min(request.width, side(w)), request.height);
    else if (request.width > 0)
        size = cv::Size(request.width, side(h));
    else
        size = cv::Size(side(w), request.height);
    if (factor < kSmallestFactor - 1e-9) {
        error = "The picture is " + SizeText(width, height) + " already; " +
                SizeText(size.width, size.height) +
                " would make it smaller, and Vastelle only enlarges.";
        return false;
    }
    if (factor > kLargestFactor + 1e-9) {
        char times[32];
        std::snprintf(times, sizeof times, "%.1f", factor);
        error = SizeText(size.width, size.height) + " is " + times + " times the picture's " +
                SizeText(width, height) + "; Vastelle enlarges 8 times at most.";
        return false;
    }
    // The check above lets a factor a hair under 1 through, a product of the division; callers get
    // exactly 1 then.
    factor = std::max(factor, kSmallestFactor);
    return true;
}

std::string SizeTag(const SizeRequest& request, int modelScale) {
    if (request.IsModelScale())
        return "x" + std::to_string(modelScale);
    if (request.factor > 0)
        return "x" + FactorText(request.factor);
    if (request.width > 0 && request.height > 0)
        return std::to_string(request.width) + "x" + std::to_string(request.height);
    return request.width > 0 ? "w" + std::to_string(request.width)
                             : "h" + std::to_string(request.height);
}
