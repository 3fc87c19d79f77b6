#include "upscale/tile_network.h"

#include <algorithm>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The 1 x 3 x H x W blob of a BGR tile less the kind's mean.
cv::Mat ColourBlob(const cv::Mat& bgr, const ModelKind& kind) {
    return cv::dnn::blobFromImage(bgr, 1.0, cv::Size(),
                                  cv::Scalar(kind.mean[0], kind.mean[1], kind.mean[2]), false,
                                  false, CV_32F);
}

// The network's 1 x 3 x H x W output with the mean added back, as 8-bit BGR.
cv::Mat ColourFromBlob(const cv::Mat& blob, const ModelKind& kind) {
    CV_Assert(blob.dims == 4 && blob.size[0] == 1 && blob.size[1] == 3);
    const int height = blob.size[2];
    const int width = blob.size[3];
    cv::Mat result(height, width, CV_8UC3);
    const size_t plane = static_cast<size_t>(height) * width;
    const float* channels[3];
    for (int c = 0; c < 3; ++c)
        channels[c] = blob.ptr<float>() + c * plane;
    const float mean[3] = {static_cast<float>(kind.mean[0]), static_cast<float>(kind.mean[1]),
                           static_cast<float>(kind.mean[2])};
    for (int y = 0; y < height; ++y) {
        uchar* out = result.ptr<uchar>(y);
        const size_t row = static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = cv::saturate_cast<uchar>(channels[c][row + x] + mean[c]);
        }
    }
    return result;
}

// The Y-channel kinds: Y through the network, Cr and Cb enlarged bicubically to the size the
// network gives, and the three turned back into BGR with one rounding at the end.
cv::Mat EnlargeLuma(NetworkEngine& engine, const cv::Mat& bgr) {
    // Y as 8-bit YCrCb has it: what the published files and ours were trained on.
    cv::Mat ycrcb;
    cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
    cv::Mat planes[3];
    cv::split(ycrcb, planes);
    cv::Mat luma = cv::dnn::blobFromImage(planes[0], 1.0 / 255.0, cv::Size(), cv::Scalar(), false,
                                          false, CV_32F);
    const cv::Mat out = engine.Forward(luma);
    CV_Assert(out.dims == 4 && out.size[0] == 1 && out.size[1] == 1);
    const int height = out.size[2];
    const int width = out.size[3];
    const float* enlargedY = out.ptr<float>();

    cv::Mat chroma;
    cv::merge(&planes[1], 2, chroma);
    chroma.convertTo(chroma, CV_32F);
    cv::resize(chroma, chroma, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);

    // OpenCV's YCrCb to RGB, on 0 to 255 with the chroma centred on 128.
    cv::Mat result(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        const float* yRow = enlargedY + static_cast<size_t>(y) * width;
        const float* cRow = chroma.ptr<float>(y);
        uchar* outRow = result.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            const float Y = yRow[x] * 255.0f;
            const float cr = cRow[2 * x] - 128.0f;
            const float cb = cRow[2 * x + 1] - 128.0f;
            outRow[3 * x + 0] = cv::saturate_cast<uchar>(Y + 1.773f * cb);
            outRow[3 * x + 1] = cv::saturate_cast<uchar>(Y - 0.714f * cr - 0.344f * cb);
            outRow[3 * x + 2] = cv::saturate_cast<uchar>(Y + 1.403f * cr);
        }
    }
    return result;
}

} // namespace

TileNetwork::TileNetwork(const std::string& path, const ModelKind& kind, EngineChoice choice,
                         int threads)
    : m_kind(kind), m_engine(OpenNetworkEngine(path, choice, threads)) {}

cv::Mat TileNetwork::Enlarge(const cv::Mat& bgr) {
    CV_Assert(bgr.type() == CV_8UC3);
    if (m_kind.input == KindInput::Luma)
        return EnlargeLuma(*m_engine, bgr);
    return ColourFromBlob(m_engine->Forward(ColourBlob(bgr, m_kind)), m_kind);
}
