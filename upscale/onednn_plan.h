// A network's layers (graph_layers.h) as oneDNN primitives for one input size: the steps in
// order, and where each tensor lives in one arena whose slots are reused once a value has been
// read for the last time. A layer list the plan cannot run exactly is refused (PlanRefused),
// never approximated.
#pragma once

#include "upscale/graph_layers.h"

#include <dnnl.hpp>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

// How the wide convolutions compute. The bicubic branch, the layers that read the input (few
// channels) or write the picture, and the sums other layers read stay float whatever the path.
enum class ConvPath {
    Direct,   // float, oneDNN's direct convolution
    Winograd, // float, Winograd F(4, 3) for 3 x 3 layers that have it, direct for the rest
    // bfloat16 inputs and weights, float accumulation; a result only bfloat16 layers read (EDSR's
    // body: each block's sum included) is kept in bfloat16, which saved a reorder per block.
    Bf16,
};

const char* ConvPathName(ConvPath path);

// The fastest path this CPU runs natively: Bf16 where oneDNN has bfloat16 kernels for it
// (AVX512-BF16, AMX), Winograd on other AVX-512 CPUs, else Direct.
ConvPath BestConvPath(const dnnl::engine& engine);

// Thrown for a layer list this plan cannot run as it reads.
struct PlanRefused {};

// PReLU in place over a float tensor in a layout convolutions write, on the caller's thread: x
// where x > 0, else x times its channel's slope, as oneDNN defines it. oneDNN's PReLU primitive
// walked FSRCNN's 12-channel channels-last tensors a pixel at a time (a fifth of its time), and
// its PReLU post-op is reference code.
class PreluPass {
public:
    // Null for a layout other than channels-last, channels-first or channels in blocks.
    static std::shared_ptr<const PreluPass> Make(const dnnl::memory::desc& desc,
                                                 const std::vector<float>& slopes);
    void Run(float* data) const;

private:
    enum class Layout { ChannelsLast, ChannelsFirst, ChannelBlocks };
    Layout m_layout = Layout::ChannelsLast;
    size_t m_pixels = 0;
    int m_channels = 0;
    int m_block = 0; // ChannelBlocks
    // ChannelsLast: the slopes repeated over a whole number of vectors; ChannelBlocks: each
    // block's slopes, 1 for its padding; ChannelsFirst: the slopes.
    std::vector<float> m_pattern;
};

// The primitives of one input size.
struct Plan {
    struct Step {
        dnnl::primitive primitive; // empty for a pass of our own
        std::unordered_map<int, dnnl::memory> args;
        std::shared_ptr<const PreluPass> prelu; // over args' DNNL_ARG_DST, instead of a primitive
    };
    std::vector<Step> steps;
    std::vector<std::pair<dnnl::memory, size_t>> arenaMemories; // and their offsets
    dnnl::memory input;                                         // plain, the caller's blob
    dnnl::memory output;                                        // plain, the caller's matrix
    size_t arenaBytes = 0;
    int outHeight = 0, outWidth = 0, outChannels = 0;
    int outputSlot = -1;     // the result's slot when it is plain already, else -1
    size_t outputOffset = 0; // and its offset in the arena
};

// The layers' weights in the layouts their primitives ask for, reordered once per layout. Plans
// may be built on several threads at once.
class LayerWeights {
public:
    LayerWeights(const NetworkLayers& net, const dnnl::engine& engine)
        : m_net(net), m_engine(engine), m_stream(engine), m_laid(net.layers.size()) {}
    dnnl::memory For(size_t layer, const dnnl::memory::desc& wanted);

private:
    const NetworkLayers& m_net;
    dnnl::engine m_engine;
    std::mutex m_mutex; // guards the stream and the layouts made
    dnnl::stream m_stream;
    std::vector<std::vector<std::pair<dnnl::memory::desc, dnnl::memory>>> m_laid;
};

// The working memory one input may take; a plan needing more is refused with a cv::Exception.
constexpr size_t kMaxArenaBytes = size_t{3} << 30;

// Builds the plan for a height x width input. Throws PlanRefused, what oneDNN throws for a
// primitive it will not build, and cv::Exception when the arena would exceed kMaxArenaBytes.
Plan BuildPlan(const NetworkLayers& net, ConvPath path, int height, int width,
               const dnnl::engine& engine, LayerWeights& weights);
