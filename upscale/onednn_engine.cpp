#include "upscale/onednn_engine.h"

#include "upscale/graphdef_reader.h"

#include <dlfcn.h>
#include <dnnl.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using dnnl::memory;
using Tag = memory::format_tag;
using DataType = memory::data_type;

// What a file may hold before it is left to OpenCV: far above our networks (3 MB, 100 nodes,
// 64 channels, enlarged 8 times), and low enough that nothing read from it is a large
// allocation beyond the file's own size.
constexpr std::streamoff kMaxFileBytes = 256 << 20;
constexpr size_t kMaxNodes = 4096;
constexpr int kMaxChannels = 1024;
constexpr int kMaxKernel = 15;       // convolutions: odd sizes up to this
constexpr int kMaxDeconvKernel = 64; // transposed convolutions
constexpr int kMaxStride = 16;
constexpr int kMaxNetworkScale = 16;
// The input side and the working memory one input may take; a larger input is refused with a
// cv::Exception rather than allocated.
constexpr int kMaxInputSide = 1 << 14;
constexpr size_t kMaxArenaBytes = size_t{3} << 30;
// Input sizes whose primitives are kept; tiles come in a few sizes.
constexpr size_t kMaxPlans = 8;
// The size the network is built for once when the file is opened, so that a network oneDNN
// cannot build is found then and the file runs on OpenCV instead.
constexpr int kTrialSide = 9;

constexpr int kFloat = 1;
constexpr int kInt32 = 3;

// A memory object's address, set before each run.
void* const kNoHandle = nullptr;

// --- the network as layers ------------------------------------------------------------------

struct PostOp {
    enum class Kind { Eltwise, Prelu, Sum };
    Kind kind = Kind::Eltwise;
    dnnl::algorithm algorithm = dnnl::algorithm::undef;
    float alpha = 0;
    float beta = 0;
    std::vector<float> slopes; // Prelu, per channel
    int operand = -1;          // Sum: the value added to the result
};

struct Layer {
    // Shuffle: the pixel shuffle of a transposed convolution whose kernel is an odd multiple of
    // its stride, after the equivalent convolution (oneDNN's own transposed convolutions pad one
    // output channel to sixteen and ran several times slower than OpenCV's).
    enum class Kind { Conv, Deconv, Shuffle, Eltwise, Add };
    Kind kind = Kind::Conv;
    int src = -1;
    int src2 = -1; // Add
    int dst = -1;
    // Conv, Deconv
    int kernelH = 0, kernelW = 0, stride = 1, pad = 0;
    int inChannels = 0, outChannels = 0;
    std::vector<float> weights; // oihw
    std::vector<float> bias;
    bool plainDst = false; // Conv: writes channels-last, for a Shuffle
    // Eltwise
    dnnl::algorithm algorithm = dnnl::algorithm::undef;
    float alpha = 0, beta = 0;
    std::vector<PostOp> post;
};

struct Value {
    int channels = 0;
    int scale = 1;   // its side over the input's
    int layer = -1;  // the layer that writes it; -1 for the input
    int readers = 0; // consumers of the node that last defined it
};

struct Network {
    int inputChannels = 0;
    int output = -1;
    std::vector<Value> values;
    std::vector<Layer> layers;
};

// --- recognising a GraphDef --------------------------------------------------------------------

// Any doubt about the file ends the reading: the file then runs on OpenCV.
struct NotOurs {};

[[noreturn]] void Refuse() {
    throw NotOurs();
}

void Require(bool condition) {
    if (!condition)
        Refuse();
}

const GraphAttr* FindAttr(const GraphNode& node, const char* key) {
    const auto it = node.attrs.find(key);
    return it == node.attrs.end() ? nullptr : &it->second;
}

// Every attribute of the node is one of `known`.
void RequireOnlyAttrs(const GraphNode& node, std::initializer_list<const char*> known) {
    for (const auto& attr : node.attrs) {
        const std::string& key = attr.first;
        Require(std::any_of(known.begin(), known.end(), [&](const char* k) { return key == k; }));
    }
}

// T, where present, is float.
void RequireFloatType(const GraphNode& node) {
    if (const GraphAttr* t = FindAttr(node, "T"))
        Require(t->kind == GraphAttr::Kind::Type && t->number == kFloat);
}

void RequireString(const GraphNode& node, const char* key, const char* expected, bool required) {
    const GraphAttr* a = FindAttr(node, key);
    if (!a) {
        Require(!required);
        return;
    }
    Require(a->kind == GraphAttr::Kind::String && a->text == expected);
}

void RequireInts(const GraphNode& node, const char* key, const std::vector<std::int64_t>& expected,
                 bool required) {
    const GraphAttr* a = FindAttr(node, key);
    if (!a) {
        Require(!required);
        return;
    }
    Require(a->kind == GraphAttr::Kind::Ints && a->values == expected);
}

// The attributes of Conv2D and Conv2DBackpropInput as our files write them: NHWC, SAME, no
// dilation, no explicit padding; the stride is checked by the caller.
void RequireConvAttrs(const GraphNode& node) {
    RequireOnlyAttrs(node, {"T", "data_format", "padding", "strides", "dilations",
                            "use_cudnn_on_gpu", "explicit_paddings"});
    RequireFloatType(node);
    RequireString(node, "data_format", "NHWC", false);
    RequireString(node, "padding", "SAME", true);
    RequireInts(node, "dilations", {1, 1, 1, 1}, false);
    if (const GraphAttr* p = FindAttr(node, "explicit_paddings"))
        Require(p->kind == GraphAttr::Kind::Ints && p->values.empty());
    if (const GraphAttr* c = FindAttr(node, "use_cudnn_on_gpu"))
        Require(c->kind == GraphAttr::Kind::Bool);
}

int StrideOf(const GraphNode& node) {
    const GraphAttr* s = FindAttr(node, "strides");
    Require(s && s->kind == GraphAttr::Kind::Ints && s->values.size() == 4);
    const auto& v = s->values;
    Require(v[0] == 1 && v[3] == 1 && v[1] == v[2] && v[1] >= 1 && v[1] <= kMaxStride);
    return static_cast<int>(v[1]);
}

// An element-wise op with no attribute but T, float.
bool PlainFloatOp(const GraphNode& node) {
    for (const auto& [key, value] : node.attrs) {
        if (key != "T" || value.kind != GraphAttr::Kind::Type || value.number != kFloat)
            return false;
    }
    return true;
}

bool IsScalar(const GraphTensor& t) {
    return t.dtype == kFloat && t.floats.size() == 1;
}

