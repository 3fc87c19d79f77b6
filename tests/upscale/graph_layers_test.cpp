// The engine's parts one at a time: graphs made here node by node are read as layers, run on
// oneDNN and compared with a plain evaluation of the same nodes as TensorFlow defines them; what
// the reader or the plan does not know is refused, never guessed; and one pixel shuffle.
#include "upscale/graph_layers.h"
#include "upscale/onednn_engine.h"
#include "upscale/onednn_plan.h"
#include "upscale/pixel_shuffle.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// --- graphs made in code --------------------------------------------------------------------

GraphAttr TypeAttr(int type) {
    // The codes used here are 1 for nodes and tensors that hold floats and 3 for those that hold
    // 32-bit integers; the code must agree with which of the tensor's value lists is filled.
    GraphAttr a;
    a.kind = GraphAttr::Kind::Type;
    a.number = type;
    return a;
}
GraphAttr TextAttr(const std::string& text) {
    GraphAttr a;
    a.kind = GraphAttr::Kind::String;
    a.text = text;
    return a;
}
// Shapes, strides and dilations all go into the same list of values, so the kind is what tells a
// shape from a plain list of integers.
GraphAttr IntsAttr(std::vector<std::int64_t> values, GraphAttr::Kind kind = GraphAttr::Kind::Ints) {
    GraphAttr a;
    a.kind = kind;
    a.values = std::move(values);
    return a;
}

// Builds a network as a list of nodes. Each building method appends its nodes and returns the name
// of the last one, to be passed on as the next input. Inputs are therefore listed before the nodes
// that use them, and Evaluate relies on that order. The channel count is kept by name, so that a
// later layer can size its kernel from the name alone.
class Graph {
public:
    // Batch and channels are fixed, while height and width are -1, left open, so one graph can be
    // run at several image sizes.
    explicit Graph(int channels) {
        GraphNode n{"input", "Placeholder", {}, {}};
        n.attrs["dtype"] = TypeAttr(1);
        n.attrs["shape"] = IntsAttr({1, -1, -1, channels}, GraphAttr::Kind::Shape);
        m_nodes.push_back(n);
        m_channels["input"] = channels;
    }

    // Constants are recorded with 0 channels, which lets Binary take the larger count of its two
    // inputs and get that of the tensor.
    std::string Const(std::vector<std::int64_t> dims, std::vector<float> values) {
        GraphNode n{Name("c"), "Const", {}, {}};
        n.attrs["dtype"] = TypeAttr(1);
        GraphAttr v;
        v.kind = GraphAttr::Kind::Tensor;
        v.tensor.dtype = 1;
        v.tensor.dims = std::move(dims);
        v.tensor.floats = std::move(values);
        n.attrs["value"] = v;
        return Add(n, 0);
    }
    std::string IntConst(std::vector<std::int32_t> values) {
        GraphNode n{Name("s"), "Const", {}, {}};
        n.attrs["dtype"] = TypeAttr(3);
        GraphAttr v;
        v.kind = GraphAttr::Kind::Tensor;
        v.tensor.dtype = 3;
        v.tensor.dims = {static_cast<std::int64_t>(values.size())};
        v.tensor.ints = std::move(values);
        n.attrs["value"] = v;
        return Add(n, 0);
    }

