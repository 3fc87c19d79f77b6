/*
 * Makes one region of the result from only the tiles it needs. Three pixel grids are involved: the
 * source, the network's output and the final picture, with NetworkPerFinal converting between the
 * last two. The region is widened on the network grid to choose tiles, the tiles are run, and what
 * they covered is brought back to the final grid, trimmed where the cut shows. The bicubic side is
 * made last, since it must match the place that remains.
 */
#include "pipeline/preview.h"

#include "pipeline/reduce.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

// Network pixels per final pixel on each axis.
cv::Point2d NetworkPerFinal(const EnlargePlan& plan) {
    return {static_cast<double>(plan.networkSize.width) / plan.finalSize.width,
            static_cast<double>(plan.networkSize.height) / plan.finalSize.height};
}

// The reduction's reach in network pixels, beyond which a cut edge changes nothing.
int ReductionReach(const EnlargePlan& plan) {
    if (!plan.Resamples())
        return 0;
    const cv::Point2d ratio = NetworkPerFinal(plan);
    // The cubic kernel reaches two output pixels, each `ratio` network pixels wide, and one more
    // allows for rounding: a ratio of 1.6 gives ceil(3.2) + 1 = 5.
    return static_cast<int>(std::ceil(2 * std::max({ratio.x, ratio.y, 1.0}))) + 1;
}

// `region` of the final result in network pixels, widened by what the reduction reads.
cv::Rect NetworkRegion(const EnlargePlan& plan, const cv::Rect& region) {
    const cv::Point2d ratio = NetworkPerFinal(plan);
    const int reach = ReductionReach(plan);
    const int x0 = static_cast<int>(std::floor(region.x * ratio.x)) - reach;
    const int y0 = static_cast<int>(std::floor(region.y * ratio.y)) - reach;
    const int x1 = static_cast<int>(std::ceil(region.br().x * ratio.x)) + reach;
    const int y1 = static_cast<int>(std::ceil(region.br().y * ratio.y)) + reach;
    // Reach that falls outside the network's picture is cut off here, so a region at the border
    // gets a smaller margin on that side.
    return cv::Rect(x0, y0, x1 - x0, y1 - y0) &
           cv::Rect(0, 0, plan.networkSize.width, plan.networkSize.height);
}

// Bicubic's enlargement of `place` alone, sampled where a whole cv::resize to the final size
// samples it.
cv::Mat BicubicPart(const cv::Mat& source, cv::Size finalSize, const cv::Rect& place) {
    const double fx = static_cast<double>(finalSize.width) / source.cols;
    const double fy = static_cast<double>(finalSize.height) / source.rows;
    // Final pixel (x, y) of the part reads the source at ((place.x + x + 0.5) / fx - 0.5, ...).
    const cv::Matx23d toSource(1 / fx, 0, (place.x + 0.5) / fx - 0.5, 0, 1 / fy,
                               (place.y + 0.5) / fy - 0.5);
    cv::Mat part;
    // WARP_INVERSE_MAP tells OpenCV that the matrix already leads from the part to the source. At
    // twice the size with place.x = 10, the first column reads the source at 10.5 / 2 - 0.5 =
    // 4.75.
    cv::warpAffine(source, part, toSource, place.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    return part;
}

} // namespace