class Recogniser {
public:
    explicit Recogniser(const std::vector<GraphNode>& nodes) : m_nodes(nodes) {}

    Network Run() {
        CountReaders();
        FindPrelus();
        for (size_t i = 0; i < m_nodes.size(); ++i)
            Visit(i);
        Require(!m_net.layers.empty() && m_net.inputChannels > 0);
        // One output: the one node nothing reads that is not a constant.
        int output = -1;
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            if (m_readers[i] > 0 || m_nodes[i].op == "Const")
                continue;
            Require(output < 0);
            output = static_cast<int>(i);
        }
        Require(output >= 0);
        const auto it = m_valueOf.find(m_nodes[static_cast<size_t>(output)].name);
        Require(it != m_valueOf.end() && it->second != 0);
        m_net.output = it->second;
        LowerDeconvs();
        return std::move(m_net);
    }

private:
    void CountReaders() {
        m_readers.assign(m_nodes.size(), 0);
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            Require(m_index.emplace(m_nodes[i].name, i).second);
            for (const std::string& input : m_nodes[i].inputs) {
                // Inputs name nodes above this one; control inputs and other outputs than a
                // node's first are not in our files.
                const auto it = m_index.find(input);
                Require(it != m_index.end() && it->second < i);
                ++m_readers[it->second];
            }
        }
    }

    const GraphNode& NodeNamed(const std::string& name) const { return m_nodes[m_index.at(name)]; }
    int ReadersOf(const std::string& name) const { return m_readers[m_index.at(name)]; }

    // PReLU as our files write it: Add(Relu(x), Mul(-alpha, Relu(Neg(x)))), either operand
    // order, every inner node read once.
    void FindPrelus() {
        for (const GraphNode& add : m_nodes) {
            if (add.op != "Add" || add.inputs.size() != 2)
                continue;
            for (int first = 0; first < 2; ++first) {
                const GraphNode& pos = NodeNamed(add.inputs[static_cast<size_t>(first)]);
                const GraphNode& mul = NodeNamed(add.inputs[static_cast<size_t>(1 - first)]);
                if (pos.op != "Relu" || mul.op != "Mul" || mul.inputs.size() != 2 ||
                    pos.inputs.size() != 1)
                    continue;
                for (int c = 0; c < 2; ++c) {
                    const GraphNode& alpha = NodeNamed(mul.inputs[static_cast<size_t>(c)]);
                    const GraphNode& negRelu = NodeNamed(mul.inputs[static_cast<size_t>(1 - c)]);
                    if (alpha.op != "Const" || negRelu.op != "Relu" || negRelu.inputs.size() != 1)
                        continue;
                    const GraphNode& neg = NodeNamed(negRelu.inputs[0]);
                    if (neg.op != "Neg" || neg.inputs.size() != 1 || neg.inputs[0] != pos.inputs[0])
                        continue;
                    if (!PlainFloatOp(pos) || !PlainFloatOp(mul) || !PlainFloatOp(negRelu) ||
                        !PlainFloatOp(neg))
                        continue;
                    if (ReadersOf(pos.name) != 1 || ReadersOf(mul.name) != 1 ||
                        ReadersOf(negRelu.name) != 1 || ReadersOf(neg.name) != 1 ||
                        ReadersOf(pos.inputs[0]) != 2)
                        continue;
                    const GraphAttr* value = FindAttr(alpha, "value");
                    if (!value || value->kind != GraphAttr::Kind::Tensor ||
                        value->tensor.dtype != kFloat || value->tensor.dims.size() != 1)
                        continue;
                    Prelu prelu;
                    prelu.input = pos.inputs[0];
                    for (float a : value->tensor.floats)
                        prelu.slopes.push_back(-a);
                    m_prelus[add.name] = std::move(prelu);
                    for (const GraphNode* inner : {&pos, &mul, &negRelu, &neg})
                        m_inside.insert(inner->name);
                }
            }
        }
    }

    int ValueOf(const std::string& name) const {
        const auto it = m_valueOf.find(name);
        Require(it != m_valueOf.end());
        return it->second;
    }

    const GraphTensor* ConstOf(const std::string& name) const {
        const auto it = m_constOf.find(name);
        return it == m_constOf.end() ? nullptr : it->second;
    }

    int NewValue(int channels, int scale, int layer, size_t node) {
        Require(m_net.values.size() < kMaxNodes);
        m_net.values.push_back({channels, scale, layer, m_readers[node]});
        return static_cast<int>(m_net.values.size() - 1);
    }

    int AddLayer(Layer layer, int channels, int scale, size_t node) {
        Require(m_net.layers.size() < kMaxNodes);
        const int index = static_cast<int>(m_net.layers.size());
        layer.dst = NewValue(channels, scale, index, node);
        m_net.layers.push_back(std::move(layer));
        return m_net.layers.back().dst;
    }

    // The convolution whose result `value` is, when nothing else reads it yet: a post-op of
    // that layer then works on it in place.
    Layer* FusableProducer(int value) {
        const Value& v = m_net.values[static_cast<size_t>(value)];
        if (v.layer < 0 || v.readers != 1)
            return nullptr;
        Layer& layer = m_net.layers[static_cast<size_t>(v.layer)];
        if (layer.dst != value ||
            (layer.kind != Layer::Kind::Conv && layer.kind != Layer::Kind::Deconv))
            return nullptr;
        // A PReLU runs as a primitive of its own after the layer (oneDNN's convolutions with a
        // PReLU post-op are its reference code, many times slower), so nothing follows it.
        if (!layer.post.empty() && layer.post.back().kind == PostOp::Kind::Prelu)
            return nullptr;
        return &layer;
    }

    // `node` is an element-wise function of `input`: a post-op of the layer before, or a layer.
    void Eltwise(size_t node, int input, dnnl::algorithm algorithm, float alpha, float beta) {
        if (Layer* producer = FusableProducer(input)) {
            // A scale or shift right after the weights goes into them.
            if (algorithm == dnnl::algorithm::eltwise_linear && producer->post.empty()) {
                for (float& w : producer->weights)
                    w *= alpha;
                if (producer->bias.empty())
                    producer->bias.assign(static_cast<size_t>(producer->outChannels), 0.0f);
                for (float& b : producer->bias)
                    b = b * alpha + beta;
            } else {
                PostOp op;
                op.kind = PostOp::Kind::Eltwise;
                op.algorithm = algorithm;
                op.alpha = alpha;
                op.beta = beta;
                producer->post.push_back(std::move(op));
            }
            Redefine(node, input);
            return;
        }
        const Value v = m_net.values[static_cast<size_t>(input)];
        Layer layer;
        layer.kind = Layer::Kind::Eltwise;
        layer.src = input;
        layer.algorithm = algorithm;
        layer.alpha = alpha;
        layer.beta = beta;
        m_valueOf[m_nodes[node].name] = AddLayer(std::move(layer), v.channels, v.scale, node);
    }

    // `node` now names `value`, which its readers read.
    void Redefine(size_t node, int value) {
        m_net.values[static_cast<size_t>(value)].readers = m_readers[node];
        m_valueOf[m_nodes[node].name] = value;
    }

    void Visit(size_t index) {
        const GraphNode& node = m_nodes[index];
        if (m_inside.count(node.name))
            return; // part of a PReLU, handled at its Add
        const std::string& op = node.op;
        if (op == "Const")
            return VisitConst(node);
        if (op == "Placeholder")
            return VisitPlaceholder(index);
        if (op == "Conv2D")
            return VisitConv(index);
        if (op == "Conv2DBackpropInput")
            return VisitDeconv(index);
        if (op == "BiasAdd")
            return VisitBiasAdd(index);
        if (op == "Relu" || op == "Tanh" || op == "Neg") {
            RequireOnlyAttrs(node, {"T"});
            RequireFloatType(node);
            Require(node.inputs.size() == 1);
            const int input = ValueOf(node.inputs[0]);
            if (op == "Relu")
                return Eltwise(index, input, dnnl::algorithm::eltwise_relu, 0, 0);
            if (op == "Tanh")
                return Eltwise(index, input, dnnl::algorithm::eltwise_tanh, 0, 0);
            return Eltwise(index, input, dnnl::algorithm::eltwise_linear, -1, 0);
        }
        if (op == "Mul" || op == "Add")
            return VisitBinary(index);
        Refuse();
    }

    void VisitConst(const GraphNode& node) {
        RequireOnlyAttrs(node, {"dtype", "value"});
        const GraphAttr* dtype = FindAttr(node, "dtype");
        const GraphAttr* value = FindAttr(node, "value");
        Require(node.inputs.empty() && dtype && value && dtype->kind == GraphAttr::Kind::Type &&
                value->kind == GraphAttr::Kind::Tensor && value->tensor.dtype == dtype->number);
        m_constOf[node.name] = &value->tensor;
    }

    void VisitPlaceholder(size_t index) {
        const GraphNode& node = m_nodes[index];
        RequireOnlyAttrs(node, {"dtype", "shape"});
        const GraphAttr* dtype = FindAttr(node, "dtype");
        const GraphAttr* shape = FindAttr(node, "shape");
        Require(node.inputs.empty() && m_net.values.empty() && dtype && shape &&
                dtype->kind == GraphAttr::Kind::Type && dtype->number == kFloat &&
                shape->kind == GraphAttr::Kind::Shape && shape->values.size() == 4);
        const auto& dims = shape->values;
        Require((dims[0] == 1 || dims[0] == -1) && dims[1] == -1 && dims[2] == -1 && dims[3] >= 1 &&
                dims[3] <= 4);
        m_net.inputChannels = static_cast<int>(dims[3]);
        m_valueOf[node.name] = NewValue(m_net.inputChannels, 1, -1, index);
    }

    void VisitConv(size_t index) {
        const GraphNode& node = m_nodes[index];
        RequireConvAttrs(node);
        Require(StrideOf(node) == 1 && node.inputs.size() == 2);
        const int input = ValueOf(node.inputs[0]);
        const GraphTensor* filter = ConstOf(node.inputs[1]);
        Require(filter && filter->dtype == kFloat && filter->dims.size() == 4);
        const auto& d = filter->dims;
        const int channels = m_net.values[static_cast<size_t>(input)].channels;
        // Odd kernels: SAME pads them alike on both sides, as every engine agrees.
        Require(d[0] >= 1 && d[0] <= kMaxKernel && d[0] % 2 == 1 && d[1] >= 1 &&
                d[1] <= kMaxKernel && d[1] % 2 == 1 && d[2] == channels && d[3] >= 1 &&
                d[3] <= kMaxChannels);
        Layer layer;
        layer.kind = Layer::Kind::Conv;
        layer.src = input;
        layer.kernelH = static_cast<int>(d[0]);
        layer.kernelW = static_cast<int>(d[1]);
        layer.inChannels = channels;
        layer.outChannels = static_cast<int>(d[3]);
        // [kh, kw, in, out] to oihw.
        const size_t kh = static_cast<size_t>(layer.kernelH),
                     kw = static_cast<size_t>(layer.kernelW);
        const size_t ci = static_cast<size_t>(channels), co = static_cast<size_t>(d[3]);
        layer.weights.resize(filter->floats.size());
        for (size_t y = 0; y < kh; ++y)
            for (size_t x = 0; x < kw; ++x)
                for (size_t i = 0; i < ci; ++i)
                    for (size_t o = 0; o < co; ++o)
                        layer.weights[((o * ci + i) * kh + y) * kw + x] =
                            filter->floats[((y * kw + x) * ci + i) * co + o];
        const int scale = m_net.values[static_cast<size_t>(input)].scale;
        m_valueOf[node.name] = AddLayer(std::move(layer), static_cast<int>(co), scale, index);
    }

    void VisitDeconv(size_t index) {
        const GraphNode& node = m_nodes[index];
        RequireConvAttrs(node);
        const int stride = StrideOf(node);
        Require(node.inputs.size() == 3);
        const GraphTensor* shape = ConstOf(node.inputs[0]);
        const GraphTensor* filter = ConstOf(node.inputs[1]);
        const int input = ValueOf(node.inputs[2]);
        Require(shape && shape->dtype == kInt32 && shape->ints.size() == 4 && filter &&
                filter->dtype == kFloat && filter->dims.size() == 4);
        const auto& d = filter->dims;
        const Value in = m_net.values[static_cast<size_t>(input)];
        const int k = static_cast<int>(std::min<std::int64_t>(d[0], kMaxDeconvKernel + 1));
        // The output is the input times the stride: output_shape's sides are multiples of the
        // stride (its values say nothing else to OpenCV) and the kernel overhangs the stride
        // evenly on both sides.
        Require(d[0] == d[1] && k <= kMaxDeconvKernel && k >= stride && (k - stride) % 2 == 0 &&
                d[3] == in.channels && d[2] >= 1 && d[2] <= kMaxChannels);
        Require(shape->ints[0] == 1 && shape->ints[3] == d[2] && shape->ints[1] > 0 &&
                shape->ints[2] > 0 && shape->ints[1] % stride == 0 && shape->ints[2] % stride == 0);
        Require(in.scale * stride <= kMaxNetworkScale);
        Layer layer;
        layer.kind = Layer::Kind::Deconv;
        layer.src = input;
        layer.kernelH = layer.kernelW = k;
        layer.stride = stride;
        layer.pad = (k - stride) / 2;
        layer.inChannels = in.channels;
        layer.outChannels = static_cast<int>(d[2]);
        // [k, k, out, in] to oihw.
        const size_t kk = static_cast<size_t>(k);
        const size_t co = static_cast<size_t>(d[2]), ci = static_cast<size_t>(in.channels);
        layer.weights.resize(filter->floats.size());
        for (size_t y = 0; y < kk; ++y)
            for (size_t x = 0; x < kk; ++x)
                for (size_t o = 0; o < co; ++o)
                    for (size_t i = 0; i < ci; ++i)
                        layer.weights[((o * ci + i) * kk + y) * kk + x] =
                            filter->floats[((y * kk + x) * co + o) * ci + i];
        m_valueOf[node.name] =
            AddLayer(std::move(layer), static_cast<int>(co), in.scale * stride, index);
    }

    void VisitBiasAdd(size_t index) {
        const GraphNode& node = m_nodes[index];
        RequireOnlyAttrs(node, {"T", "data_format"});
        RequireFloatType(node);
        RequireString(node, "data_format", "NHWC", false);
        Require(node.inputs.size() == 2);
        const int input = ValueOf(node.inputs[0]);
        const GraphTensor* bias = ConstOf(node.inputs[1]);
        Layer* producer = FusableProducer(input);
        Require(producer && producer->bias.empty() && producer->post.empty() && bias &&
                bias->dtype == kFloat && bias->dims.size() == 1 &&
                bias->floats.size() == static_cast<size_t>(producer->outChannels));
        producer->bias = bias->floats;
        Redefine(index, input);
    }

    void VisitBinary(size_t index) {
        const GraphNode& node = m_nodes[index];
        RequireOnlyAttrs(node, {"T"});
        RequireFloatType(node);
        Require(node.inputs.size() == 2);
        const auto prelu = m_prelus.find(node.name);
        if (prelu != m_prelus.end()) {
            const int input = ValueOf(prelu->second.input);
            Layer* producer = FusableProducerOfTwo(input);
            Require(producer &&
                    prelu->second.slopes.size() == static_cast<size_t>(producer->outChannels));
            PostOp op;
            op.kind = PostOp::Kind::Prelu;
            op.slopes = prelu->second.slopes;
            producer->post.push_back(std::move(op));
            Redefine(index, input);
            return;
        }
        // A tensor and a scalar constant, either way round.
        for (int c = 0; c < 2; ++c) {
            const GraphTensor* scalar = ConstOf(node.inputs[static_cast<size_t>(c)]);
            if (!scalar)
                continue;
            Require(IsScalar(*scalar));
            const int input = ValueOf(node.inputs[static_cast<size_t>(1 - c)]);
            const float v = scalar->floats[0];
            if (node.op == "Mul")
                return Eltwise(index, input, dnnl::algorithm::eltwise_linear, v, 0);
            return Eltwise(index, input, dnnl::algorithm::eltwise_linear, 1, v);
        }
        // Two tensors: only a sum.
        Require(node.op == "Add");
        int a = ValueOf(node.inputs[0]);
        int b = ValueOf(node.inputs[1]);
        const Value& va = m_net.values[static_cast<size_t>(a)];
        const Value& vb = m_net.values[static_cast<size_t>(b)];
        Require(a != b && va.channels == vb.channels && va.scale == vb.scale);
        // The later of the two adds the earlier one as it writes its result.
        if (va.layer > vb.layer)
            std::swap(a, b);
        Layer* producer = FusableProducer(b);
        if (producer && std::none_of(producer->post.begin(), producer->post.end(),
                                     [](const PostOp& p) { return p.kind == PostOp::Kind::Sum; })) {
            PostOp op;
            op.kind = PostOp::Kind::Sum;
            op.operand = a;
            producer->post.push_back(std::move(op));
            Redefine(index, b);
            return;
        }
        Layer layer;
        layer.kind = Layer::Kind::Add;
        layer.src = a;
        layer.src2 = b;
        const Value v = m_net.values[static_cast<size_t>(a)];
        m_valueOf[node.name] = AddLayer(std::move(layer), v.channels, v.scale, index);
    }

    // As FusableProducer, for a value the two branches of a PReLU read.
    Layer* FusableProducerOfTwo(int value) {
        Value& v = m_net.values[static_cast<size_t>(value)];
        if (v.readers != 2)
            return nullptr;
        v.readers = 1;
        Layer* producer = FusableProducer(value);
        v.readers = 2;
        return producer;
    }

    // A transposed convolution of kernel k * stride (k odd) with padding (kernel - stride) / 2
    // is a k x k convolution to channels x stride^2 followed by a pixel shuffle; a fixed 0/1
    // shuffle filter makes that convolution the identity, which is left out.
    void LowerDeconvs() {
        std::vector<Layer> lowered;
        for (Layer& l : m_net.layers) {
            const int r = l.stride;
            if (l.kind != Layer::Kind::Deconv || l.kernelH % r != 0 || (l.kernelH / r) % 2 != 1) {
                lowered.push_back(std::move(l));
                continue;
            }
            const int k = l.kernelH / r;
            const size_t C = static_cast<size_t>(l.outChannels),
                         in = static_cast<size_t>(l.inChannels);
            const size_t rr = static_cast<size_t>(r) * static_cast<size_t>(r);
            const size_t K = static_cast<size_t>(l.kernelH), kk = static_cast<size_t>(k);
            // out[(c, i, j)][in][dy][dx] = deconv[c][in][(k-1-dy) r + i][(k-1-dx) r + j]
            std::vector<float> weights(C * rr * in * kk * kk);
            for (size_t c = 0; c < C; ++c)
                for (size_t i = 0; i < static_cast<size_t>(r); ++i)
                    for (size_t j = 0; j < static_cast<size_t>(r); ++j)
                        for (size_t n = 0; n < in; ++n)
                            for (size_t dy = 0; dy < kk; ++dy)
                                for (size_t dx = 0; dx < kk; ++dx)
                                    weights[(((c * rr + i * r + j) * in + n) * kk + dy) * kk + dx] =
                                        l.weights[((c * in + n) * K + (kk - 1 - dy) * r + i) * K +
                                                  (kk - 1 - dx) * r + j];
            bool identity = k == 1 && C * rr == in && l.bias.empty();
            for (size_t o = 0; identity && o < C * rr; ++o)
                for (size_t n = 0; identity && n < in; ++n)
                    identity = weights[o * in + n] == (o == n ? 1.0f : 0.0f);

            // Element-wise post-ops before a sum stay with the convolution; the sum and what
            // follows it go with the shuffle, which without a sum may take them all.
            const auto sum = std::find_if(l.post.begin(), l.post.end(), [](const PostOp& p) {
                return p.kind == PostOp::Kind::Sum;
            });
            std::vector<PostOp> before, after;
            if (sum != l.post.end()) {
                before.assign(l.post.begin(), sum);
                after.assign(sum, l.post.end());
            } else if (identity && l.src != 0) {
                after = l.post; // all of them commute with the shuffle
            } else {
                for (const PostOp& p : l.post)
                    (p.kind == PostOp::Kind::Eltwise ? before : after).push_back(p);
            }
            const bool skipConv = identity && l.src != 0 && before.empty();

            Layer shuffle;
            shuffle.kind = Layer::Kind::Shuffle;
            shuffle.stride = r;
            shuffle.outChannels = l.outChannels;
            shuffle.dst = l.dst;
            shuffle.post = std::move(after);
            if (skipConv) {
                shuffle.src = l.src;
            } else {
                Layer conv;
                conv.kind = Layer::Kind::Conv;
                conv.src = l.src;
                conv.kernelH = conv.kernelW = k;
                conv.inChannels = l.inChannels;
                conv.outChannels = static_cast<int>(C * rr);
                conv.weights = std::move(weights);
                for (float b : l.bias)
                    conv.bias.insert(conv.bias.end(), rr, b);
                conv.post = std::move(before);
                conv.plainDst = true;
                Value mid = m_net.values[static_cast<size_t>(l.src)];
                mid.channels = conv.outChannels;
                Require(m_net.values.size() < kMaxNodes);
                m_net.values.push_back(mid);
                conv.dst = static_cast<int>(m_net.values.size() - 1);
                shuffle.src = conv.dst;
                lowered.push_back(std::move(conv));
            }
            lowered.push_back(std::move(shuffle));
        }
        m_net.layers = std::move(lowered);
    }

    struct Prelu {
        std::string input;
        std::vector<float> slopes;
    };

    const std::vector<GraphNode>& m_nodes;
    std::unordered_map<std::string, size_t> m_index;
    std::vector<int> m_readers;
    std::map<std::string, Prelu> m_prelus; // by the name of their Add
    std::set<std::string> m_inside;
    std::unordered_map<std::string, int> m_valueOf;
    std::unordered_map<std::string, const GraphTensor*> m_constOf;
    Network m_net;
};