    // The kernel is stored as height, width, input channels, output channels. The name x may refer
    // to a string inside m_nodes, as g.Last().name does; it is copied before Const appends a node
    // and possibly moves the list, because braces evaluate from left to right. Keep x ahead of the
    // Const call and do not use it after.
    std::string Conv(const std::string& x, int k, int out, bool bias = true) {
        const int in = m_channels.at(x);
        GraphNode n{Name("conv"),
                    "Conv2D",
                    {x, Const({k, k, in, out}, Random(k * k * in * out))},
                    ConvAttrs(1)};
        std::string y = Add(n, out);
        if (bias) {
            GraphNode b{Name("bias"), "BiasAdd", {y, Const({out}, Random(out))}, {}};
            b.attrs["T"] = TypeAttr(1);
            y = Add(b, out);
        }
        return y;
    }
    // Unlike Conv, the data is the third input, after the output shape and the kernel, and the
    // kernel has output channels before input channels. The shape constant is written for an 8 by
    // 8 input; Evaluate does not read it and makes the output stride times the size of the actual
    // input.
    std::string Deconv(const std::string& x, int k, int stride, int out) {
        const int in = m_channels.at(x);
        GraphNode n{Name("deconv"),
                    "Conv2DBackpropInput",
                    {IntConst({1, 8 * stride, 8 * stride, out}),
                     Const({k, k, out, in}, Random(k * k * in * out)), x},
                    ConvAttrs(stride)};
        return Add(n, out);
    }
    std::string Unary(const std::string& op, const std::string& x) {
        GraphNode n{Name(op), op, {x}, {}};
        n.attrs["T"] = TypeAttr(1);
        return Add(n, m_channels.at(x));
    }
    // Two tensors must have the same shape, since Evaluate pairs their values by index. A constant
    // may stand on either side and hold one value or one per channel.
    std::string Binary(const std::string& op, const std::string& a, const std::string& b) {
        GraphNode n{Name(op), op, {a, b}, {}};
        n.attrs["T"] = TypeAttr(1);
        return Add(n, std::max(m_channels.at(a), m_channels.at(b)));
    }
    // No dimensions and one value; Evaluate applies a single value to the whole tensor.
    std::string Scalar(float v) { return Const({}, {v}); }
    // As our files write PReLU: Add(Relu(x), Mul(-alpha, Relu(Neg(x)))).
    std::string Prelu(const std::string& x) {
        // The constant holds the negated slope because it multiplies the negated input. With a
        // constant of -0.25 and x = -2, the first branch gives 0 and the second -0.25 * 2 = -0.5,
        // which is slope 0.25 times x. For a positive x the second branch is 0 and x passes
        // unchanged.
        std::vector<float> minusAlpha = Random(m_channels.at(x));
        const std::string alpha = Const({static_cast<std::int64_t>(minusAlpha.size())}, minusAlpha);
        const std::string pos = Unary("Relu", x);
        const std::string neg = Unary("Relu", Unary("Neg", x));
        return Binary("Add", pos, Binary("Mul", alpha, neg));
    }

    // Given out for changing, so that a test can spoil a single attribute of a finished graph. The
    // recorded channel counts do not follow such changes.
    std::vector<GraphNode>& Nodes() { return m_nodes; }
    GraphNode& Last() { return m_nodes.back(); }

private:
    static std::map<std::string, GraphAttr> ConvAttrs(int stride) {
        std::map<std::string, GraphAttr> a;
        a["T"] = TypeAttr(1);
        a["padding"] = TextAttr("SAME");
        a["data_format"] = TextAttr("NHWC");
        // Strides follow the NHWC order, so the two middle numbers are the vertical and horizontal
        // steps; Evaluate reads the first of these for both directions.
        a["strides"] = IntsAttr({1, stride, stride, 1});
        return a;
    }
    // The number is the count of nodes when the name is made, not the node's own index. A first
    // Conv takes the name conv1, then adds its kernel c1 at index 1, and lands at index 2 itself.
    // The stems keep the two names apart.
    std::string Name(const std::string& stem) { return stem + std::to_string(m_nodes.size()); }
    std::string Add(GraphNode n, int channels) {
        // The channels are recorded first because the next step moves the node away, name
        // included; the return value is read from the list for the same reason.
        m_channels[n.name] = channels;
        m_nodes.push_back(std::move(n));
        return m_nodes.back().name;
    }
    std::vector<float> Random(int count) {
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        std::vector<float> v(static_cast<size_t>(count));
        for (float& x : v)
            x = d(m_random);
        return v;
    }

    std::vector<GraphNode> m_nodes;
    std::map<std::string, int> m_channels;
    // The fixed seed gives the same weights on every run, so a failure can be repeated. Successive
    // constants in one graph still differ, as they draw from the same generator.
    std::mt19937 m_random{11};
};

