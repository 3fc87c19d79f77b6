// Small helpers every part of the program uses.
#pragma once

#include "platform/cstring.h"

#include <opencv2/core.hpp>
#include <string>

// Drops the alpha channel of a 4-channel image (colour values unchanged, not blended); any other
// image comes back as a header sharing its pixels.
cv::Mat StripAlpha(const cv::Mat& image);

// A UTF-8 text as a wide string; error texts pass through here before they are shown.
CString Utf8ToWide(const std::string& text);