// --- threads -----------------------------------------------------------------------------------

// Debian's oneDNN runs on OpenMP, whose thread count is each calling thread's own setting. The
// calls are looked up in the runtime oneDNN loaded, so the build needs no OpenMP of its own;
// with another runtime they are absent and the scope does nothing.
class ThreadScope {
public:
    explicit ThreadScope(int threads) {
        static const auto set =
            reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
        static const auto get =
            reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
        if (set && get && threads > 0) {
            m_set = set;
            m_before = get();
            set(threads);
        }
    }
    ~ThreadScope() {
        if (m_set)
            m_set(m_before);
    }
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

private:
    void (*m_set)(int) = nullptr;
    int m_before = 0;
};

// --- running it ----------------------------------------------------------------------------------

// The primitives of one input size and where each of their tensors lives in the arena.
struct Plan {
    struct Step {
        dnnl::primitive primitive;
        std::unordered_map<int, memory> args;
    };
    std::vector<Step> steps;
    std::vector<std::pair<memory, size_t>> arenaMemories; // and their offsets
    memory input;
    memory output;
    size_t arenaBytes = 0;
    int outHeight = 0, outWidth = 0, outChannels = 0;
    int outputSlot = -1;     // the result's slot when it is plain already, else -1
    size_t outputOffset = 0; // and its offset in the arena
};