// --- the nodes evaluated as TensorFlow defines them, NHWC ------------------------------------

struct Tensor {
    // Values lie row by row with the channels of a pixel together. With w = 5 and c = 3, row 1,
    // column 2, channel 1 is at (1 * 5 + 2) * 3 + 1 = 22.
    int h = 0, w = 0, c = 0;
    std::vector<float> v;
    float& at(int y, int x, int ch) { return v[(static_cast<size_t>(y) * w + x) * c + ch]; }
    float at(int y, int x, int ch) const { return v[(static_cast<size_t>(y) * w + x) * c + ch]; }
};

// Walks the list once, so a node must come after its inputs. Constants are kept apart as pointers
// into the given nodes, and results of the other operations as tensors by name. The result is that
// of the last node that is not a constant, which is why builders must end with the node they want
// compared.
Tensor Evaluate(const std::vector<GraphNode>& nodes, const Tensor& input) {
    std::map<std::string, Tensor> values;
    std::map<std::string, const GraphTensor*> consts;
    std::string last;
    for (const GraphNode& n : nodes) {
        if (n.op == "Const") {
            consts[n.name] = &n.attrs.at("value").tensor;
            continue;
        }
        last = n.name;
        // Looks only among computed tensors; asking for a constant this way throws, so operations
        // that take constants fetch them from the other map.
        auto in = [&](size_t i) -> const Tensor& { return values.at(n.inputs[i]); };
        Tensor out;
        if (n.op == "Placeholder") {
            out = input;
        } else if (n.op == "Conv2D" || n.op == "Conv2DBackpropInput") {
            const bool transposed = n.op == "Conv2DBackpropInput";
            const Tensor& x = in(transposed ? 2 : 0);
            const GraphTensor& f = *consts.at(n.inputs[1]);
            const int k = static_cast<int>(f.dims[0]);
            const int s = static_cast<int>(n.attrs.at("strides").values[1]);
            const int co = static_cast<int>(transposed ? f.dims[2] : f.dims[3]);
            out = {x.h * s, x.w * s, co, {}};
            // The transposed branch adds into the output, with neighbouring kernels overlapping,
            // so it has to start from zeros.
            out.v.assign(static_cast<size_t>(out.h) * out.w * co, 0.0f);
            if (!transposed) {
                // Half the kernel on each side for odd sizes: 1 for a 3x3, 2 for a 5x5, 0 for a
                // 1x1. Samples outside the image are skipped, which equals padding with zeros. The
                // window is placed at the output position itself, so this branch holds for stride
                // 1, the one Conv builds.
                const int pad = (k - 1) / 2;
                for (int y = 0; y < out.h; ++y)
                    for (int xx = 0; xx < out.w; ++xx)
                        for (int o = 0; o < co; ++o) {
                            // Summing in double keeps the reference's own rounding small beside
                            // the 1e-5 allowed to the engine.
                            double sum = 0;
                            for (int dy = 0; dy < k; ++dy)
                                for (int dx = 0; dx < k; ++dx) {
                                    const int sy = y + dy - pad, sx = xx + dx - pad;
                                    if (sy < 0 || sx < 0 || sy >= x.h || sx >= x.w)
                                        continue;
                                    for (int i = 0; i < x.c; ++i)
                                        sum += x.at(sy, sx, i) *
                                               f.floats[((static_cast<size_t>(dy) * k + dx) * x.c +
                                                         i) *
                                                            co +
                                                        o];
                                }
                            out.at(y, xx, o) = static_cast<float>(sum);
                        }
            } else {
                // The gradient of a SAME convolution of stride s: each input pixel spreads its
                // kernel over the output, starting (k - s) / 2 before s times its place.
                const int pad = (k - s) / 2;
                for (int y = 0; y < x.h; ++y)
                    for (int xx = 0; xx < x.w; ++xx)
                        for (int dy = 0; dy < k; ++dy)
                            for (int dx = 0; dx < k; ++dx) {
                                // With k = 6 and s = 2 the pad is 2: input pixel 0 covers outputs
                                // -2 to 3, of which 0 to 3 are kept, and pixel 1 covers 0 to 5.
                                // What falls outside the output is dropped, so border pixels
                                // receive fewer contributions.
                                const int oy = y * s + dy - pad, ox = xx * s + dx - pad;
                                if (oy < 0 || ox < 0 || oy >= out.h || ox >= out.w)
                                    continue;
                                for (int o = 0; o < co; ++o)
                                    for (int i = 0; i < x.c; ++i)
                                        out.at(oy, ox, o) +=
                                            x.at(y, xx, i) *
                                            f.floats[((static_cast<size_t>(dy) * k + dx) * co + o) *
                                                         x.c +
                                                     i];
                            }
            }
        } else if (n.op == "BiasAdd") {
            out = in(0);
            const GraphTensor& b = *consts.at(n.inputs[1]);
            // Channels come last in memory, so the index modulo the channel count is the channel.
            for (size_t i = 0; i < out.v.size(); ++i)
                out.v[i] += b.floats[i % static_cast<size_t>(out.c)];
        } else if (n.op == "Relu" || n.op == "Tanh" || n.op == "Neg") {
            out = in(0);
            for (float& v : out.v)
                v = n.op == "Relu" ? std::max(v, 0.0f) : n.op == "Tanh" ? std::tanh(v) : -v;
        } else { // Add, Mul: tensors, or a tensor and a constant broadcast over channels
            // Prelu puts its constant first and the scale and shift cases put theirs second. Both
            // operations give the same result in either order, so the tensor is copied and the
            // other operand applied to it.
            const bool firstConst = consts.count(n.inputs[0]) > 0;
            const Tensor& t = values.at(n.inputs[firstConst ? 1 : 0]);
            out = t;
            if (consts.count(n.inputs[firstConst ? 0 : 1])) {
                const GraphTensor& c = *consts.at(n.inputs[firstConst ? 0 : 1]);
                for (size_t i = 0; i < out.v.size(); ++i) {
                    // One value serves everything; otherwise there must be as many values as
                    // channels, for the modulo to pick the channel's own.
                    const float k = c.floats[c.floats.size() == 1 ? 0 : i % c.floats.size()];
                    out.v[i] = n.op == "Mul" ? out.v[i] * k : out.v[i] + k;
                }
            } else {
                const Tensor& u = in(1);
                for (size_t i = 0; i < out.v.size(); ++i)
                    out.v[i] = n.op == "Mul" ? out.v[i] * u.v[i] : out.v[i] + u.v[i];
            }
        }
        values[n.name] = std::move(out);
    }
    return values.at(last);
}

