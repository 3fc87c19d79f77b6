// The size a result is asked to have: the network's own scale, a factor, a width, a height, or a
// box that the result fits inside.
#pragma once

#include <opencv2/core.hpp>
#include <string>

// Factors a user may ask for: from "the same size, cleaner" to what the largest networks give.
constexpr double kSmallestFactor = 1.0;
constexpr double kLargestFactor = 8.0;

struct SizeRequest {
    double factor = 0; // 1 to 8; 0: none asked
    int width = 0;     // pixels; 0: follows the height
    int height = 0;    // pixels; 0: follows the width
    bool IsModelScale() const { return factor <= 0 && width <= 0 && height <= 0; }
    bool operator==(const SizeRequest& other) const {
        return factor == other.factor && width == other.width && height == other.height;
    }
};

// "2.5", "x2.5", "×1.5" or "3": a factor from 1 to 8, kept to two decimals. False for anything
// else.
bool ParseFactor(const std::string& text, double& factor);

// "2.5", "4", "3.25": the factor as people write it.
std::string FactorText(double factor);

// The result's size for a width x height source: `modelScale` times the source when nothing is
// asked, else the factor, or the width or height with the other side in proportion, or the largest
// size inside the box. `factor` is the enlargement that gives it. False, with the reason in
// `error`, when that would make the picture smaller or more than 8 times larger.
bool ResolveSize(int width, int height, const SizeRequest& request, int modelScale, cv::Size& size,
                 double& factor, std::string& error);

// What file names say of the size asked for, whatever the picture: "x4" (a network's own scale),
// "x2.5" (a factor), "w3840" (a width), "h2160" (a height), "3840x2160" (a box).
std::string SizeTag(const SizeRequest& request, int modelScale);