// Offsets into the arena: slots that values take and give back as they are written and last
// read, so a plan needs about as much memory as its widest moment.
class SlotAllocator {
public:
    int Take(size_t bytes) {
        int best = -1;
        for (size_t i = 0; i < m_sizes.size(); ++i) {
            if (m_busy[i])
                continue;
            // The smallest free slot that fits, else the largest free one, grown.
            const bool fits = m_sizes[i] >= bytes;
            if (best < 0) {
                best = static_cast<int>(i);
                continue;
            }
            const size_t bestSize = m_sizes[static_cast<size_t>(best)];
            const bool bestFits = bestSize >= bytes;
            if ((fits && (!bestFits || m_sizes[i] < bestSize)) ||
                (!fits && !bestFits && m_sizes[i] > bestSize))
                best = static_cast<int>(i);
        }
        if (best < 0) {
            m_sizes.push_back(0);
            m_busy.push_back(false);
            best = static_cast<int>(m_sizes.size() - 1);
        }
        m_sizes[static_cast<size_t>(best)] = std::max(m_sizes[static_cast<size_t>(best)], bytes);
        m_busy[static_cast<size_t>(best)] = true;
        return best;
    }
    void Give(int slot) { m_busy[static_cast<size_t>(slot)] = false; }

    // Slot offsets, 4 KiB apart at least; the total is the arena's size.
    std::vector<size_t> Offsets(size_t& total) const {
        std::vector<size_t> offsets;
        total = 0;
        for (size_t size : m_sizes) {
            offsets.push_back(total);
            total += RoundUp(size);
            if (total > kMaxArenaBytes)
                CV_Error(cv::Error::StsNoMem, "The network needs too much memory for this input");
        }
        return offsets;
    }