// The engine's output for a planar blob, as NHWC.
Tensor RunEngine(NetworkEngine& engine, const Tensor& input) {
    // The engine takes and returns planes (batch, channels, height, width), while Evaluate keeps
    // channels last, so values are transposed on the way in and back on the way out. The output's
    // size is read from the returned blob, so a wrong shape shows in the caller's checks.
    const int dims[4] = {1, input.c, input.h, input.w};
    cv::Mat blob(4, dims, CV_32F);
    for (int c = 0; c < input.c; ++c)
        for (int y = 0; y < input.h; ++y)
            for (int x = 0; x < input.w; ++x)
                blob.ptr<float>(0, c, y)[x] = input.at(y, x, c);
    const cv::Mat out = engine.Forward(blob);
    Tensor t{out.size[2], out.size[3], out.size[1], {}};
    t.v.resize(out.total());
    for (int c = 0; c < t.c; ++c)
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x)
                t.at(y, x, c) = out.ptr<float>(0, c, y)[x];
    return t;
}

Tensor RandomInput(int h, int w, int c) {
    Tensor t{h, w, c, std::vector<float>(static_cast<size_t>(h) * w * c)};
    // A new generator with a fixed seed on each call gives every convolution path the same picture
    // for a given size.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> d(-1, 1);
    for (float& v : t.v)
        v = d(random);
    return t;
}

