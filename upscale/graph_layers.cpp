/*
 * Turns a list of graph nodes into layers in running order, or into nothing as soon as one node
 * does not fit. ReadNetworkLayers runs a Recogniser once: it counts how often each node is read,
 * marks the nodes that make up PReLUs, then visits the nodes in file order. A visit appends a
 * layer and its value, or folds the node into the layer that produced its input. The reader counts
 * decide whether folding is allowed, because a second reader would see the change. Refusal travels
 * as a private exception, which the public function turns into an empty result.
 */
#include "upscale/graph_layers.h"

#include "upscale/pixel_shuffle.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

constexpr int kMaxKernel = 15;       // convolutions: odd sizes up to this
constexpr int kMaxDeconvKernel = 64; // transposed convolutions
constexpr int kMaxStride = 16;
// Limits the product of the strides along a path, not one stride: 4 then 4 gives 16 and passes, 8
// then 4 gives 32 and is refused.
constexpr int kMaxNetworkScale = 16;

// TensorFlow's DataType numbers for DT_FLOAT and DT_INT32, compared with type attributes and
// tensor dtypes.
constexpr int kFloat = 1;
constexpr int kInt32 = 3;

using Network = NetworkLayers;
constexpr size_t kMaxNodes = kMaxGraphNodes;
constexpr int kMaxChannels = kMaxLayerChannels;

// --- recognising a GraphDef --------------------------------------------------------------------

// Any doubt about the file ends the reading: the file then runs on OpenCV.
struct NotOurs {};

[[noreturn]] void Refuse() {
    throw NotOurs();
}

// Throws instead of returning a status, so the visitors need not pass a failure up by hand.
void Require(bool condition) {
    if (!condition)
        Refuse();
}

// Null when the attribute is absent; callers decide whether that is allowed. The pointer is into
// the node.
const GraphAttr* FindAttr(const GraphNode& node, const char* key) {
    const auto it = node.attrs.find(key);
    return it == node.attrs.end() ? nullptr : &it->second;
}

// Every attribute of the node is one of `known`.
void RequireOnlyAttrs(const GraphNode& node, std::initializer_list<const char*> known) {
    for (const auto& attr : node.attrs) {
        const std::string& key = attr.first;
        // An unknown attribute might change what the operation computes, so it ends the reading
        // instead of being skipped.
        Require(std::any_of(known.begin(), known.end(), [&](const char* k) { return key == k; }));
    }
}

// T, where present, is float.
void RequireFloatType(const GraphNode& node) {
    if (const GraphAttr* t = FindAttr(node, "T"))
        Require(t->kind == GraphAttr::Kind::Type && t->number == kFloat);
}

// An absent attribute passes when `required` is false, which leaves the operation's default in
// force. One that is present must match in kind as well as in text.
void RequireString(const GraphNode& node, const char* key, const char* expected, bool required) {
    const GraphAttr* a = FindAttr(node, key);
    if (!a) {
        Require(!required);
        return;
    }
    Require(a->kind == GraphAttr::Kind::String && a->text == expected);
}

// Same rule as RequireString, for integer lists: length and order count, so {1, 1} does not match
// {1, 1, 1, 1}.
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
    // Either value will do: it chooses an implementation, not a result.
    if (const GraphAttr* c = FindAttr(node, "use_cudnn_on_gpu"))
        Require(c->kind == GraphAttr::Kind::Bool);
}

// In NHWC order the batch and channel strides must be 1 and the two sides equal: {1, 2, 2, 1}
// gives 2. The range is checked before the cast, so the 64-bit value fits an int.
int StrideOf(const GraphNode& node) {
    const GraphAttr* s = FindAttr(node, "strides");
    Require(s && s->kind == GraphAttr::Kind::Ints && s->values.size() == 4);
    const auto& v = s->values;
    Require(v[0] == 1 && v[3] == 1 && v[1] == v[2] && v[1] >= 1 && v[1] <= kMaxStride);
    return static_cast<int>(v[1]);
}

// An element-wise op with no attribute but T, float.
bool PlainFloatOp(const GraphNode& node) {
    // Answers instead of refusing, because FindPrelus is only trying a pattern and the node may
    // still be read on its own.
    for (const auto& [key, value] : node.attrs) {
        if (key != "T" || value.kind != GraphAttr::Kind::Type || value.number != kFloat)
            return false;
    }
    return true;
}

// Counts elements and ignores dims, so a vector of one element is a scalar here too.
bool IsScalar(const GraphTensor& t) {
    return t.dtype == kFloat && t.floats.size() == 1;
}

