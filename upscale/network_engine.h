// The seam between the tiles and what runs a network: an engine reads one model file and runs
// its network on one blob at a time. Everything that runs a network goes through here.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>

// Which engines may run a network.
enum class EngineChoice {
    Fastest, // the fastest engine that understands the file; OpenCV for any other file
    OpenCv,  // OpenCV's dnn module only
};

// The network of one model file. Blobs are float, 1 x C x H x W.
class NetworkEngine {
public:
    virtual ~NetworkEngine() = default;
    // One blob through the network. The output may share memory with the engine until the next
    // call.
    virtual cv::Mat Forward(const cv::Mat& blob) = 0;
    // "OpenCV" or "oneDNN", for benches and logs.
    virtual const char* Name() const = 0;
    // Another engine on the same network, for a lane of its own on `threads` threads: the
    // weights and primitives shared, its working memory its own; nullptr when this engine
    // cannot share (the lane then reads the file itself).
    virtual std::unique_ptr<NetworkEngine> Share(int threads) const {
        (void)threads;
        return nullptr;
    }
};

// Thrown by Forward for a blob of another channel count than the network takes: the file is
// of another kind than its name says.
struct NetworkInputMismatch : std::runtime_error {
    NetworkInputMismatch(int takes, int given)
        : std::runtime_error("The network takes " + std::to_string(takes) + " channels, not " +
                             std::to_string(given) + "."),
          takes(takes), given(given) {}
    int takes;
    int given;
};

// Reads the model file at `path` (a narrow path, as the file system spells it). Throws what
// OpenCV throws for a file it cannot read. `threads`: how many threads the oneDNN engine's
// layers use (0: as many as OpenCV's); the OpenCV engine keeps to OpenCV's own setting.
std::unique_ptr<NetworkEngine> OpenNetworkEngine(const std::string& path,
                                                 EngineChoice choice = EngineChoice::Fastest,
                                                 int threads = 0);