// The graph handed to build already has its "input" node with this many channels; the last node
// that build adds is the output compared.
struct OperationCase {
    const char* name;
    int channels;
    std::function<void(Graph&)> build;
};

// One table row per operation and per way it folds into the layer before (bias, ReLU, PReLU,
// sum, scale, shift), each at sizes odd and even; the shapes include more channels than oneDNN's
// blocks (16) and fewer.
TEST(GraphLayers, EachOperationMatchesItsDefinition) {
    const std::vector<OperationCase> cases = {
        {"conv 3x3, bias", 3, [](Graph& g) { g.Conv("input", 3, 5); }},
        {"conv 5x5, no bias", 1, [](Graph& g) { g.Conv("input", 5, 17, false); }},
        {"conv 1x1 wide", 3, [](Graph& g) { g.Conv(g.Conv("input", 3, 20), 1, 33); }},
        {"conv, ReLU", 4, [](Graph& g) { g.Unary("Relu", g.Conv("input", 3, 8)); }},
        {"conv, tanh", 4, [](Graph& g) { g.Unary("Tanh", g.Conv("input", 3, 8)); }},
        {"conv, PReLU", 2, [](Graph& g) { g.Prelu(g.Conv("input", 3, 12)); }},
        {"conv, scale and shift folded", 3,
         [](Graph& g) {
             const std::string c = g.Conv("input", 3, 6);
             g.Binary("Add", g.Binary("Mul", c, g.Scalar(0.5f)), g.Scalar(2.0f));
         }},
        {"input scaled, then conv", 3,
         [](Graph& g) { g.Conv(g.Binary("Mul", "input", g.Scalar(3.0f)), 3, 4); }},
        {"residual sum, wide enough for bfloat16", 3,
         [](Graph& g) {
             // This result is used twice, by the next convolution and by the final sum, so it must
             // still be intact when the sum is taken.
             const std::string a = g.Conv("input", 3, 32);
             g.Binary("Add", a, g.Conv(g.Unary("Relu", g.Conv(a, 3, 32)), 3, 32));
         }},
        {"sum of two branches", 2,
         [](Graph& g) { g.Binary("Add", g.Unary("Tanh", "input"), g.Conv("input", 3, 2)); }},
        {"deconv as shuffle, x2", 4, [](Graph& g) { g.Deconv(g.Conv("input", 3, 4), 6, 2, 1); }},
        {"deconv as shuffle, x3, 3 channels", 4,
         [](Graph& g) { g.Deconv(g.Conv("input", 1, 8), 9, 3, 3); }},
        {"deconv direct (kernel 4, stride 2)", 3, [](Graph& g) { g.Deconv("input", 4, 2, 2); }},
        {"deconv then sum", 1,
         [](Graph& g) {
             const std::string up = g.Deconv(g.Conv("input", 3, 8), 6, 2, 1);
             g.Binary("Add", up, g.Deconv("input", 6, 2, 1));
         }},
    };
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Graph g(c.channels);
        c.build(g);
        std::optional<NetworkLayers> layers = ReadNetworkLayers(g.Nodes());
        ASSERT_TRUE(layers.has_value());
        for (const ConvPath path : {ConvPath::Direct, ConvPath::Winograd, MachineConvPath()}) {
            auto engine = MakeOneDnnEngine(*layers, 1, path);
            ASSERT_NE(engine, nullptr) << ConvPathName(path);
            // The same engine runs the three sizes in turn, so it must also cope with a changed
            // input size between calls. Sizes are width then height: 7 wide and 5 high. At 1x1 all
            // but the centre of a 3x3 kernel falls outside the image.
            for (const cv::Size size : {cv::Size(1, 1), cv::Size(7, 5), cv::Size(16, 19)}) {
                const Tensor input = RandomInput(size.height, size.width, c.channels);
                const Tensor expected = Evaluate(g.Nodes(), input);
                const Tensor got = RunEngine(*engine, input);
                ASSERT_EQ(got.h, expected.h);
                ASSERT_EQ(got.w, expected.w);
                ASSERT_EQ(got.c, expected.c);
                // Differences against the output's largest magnitude: bfloat16 keeps 8 bits of
                // each input and weight, float 24.
                double worst = 0, largest = 0;
                for (size_t i = 0; i < got.v.size(); ++i) {
                    worst = std::max(worst, std::abs(double(got.v[i]) - expected.v[i]));
                    largest = std::max(largest, std::abs(double(expected.v[i])));
                }
                // The 1 added to the largest value keeps the ratio meaningful when the output is
                // close to zero. A worst difference of 0.01 with a largest value of 4 gives 0.002,
                // within the bfloat16 limit and far over the float one.
                EXPECT_LT(worst / (1.0 + largest), path == ConvPath::Bf16 ? 2e-2 : 1e-5)
                    << ConvPathName(path) << " " << size;
            }
        }
    }
}

