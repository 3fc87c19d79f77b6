// Pictures that carry a colour profile, shown in the screen's colours: a wide-gamut photo's
// numbers mean other colours than sRGB's. For display only; saved pixels are never converted.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class DisplayColours {
public:
    // No conversion: the picture is sRGB already, as far as anyone can tell.
    DisplayColours() = default;
    // From the picture's ICC profile to sRGB (the screen's colours are not known to the
    // program). An empty, unreadable or non-RGB profile converts nothing.
    explicit DisplayColours(const std::vector<unsigned char>& icc);

    bool Converts() const { return m_transform != nullptr; }
    // Converts 8-bit BGRA pixels in place; alpha is left alone.
    void Apply(cv::Mat& bgra) const;

private:
    std::shared_ptr<void> m_transform;
};
