// A model file's network, enlarging 8-bit BGR tiles the way its kind is defined.
#pragma once

#include "models/model_kinds.h"
#include "upscale/network_engine.h"

#include <memory>
#include <opencv2/core.hpp>
#include <string>

class TileNetwork {
public:
    // Reads the model file (see OpenNetworkEngine).
    TileNetwork(const std::string& path, const ModelKind& kind,
                EngineChoice choice = EngineChoice::Fastest, int threads = 0);

    // Enlarges one 8-bit BGR tile. The size is what the network gives: judging it is the
    // caller's (CheckTileScale). Throws what the engine throws for a network that cannot run.
    cv::Mat Enlarge(const cv::Mat& bgr);

    const NetworkEngine& Engine() const { return *m_engine; }

private:
    const ModelKind& m_kind;
    std::unique_ptr<NetworkEngine> m_engine;
};