// Each kind of thing not known makes the file not ours (OpenCV runs it), with everything else
// as in a graph that is read.
TEST(GraphLayers, WhatIsNotKnownIsRefused) {
    // The nodes are, by index: input, kernel, Conv2D, bias values, BiasAdd, Relu. The changes
    // below rely on this order: Nodes()[2] is the convolution and Last() is the Relu.
    auto base = [] {
        Graph g(1);
        g.Unary("Relu", g.Conv("input", 3, 4));
        return g;
    };
    {
        // The untouched graph must be accepted, or the refusals below would prove nothing about
        // the single change each makes.
        Graph g = base();
        ASSERT_TRUE(ReadNetworkLayers(g.Nodes()).has_value());
    }
    const std::vector<std::pair<const char*, std::function<void(Graph&)>>> unknown = {
        {"operation", [](Graph& g) { g.Last().op = "Sigmoid"; }},
        {"operation on a tensor pair", [](Graph& g) { g.Binary("Sub", g.Last().name, "input"); }},
        {"attribute", [](Graph& g) { g.Nodes()[2].attrs["groups"] = IntsAttr({2}); }},
        {"attribute value: padding",
         [](Graph& g) { g.Nodes()[2].attrs["padding"] = TextAttr("VALID"); }},
        {"attribute value: layout",
         [](Graph& g) { g.Nodes()[2].attrs["data_format"] = TextAttr("NCHW"); }},
        {"attribute value: dilation",
         [](Graph& g) {
             g.Nodes()[2].attrs["dilations"] = IntsAttr({1, 2, 2, 1});
         }},
        {"attribute value: type", [](Graph& g) { g.Last().attrs["T"] = TypeAttr(2); }},
        {"an even kernel", [](Graph& g) { g.Conv(g.Last().name, 2, 1); }},
    };
    for (const auto& [what, change] : unknown) {
        SCOPED_TRACE(what);
        Graph g = base();
        change(g);
        EXPECT_FALSE(ReadNetworkLayers(g.Nodes()).has_value());
    }
}

