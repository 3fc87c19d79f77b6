#include "upscale/tile_network.h"

#include "upscale/luma_colour.h"
#include "upscale/model_scale.h"

#include <algorithm>
#include <cmath>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace {

// The 1 x 3 x H x W blob of a BGR tile less the kind's mean; a 16-bit tile on the 8-bit scale the
// networks were trained on, in float, so nothing of its depth is lost.
cv::Mat ColourBlob(const cv::Mat& bgr, const ModelKind& kind) {
    const cv::Scalar mean(kind.mean[0], kind.mean[1], kind.mean[2]);
    if (bgr.depth() == CV_16U) {
        cv::Mat levels;
        bgr.convertTo(levels, CV_32F, 1.0 / 257.0);
        return cv::dnn::blobFromImage(levels, 1.0, cv::Size(), mean, false, false, CV_32F);
    }
    return cv::dnn::blobFromImage(bgr, 1.0, cv::Size(), mean, false, false, CV_32F);
}

// The network's 1 x 3 x H x W output with the mean added back, as BGR of `T` (8 or 16 bits).
template <typename T> cv::Mat ColourFromBlob(const cv::Mat& blob, const ModelKind& kind) {
    CV_Assert(blob.dims == 4 && blob.size[0] == 1 && blob.size[1] == 3);
    const int height = blob.size[2];
    const int width = blob.size[3];
    cv::Mat result(height, width, CV_MAKETYPE(cv::DataType<T>::depth, 3));
    const size_t plane = static_cast<size_t>(height) * width;
    const float* channels[3];
    for (int c = 0; c < 3; ++c)
        channels[c] = blob.ptr<float>() + c * plane;
    const float mean[3] = {static_cast<float>(kind.mean[0]), static_cast<float>(kind.mean[1]),
                           static_cast<float>(kind.mean[2])};
    for (int y = 0; y < height; ++y) {
        T* out = result.ptr<T>(y);
        const size_t row = static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                if constexpr (sizeof(T) == 1)
                    out[3 * x + c] = cv::saturate_cast<T>(channels[c][row + x] + mean[c]);
                else
                    out[3 * x + c] =
                        cv::saturate_cast<T>((channels[c][row + x] + mean[c]) * 257.0f);
            }
        }
    }
    return result;
}

// The network's output, checked: a NaN or an infinity anywhere means damaged weights (a
// flipped bit is enough), whose picture would come out black with nothing said.
const cv::Mat& Finite(const cv::Mat& out) {
    if (!cv::checkRange(out))
        throw ModelFileFault(kNoPictureText);
    return out;
}

std::string Ascii(std::u16string_view name) {
    return std::string(name.begin(), name.end());
}

// The engine's output for `blob`, with a file of the wrong kind said in words.
cv::Mat Run(NetworkEngine& engine, const cv::Mat& blob, const ModelKind& kind) {
    try {
        return engine.Forward(blob);
    } catch (const NetworkInputMismatch& e) {
        const std::string name = Ascii(kind.displayName);
        if (e.takes == 3 && e.given == 1)
            throw ModelFileFault("The model file is named " + name +
                                 ", but its network is of a kind that sees colour, such as EDSR.");
        if (e.takes == 1 && e.given == 3)
            throw ModelFileFault("The model file is named " + name +
                                 ", but its network is of a kind that sees brightness only, such "
                                 "as FSRCNN, ESPCN or LapSRN.");
        throw ModelFileFault("The model file is named " + name + ", but its network takes " +
                             std::to_string(e.takes) + " channels, not " + name + "'s " +
                             std::to_string(e.given) + ".");
    }
}

// Y (a 1 x 1 x h x w blob) through the network: its enlargement as a float plane, checked.
cv::Mat EnlargedLuma(NetworkEngine& engine, const cv::Mat& blob, const ModelKind& kind) {
    const cv::Mat out = Finite(Run(engine, blob, kind));
    CV_Assert(out.dims == 4 && out.size[0] == 1 && out.size[1] == 1);
    const int size[2] = {out.size[2], out.size[3]};
    return out.reshape(1, 2, size);
}

// An 8-bit tile for the Y-channel kinds: its Y through the network, and its chroma (Cr, Cb
// interleaved, float) for bicubic enlargement.
struct LumaTile {
    cv::Mat enlargedY; // float, the size the network gives
    cv::Mat chroma;    // the tile's size
};