    static size_t RoundUp(size_t bytes) { return (bytes + 4095) / 4096 * 4096; }

private:
    std::vector<size_t> m_sizes;
    std::vector<bool> m_busy;
};

class OneDnnEngine : public NetworkEngine {
public:
    OneDnnEngine(Network net, int threads)
        : m_net(std::move(net)), m_threads(threads), m_engine(dnnl::engine::kind::cpu, 0),
          m_stream(m_engine), m_weights(m_net.layers.size()) {}

    ~OneDnnEngine() override { cv::fastFree(m_arena); }

    cv::Mat Forward(const cv::Mat& blob) override {
        CV_Assert(blob.dims == 4 && blob.type() == CV_32F && blob.isContinuous() &&
                  blob.size[0] == 1 && blob.size[1] == m_net.inputChannels);
        const int height = blob.size[2], width = blob.size[3];
        CV_Assert(height >= 1 && width >= 1 && height <= kMaxInputSide && width <= kMaxInputSide);
        ThreadScope threads(m_threads);
        try {
            Plan& plan = PlanFor(height, width);
            if (plan.arenaBytes > m_arenaBytes) {
                cv::fastFree(m_arena);
                m_arena = nullptr;
                m_arenaBytes = 0;
                m_arena = static_cast<char*>(cv::fastMalloc(plan.arenaBytes));
                m_arenaBytes = plan.arenaBytes;
            }
            for (auto& [mem, offset] : plan.arenaMemories)
                mem.set_data_handle(m_arena + offset);
            const int outDims[4] = {1, plan.outChannels, plan.outHeight, plan.outWidth};
            cv::Mat out(4, outDims, CV_32F);
            plan.input.set_data_handle(const_cast<float*>(blob.ptr<float>()));
            plan.output.set_data_handle(out.ptr<float>());
            for (Plan::Step& step : plan.steps)
                step.primitive.execute(m_stream, step.args);
            m_stream.wait();
            if (plan.outputSlot >= 0)
                std::memcpy(out.ptr<float>(), m_arena + plan.outputOffset,
                            out.total() * sizeof(float));
            return out;
        } catch (const dnnl::error& e) {
            CV_Error(cv::Error::StsError, std::string("oneDNN: ") + e.what());
        }
    }

