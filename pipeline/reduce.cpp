/*
 * Resamples in two passes, across and then down, with weights worked out once for each axis. The
 * output is divided into bands of rows, and workers take the next band from a shared counter until
 * none is left. The weights and source are only read meanwhile and each band writes its own output
 * rows, so the counter is the only thing that needs to be atomic.
 */
#include "pipeline/reduce.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// The cubic convolution kernel: 1 at 0, 0 at 1 and from 2 on, and negative between 1 and 2
// (-0.0625 at 1.5). The negative part keeps edges crisp but can push a sum outside the pixel
// range.
double Cubic(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1)
        return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2)
        return ((x - 5) * x + 8) * x * a - 4 * a;
    return 0;
}

// The taps of one axis: output i reads `count[i]` inputs from `first[i]`, with weights at
// `weights[i * width]`.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
    // The stride between the weights of neighbouring outputs, not the number in use: outputs near
    // a border use fewer and leave the rest zero.
    int width = 0;
};

Taps MakeTaps(int inSize, int outSize) {
    const double scale = static_cast<double>(inSize) / outSize;
    // Widened only when reducing. From 200 to 100 the scale is 2, the support 4 and the row 9
    // weights wide; when enlarging, the kernel keeps its plain support of 2.
    const double filterScale = std::max(scale, 1.0);
    const double support = 2.0 * filterScale;
    Taps taps;
    taps.width = static_cast<int>(std::ceil(support)) * 2 + 1;
    taps.first.resize(outSize);
    taps.count.resize(outSize);
    taps.weights.assign(static_cast<size_t>(outSize) * taps.width, 0.0f);
    for (int i = 0; i < outSize; ++i) {
        // Measured from the picture's edge, where input pixel n has its middle at n + 0.5. At
        // scale 2, output 0 is centred on 1.0 and would read from -2 up to 5; clipped, it reads
        // inputs 0 to 4.
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(static_cast<int>(centre - support + 0.5), 0);
        const int hi = std::min(static_cast<int>(centre + support + 0.5), inSize);
        const int count = std::min(hi - lo, taps.width);
        double total = 0;
        std::vector<double> w(count);
        for (int k = 0; k < count; ++k) {
            w[k] = Cubic((lo + k - centre + 0.5) / filterScale);
            total += w[k];
        }
        // Divided by their sum so that a flat area keeps its value, also where the border has cut
        // taps off.
        for (int k = 0; k < count; ++k)
            taps.weights[static_cast<size_t>(i) * taps.width + k] =
                static_cast<float>(total != 0 ? w[k] / total : w[k]);
        taps.first[i] = lo;
        taps.count[i] = count;
    }
    return taps;
}

template <typename T>
void ReduceBand(const cv::Mat& source, cv::Mat& result, const Taps& across, const Taps& down,
                int y0, int y1) {
    const int channels = source.channels();
    const int outWidth = result.cols;
    const int rowLength = outWidth * channels;
    // `first` never falls as y grows, so the band's top row gives the lowest source row needed.
    const int first = down.first[y0];
    int last = first;
    for (int y = y0; y < y1; ++y)
        last = std::max(last, down.first[y] + down.count[y]);
    // The horizontal pass of just the source rows this band reads.
    std::vector<float> rows(static_cast<size_t>(last - first) * rowLength);
    for (int sy = first; sy < last; ++sy) {
        const T* in = source.ptr<T>(sy);
        float* out = rows.data() + static_cast<size_t>(sy - first) * rowLength;
        for (int x = 0; x < outWidth; ++x) {
            const float* w = across.weights.data() + static_cast<size_t>(x) * across.width;
            const T* px = in + static_cast<size_t>(across.first[x]) * channels;
            // Room for the four channels ReduceAntialiased admits at most.
            float sum[4] = {0, 0, 0, 0};
            for (int k = 0; k < across.count[x]; ++k)
                for (int c = 0; c < channels; ++c)
                    sum[c] += w[k] * px[k * channels + c];
            for (int c = 0; c < channels; ++c)
                out[x * channels + c] = sum[c];
        }
    }
    std::vector<float> line(rowLength);
    for (int y = y0; y < y1; ++y) {
        std::fill(line.begin(), line.end(), 0.0f);
        const float* w = down.weights.data() + static_cast<size_t>(y) * down.width;
        for (int k = 0; k < down.count[y]; ++k) {
            const float* in =
                rows.data() + static_cast<size_t>(down.first[y] + k - first) * rowLength;
            const float weight = w[k];
            for (int i = 0; i < rowLength; ++i)
                line[i] += weight * in[i];
        }
        T* out = result.ptr<T>(y);
        // The sums stay in float through both passes and are rounded once, here; the cast clamps
        // what the kernel's negative part pushed below zero or above the type's maximum.
        for (int i = 0; i < rowLength; ++i)
            out[i] = cv::saturate_cast<T>(std::lround(line[i]));
    }
}

} // namespace

cv::Mat ReduceAntialiased(const cv::Mat& source, cv::Size size, int threads) {
    CV_Assert(source.depth() == CV_8U || source.depth() == CV_16U);
    CV_Assert(source.channels() >= 1 && source.channels() <= 4);
    CV_Assert(size.width > 0 && size.height > 0);
    if (source.size() == size)
        return source.clone();
    const Taps across = MakeTaps(source.cols, size.width);
    const Taps down = MakeTaps(source.rows, size.height);
    cv::Mat result(size, source.type());
    constexpr int kBandRows = 32;
    // Rounded up, so 100 rows make 4 bands, the last with 4 rows.
    const int bands = (size.height + kBandRows - 1) / kBandRows;
    std::atomic<int> next{0};
    auto work = [&] {
        // Each fetch of the counter hands a band to exactly one worker; a worker that comes late
        // finds none left and returns.
        for (int band = next++; band < bands; band = next++) {
            const int y0 = band * kBandRows;
            const int y1 = std::min(size.height, y0 + kBandRows);
            if (source.depth() == CV_8U)
                ReduceBand<uchar>(source, result, across, down, y0, y1);
            else
                ReduceBand<ushort>(source, result, across, down, y0, y1);
        }
    };
    // A picture of a few megapixels is reduced sooner than threads would start.
    constexpr double kThreadedFrom = 2e6;
    if (threads <= 0)
        threads = static_cast<double>(size.area()) < kThreadedFrom ? 1 : cv::getNumberOfCPUs();
    const int count = std::clamp(threads, 1, std::max(1, bands));
#if defined(__SANITIZE_THREAD__)
    // OpenCV's pool hands work over where ThreadSanitizer cannot see it; threads of our own are
    // started and joined in its sight. Elsewhere the pool: under LeakSanitizer a process that
    // had started such threads made its leak check crash at exit.
    std::vector<std::thread> crew;
    // Starts at 1 because the calling thread is a worker too.
    for (int i = 1; i < count; ++i)
        crew.emplace_back(work);
    work();
    for (std::thread& thread : crew)
        thread.join();
#else
    // The range is ignored: however many stripes the pool really runs, each drains the counter, so
    // even a single one would finish every band.
    cv::parallel_for_(
        cv::Range(0, count), [&](const cv::Range&) { work(); }, count);
#endif
    return result;
}
