// A model file's network, enlarging BGR tiles (8 or 16 bits) the way its kind is defined.
#pragma once

#include "models/model_kinds.h"
#include "upscale/network_engine.h"

#include <memory>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>

// A model file that reads as a network but cannot give this kind's picture; what() says why in
// the program's words.
struct ModelFileFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The text for a network whose output holds NaN or infinity.
constexpr char kNoPictureText[] = "The model gives no picture: its weights are damaged.";

class TileNetwork {
public:
    // Reads the model file (see OpenNetworkEngine).
    TileNetwork(const std::string& path, const ModelKind& kind,
                EngineChoice choice = EngineChoice::Fastest, int threads = 0);
    // Around an engine already open, for comparing engines and their paths.
    TileNetwork(std::unique_ptr<NetworkEngine> engine, const ModelKind& kind);

    // Enlarges one BGR tile of 8 or 16 bits into one of the same depth. The size is what the
    // network gives: judging it is the caller's (CheckTileScale). Throws what the engine throws
    // for a network that cannot run, and ModelFileFault for a network of another kind than the
    // file's name says or one whose output is not all finite numbers.
    cv::Mat Enlarge(const cv::Mat& bgr);

    // The part `crop` of the tile's enlargement by `scale` into `target` (crop's size, BGR of the
    // tile's depth): Enlarge's pixels there, its size first judged and fitted as FitToScale
    // does. The Y-channel kinds make the colour of that part alone, a band of rows at a time.
    void EnlargePart(const cv::Mat& bgr, int scale, const cv::Rect& crop, cv::Mat& target);

    // Enlarges one plane of 8 or 16 bits (a picture's alpha) as the network enlarges brightness:
    // as Y for the Y-channel kinds, as a grey picture for the others. Throws as Enlarge does.
    cv::Mat EnlargePlane(const cv::Mat& plane);

    const NetworkEngine& Engine() const { return *m_engine; }

private:
    const ModelKind& m_kind;
    std::unique_ptr<NetworkEngine> m_engine;
    cv::Mat m_chroma; // the Y-channel kinds' enlarged chroma, kept from tile to tile
    cv::Mat m_band;   // EnlargePart's band of it
};
