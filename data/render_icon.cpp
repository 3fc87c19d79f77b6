// Build tool: renders the application icon at one size as a PNG with transparent corners, from
// the About box's logo, so the icon and the logo are the same mark at every size.
#include "about/about_box.h"
#include "platform/gdi.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The logo drawn over an opaque background; returns BGRA rows with alpha 255.
cv::Mat RenderOver(int size, COLORREF background) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits)
        return cv::Mat();
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(background);
    RECT all{0, 0, size, size};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    DrawAboutLogo(dc, all);
    GdiFlush();
    cv::Mat pixels = cv::Mat(size, size, CV_8UC4, bits).clone();
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return pixels;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <size> <output.png>\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 1 || size > 1024) {
        std::fprintf(stderr, "size must be 1 to 1024\n");
        return 2;
    }
    // Drawn over black and over white, a pixel of coverage a shows a*c and a*c + (1-a)*255:
    // the difference gives the alpha, the black rendering the colour.
    cv::Mat black = RenderOver(size, RGB(0, 0, 0));
    cv::Mat white = RenderOver(size, RGB(255, 255, 255));
    if (black.empty() || white.empty()) {
        std::fprintf(stderr, "could not draw the logo\n");
        return 1;
    }
    cv::Mat icon(size, size, CV_8UC4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const auto& b = black.at<cv::Vec4b>(y, x);
            const auto& w = white.at<cv::Vec4b>(y, x);
            int spread = 0;
            for (int c = 0; c < 3; ++c)
                spread += w[c] - b[c];
            const int alpha = 255 - (spread + 1) / 3;
            cv::Vec4b out(0, 0, 0, static_cast<uchar>(alpha < 0 ? 0 : alpha));
            for (int c = 0; alpha > 0 && c < 3; ++c)
                out[c] = cv::saturate_cast<uchar>(b[c] * 255.0 / alpha);
            icon.at<cv::Vec4b>(y, x) = out;
        }
    }
    if (!cv::imwrite(argv[2], icon)) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
