// Reading and writing image files through wide paths; OpenCV only sees memory buffers.
#pragma once

#include "platform/cstring.h"

#include <opencv2/core.hpp>
#include <string>

// An 8-bit BGR or BGRA image, or an empty matrix with the reason in `error` (UTF-8).
cv::Mat LoadImageFile(const CString& path, std::string& error);

// Starts reading `path` on a thread of its own. The next LoadImageFile takes what it read when
// it asks for the same path, and drops it otherwise. For the program's start: the photo it was
// handed is read while its window is still being made.
void PrefetchImageFile(const CString& path);

// Writes `image` in the format its extension names (PNG when there is none). On failure returns
// false with the reason in `error` and leaves any existing file at `path` as it was.
bool SaveImageFile(const CString& path, const cv::Mat& image, std::string& error);

// Makes ready what reading and writing other than plain JPEG needs, on a thread of its own, so
// that the first such file does not wait for it. For the program's start, once it is shown.
void PreloadImageCodecs();
