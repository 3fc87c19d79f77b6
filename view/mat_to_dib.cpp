#include "view/mat_to_dib.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A new DIB section of the size given, with `pixels` a BGRA matrix over its bits.
HBITMAP CreateDib(int width, int height, cv::Mat& pixels) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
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
    // The DIB stride is exactly width x 4, with no gap between rows.
    pixels = cv::Mat(height, width, CV_8UC4, bits, static_cast<size_t>(width) * 4);
    return bitmap;
}

// Writes `image` (8-bit, 1, 3 or 4 channels) into the BGRA matrix `bgra` of the same size.
void ToBgra(const cv::Mat& image, cv::Mat& bgra) {
    switch (image.channels()) {
    case 1:
        cv::cvtColor(image, bgra, cv::COLOR_GRAY2BGRA);
        break;
    case 3:
        cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
        break;
    default:
        image.copyTo(bgra);
        break;
    }
}

// Makes the alpha bytes of a converted 4-channel image 255 when it is to be dropped; other
// images have them at 255 already.
void DropAlpha(const cv::Mat& image, DibAlpha alpha, cv::Mat& bgra) {
    if (alpha == DibAlpha::Drop && image.channels() == 4)
        cv::bitwise_or(bgra, cv::Scalar(0, 0, 0, 255), bgra);
}

// The colours over `backdrop` by their alpha, rounded; every alpha byte then 255.
void LayOver(cv::Mat& bgra, COLORREF backdrop) {
    const int behind[3] = {GetBValue(backdrop), GetGValue(backdrop), GetRValue(backdrop)};
    // One pass on the caller's thread: OpenCV's pool hands rows over out of ThreadSanitizer's
    // sight, and the pass is quick beside the conversion before it.
    for (int y = 0; y < bgra.rows; ++y) {
        uchar* p = bgra.ptr<uchar>(y);
        for (int x = 0; x < bgra.cols; ++x, p += 4) {
            const int a = p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uchar>((p[c] * a + behind[c] * (255 - a) + 127) / 255);
            p[3] = 255;
        }
    }
}

// The colours shown for the alpha chosen, after the conversion for the screen.
void Finish(const cv::Mat& image, DibAlpha alpha, const DisplayColours& colours, COLORREF backdrop,
            cv::Mat& bgra) {
    DropAlpha(image, alpha, bgra);
    colours.Apply(bgra);
    if (alpha == DibAlpha::Over && image.channels() == 4)
        LayOver(bgra, backdrop);
}

bool Convertible(const cv::Mat& image) {
    int channels = image.channels();
    return !image.empty() && (image.depth() == CV_8U || image.depth() == CV_16U) &&
           (channels == 1 || channels == 3 || channels == 4);
}

// The screen shows 8 bits: a 16-bit picture is reduced a band of rows at a time, so no
// full-size 8-bit copy of a large result is made on the way.
void DeepToBgra(const cv::Mat& image, cv::Mat& bgra) {
    constexpr int kBandRows = 256;
    cv::Mat band;
    for (int y = 0; y < image.rows; y += kBandRows) {
        const cv::Range rows(y, std::min(image.rows, y + kBandRows));
        image.rowRange(rows).convertTo(band, CV_8U, 1.0 / 257.0);
        cv::Mat target = bgra.rowRange(rows);
        ToBgra(band, target);
    }
}

void ToBgraAnyDepth(const cv::Mat& image, cv::Mat& bgra) {
    if (image.depth() == CV_16U)
        DeepToBgra(image, bgra);
    else
        ToBgra(image, bgra);
}

// Fills a new DIB of `size` with `fill`, which writes into the matrix over the bits it gets.
// Null when the bitmap cannot be made or the writer runs out of memory.
template <typename Fill> HBITMAP FillNewDib(cv::Size size, Fill fill) {
    cv::Mat pixels;
    HBITMAP bitmap = CreateDib(size.width, size.height, pixels);
    if (!bitmap)
        return nullptr;
    const uchar* bits = pixels.data;
    try {
        fill(pixels);
    } catch (const cv::Exception&) {
        DeleteObject(bitmap);
        return nullptr;
    } catch (const std::bad_alloc&) {
        DeleteObject(bitmap);
        return nullptr;
    }
    // OpenCV writes into a destination of the right size and type in place; anything else is
    // a fault here, not a picture.
    if (pixels.data != bits) {
        DeleteObject(bitmap);
        return nullptr;
    }
    // No GdiFlush: a new bitmap has no reductions to drop, and this may run on a worker thread,
    // where a flush would drop those of bitmaps the window is painting from.
    return bitmap;
}

} // namespace

bool HasTransparency(const cv::Mat& image) {
    if (image.channels() != 4 || image.empty() ||
        (image.depth() != CV_8U && image.depth() != CV_16U))
        return false;
    cv::Mat alpha;
    cv::extractChannel(image, alpha, 3);
    double least = 0;
    cv::minMaxLoc(alpha, &least);
    // As the screen's 8 bits have it: 16-bit alpha that rounds to 255 shows nothing behind.
    return image.depth() == CV_8U ? least < 255
                                  : cv::saturate_cast<uchar>(least * (1.0 / 257.0)) < 255;
}

HBITMAP CreateBgraDib(cv::Size size, cv::Mat& pixels) {
    if (size.width <= 0 || size.height <= 0)
        return nullptr;
    return CreateDib(size.width, size.height, pixels);
}

HBITMAP MatToDib(const cv::Mat& image, DibAlpha alpha, const DisplayColours& colours,
                 COLORREF backdrop) {
    if (!Convertible(image))
        return nullptr;
    // Converted straight into the bitmap's bits, through the image's own stride, so sub-matrix
    // views convert correctly and no full-size BGRA copy is made on the way.
    return FillNewDib(image.size(), [&](cv::Mat& bgra) {
        ToBgraAnyDepth(image, bgra);
        Finish(image, alpha, colours, backdrop, bgra);
    });
}

HBITMAP ResizedToDib(const cv::Mat& image, cv::Size size, DibAlpha alpha,
                     const DisplayColours& colours, COLORREF backdrop) {
    if (!Convertible(image) || size.width <= 0 || size.height <= 0)
        return nullptr;
    if (size == image.size())
        return MatToDib(image, alpha, colours, backdrop);
    return FillNewDib(size, [&](cv::Mat& bgra) {
        // Bicubic resizing treats each channel on its own, so the colour channels come out as a
        // 3-channel resize would make them. The BGRA copy has the source's size only.
        cv::Mat small;
        if (image.channels() == 4 && image.depth() == CV_8U) {
            small = image;
        } else {
            small.create(image.size(), CV_8UC4);
            ToBgraAnyDepth(image, small);
        }
        cv::resize(small, bgra, size, 0, 0, cv::INTER_CUBIC);
        Finish(image, alpha, colours, backdrop, bgra);
    });
}