// Holds the state of one reading. Run moves the result out, so an object serves for a single call.
// It keeps a reference and pointers into the caller's nodes, which must outlive it.
class Recogniser {
public:
    explicit Recogniser(const std::vector<GraphNode>& nodes) : m_nodes(nodes) {}

    Network Run() {
        // The order matters: FindPrelus needs the index and the reader counts, and Visit must know
        // a PReLU's inner nodes before it meets them, as they stand above their Add.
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
            // A second unread node is a second output or a dead branch, and either is refused.
            // Constants that nothing reads are let through.
            Require(output < 0);
            output = static_cast<int>(i);
        }
        Require(output >= 0);
        const auto it = m_valueOf.find(m_nodes[static_cast<size_t>(output)].name);
        // Value 0 is the input, so a Placeholder that nothing reads does not pass as the output.
        Require(it != m_valueOf.end() && it->second != 0);
        m_net.output = it->second;
        // Comes last because FusableProducer finds layers by the index in Value::layer, and
        // lowering inserts layers.
        LowerDeconvs();
        return std::move(m_net);
    }

private:
    void CountReaders() {
        m_readers.assign(m_nodes.size(), 0);
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            // A repeated name makes emplace fail and ends the reading. The node is indexed before
            // its inputs are looked up, so one that reads itself is found at its own position and
            // fails the `< i` test.
            Require(m_index.emplace(m_nodes[i].name, i).second);
            for (const std::string& input : m_nodes[i].inputs) {
                // Inputs name nodes above this one; control inputs and other outputs than a
                // node's first are not in our files.
                const auto it = m_index.find(input);
                Require(it != m_index.end() && it->second < i);
                // Counts uses, not reading nodes: Add(x, x) counts x twice.
                ++m_readers[it->second];
            }
        }
    }

    // Meant for names CountReaders has resolved, for which at() cannot fail.
    const GraphNode& NodeNamed(const std::string& name) const { return m_nodes[m_index.at(name)]; }
    int ReadersOf(const std::string& name) const { return m_readers[m_index.at(name)]; }

    // PReLU as our files write it: Add(Relu(x), Mul(-alpha, Relu(Neg(x)))), either operand
    // order, every inner node read once.
    void FindPrelus() {
        // Tries both operand orders of the Add and of the Mul. A near miss is not refused here:
        // its nodes stay out of m_inside and are visited one by one.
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
                    // A reader outside the pattern would need an intermediate result that the
                    // folded PReLU never produces. The input is read exactly twice, by the Relu
                    // and the Neg, so it can be overwritten in place.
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
                    // For x < 0 the graph computes c * -x, so the slope is -c. With c = -0.25 and
                    // x = -2, Relu(x) is 0, Relu(-x) is 2 and the sum -0.5, which is slope 0.25
                    // times -2.
                    for (float a : value->tensor.floats)
                        prelu.slopes.push_back(-a);
                    m_prelus[add.name] = std::move(prelu);
                    // The constant is left out: it is visited like any other and may serve several
                    // nodes.
                    for (const GraphNode* inner : {&pos, &mul, &negRelu, &neg})
                        m_inside.insert(inner->name);
                }
            }
        }
    }

    // Refuses a constant where a computed tensor is expected, since constants are kept in
    // m_constOf only.
    int ValueOf(const std::string& name) const {
        const auto it = m_valueOf.find(name);
        Require(it != m_valueOf.end());
        return it->second;
    }

    // Null means the name is no constant; VisitBinary uses this to tell a scalar operation from a
    // sum of two tensors.
    const GraphTensor* ConstOf(const std::string& name) const {
        const auto it = m_constOf.find(name);
        return it == m_constOf.end() ? nullptr : it->second;
    }

    // `node` is the node that defines the value, and its reader count becomes the value's. Layers
    // refer to the value by the returned index.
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
        // The network's input has no layer to fold into, and with a second reader an in-place
        // change would spoil what that reader gets.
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
        // Points into m_net.layers, so it holds only until the next layer is appended.
        return &layer;
    }

    // `node` is an element-wise function of `input`: a post-op of the layer before, or a layer.
    void Eltwise(size_t node, int input, Activation activation, float alpha, float beta) {
        if (Layer* producer = FusableProducer(input)) {
            // A scale or shift right after the weights goes into them.
            if (activation == Activation::Linear && producer->post.empty()) {
                for (float& w : producer->weights)
                    w *= alpha;
                // Zeros first, so that beta has somewhere to go. From here on the layer has a
                // bias, and VisitBiasAdd accepts no second one.
                if (producer->bias.empty())
                    producer->bias.assign(static_cast<size_t>(producer->outChannels), 0.0f);
                for (float& b : producer->bias)
                    b = b * alpha + beta;
            } else {
                PostOp op;
                op.kind = PostOp::Kind::Eltwise;
                op.activation = activation;
                op.alpha = alpha;
                op.beta = beta;
                producer->post.push_back(std::move(op));
            }
            Redefine(node, input);
            return;
        }
        // Reached when the value is the network's input, has other readers, or comes from a layer
        // that takes no more post-ops. The shape stays the same.
        const Value v = m_net.values[static_cast<size_t>(input)];
        Layer layer;
        layer.kind = Layer::Kind::Eltwise;
        layer.src = input;
        layer.activation = activation;
        layer.alpha = alpha;
        layer.beta = beta;
        m_valueOf[m_nodes[node].name] = AddLayer(std::move(layer), v.channels, v.scale, node);
    }

    // `node` now names `value`, which its readers read.
    void Redefine(size_t node, int value) {
        // The count must change together with the name, as it decides whether the next operation
        // may be folded in too. If this node has two readers, each of them has to leave the value
        // as it is.
        m_net.values[static_cast<size_t>(value)].readers = m_readers[node];
        m_valueOf[m_nodes[node].name] = value;
    }

    // Each visitor records its node in m_valueOf or m_constOf, or refuses, so a later node can
    // look up its inputs.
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
                return Eltwise(index, input, Activation::Relu, 0, 0);
            if (op == "Tanh")
                return Eltwise(index, input, Activation::Tanh, 0, 0);
            // Neg is the linear function -1 x + 0, so it can be folded into weights like a scale.
            return Eltwise(index, input, Activation::Linear, -1, 0);
        }
        if (op == "Mul" || op == "Add")
            return VisitBinary(index);
        Refuse();
    }

    void VisitConst(const GraphNode& node) {
        RequireOnlyAttrs(node, {"dtype", "value"});
        const GraphAttr* dtype = FindAttr(node, "dtype");
        const GraphAttr* value = FindAttr(node, "value");
        // The type is stated in the attribute and again in the tensor, and the two must agree.
        // Which type is wanted is left to the node that reads the constant: filters want floats,
        // an output shape integers.
        Require(node.inputs.empty() && dtype && value && dtype->kind == GraphAttr::Kind::Type &&
                value->kind == GraphAttr::Kind::Tensor && value->tensor.dtype == dtype->number);
        m_constOf[node.name] = &value->tensor;
    }

    void VisitPlaceholder(size_t index) {
        const GraphNode& node = m_nodes[index];
        RequireOnlyAttrs(node, {"dtype", "shape"});
        const GraphAttr* dtype = FindAttr(node, "dtype");
        const GraphAttr* shape = FindAttr(node, "shape");
        // An empty value list means no Placeholder came before, which makes this one value 0 and
        // allows only one input.
        Require(node.inputs.empty() && m_net.values.empty() && dtype && shape &&
                dtype->kind == GraphAttr::Kind::Type && dtype->number == kFloat &&
                shape->kind == GraphAttr::Kind::Shape && shape->values.size() == 4);
        const auto& dims = shape->values;
        // A size of -1 is unknown: height and width must be open, the batch 1 or open, the
        // channels fixed at 1 to 4.
        Require((dims[0] == 1 || dims[0] == -1) && dims[1] == -1 && dims[2] == -1 && dims[3] >= 1 &&
                dims[3] <= 4);
        m_net.inputChannels = static_cast<int>(dims[3]);
        // Layer -1 marks a value no layer writes, so nothing is ever folded into it.
        m_valueOf[node.name] = NewValue(m_net.inputChannels, 1, -1, index);
    }

    void VisitConv(size_t index) {
        const GraphNode& node = m_nodes[index];
        RequireConvAttrs(node);
        // A larger stride would shrink the tensor, while Value::scale holds whole enlargements
        // only.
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
        // The output channel varies fastest in the file and slowest in the result. In a 3 x 3
        // filter with one input and two output channels, the element y = 1, x = 2, o = 1 moves
        // from index 11 to 14.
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
        // Input 0 is the output shape, 1 the filter, 2 the tensor; the first two must be
        // constants.
        const GraphTensor* shape = ConstOf(node.inputs[0]);
        const GraphTensor* filter = ConstOf(node.inputs[1]);
        const int input = ValueOf(node.inputs[2]);
        Require(shape && shape->dtype == kInt32 && shape->ints.size() == 4 && filter &&
                filter->dtype == kFloat && filter->dims.size() == 4);
        const auto& d = filter->dims;
        const Value in = m_net.values[static_cast<size_t>(input)];
        // Clamped before the cast, so a size too large for an int becomes 65 and fails the limit
        // below instead of wrapping.
        const int k = static_cast<int>(std::min<std::int64_t>(d[0], kMaxDeconvKernel + 1));
        // The output is the input times the stride: output_shape's sides are multiples of the
        // stride (its values say nothing else to OpenCV) and the kernel overhangs the stride
        // evenly on both sides.
        Require(d[0] == d[1] && k <= kMaxDeconvKernel && k >= stride && (k - stride) % 2 == 0 &&
                d[3] == in.channels && d[2] >= 1 && d[2] <= kMaxChannels);
        Require(shape->ints[0] == 1 && shape->ints[3] == d[2] && shape->ints[1] > 0 &&
                shape->ints[2] > 0 && shape->ints[1] % stride == 0 && shape->ints[2] % stride == 0);
        // Both factors are at most 16, so the product cannot overflow.
        Require(in.scale * stride <= kMaxNetworkScale);
        Layer layer;
        layer.kind = Layer::Kind::Deconv;
        layer.src = input;
        layer.kernelH = layer.kernelW = k;
        layer.stride = stride;
        // Makes the output side (n - 1) * stride + k - 2 * pad equal to n * stride. With k = 4,
        // stride 2 and n = 10, pad is 1 and the side 18 + 4 - 2 = 20.
        layer.pad = (k - stride) / 2;
        layer.inChannels = in.channels;
        layer.outChannels = static_cast<int>(d[2]);
        // [k, k, out, in] to oihw.
        const size_t kk = static_cast<size_t>(k);
        const size_t co = static_cast<size_t>(d[2]), ci = static_cast<size_t>(in.channels);
        layer.weights.resize(filter->floats.size());
        // The filter stores output before input channels, the reverse of Conv2D. The kernel is not
        // flipped here; LowerDeconvs does that when it builds a convolution.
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
        // The bias can join the layer only while nothing has been applied after the weights: past
        // a ReLU it would be added on the wrong side. No layer kind stands for a lone BiasAdd, so
        // any other case is refused.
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
        // Looked up before the operands, because Visit skipped those and they have no entry in
        // m_valueOf.
        const auto prelu = m_prelus.find(node.name);
        if (prelu != m_prelus.end()) {
            const int input = ValueOf(prelu->second.input);
            Layer* producer = FusableProducerOfTwo(input);
            // No layer kind stands for a lone PReLU either, so without a convolution to take it
            // the file is refused. There must be one slope for each output channel.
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
            // A constant of several elements is refused, not broadcast. If both operands are
            // constants, ValueOf refuses the second.
            Require(IsScalar(*scalar));
            const int input = ValueOf(node.inputs[static_cast<size_t>(1 - c)]);
            const float v = scalar->floats[0];
            if (node.op == "Mul")
                return Eltwise(index, input, Activation::Linear, v, 0);
            return Eltwise(index, input, Activation::Linear, 1, v);
        }
        // Two tensors: only a sum.
        Require(node.op == "Add");
        int a = ValueOf(node.inputs[0]);
        int b = ValueOf(node.inputs[1]);
        const Value& va = m_net.values[static_cast<size_t>(a)];
        const Value& vb = m_net.values[static_cast<size_t>(b)];
        // Equal channels and scale mean equal shapes, so nothing is broadcast. Distinct values are
        // needed because a layer cannot add its own finished result to itself.
        Require(a != b && va.channels == vb.channels && va.scale == vb.scale);
        // The later of the two adds the earlier one as it writes its result.
        if (va.layer > vb.layer)
            std::swap(a, b);
        // Only b's layer is tried: a is complete when that layer runs, whereas a's layer would
        // need b before it exists. The network's input, with layer -1, always ends up as a.
        Layer* producer = FusableProducer(b);
        // A layer takes one Sum; a further one becomes an Add layer.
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
        // The two readers are the Relu and the Neg of one PReLU, so they count as one. The count
        // is lowered only to pass FusableProducer's test and then restored.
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
            // Kernel 6 with stride 2 gives k = 3 and is lowered. Kernel 4 with stride 2 gives 2,
            // and an even kernel could not be padded alike on both sides, so it stays a Deconv.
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
            const ShuffleShape shape{static_cast<std::int64_t>(C), r, 0, 0};
            std::vector<float> weights(C * rr * in * kk * kk);
            for (size_t c = 0; c < C; ++c)
                for (size_t i = 0; i < static_cast<size_t>(r); ++i)
                    for (size_t j = 0; j < static_cast<size_t>(r); ++j) {
                        // Asking the shuffle code for the channel keeps the weights and the
                        // shuffle in the same order.
                        const auto o = static_cast<size_t>(ShuffleSourceChannel(
                            shape, ShuffleOrder::ChannelFirst, static_cast<std::int64_t>(c),
                            static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)));
                        // Position (i, j) of an r x r output block uses every r-th row and column
                        // of the kernel, in reverse, since a transposed convolution spreads each
                        // input where a convolution gathers them. With r = 2, k = 3 and i = 1, dy
                        // = 0, 1, 2 read rows 5, 3, 1.
                        for (size_t n = 0; n < in; ++n)
                            for (size_t dy = 0; dy < kk; ++dy)
                                for (size_t dx = 0; dx < kk; ++dx)
                                    weights[((o * in + n) * kk + dy) * kk + dx] =
                                        l.weights[((c * in + n) * K + (kk - 1 - dy) * r + i) * K +
                                                  (kk - 1 - dx) * r + j];
                    }
            // The shuffle carries no bias, so a layer that has one keeps its convolution. With r =
            // 2 and C = 3 the input must have 12 channels and the weights must be exactly the 12 x
            // 12 unit matrix.
            bool identity = k == 1 && C * rr == in && l.bias.empty();
            for (size_t o = 0; identity && o < C * rr; ++o)
                for (size_t n = 0; identity && n < in; ++n)
                    identity = weights[o * in + n] == (o == n ? 1.0f : 0.0f);

            // Element-wise post-ops before a sum stay with the convolution; the sum and what
            // follows it go with the shuffle, which without a sum may take them all.
            const auto sum = std::find_if(l.post.begin(), l.post.end(), [](const PostOp& p) {
                return p.kind == PostOp::Kind::Sum;
            });
            // A sum's operand has the enlarged shape, which only the shuffle writes, and a PReLU's
            // slopes count C channels, not C * r * r, so neither can move ahead of the shuffle.
            // Element-wise functions can, as they do not depend on where a number stands.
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
            // A source of 0 keeps even an identity convolution, so a Shuffle never reads the
            // network's input directly.
            const bool skipConv = identity && l.src != 0 && before.empty();

            Layer shuffle;
            shuffle.kind = Layer::Kind::Shuffle;
            shuffle.stride = r;
            shuffle.outChannels = l.outChannels;
            // The result keeps its value index, so its readers and m_net.output need no
            // renumbering.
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
                // Each bias is repeated for the r * r channels of its output channel, which relies
                // on channel-first order keeping them side by side. With r = 2, {0.1, 0.2} becomes
                // four times 0.1, then four times 0.2.
                for (float b : l.bias)
                    conv.bias.insert(conv.bias.end(), rr, b);
                conv.post = std::move(before);
                conv.plainDst = true;
                // Copied for the scale: the convolution keeps its source's size and the shuffle
                // does the enlarging.
                Value mid = m_net.values[static_cast<size_t>(l.src)];
                mid.channels = conv.outChannels;
                // Lowering adds values beyond the one a node may create, so the limit is checked
                // again.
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
    // Parallel to m_nodes: the uses of each node's result.
    std::vector<int> m_readers;
    std::map<std::string, Prelu> m_prelus; // by the name of their Add
    // Names of the nodes inside a PReLU, which Visit skips.
    std::set<std::string> m_inside;
    // After folding several names can share one value; only the latest of them still has readers
    // to come.
    std::unordered_map<std::string, int> m_valueOf;
    // Points into m_nodes; the tensors are not copied.
    std::unordered_map<std::string, const GraphTensor*> m_constOf;
    Network m_net;
};

} // namespace

std::optional<NetworkLayers> ReadNetworkLayers(const std::vector<GraphNode>& nodes) {
    // Only NotOurs becomes an empty result; other exceptions, such as a failed allocation, reach
    // the caller.
    try {
        // Checked before any table is built, which bounds the work by the node count.
        if (nodes.size() > kMaxNodes)
            return std::nullopt;
        return Recogniser(nodes).Run();
    } catch (const NotOurs&) {
        return std::nullopt;
    }
}
