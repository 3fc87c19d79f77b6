/*
 * Drops alpha channels, and widens UTF-8 text in two passes: the first measures, the second fills
 * a buffer of that size.
 */
#include "common/helpers.h"

#include "platform/codepage.h"

#include <opencv2/imgproc.hpp>
#include <vector>

cv::Mat StripAlpha(const cv::Mat& image) {
    if (image.channels() == 4) {
        cv::Mat bgr;
        cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
        return bgr;
    }
    return image;
}

CString Utf8ToWide(const std::string& text) {
    if (text.empty())
        return CString();
    int length = static_cast<int>(text.size());
    int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (needed <= 0)
        return CString();
    // The explicit length means no terminator is counted, so `needed` is the text's own length.
    std::vector<WCHAR> buffer(static_cast<size_t>(needed));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, buffer.data(), needed);
    return CString(buffer.data(), needed);
}