// The plan takes only the post-ops it runs exactly: an unknown kind or activation, or an order
// it cannot keep (anything after a PReLU, two sums), refuses the engine rather than run another
// network.
TEST(GraphLayers, PostOpsThePlanDoesNotKnowAreRefused) {
    // Two convolutions of 4 output channels: the second has its post-ops replaced, and the first
    // one's result serves as the operand of the sums. The network as read must make an engine
    // first, so that a later null comes from the replacement.
    Graph g(1);
    g.Conv(g.Conv("input", 3, 4), 3, 4);
    const std::optional<NetworkLayers> read = ReadNetworkLayers(g.Nodes());
    ASSERT_TRUE(read.has_value());
    ASSERT_NE(MakeOneDnnEngine(*read, 1, ConvPath::Direct), nullptr);
    PostOp prelu;
    prelu.kind = PostOp::Kind::Prelu;
    // One slope for each of the 4 channels, as the plan needs; the short variant below keeps 3 and
    // must be refused.
    prelu.slopes.assign(4, 0.25f);
    PostOp relu;
    relu.activation = Activation::Relu;
    PostOp sum;
    sum.kind = PostOp::Kind::Sum;
    sum.operand = read->layers[0].dst;
    PostOp unknownKind;
    unknownKind.kind = static_cast<PostOp::Kind>(7);
    PostOp unknownActivation;
    unknownActivation.activation = static_cast<Activation>(9);
    PostOp shortPrelu = prelu;
    shortPrelu.slopes.resize(3);
    const std::vector<std::pair<const char*, std::vector<PostOp>>> cases = {
        {"unknown kind", {unknownKind}},  {"unknown activation", {unknownActivation}},
        {"after a PReLU", {prelu, relu}}, {"two sums", {sum, sum}},
        {"slopes short", {shortPrelu}},
    };
    for (const auto& [what, post] : cases) {
        SCOPED_TRACE(what);
        // Each case changes its own copy, so nothing carries over to the next.
        NetworkLayers layers = *read;
        layers.layers[1].post = post;
        EXPECT_EQ(MakeOneDnnEngine(layers, 1, ConvPath::Direct), nullptr);
    }
    NetworkLayers unknownLayer = *read;
    unknownLayer.layers[1].kind = static_cast<Layer::Kind>(11);
    EXPECT_EQ(MakeOneDnnEngine(unknownLayer, 1, ConvPath::Direct), nullptr);
}

// Both channel orders, both input layouts, against the definition in the header.
// The PReLU pass over each layout a convolution may write, and channel counts that fill no
// vector, against its definition; a layout it does not know is left to oneDNN.
TEST(PreluPass, EveryLayoutItTakesMatchesTheDefinition) {
    using dnnl::memory;
    using Tag = memory::format_tag;
    struct Case {
        Tag tag;
        int channels, height, width;
    };
    // In blocks of 16, 12 channels leave a block partly filled and 48 fill three; in blocks of 8,
    // 12 channels fill one and a half. The planar and channels-last rows include counts of 1 and
    // 5, below a vector's width.
    const Case cases[] = {
        {Tag::nhwc, 12, 7, 9},    {Tag::nhwc, 48, 5, 3},   {Tag::nhwc, 5, 3, 7},
        {Tag::nchw, 12, 7, 9},    {Tag::nchw, 1, 3, 5},    {Tag::nChw16c, 12, 7, 9},
        {Tag::nChw16c, 48, 5, 3}, {Tag::nChw8c, 12, 3, 5},
    };
    const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> values(-2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.tag)) + ", " + std::to_string(c.channels) +
                     " channels");
        const memory::desc desc({1, c.channels, c.height, c.width}, memory::data_type::f32, c.tag);
        std::vector<float> slopes(static_cast<size_t>(c.channels));
        for (float& slope : slopes)
            slope = values(random);
        const auto pass = PreluPass::Make(desc, slopes);
        ASSERT_NE(pass, nullptr);
        memory data(desc, engine);
        float* numbers = static_cast<float*>(data.get_data_handle());
        // The size in memory includes the padding of a blocked layout: 12 channels of 7x9 in
        // blocks of 16 take 1008 floats, not 756. The padding is filled too, but the reorder to
        // the plain layout leaves it out of the comparison.
        const size_t count = desc.get_size() / sizeof(float);
        for (size_t i = 0; i < count; ++i)
            numbers[i] = values(random);
        // Each value through the definition, by its logical place.
        memory plain({{1, c.channels, c.height, c.width}, memory::data_type::f32, Tag::nchw},
                     engine);
        dnnl::stream stream(engine);
        dnnl::reorder(data, plain).execute(stream, data, plain);
        stream.wait();
        // A copy is needed, since the same plain memory receives the pass's result later. It must
        // also be taken before Run, which changes the data in place.
        std::vector<float> expected(static_cast<float*>(plain.get_data_handle()),
                                    static_cast<float*>(plain.get_data_handle()) +
                                        static_cast<size_t>(c.channels) * c.height * c.width);
        const size_t plane = static_cast<size_t>(c.height) * c.width;
        // In the plain layout each channel is one run of height * width values, so the division
        // gives the channel: with 7x9 planes of 63 values, index 130 belongs to channel 2.
        for (size_t i = 0; i < expected.size(); ++i)
            if (expected[i] <= 0)
                expected[i] *= slopes[i / plane];
        pass->Run(numbers);
        dnnl::reorder(data, plain).execute(stream, data, plain);
        stream.wait();
        const float* got = static_cast<float*>(plain.get_data_handle());
        // Compared exactly, with no tolerance: each value is either kept or multiplied once by its
        // slope in float, so there is no rounding to allow for.
        EXPECT_EQ(std::vector<float>(got, got + expected.size()), expected);
    }
    // The slope count fits the 4 channels here, so the layout alone is the reason to refuse; the
    // next check turns this round, with a layout that is taken and one slope too few.
    const memory::desc other({1, 4, 3, 3}, memory::data_type::f32, Tag::acbd);
    EXPECT_EQ(PreluPass::Make(other, std::vector<float>(4, 0.5f)), nullptr);
    const memory::desc wrongCount({1, 4, 3, 3}, memory::data_type::f32, Tag::nchw);
    EXPECT_EQ(PreluPass::Make(wrongCount, std::vector<float>(3, 0.5f)), nullptr);
}