    const char* Name() const override { return "oneDNN"; }

    // Builds the primitives of one input size, as Forward would: throws what oneDNN throws.
    void Prepare(int height, int width) {
        ThreadScope threads(m_threads);
        PlanFor(height, width);
    }

private:
    Plan& PlanFor(int height, int width) {
        const auto key = std::make_pair(height, width);
        auto it = m_plans.find(key);
        if (it != m_plans.end())
            return it->second;
        if (m_plans.size() >= kMaxPlans)
            m_plans.clear();
        return m_plans.emplace(key, BuildPlan(height, width)).first->second;
    }

    memory::dims Dims(int value, int height, int width) const {
        const Value& v = m_net.values[static_cast<size_t>(value)];
        return {1, v.channels, static_cast<memory::dim>(height) * v.scale,
                static_cast<memory::dim>(width) * v.scale};
    }

    // The weights in the layout a primitive asks for, reordered once per layout.
    memory WeightsFor(size_t layer, const memory::desc& wanted) {
        for (const auto& [desc, mem] : m_weights[layer]) {
            if (desc == wanted)
                return mem;
        }
        Layer& l = m_net.layers[layer];
        const memory::dims dims = {l.outChannels, l.inChannels, l.kernelH, l.kernelW};
        memory plain({dims, DataType::f32, Tag::oihw}, m_engine, l.weights.data());
        memory laid(wanted, m_engine);
        dnnl::reorder(plain, laid).execute(m_stream, plain, laid);
        m_stream.wait();
        m_weights[layer].emplace_back(wanted, laid);
        return laid;
    }

