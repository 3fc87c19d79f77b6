// A GraphDef's nodes read as the layers of one network: convolutions with their bias and what
// follows them folded in, transposed convolutions lowered to a convolution and a pixel shuffle,
// sums, PReLU, ReLU, tanh, scalar scales and shifts. No engine here: the layers say what to
// compute, the oneDNN plan (onednn_plan.h) how. Anything not recognised exactly (an operation,
// an attribute or its value, a pattern) makes the file not ours: nothing, never a guess.
#pragma once

#include "upscale/graphdef_reader.h"

#include <optional>
#include <vector>

// What may follow a layer in its own output pass.
enum class Activation { Relu, Tanh, Linear }; // Linear: alpha x + beta

struct PostOp {
    enum class Kind { Eltwise, Prelu, Sum };
    Kind kind = Kind::Eltwise;
    Activation activation = Activation::Linear; // Eltwise
    float alpha = 0, beta = 0;                  // Eltwise, Linear
    std::vector<float> slopes;                  // Prelu, per channel
    int operand = -1;                           // Sum: the value added to the result
};

struct Layer {
    // Shuffle: the pixel shuffle (pixel_shuffle.h, channel-first order) of a transposed
    // convolution whose kernel is an odd multiple of its stride, after the equivalent
    // convolution (oneDNN's own transposed convolutions pad one output channel to sixteen and ran
    // several times slower than OpenCV's). Eltwise and Add: what could not be folded into the
    // layer before.
    enum class Kind { Conv, Deconv, Shuffle, Eltwise, Add };
    Kind kind = Kind::Conv;
    int src = -1;
    int src2 = -1; // Add
    int dst = -1;
    // Conv (stride 1, padding (kernel - 1) / 2), Deconv (padding `pad`)
    int kernelH = 0, kernelW = 0, stride = 1, pad = 0;
    int inChannels = 0, outChannels = 0;
    std::vector<float> weights; // oihw
    std::vector<float> bias;
    bool plainDst = false; // Conv: writes channels-last, for a Shuffle
    // Eltwise
    Activation activation = Activation::Linear;
    float alpha = 0, beta = 0;
    // Applied in order; a Sum comes first when there is one, a Prelu last.
    std::vector<PostOp> post;
};

// A tensor of the network: value 0 is the input, 1 x C x H x W.
struct Value {
    int channels = 0;
    int scale = 1;   // its side over the input's
    int layer = -1;  // the layer that writes it; -1 for the input
    int readers = 0; // consumers of the node that last defined it
};

struct NetworkLayers {
    int inputChannels = 0;
    int output = -1;
    std::vector<Value> values;
    std::vector<Layer> layers; // in the order they run
};

// Limits of what is ours: far above our networks (100 nodes, 64 channels, enlarged 8 times).
constexpr size_t kMaxGraphNodes = 4096;
constexpr int kMaxLayerChannels = 1024;

// The network of `nodes` (as ReadGraphDef gives them), or nothing when any of it is not ours.
std::optional<NetworkLayers> ReadNetworkLayers(const std::vector<GraphNode>& nodes);
