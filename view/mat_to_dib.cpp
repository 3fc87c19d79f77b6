#include "view/mat_to_dib.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

HBITMAP MatToDib(const cv::Mat& image) {
    if (image.empty() || image.depth() != CV_8U)
        return nullptr;

    cv::Mat bgra;
    switch (image.channels()) {
    case 1:
        cv::cvtColor(image, bgra, cv::COLOR_GRAY2BGRA);
        break;
    case 3:
        cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
        break;
    case 4:
        bgra = image;
        break;
    default:
        return nullptr;
    }

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bgra.cols;
    info.bmiHeader.biHeight = -bgra.rows; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        return nullptr;
    }

    // Row by row through the image's own stride, so sub-matrix views copy correctly.
    const size_t rowBytes = static_cast<size_t>(bgra.cols) * 4;
    auto* dst = static_cast<unsigned char*>(bits);
    for (int r = 0; r < bgra.rows; ++r)
        std::memcpy(dst + static_cast<size_t>(r) * rowBytes, bgra.ptr(r), rowBytes);

    GdiFlush();
    return bitmap;
}