LumaTile EnlargeLumaOf(NetworkEngine& engine, const cv::Mat& bgr, const ModelKind& kind) {
    // Y as 8-bit YCrCb has it: what the published files and ours were trained on.
    cv::Mat ycrcb;
    cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
    cv::Mat planes[3];
    cv::split(ycrcb, planes);
    cv::Mat luma = cv::dnn::blobFromImage(planes[0], 1.0 / 255.0, cv::Size(), cv::Scalar(), false,
                                          false, CV_32F);
    LumaTile tile;
    tile.enlargedY = EnlargedLuma(engine, luma, kind);
    cv::merge(&planes[1], 2, tile.chroma);
    tile.chroma.convertTo(tile.chroma, CV_32F);
    return tile;
}

// The Y-channel kinds: Y through the network, Cr and Cb enlarged bicubically to the size the
// network gives, and the three turned back into BGR with one rounding at the end.
cv::Mat LumaToBgr(const LumaTile& tile, cv::Mat& chroma) {
    const cv::Mat& enlarged = tile.enlargedY;
    const int height = enlarged.rows;
    const int width = enlarged.cols;
    const float* enlargedY = enlarged.ptr<float>();
    cv::resize(tile.chroma, chroma, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);

    cv::Mat result(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        LumaChromaRowToBgr(enlargedY + static_cast<size_t>(y) * width, chroma.ptr<float>(y),
                           result.ptr<uchar>(y), width);
    return result;
}

cv::Mat EnlargeLuma(NetworkEngine& engine, const cv::Mat& bgr, const ModelKind& kind,
                    cv::Mat& chroma) {
    return LumaToBgr(EnlargeLumaOf(engine, bgr, kind), chroma);
}

// Output rows of a bicubic enlargement made at a time.
constexpr int kBandRows = 128;

// The source pixels [first, last) that bicubic enlargement by `scale` reads for output pixels
// [from, to) along a side of `side` pixels: the four around each one's centre, within the side.
void SourceSpan(int from, int to, int scale, int side, int& first, int& last) {
    auto centre = [scale](int d) { return static_cast<int>(std::floor((d + 0.5) / scale - 0.5)); };
    first = std::max(0, centre(from) - 1);
    last = std::min(side, centre(to - 1) + 3);
}

// `crop` of LumaToBgr's picture into `target`, its chroma enlarged a band at a time from just
// the pixels each band reads. The same numbers: enlarging by a power of two, OpenCV's bicubic
// weights depend on an output pixel's place within its source pixel alone, which a part that
// starts on a source pixel keeps, and no pixel near a band's edge reads past the picture's.
void LumaPartToBgr(const LumaTile& tile, int scale, const cv::Rect& crop, cv::Mat& band,
                   cv::Mat& target) {
    const cv::Mat& enlarged = tile.enlargedY;
    const int width = enlarged.cols;
    int x0 = 0, x1 = 0;
    SourceSpan(crop.x, crop.x + crop.width, scale, tile.chroma.cols, x0, x1);
    for (int from = crop.y; from < crop.y + crop.height; from += kBandRows) {
        const int to = std::min(crop.y + crop.height, from + kBandRows);
        int y0 = 0, y1 = 0;
        SourceSpan(from, to, scale, tile.chroma.rows, y0, y1);
        cv::resize(tile.chroma(cv::Rect(x0, y0, x1 - x0, y1 - y0)), band,
                   cv::Size((x1 - x0) * scale, (y1 - y0) * scale), 0, 0, cv::INTER_CUBIC);
        for (int y = from; y < to; ++y)
            LumaChromaRowToBgr(enlarged.ptr<float>() + static_cast<size_t>(y) * width + crop.x,
                               band.ptr<float>(y - y0 * scale) + 2 * (crop.x - x0 * scale),
                               target.ptr<uchar>(y - crop.y), crop.width);
    }
}

// A 16-bit tile for the Y-channel kinds: the same steps in float from 0 to 1, so Y reaches the
// network unrounded and the result keeps 16 bits.
cv::Mat EnlargeDeepLuma(NetworkEngine& engine, const cv::Mat& bgr, const ModelKind& kind,
                        cv::Mat& chroma) {
    cv::Mat unit;
    bgr.convertTo(unit, CV_32F, 1.0 / 65535.0);
    cv::Mat ycrcb;
    cv::cvtColor(unit, ycrcb, cv::COLOR_BGR2YCrCb);
    cv::Mat planes[3];
    cv::split(ycrcb, planes);
    const cv::Mat enlarged = EnlargedLuma(engine, cv::dnn::blobFromImage(planes[0]), kind);
    const int height = enlarged.rows;
    const int width = enlarged.cols;
    const float* enlargedY = enlarged.ptr<float>();

    cv::Mat small;
    cv::merge(&planes[1], 2, small);
    cv::resize(small, chroma, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);

    cv::Mat result(height, width, CV_16UC3);
    for (int y = 0; y < height; ++y)
        UnitLumaChromaRowToBgr16(enlargedY + static_cast<size_t>(y) * width, chroma.ptr<float>(y),
                                 result.ptr<ushort>(y), width);
    return result;
}

// One plane (8 or 16 bits) through a Y-channel kind's network, as its Y.
cv::Mat EnlargeLumaPlane(NetworkEngine& engine, const cv::Mat& plane, const ModelKind& kind) {
    const double top = plane.depth() == CV_16U ? 65535.0 : 255.0;
    cv::Mat unit;
    plane.convertTo(unit, CV_32F, 1.0 / top);
    const cv::Mat enlarged = EnlargedLuma(engine, cv::dnn::blobFromImage(unit), kind);
    cv::Mat result;
    enlarged.convertTo(result, plane.depth(), top);
    return result;
}

} // namespace