TEST(PixelShuffle, MovesEachChannelToItsSubPixel) {
    for (const ShuffleOrder order : {ShuffleOrder::ChannelFirst, ShuffleOrder::SubpixelFirst})
        for (const bool channelsLast : {false, true})
            for (const ShuffleShape s :
                 {ShuffleShape{1, 2, 3, 5}, ShuffleShape{3, 3, 2, 4}, ShuffleShape{2, 4, 1, 1}}) {
                // Each output channel gathers block * block input channels, so input and output
                // hold the same number of values.
                const std::int64_t inChannels = s.channels * s.block * s.block;
                std::vector<float> in(static_cast<size_t>(inChannels * s.height * s.width));
                // Every input value is its own index, so a value taken from the wrong place is
                // seen at once. The output starts at -1, which no input holds, so a place left
                // unwritten shows as well.
                for (size_t i = 0; i < in.size(); ++i)
                    in[i] = static_cast<float>(i);
                std::vector<float> out(in.size(), -1.0f);
                PixelShuffle(in.data(), out.data(), s, order, channelsLast);
                const std::int64_t outW = s.width * s.block, outH = s.height * s.block;
                for (std::int64_t c = 0; c < s.channels; ++c)
                    for (std::int64_t y = 0; y < outH; ++y)
                        for (std::int64_t x = 0; x < outW; ++x) {
                            // An output position splits into an input pixel and a place inside its
                            // block: with a block of 2, row 5 is input row 2, sub-row 1. The
                            // sub-place selects the source channel.
                            const std::int64_t k =
                                ShuffleSourceChannel(s, order, c, y % s.block, x % s.block);
                            const std::int64_t sy = y / s.block, sx = x / s.block;
                            // Only the input's layout varies; the output is read as planes in both
                            // cases.
                            const std::int64_t from = channelsLast
                                                          ? (sy * s.width + sx) * inChannels + k
                                                          : (k * s.height + sy) * s.width + sx;
                            ASSERT_EQ(out[static_cast<size_t>((c * outH + y) * outW + x)],
                                      in[static_cast<size_t>(from)]);
                        }
            }
    // The two orders differ where there is more than one channel.
    const ShuffleShape s{2, 2, 1, 1};
    // If the two orders agreed here, the loop above could not tell one from the other.
    EXPECT_NE(ShuffleSourceChannel(s, ShuffleOrder::ChannelFirst, 1, 0, 0),
              ShuffleSourceChannel(s, ShuffleOrder::SubpixelFirst, 1, 0, 0));
}

} // namespace