    Plan BuildPlan(int height, int width) {
        const std::vector<Layer>& layers = m_net.layers;
        const size_t valueCount = m_net.values.size();

        // The last layer that reads each value; the output is read after all of them.
        std::vector<int> lastRead(valueCount, -1);
        for (size_t i = 0; i < layers.size(); ++i) {
            auto read = [&](int v) {
                if (v >= 0)
                    lastRead[static_cast<size_t>(v)] = static_cast<int>(i);
            };
            read(layers[i].src);
            read(layers[i].src2);
            for (const PostOp& p : layers[i].post)
                read(p.operand);
        }
        lastRead[static_cast<size_t>(m_net.output)] = static_cast<int>(layers.size());

        Plan plan;
        SlotAllocator slots;
        struct Placed {
            memory::desc desc;
            int slot = -1; // -1: the input blob
        };
        std::vector<Placed> placed(valueCount);
        std::vector<std::pair<memory::desc, int>> arenaDescs; // desc and slot, per arena memory
        std::unordered_map<int, memory> slotless;
        size_t scratchBytes = 0;

        plan.input =
            memory({Dims(0, height, width), DataType::f32, Tag::nchw}, m_engine, kNoHandle);
        placed[0].desc = plan.input.get_desc();

        // A memory object for a tensor in a slot; its address is set before each run.
        std::vector<memory> arenaMemories;
        auto arenaMemory = [&](const memory::desc& desc, int slot) {
            arenaMemories.emplace_back(desc, m_engine, kNoHandle);
            arenaDescs.emplace_back(desc, slot);
            return arenaMemories.back();
        };
        std::vector<memory> valueMemory(valueCount);
        valueMemory[0] = plan.input;

        auto release = [&](size_t layer, std::initializer_list<int> values) {
            for (int v : values) {
                if (v > 0 && lastRead[static_cast<size_t>(v)] == static_cast<int>(layer) &&
                    placed[static_cast<size_t>(v)].slot >= 0) {
                    slots.Give(placed[static_cast<size_t>(v)].slot);
                    placed[static_cast<size_t>(v)].slot = -2; // given back
                }
            }
        };
        // `value` in the layout `desc`: itself, or a copy reordered into a new slot, given back
        // once `layer` has run.
        std::vector<int> temporaries;
        auto as = [&](int value, const memory::desc& desc) {
            if (placed[static_cast<size_t>(value)].desc == desc)
                return valueMemory[static_cast<size_t>(value)];
            const int slot = slots.Take(desc.get_size());
            temporaries.push_back(slot);
            memory copy = arenaMemory(desc, slot);
            plan.steps.push_back(
                {dnnl::reorder(valueMemory[static_cast<size_t>(value)], copy),
                 {{DNNL_ARG_FROM, valueMemory[static_cast<size_t>(value)]}, {DNNL_ARG_TO, copy}}});
            return copy;
        };
        auto place = [&](int value, const memory::desc& desc, int slot) {
            placed[static_cast<size_t>(value)] = {desc, slot};
            valueMemory[static_cast<size_t>(value)] = arenaMemory(desc, slot);
            return valueMemory[static_cast<size_t>(value)];
        };

        // The destination of layer i, holding the sum operand beforehand when there is one:
        // the operand itself when this is its last reader and it is laid out alike, else a copy.
        auto destination = [&](size_t i, const Layer& l, const memory::desc& desc, int operand) {
            if (operand < 0)
                return place(l.dst, desc, slots.Take(desc.get_size()));
            Placed& o = placed[static_cast<size_t>(operand)];
            if (o.slot >= 0 && o.desc == desc && operand != l.src &&
                lastRead[static_cast<size_t>(operand)] == static_cast<int>(i)) {
                const int slot = o.slot;
                o.slot = -2; // handed over
                return place(l.dst, desc, slot);
            }
            const memory dst = place(l.dst, desc, slots.Take(desc.get_size()));
            const memory from = valueMemory[static_cast<size_t>(operand)];
            plan.steps.push_back(
                {dnnl::reorder(from, dst), {{DNNL_ARG_FROM, from}, {DNNL_ARG_TO, dst}}});
            return dst;
        };
        // An element-wise post-op or a PReLU as a step of its own, in place.
        auto inPlace = [&](const memory& data, const memory::desc& desc, const PostOp& op,
                           int channels) {
            if (op.kind == PostOp::Kind::Prelu) {
                const memory::desc slopesDesc({1, channels, 1, 1}, DataType::f32, Tag::nchw);
                dnnl::prelu_forward::primitive_desc pd(
                    dnnl::prelu_forward::desc(dnnl::prop_kind::forward_inference, desc, slopesDesc),
                    m_engine);
                const memory slopes(slopesDesc, m_engine, const_cast<float*>(op.slopes.data()));
                plan.steps.push_back(
                    {dnnl::prelu_forward(pd),
                     {{DNNL_ARG_SRC, data}, {DNNL_ARG_WEIGHTS, slopes}, {DNNL_ARG_DST, data}}});
                return;
            }
            if (op.kind != PostOp::Kind::Eltwise)
                throw NotOurs(); // one sum per layer, and it comes first
            dnnl::eltwise_forward::primitive_desc pd(
                dnnl::eltwise_forward::desc(dnnl::prop_kind::forward_inference, op.algorithm, desc,
                                            op.alpha, op.beta),
                m_engine);
            plan.steps.push_back(
                {dnnl::eltwise_forward(pd), {{DNNL_ARG_SRC, data}, {DNNL_ARG_DST, data}}});
        };

        for (size_t i = 0; i < layers.size(); ++i) {
            const Layer& l = layers[i];
            temporaries.clear();
            const memory::dims dstDims = Dims(l.dst, height, width);
            if (l.kind == Layer::Kind::Conv || l.kind == Layer::Kind::Deconv) {
                dnnl::post_ops ops;
                int sumOperand = -1;
                const PostOp* prelu = nullptr; // the last post-op, run after the layer
                for (const PostOp& op : l.post) {
                    if (op.kind == PostOp::Kind::Eltwise) {
                        ops.append_eltwise(1.0f, op.algorithm, op.alpha, op.beta);
                    } else if (op.kind == PostOp::Kind::Sum) {
                        ops.append_sum(1.0f);
                        sumOperand = op.operand;
                    } else {
                        prelu = &op;
                    }
                }
                dnnl::primitive_attr attr;
                attr.set_post_ops(ops);
                attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);

                const memory::desc anySrc(Dims(l.src, height, width), DataType::f32, Tag::any);
                const memory::desc anyDst(dstDims, DataType::f32,
                                          l.plainDst ? Tag::nhwc : Tag::any);
                const memory::desc anyWeights({l.outChannels, l.inChannels, l.kernelH, l.kernelW},
                                              DataType::f32, Tag::any);
                const memory::desc biasDesc =
                    l.bias.empty() ? memory::desc()
                                   : memory::desc({l.outChannels}, DataType::f32, Tag::a);
                const memory::dims pad = {l.pad, l.pad};
                const memory::dims convPad = {(l.kernelH - 1) / 2, (l.kernelW - 1) / 2};
                dnnl::primitive primitive;
                memory::desc srcDesc, weightsDesc, dstDesc, scratchDesc;
                if (l.kind == Layer::Kind::Conv) {
                    dnnl::convolution_forward::primitive_desc pd(
                        dnnl::convolution_forward::desc(
                            dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct,
                            anySrc, anyWeights, biasDesc, anyDst, {1, 1}, convPad, convPad),
                        attr, m_engine);
                    primitive = dnnl::convolution_forward(pd);
                    srcDesc = pd.src_desc();
                    weightsDesc = pd.weights_desc();
                    dstDesc = pd.dst_desc();
                    scratchDesc = pd.scratchpad_desc();
                } else {
                    dnnl::deconvolution_forward::primitive_desc pd(
                        dnnl::deconvolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                          dnnl::algorithm::deconvolution_direct,
                                                          anySrc, anyWeights, biasDesc, anyDst,
                                                          {l.stride, l.stride}, pad, pad),
                        attr, m_engine);
                    primitive = dnnl::deconvolution_forward(pd);
                    srcDesc = pd.src_desc();
                    weightsDesc = pd.weights_desc();
                    dstDesc = pd.dst_desc();
                    scratchDesc = pd.scratchpad_desc();
                }
                scratchBytes = std::max(scratchBytes, scratchDesc.get_size());
                std::unordered_map<int, memory> args;
                args[DNNL_ARG_SRC] = as(l.src, srcDesc);
                args[DNNL_ARG_WEIGHTS] = WeightsFor(i, weightsDesc);
                if (!l.bias.empty())
                    args[DNNL_ARG_BIAS] =
                        memory(biasDesc, m_engine, const_cast<float*>(l.bias.data()));

                const memory dst = destination(i, l, dstDesc, sumOperand);
                args[DNNL_ARG_DST] = dst;
                if (scratchDesc.get_size() > 0)
                    args[DNNL_ARG_SCRATCHPAD] = memory(scratchDesc, m_engine, kNoHandle);
                plan.steps.push_back({primitive, std::move(args)});
                if (prelu)
                    inPlace(dst, dstDesc, *prelu, l.outChannels);
            } else if (l.kind == Layer::Kind::Shuffle) {
                // A reorder between two five-dimensional views of the same numbers: channel
                // (c, i, j) of input pixel (y, x) is channel c of output pixel (y r + i, x r + j).
                const memory::dims srcDims = Dims(l.src, height, width);
                const memory::dim r = l.stride, C = l.outChannels, H = srcDims[2], W = srcDims[3];
                const memory::desc plainSrc(srcDims, DataType::f32, Tag::nhwc);
                const memory::desc dstDesc(dstDims, DataType::f32, Tag::nchw);
                const bool copied = !(placed[static_cast<size_t>(l.src)].desc == plainSrc);
                as(l.src, plainSrc);
                const int srcSlot =
                    copied ? temporaries.back() : placed[static_cast<size_t>(l.src)].slot;
                if (srcSlot < 0)
                    throw NotOurs(); // never the input blob: a convolution comes first
                const memory::dims view = {C, r, r, H, W};
                const memory::desc fromView(view, DataType::f32,
                                            memory::dims{r * r, r, 1, W * C * r * r, C * r * r});
                const memory::desc toView(view, DataType::f32,
                                          memory::dims{H * r * W * r, W * r, 1, r * W * r, r});
                const bool sum = !l.post.empty() && l.post.front().kind == PostOp::Kind::Sum;
                const memory dst = destination(i, l, dstDesc, sum ? l.post.front().operand : -1);
                const memory from = arenaMemory(fromView, srcSlot);
                const memory to = arenaMemory(toView, placed[static_cast<size_t>(l.dst)].slot);
                dnnl::primitive_attr attr;
                if (sum) {
                    dnnl::post_ops ops;
                    ops.append_sum(1.0f);
                    attr.set_post_ops(ops);
                }
                plan.steps.push_back(
                    {dnnl::reorder(from, to, attr), {{DNNL_ARG_FROM, from}, {DNNL_ARG_TO, to}}});
                for (size_t p = sum ? 1 : 0; p < l.post.size(); ++p)
                    inPlace(dst, dstDesc, l.post[p], l.outChannels);
            } else if (l.kind == Layer::Kind::Eltwise) {
                const memory::desc desc = placed[static_cast<size_t>(l.src)].desc;
                dnnl::eltwise_forward::primitive_desc pd(
                    dnnl::eltwise_forward::desc(dnnl::prop_kind::forward_inference, l.algorithm,
                                                desc, l.alpha, l.beta),
                    m_engine);
                const memory src = valueMemory[static_cast<size_t>(l.src)];
                Placed& from = placed[static_cast<size_t>(l.src)];
                memory dst;
                if (from.slot >= 0 && lastRead[static_cast<size_t>(l.src)] == static_cast<int>(i)) {
                    dst = place(l.dst, desc, from.slot); // in place
                    from.slot = -2;
                } else {
                    dst = place(l.dst, desc, slots.Take(desc.get_size()));
                }
                plan.steps.push_back(
                    {dnnl::eltwise_forward(pd), {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, dst}}});
            } else {
                const memory::desc desc = placed[static_cast<size_t>(l.src)].desc;
                dnnl::binary::primitive_desc pd(
                    dnnl::binary::desc(dnnl::algorithm::binary_add, desc, desc, desc), m_engine);
                const memory a = valueMemory[static_cast<size_t>(l.src)];
                const memory b = as(l.src2, desc);
                Placed& from = placed[static_cast<size_t>(l.src)];
                memory dst;
                if (from.slot >= 0 && lastRead[static_cast<size_t>(l.src)] == static_cast<int>(i)) {
                    dst = place(l.dst, desc, from.slot);
                    from.slot = -2;
                } else {
                    dst = place(l.dst, desc, slots.Take(desc.get_size()));
                }
                plan.steps.push_back(
                    {dnnl::binary(pd),
                     {{DNNL_ARG_SRC_0, a}, {DNNL_ARG_SRC_1, b}, {DNNL_ARG_DST, dst}}});
            }
            for (int slot : temporaries)
                slots.Give(slot);
            release(i, {l.src, l.src2});
            for (const PostOp& p : l.post)
                release(i, {p.operand});
        }

        // The result, plain, into the caller's matrix.
        const memory::dims outDims = Dims(m_net.output, height, width);
        plan.outChannels = static_cast<int>(outDims[1]);
        plan.outHeight = static_cast<int>(outDims[2]);
        plan.outWidth = static_cast<int>(outDims[3]);
        plan.output = memory({outDims, DataType::f32, Tag::nchw}, m_engine, kNoHandle);
        const Placed& result = placed[static_cast<size_t>(m_net.output)];
        if (result.slot >= 0 && result.desc == plan.output.get_desc()) {
            // Already plain: copied out after the run (oneDNN's reorder of a plain tensor to
            // the same layout is its slow reference code, a tenth of FSRCNN's time).
            plan.outputSlot = result.slot;
        } else {
            const memory last = valueMemory[static_cast<size_t>(m_net.output)];
            plan.steps.push_back({dnnl::reorder(last, plan.output),
                                  {{DNNL_ARG_FROM, last}, {DNNL_ARG_TO, plan.output}}});
        }

        // Offsets: the slots, then one scratchpad that every primitive shares.
        size_t total = 0;
        const std::vector<size_t> offsets = slots.Offsets(total);
        for (size_t m = 0; m < arenaMemories.size(); ++m)
            plan.arenaMemories.emplace_back(arenaMemories[m],
                                            offsets[static_cast<size_t>(arenaDescs[m].second)]);
        if (plan.outputSlot >= 0)
            plan.outputOffset = offsets[static_cast<size_t>(plan.outputSlot)];
        const size_t scratchOffset = total;
        total += SlotAllocator::RoundUp(scratchBytes);
        if (total > kMaxArenaBytes)
            CV_Error(cv::Error::StsNoMem, "The network needs too much memory for this input");
        for (Plan::Step& step : plan.steps) {
            const auto s = step.args.find(DNNL_ARG_SCRATCHPAD);
            if (s != step.args.end())
                plan.arenaMemories.emplace_back(s->second, scratchOffset);
        }
        plan.arenaBytes = std::max<size_t>(total, 4096);
        return plan;
    }

    Network m_net;
    int m_threads;
    dnnl::engine m_engine;
    dnnl::stream m_stream;
    std::vector<std::vector<std::pair<memory::desc, memory>>> m_weights; // per layer
    std::map<std::pair<int, int>, Plan> m_plans;
    char* m_arena = nullptr;
    size_t m_arenaBytes = 0;
};

std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size <= 0 || size > kMaxFileBytes)
        return std::nullopt;
    file.seekg(0, std::ios::beg);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!file.read(bytes.data(), size))
        return std::nullopt;
    return bytes;
}

} // namespace

std::unique_ptr<NetworkEngine> OpenOneDnnEngine(const std::string& path, int threads) {
    try {
        const std::optional<std::string> bytes = ReadSmallFile(path);
        if (!bytes)
            return nullptr;
        const auto nodes = ReadGraphDef(*bytes, kMaxNodes);
        if (!nodes)
            return nullptr;
        auto engine = std::make_unique<OneDnnEngine>(Recogniser(*nodes).Run(), threads);
        engine->Prepare(kTrialSide, kTrialSide);
        return engine;
    } catch (const NotOurs&) {
        return nullptr;
    } catch (const std::exception&) {
        // A network oneDNN will not build, or memory short while reading: OpenCV may still.
        return nullptr;
    }
}