TileNetwork::TileNetwork(const std::string& path, const ModelKind& kind, EngineChoice choice,
                         int threads)
    : m_kind(kind), m_engine(OpenNetworkEngine(path, choice, threads)) {}

TileNetwork::TileNetwork(std::unique_ptr<NetworkEngine> engine, const ModelKind& kind)
    : m_kind(kind), m_engine(std::move(engine)) {
    CV_Assert(m_engine);
}

cv::Mat TileNetwork::Enlarge(const cv::Mat& bgr) {
    CV_Assert(bgr.type() == CV_8UC3 || bgr.type() == CV_16UC3);
    const bool deep = bgr.depth() == CV_16U;
    if (m_kind.input == KindInput::Luma)
        return deep ? EnlargeDeepLuma(*m_engine, bgr, m_kind, m_chroma)
                    : EnlargeLuma(*m_engine, bgr, m_kind, m_chroma);
    const cv::Mat out = Finite(Run(*m_engine, ColourBlob(bgr, m_kind), m_kind));
    return deep ? ColourFromBlob<ushort>(out, m_kind) : ColourFromBlob<uchar>(out, m_kind);
}

void TileNetwork::EnlargePart(const cv::Mat& bgr, int scale, const cv::Rect& crop,
                              cv::Mat& target) {
    CV_Assert(target.size() == crop.size() && target.type() == bgr.type());
    // Powers of two only: at another scale a part's weights and the whole's differ in their
    // last bits.
    const bool byParts = m_kind.input == KindInput::Luma && bgr.type() == CV_8UC3 && scale > 1 &&
                         (scale & (scale - 1)) == 0;
    if (!byParts) {
        cv::Mat enlarged = Enlarge(bgr);
        FitToScale(bgr.size(), enlarged, scale);
        enlarged(crop).copyTo(target);
        return;
    }
    const LumaTile tile = EnlargeLumaOf(*m_engine, bgr, m_kind);
    if (tile.enlargedY.cols != bgr.cols * scale || tile.enlargedY.rows != bgr.rows * scale) {
        cv::Mat enlarged = LumaToBgr(tile, m_chroma);
        FitToScale(bgr.size(), enlarged, scale);
        enlarged(crop).copyTo(target);
        return;
    }
    LumaPartToBgr(tile, scale, crop, m_band, target);
}

cv::Mat TileNetwork::EnlargePlane(const cv::Mat& plane) {
    CV_Assert(plane.type() == CV_8UC1 || plane.type() == CV_16UC1);
    if (m_kind.input == KindInput::Luma)
        return EnlargeLumaPlane(*m_engine, plane, m_kind);
    // The colour kinds see it as a grey picture and give back the mean of their three colours.
    cv::Mat grey;
    cv::cvtColor(plane, grey, cv::COLOR_GRAY2BGR);
    const cv::Mat colour = Enlarge(grey);
    cv::Mat mean;
    cv::transform(colour, mean, cv::Matx13f(1.0f / 3, 1.0f / 3, 1.0f / 3));
    return mean;
}