cv::Rect PreviewRegion(cv::Size finalSize, cv::Point2d centre, cv::Size viewPixels,
                       const cv::Rect2d& visible) {
    // A view 800 pixels wide centred on 1000 wants 600 to 1400; if zooming in leaves only 900 to
    // 1100 visible, the intersection keeps just that.
    const cv::Rect2d atActualSize(centre.x - viewPixels.width / 2.0,
                                  centre.y - viewPixels.height / 2.0, viewPixels.width,
                                  viewPixels.height);
    const cv::Rect2d wanted = atActualSize & visible;
    // Rounded outwards, so a pixel that is partly in view is included whole.
    const int x0 = std::max(0, static_cast<int>(std::floor(wanted.x)));
    const int y0 = std::max(0, static_cast<int>(std::floor(wanted.y)));
    const int x1 = std::min(finalSize.width, static_cast<int>(std::ceil(wanted.br().x)));
    const int y1 = std::min(finalSize.height, static_cast<int>(std::ceil(wanted.br().y)));
    if (wanted.empty() || x1 <= x0 || y1 <= y0)
        return cv::Rect();
    return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

std::vector<int> PreviewTiles(const EnlargePlan& plan, cv::Size source, const cv::Rect& region) {
    const cv::Rect wanted = NetworkRegion(plan, region);
    const std::vector<TileRect> tiles = PlanTiles(source.width, source.height, plan.model.scale);
    const cv::Point2d middle(wanted.x + wanted.width / 2.0, wanted.y + wanted.height / 2.0);
    std::vector<std::pair<double, int>> near;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const cv::Rect& target = tiles[i].target;
        // Tiles that only touch the wanted area along an edge have an empty intersection and are
        // passed over.
        if ((target & wanted).empty())
            continue;
        const double dx = target.x + target.width / 2.0 - middle.x;
        const double dy = target.y + target.height / 2.0 - middle.y;
        near.emplace_back(dx * dx + dy * dy, static_cast<int>(i));
    }
    // Squared distances order the tiles as well as real ones would; equal distances fall back to
    // the lower tile index, so the order is the same every time.
    std::sort(near.begin(), near.end());
    std::vector<int> order;
    for (const auto& [distance, index] : near)
        order.push_back(index);
    return order;
}

Preview RunPreview(const cv::Mat& source, const EnlargePlan& plan, const cv::Rect& region,
                   TileCache* cache, const ProgressCallback& progress,
                   const std::atomic<bool>* stop, UpscaleSession* session) {
    // The tile run reports in `covered` the network pixels it filled. Everything below is placed
    // from that rectangle, not from `region`, as whole tiles usually extend past what was asked.
    const std::vector<int> tiles = PreviewTiles(plan, source.size(), region);
    cv::Rect covered;
    cv::Mat network =
        session ? session->Tiles(source, plan.model, tiles, cache, &covered, progress, stop)
                : UpscaleTiles(source, plan.model, tiles, cache, &covered, progress, stop);

    Preview preview;
    if (!plan.Resamples()) {
        preview.place = covered;
    } else {
        // The covered part reduced on its own; near a cut edge (not the picture's) it differs
        // from the whole run's reduction, so that strip is left out.
        const cv::Point2d ratio = NetworkPerFinal(plan);
        // Position and size are rounded separately; the minimum of 1 keeps a sliver from failing
        // ReduceAntialiased's check for a positive size.
        const cv::Rect reduced(
            static_cast<int>(std::lround(covered.x / ratio.x)),
            static_cast<int>(std::lround(covered.y / ratio.y)),
            std::max(1, static_cast<int>(std::lround(covered.width / ratio.x))),
            std::max(1, static_cast<int>(std::lround(covered.height / ratio.y))));
        network = ReduceAntialiased(network, reduced.size());
        constexpr int kCutStrip = 3;
        const cv::Rect final(0, 0, plan.finalSize.width, plan.finalSize.height);
        cv::Rect inner = reduced & final;
        // Only sides inside the picture lose the strip. At the picture's own border the whole run
        // has no further pixels to read either, so nothing differs there. The strip of three is
        // one more than the kernel's reach of two final pixels.
        const int left = inner.x > 0 ? kCutStrip : 0;
        const int top = inner.y > 0 ? kCutStrip : 0;
        const int right = inner.br().x < final.width ? kCutStrip : 0;
        const int bottom = inner.br().y < final.height ? kCutStrip : 0;
        inner = cv::Rect(inner.x + left, inner.y + top, inner.width - left - right,
                         inner.height - top - bottom) &
                final;
        // `inner` is in final pixels and the matrix starts at reduced.tl(), hence the shift: with
        // `reduced` at x = 100 and `inner` at 103, the crop starts at column 3. The clone lets go
        // of the larger buffer.
        network = network(inner - reduced.tl()).clone();
        preview.place = inner;
    }
    preview.bicubic = BicubicPart(source, plan.finalSize, preview.place);
    preview.network = network;
    return preview;
}
