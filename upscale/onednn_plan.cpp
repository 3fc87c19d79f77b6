#include "upscale/onednn_plan.h"

#include "upscale/pixel_shuffle.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

using dnnl::memory;
using Tag = memory::format_tag;
using DataType = memory::data_type;

// A memory object's address, set before each run.
void* const kNoHandle = nullptr;

// Only wide layers compute in bfloat16, where the time is: EDSR's body. Narrower chains took
// the picture too far from float (LapSRN's 16-channel layers up to 1.5 levels at x6 and x8,
// FSRCNN's 12-channel ones up to 1.1 at x8, against 0.4 for EDSR), and layers with few
// channels (reading or writing the picture, the bicubic branch) cost little. So do the layers
// before a pixel shuffle, which write the picture's sub-pixels.
constexpr int kMinLowPrecisionChannels = 32;

dnnl::algorithm EltwiseAlgorithm(Activation activation) {
    switch (activation) {
    case Activation::Relu:
        return dnnl::algorithm::eltwise_relu;
    case Activation::Tanh:
        return dnnl::algorithm::eltwise_tanh;
    case Activation::Linear:
        return dnnl::algorithm::eltwise_linear;
    }
    throw PlanRefused();
}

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

// One plan in the making: the layers visited in order, each value placed in a slot of the
// arena (or the input blob) with the layout its writer chose.
class PlanBuilder {
public:
    PlanBuilder(const NetworkLayers& net, ConvPath path, int height, int width,
                const dnnl::engine& engine, LayerWeights& weights)
        : m_net(net), m_path(path), m_height(height), m_width(width), m_engine(engine),
          m_weights(weights), m_placed(net.values.size()), m_memory(net.values.size()),
          m_lastRead(net.values.size(), -1), m_convReadersOnly(net.values.size(), true) {
        for (size_t i = 0; i < net.layers.size(); ++i) {
            const Layer& l = net.layers[i];
            for (int v : {l.src, l.src2})
                Read(v, i);
            for (const PostOp& p : l.post)
                Read(p.operand, i);
            // Values that only bfloat16 convolutions read, as their input or the sum they add
            // to their result, may be written in bfloat16.
            if (l.src2 >= 0)
                m_convReadersOnly[static_cast<size_t>(l.src2)] = false;
            for (const PostOp& p : l.post)
                if (p.operand >= 0 && !(p.kind == PostOp::Kind::Sum && LowPrecision(l)))
                    m_convReadersOnly[static_cast<size_t>(p.operand)] = false;
            if (l.src >= 0 && !LowPrecision(l))
                m_convReadersOnly[static_cast<size_t>(l.src)] = false;
        }
        m_lastRead[static_cast<size_t>(net.output)] = static_cast<int>(net.layers.size());
        m_convReadersOnly[static_cast<size_t>(net.output)] = false;
    }

    Plan Build() {
        m_plan.input = memory({Dims(0), DataType::f32, Tag::nchw}, m_engine, kNoHandle);
        m_placed[0].desc = m_plan.input.get_desc();
        m_memory[0] = m_plan.input;
        for (size_t i = 0; i < m_net.layers.size(); ++i) {
            const Layer& l = m_net.layers[i];
            m_temporaries.clear();
            switch (l.kind) {
            case Layer::Kind::Conv:
            case Layer::Kind::Deconv:
                AddConvolution(i, l);
                break;
            case Layer::Kind::Shuffle:
                AddShuffle(i, l);
                break;
            case Layer::Kind::Eltwise:
                AddEltwise(i, l);
                break;
            case Layer::Kind::Add:
                AddSum(i, l);
                break;
            default:
                throw PlanRefused();
            }
            for (int slot : m_temporaries)
                m_slots.Give(slot);
            Release(i, l.src);
            Release(i, l.src2);
            for (const PostOp& p : l.post)
                Release(i, p.operand);
        }
        AddOutput();
        LayOutArena();
        return std::move(m_plan);
    }

private:
    struct Placed {
        memory::desc desc;
        int slot = -1; // -1: the input blob; -2: given back or handed over
    };

    void Read(int value, size_t layer) {
        if (value >= 0)
            m_lastRead[static_cast<size_t>(value)] = static_cast<int>(layer);
    }

    bool LowPrecision(const Layer& l) const {
        return m_path == ConvPath::Bf16 && l.kind == Layer::Kind::Conv &&
               l.inChannels >= kMinLowPrecisionChannels &&
               l.outChannels >= kMinLowPrecisionChannels && !l.plainDst && l.src != 0;
    }

    memory::dims Dims(int value) const {
        const Value& v = m_net.values[static_cast<size_t>(value)];
        return {1, v.channels, static_cast<memory::dim>(m_height) * v.scale,
                static_cast<memory::dim>(m_width) * v.scale};
    }

    // A memory object for a tensor in a slot; its address is set before each run.
    memory ArenaMemory(const memory::desc& desc, int slot) {
        m_arenaMemories.emplace_back(desc, m_engine, kNoHandle);
        m_arenaSlots.push_back(slot);
        return m_arenaMemories.back();
    }

    memory Place(int value, const memory::desc& desc, int slot) {
        m_placed[static_cast<size_t>(value)] = {desc, slot};
        m_memory[static_cast<size_t>(value)] = ArenaMemory(desc, slot);
        return m_memory[static_cast<size_t>(value)];
    }

    void Release(size_t layer, int value) {
        if (value > 0 && m_lastRead[static_cast<size_t>(value)] == static_cast<int>(layer) &&
            m_placed[static_cast<size_t>(value)].slot >= 0) {
            m_slots.Give(m_placed[static_cast<size_t>(value)].slot);
            m_placed[static_cast<size_t>(value)].slot = -2;
        }
    }

    // Every primitive takes its scratchpad from the arena: with the library's own, a primitive
    // may run only on the thread that made it, and lanes run the primitives another lane made.
    static dnnl::primitive_attr UserScratchpad(dnnl::primitive_attr attr = {}) {
        attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
        return attr;
    }

    void Push(const dnnl::primitive& primitive, const memory::desc& scratch,
              std::unordered_map<int, memory> args) {
        m_scratchBytes = std::max(m_scratchBytes, scratch.get_size());
        if (scratch.get_size() > 0)
            args[DNNL_ARG_SCRATCHPAD] = memory(scratch, m_engine, kNoHandle);
        m_plan.steps.push_back({primitive, std::move(args)});
    }

    void Reorder(const memory& from, const memory& to,
                 const dnnl::primitive_attr& attr = dnnl::primitive_attr()) {
        const dnnl::reorder::primitive_desc pd(from, to, UserScratchpad(attr));
        Push(dnnl::reorder(pd), pd.scratchpad_desc(), {{DNNL_ARG_FROM, from}, {DNNL_ARG_TO, to}});
    }

    // `value` in the layout `desc`: itself, or a copy reordered into a slot given back once
    // this layer has run.
    memory As(int value, const memory::desc& desc) {
        if (m_placed[static_cast<size_t>(value)].desc == desc)
            return m_memory[static_cast<size_t>(value)];
        const int slot = m_slots.Take(desc.get_size());
        m_temporaries.push_back(slot);
        memory copy = ArenaMemory(desc, slot);
        Reorder(m_memory[static_cast<size_t>(value)], copy);
        return copy;
    }

    // The destination of layer i, holding the sum operand beforehand when there is one: the
    // operand itself when this is its last reader and it is laid out alike, else a copy.
    memory Destination(size_t i, const Layer& l, const memory::desc& desc, int operand) {
        if (operand < 0)
            return Place(l.dst, desc, m_slots.Take(desc.get_size()));
        Placed& o = m_placed[static_cast<size_t>(operand)];
        if (o.slot >= 0 && o.desc == desc && operand != l.src &&
            m_lastRead[static_cast<size_t>(operand)] == static_cast<int>(i)) {
            const int slot = o.slot;
            o.slot = -2; // handed over
            return Place(l.dst, desc, slot);
        }
        const memory dst = Place(l.dst, desc, m_slots.Take(desc.get_size()));
        Reorder(m_memory[static_cast<size_t>(operand)], dst);
        return dst;
    }

    // The destination of a layer that reads `l.src` alone: its slot when this is its last
    // reader, else a new one.
    memory InPlaceDestination(size_t i, const Layer& l, const memory::desc& desc) {
        Placed& from = m_placed[static_cast<size_t>(l.src)];
        if (from.slot >= 0 && m_lastRead[static_cast<size_t>(l.src)] == static_cast<int>(i)) {
            const int slot = from.slot;
            from.slot = -2;
            return Place(l.dst, desc, slot);
        }
        return Place(l.dst, desc, m_slots.Take(desc.get_size()));
    }

    // A PReLU or an element-wise post-op as a step of its own, in place. (oneDNN's
    // convolutions with a PReLU post-op are its reference code, many times slower.)
    void PostOpStep(const memory& data, const memory::desc& desc, const PostOp& op, int channels) {
        if (op.kind == PostOp::Kind::Prelu) {
            if (auto pass = PreluPass::Make(desc, op.slopes)) {
                m_plan.steps.push_back({dnnl::primitive(), {{DNNL_ARG_DST, data}}, pass});
                return;
            }
            const memory::desc slopesDesc({1, channels, 1, 1}, DataType::f32, Tag::nchw);
            dnnl::prelu_forward::primitive_desc pd(
                dnnl::prelu_forward::desc(dnnl::prop_kind::forward_inference, desc, slopesDesc),
                UserScratchpad(), m_engine);
            const memory slopes(slopesDesc, m_engine, const_cast<float*>(op.slopes.data()));
            Push(dnnl::prelu_forward(pd), pd.scratchpad_desc(),
                 {{DNNL_ARG_SRC, data}, {DNNL_ARG_WEIGHTS, slopes}, {DNNL_ARG_DST, data}});
            return;
        }
        if (op.kind != PostOp::Kind::Eltwise)
            throw PlanRefused(); // one sum per layer, and it comes first
        dnnl::eltwise_forward::primitive_desc pd(
            dnnl::eltwise_forward::desc(dnnl::prop_kind::forward_inference,
                                        EltwiseAlgorithm(op.activation), desc, op.alpha, op.beta),
            UserScratchpad(), m_engine);
        Push(dnnl::eltwise_forward(pd), pd.scratchpad_desc(),
             {{DNNL_ARG_SRC, data}, {DNNL_ARG_DST, data}});
    }

    struct Convolution {
        dnnl::primitive primitive;
        memory::desc src, weights, dst, scratch;
    };

    Convolution MakeConvolution(const Layer& l, const dnnl::primitive_attr& attr,
                                dnnl::algorithm algorithm, DataType dataType, DataType dstType) {
        const memory::desc anySrc(Dims(l.src), dataType, Tag::any);
        const memory::desc anyDst(Dims(l.dst), dstType, l.plainDst ? Tag::nhwc : Tag::any);
        const memory::desc anyWeights({l.outChannels, l.inChannels, l.kernelH, l.kernelW}, dataType,
                                      Tag::any);
        const memory::desc bias = BiasDesc(l);
        if (l.kind == Layer::Kind::Conv) {
            const memory::dims pad = {(l.kernelH - 1) / 2, (l.kernelW - 1) / 2};
            dnnl::convolution_forward::primitive_desc pd(
                dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference, algorithm,
                                                anySrc, anyWeights, bias, anyDst, {1, 1}, pad, pad),
                attr, m_engine);
            return {dnnl::convolution_forward(pd), pd.src_desc(), pd.weights_desc(), pd.dst_desc(),
                    pd.scratchpad_desc()};
        }
        const memory::dims pad = {l.pad, l.pad};
        dnnl::deconvolution_forward::primitive_desc pd(
            dnnl::deconvolution_forward::desc(
                dnnl::prop_kind::forward_inference, dnnl::algorithm::deconvolution_direct, anySrc,
                anyWeights, bias, anyDst, {l.stride, l.stride}, pad, pad),
            attr, m_engine);
        return {dnnl::deconvolution_forward(pd), pd.src_desc(), pd.weights_desc(), pd.dst_desc(),
                pd.scratchpad_desc()};
    }

    static memory::desc BiasDesc(const Layer& l) {
        return l.bias.empty() ? memory::desc()
                              : memory::desc({l.outChannels}, DataType::f32, Tag::a);
    }

    void AddConvolution(size_t i, const Layer& l) {
        // Element-wise post-ops and one sum in the primitive; a PReLU, last, after it.
        dnnl::post_ops ops;
        int sumOperand = -1;
        const PostOp* prelu = nullptr;
        for (const PostOp& op : l.post) {
            if (prelu)
                throw PlanRefused(); // nothing may follow a PReLU
            switch (op.kind) {
            case PostOp::Kind::Eltwise:
                ops.append_eltwise(1.0f, EltwiseAlgorithm(op.activation), op.alpha, op.beta);
                break;
            case PostOp::Kind::Sum:
                if (sumOperand >= 0 || op.operand < 0)
                    throw PlanRefused();
                ops.append_sum(1.0f);
                sumOperand = op.operand;
                break;
            case PostOp::Kind::Prelu:
                if (op.slopes.size() != static_cast<size_t>(l.outChannels))
                    throw PlanRefused();
                prelu = &op;
                break;
            default:
                throw PlanRefused();
            }
        }
        dnnl::primitive_attr attr;
        attr.set_post_ops(ops);
        attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);

        const bool low = LowPrecision(l);
        const DataType dataType = low ? DataType::bf16 : DataType::f32;
        const bool lowDst =
            low && !prelu && !l.plainDst && m_convReadersOnly[static_cast<size_t>(l.dst)];
        const DataType dstType = lowDst ? DataType::bf16 : DataType::f32;
        Convolution conv;
        bool built = false;
        if (m_path == ConvPath::Winograd && l.kind == Layer::Kind::Conv && l.kernelH == 3 &&
            l.kernelW == 3 && l.inChannels >= kMinLowPrecisionChannels) {
            try {
                conv = MakeConvolution(l, attr, dnnl::algorithm::convolution_winograd,
                                       DataType::f32, DataType::f32);
                built = true;
            } catch (const dnnl::error&) {
                // No Winograd kernel for this shape on this CPU: the direct one.
            }
        }
        if (!built)
            conv = MakeConvolution(l, attr, dnnl::algorithm::convolution_direct, dataType, dstType);
        m_scratchBytes = std::max(m_scratchBytes, conv.scratch.get_size());

        std::unordered_map<int, memory> args;
        args[DNNL_ARG_SRC] = As(l.src, conv.src);
        args[DNNL_ARG_WEIGHTS] = m_weights.For(i, conv.weights);
        if (!l.bias.empty())
            args[DNNL_ARG_BIAS] = memory(BiasDesc(l), m_engine, const_cast<float*>(l.bias.data()));
        const memory dst = Destination(i, l, conv.dst, sumOperand);
        args[DNNL_ARG_DST] = dst;
        if (conv.scratch.get_size() > 0)
            args[DNNL_ARG_SCRATCHPAD] = memory(conv.scratch, m_engine, kNoHandle);
        m_plan.steps.push_back({conv.primitive, std::move(args)});
        if (prelu)
            PostOpStep(dst, conv.dst, *prelu, l.outChannels);
    }

    // A reorder between two five-dimensional views of the same numbers (pixel_shuffle.h).
    void AddShuffle(size_t i, const Layer& l) {
        const memory::dims srcDims = Dims(l.src);
        const ShuffleShape shape{l.outChannels, l.stride, srcDims[2], srcDims[3]};
        if (l.stride < 1 || srcDims[1] != shape.channels * shape.block * shape.block)
            throw PlanRefused();
        const memory::desc plainSrc(srcDims, DataType::f32, Tag::nhwc);
        const memory::desc dstDesc(Dims(l.dst), DataType::f32, Tag::nchw);
        const bool copied = !(m_placed[static_cast<size_t>(l.src)].desc == plainSrc);
        As(l.src, plainSrc);
        const int srcSlot =
            copied ? m_temporaries.back() : m_placed[static_cast<size_t>(l.src)].slot;
        if (srcSlot < 0)
            throw PlanRefused(); // never the input blob: a convolution comes first
        const memory::dims view = {shape.channels, shape.block, shape.block, shape.height,
                                   shape.width};
        const auto fromStrides = ShuffleSourceStrides(shape, ShuffleOrder::ChannelFirst, true);
        const auto toStrides = ShuffleTargetStrides(shape);
        const memory::desc fromView(view, DataType::f32,
                                    memory::dims(fromStrides.begin(), fromStrides.end()));
        const memory::desc toView(view, DataType::f32,
                                  memory::dims(toStrides.begin(), toStrides.end()));
        const bool sum = !l.post.empty() && l.post.front().kind == PostOp::Kind::Sum;
        const memory dst = Destination(i, l, dstDesc, sum ? l.post.front().operand : -1);
        const memory from = ArenaMemory(fromView, srcSlot);
        const memory to = ArenaMemory(toView, m_placed[static_cast<size_t>(l.dst)].slot);
        dnnl::primitive_attr attr;
        if (sum) {
            dnnl::post_ops ops;
            ops.append_sum(1.0f);
            attr.set_post_ops(ops);
        }
        Reorder(from, to, attr);
        for (size_t p = sum ? 1 : 0; p < l.post.size(); ++p)
            PostOpStep(dst, dstDesc, l.post[p], l.outChannels);
    }

    void AddEltwise(size_t i, const Layer& l) {
        if (!l.post.empty())
            throw PlanRefused();
        const memory::desc desc = m_placed[static_cast<size_t>(l.src)].desc;
        dnnl::eltwise_forward::primitive_desc pd(
            dnnl::eltwise_forward::desc(dnnl::prop_kind::forward_inference,
                                        EltwiseAlgorithm(l.activation), desc, l.alpha, l.beta),
            UserScratchpad(), m_engine);
        const memory src = m_memory[static_cast<size_t>(l.src)];
        const memory dst = InPlaceDestination(i, l, desc);
        Push(dnnl::eltwise_forward(pd), pd.scratchpad_desc(),
             {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, dst}});
    }

    void AddSum(size_t i, const Layer& l) {
        if (!l.post.empty() || l.src2 < 0)
            throw PlanRefused();
        const memory::desc desc = m_placed[static_cast<size_t>(l.src)].desc;
        dnnl::binary::primitive_desc pd(
            dnnl::binary::desc(dnnl::algorithm::binary_add, desc, desc, desc), UserScratchpad(),
            m_engine);
        const memory a = m_memory[static_cast<size_t>(l.src)];
        const memory b = As(l.src2, desc);
        const memory dst = InPlaceDestination(i, l, desc);
        Push(dnnl::binary(pd), pd.scratchpad_desc(),
             {{DNNL_ARG_SRC_0, a}, {DNNL_ARG_SRC_1, b}, {DNNL_ARG_DST, dst}});
    }

    // The result, plain, into the caller's matrix.
    void AddOutput() {
        const memory::dims outDims = Dims(m_net.output);
        m_plan.outChannels = static_cast<int>(outDims[1]);
        m_plan.outHeight = static_cast<int>(outDims[2]);
        m_plan.outWidth = static_cast<int>(outDims[3]);
        m_plan.output = memory({outDims, DataType::f32, Tag::nchw}, m_engine, kNoHandle);
        const Placed& result = m_placed[static_cast<size_t>(m_net.output)];
        if (result.slot >= 0 && result.desc == m_plan.output.get_desc()) {
            // Already plain: copied out after the run (oneDNN's reorder of a plain tensor to
            // the same layout is its slow reference code, a tenth of FSRCNN's time).
            m_plan.outputSlot = result.slot;
        } else {
            Reorder(m_memory[static_cast<size_t>(m_net.output)], m_plan.output);
        }
    }

    // Offsets: the slots, then one scratchpad that every primitive shares.
    void LayOutArena() {
        size_t total = 0;
        const std::vector<size_t> offsets = m_slots.Offsets(total);
        for (size_t m = 0; m < m_arenaMemories.size(); ++m)
            m_plan.arenaMemories.emplace_back(m_arenaMemories[m],
                                              offsets[static_cast<size_t>(m_arenaSlots[m])]);
        if (m_plan.outputSlot >= 0)
            m_plan.outputOffset = offsets[static_cast<size_t>(m_plan.outputSlot)];
        const size_t scratchOffset = total;
        total += SlotAllocator::RoundUp(m_scratchBytes);
        if (total > kMaxArenaBytes)
            CV_Error(cv::Error::StsNoMem, "The network needs too much memory for this input");
        for (Plan::Step& step : m_plan.steps) {
            const auto s = step.args.find(DNNL_ARG_SCRATCHPAD);
            if (s != step.args.end())
                m_plan.arenaMemories.emplace_back(s->second, scratchOffset);
        }
        m_plan.arenaBytes = std::max<size_t>(total, 4096);
    }

    const NetworkLayers& m_net;
    const ConvPath m_path;
    const int m_height, m_width;
    const dnnl::engine& m_engine;
    LayerWeights& m_weights;

    Plan m_plan;
    SlotAllocator m_slots;
    std::vector<Placed> m_placed;
    std::vector<memory> m_memory; // each value's memory object
    std::vector<int> m_lastRead;  // the last layer that reads each value
    std::vector<bool> m_convReadersOnly;
    std::vector<memory> m_arenaMemories;
    std::vector<int> m_arenaSlots; // the slot of each arena memory
    std::vector<int> m_temporaries;
    size_t m_scratchBytes = 0;
};

} // namespace

std::shared_ptr<const PreluPass> PreluPass::Make(const memory::desc& desc,
                                                 const std::vector<float>& slopes) {
    const dnnl_memory_desc_t& d = desc.data;
    if (d.ndims != 4 || d.dims[0] != 1 || d.data_type != dnnl_f32 ||
        d.format_kind != dnnl_blocked || d.offset0 != 0 ||
        static_cast<size_t>(d.dims[1]) != slopes.size() || slopes.empty())
        return nullptr;
    const dnnl_blocking_desc_t& b = d.format_desc.blocking;
    const dnnl_dim_t c = d.dims[1], h = d.dims[2], w = d.dims[3];
    auto pass = std::make_shared<PreluPass>();
    pass->m_pixels = static_cast<size_t>(h * w);
    pass->m_channels = static_cast<int>(c);
    constexpr int kVector = 16;
    if (b.inner_nblks == 0 && b.strides[1] == 1 && b.strides[3] == c && b.strides[2] == w * c) {
        pass->m_layout = Layout::ChannelsLast;
        // Whole vectors of whole pixels: the pattern repeats every lcm(c, 16) numbers.
        size_t period = static_cast<size_t>(c);
        while (period % kVector != 0)
            period += static_cast<size_t>(c);
        for (size_t i = 0; i < period; ++i)
            pass->m_pattern.push_back(slopes[i % slopes.size()]);
    } else if (b.inner_nblks == 0 && b.strides[3] == 1 && b.strides[2] == w &&
               b.strides[1] == h * w) {
        pass->m_layout = Layout::ChannelsFirst;
        pass->m_pattern = slopes;
    } else if (b.inner_nblks == 1 && b.inner_idxs[0] == 1 && b.strides[3] == b.inner_blks[0] &&
               b.strides[2] == w * b.inner_blks[0] && b.strides[1] == h * w * b.inner_blks[0] &&
               d.padded_dims[1] % b.inner_blks[0] == 0) {
        pass->m_layout = Layout::ChannelBlocks;
        pass->m_block = static_cast<int>(b.inner_blks[0]);
        pass->m_pattern.assign(static_cast<size_t>(d.padded_dims[1]), 1.0f);
        std::copy(slopes.begin(), slopes.end(), pass->m_pattern.begin());
    } else {
        return nullptr;
    }
    return pass;
}

namespace {

// Four numbers at a time: GCC leaves the select unvectorised while floating-point traps count,
// and the plain loop ran at a twentieth of memory speed.
typedef float Float4 __attribute__((vector_size(16)));

Float4 Prelu(Float4 x, Float4 slope) {
    return x > 0 ? x : x * slope;
}

// x where x > 0, else x times its slope, for `count` numbers against `count` slopes.
void PreluRun(float* data, const float* slopes, size_t count) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Float4 x, slope;
        std::memcpy(&x, data + i, sizeof x);
        std::memcpy(&slope, slopes + i, sizeof slope);
        x = Prelu(x, slope);
        std::memcpy(data + i, &x, sizeof x);
    }
    for (; i < count; ++i)
        data[i] = data[i] > 0 ? data[i] : data[i] * slopes[i];
}

void PreluRun(float* data, float slope, size_t count) {
    const Float4 slopes = {slope, slope, slope, slope};
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Float4 x;
        std::memcpy(&x, data + i, sizeof x);
        x = Prelu(x, slopes);
        std::memcpy(data + i, &x, sizeof x);
    }
    for (; i < count; ++i)
        data[i] = data[i] > 0 ? data[i] : data[i] * slope;
}

} // namespace

void PreluPass::Run(float* data) const {
    switch (m_layout) {
    case Layout::ChannelsLast: {
        const size_t total = m_pixels * static_cast<size_t>(m_channels);
        const size_t period = m_pattern.size();
        size_t i = 0;
        for (; i + period <= total; i += period)
            PreluRun(data + i, m_pattern.data(), period);
        PreluRun(data + i, m_pattern.data(), total - i);
        break;
    }
    case Layout::ChannelsFirst:
        for (size_t c = 0; c < m_pattern.size(); ++c)
            PreluRun(data + c * m_pixels, m_pattern[c], m_pixels);
        break;
    case Layout::ChannelBlocks: {
        const size_t block = static_cast<size_t>(m_block);
        for (size_t first = 0; first < m_pattern.size(); first += block) {
            float* plane = data + first * m_pixels;
            for (size_t p = 0; p < m_pixels; ++p)
                PreluRun(plane + p * block, m_pattern.data() + first, block);
        }
        break;
    }
    }
}

const char* ConvPathName(ConvPath path) {
    switch (path) {
    case ConvPath::Direct:
        return "f32";
    case ConvPath::Winograd:
        return "f32 Winograd";
    case ConvPath::Bf16:
        return "bf16";
    }
    return "?";
}

ConvPath BestConvPath(const dnnl::engine& engine) {
    // EDSR's layer, on a small input: the implementation oneDNN picks says what the CPU has.
    const memory::dims src = {1, 64, 16, 16}, weights = {64, 64, 3, 3};
    auto implementation = [&](dnnl::algorithm algorithm, DataType type) {
        try {
            dnnl::convolution_forward::primitive_desc pd(
                dnnl::convolution_forward::desc(
                    dnnl::prop_kind::forward_inference, algorithm,
                    memory::desc(src, type, Tag::any), memory::desc(weights, type, Tag::any),
                    memory::desc(src, DataType::f32, Tag::any), {1, 1}, {1, 1}, {1, 1}),
                engine);
            return std::string(pd.impl_info_str());
        } catch (const dnnl::error&) {
            return std::string();
        }
    };
    const std::string bf16 = implementation(dnnl::algorithm::convolution_direct, DataType::bf16);
    if (bf16.find("bf16") != std::string::npos || bf16.find("amx") != std::string::npos)
        return ConvPath::Bf16;
    const std::string wino = implementation(dnnl::algorithm::convolution_winograd, DataType::f32);
    if (wino.find("avx512") != std::string::npos)
        return ConvPath::Winograd;
    return ConvPath::Direct;
}

memory LayerWeights::For(size_t layer, const memory::desc& wanted) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [desc, mem] : m_laid[layer]) {
        if (desc == wanted)
            return mem;
    }
    const Layer& l = m_net.layers[layer];
    const memory::dims dims = {l.outChannels, l.inChannels, l.kernelH, l.kernelW};
    memory plain({dims, DataType::f32, Tag::oihw}, m_engine, const_cast<float*>(l.weights.data()));
    memory laid(wanted, m_engine);
    // With its own scratchpad: a reorder the library's cache hands out may have been made on
    // another thread, and the library's scratchpad is only safe on that one (bfloat16 weights
    // came out NaN now and then with lanes building plans at once).
    dnnl::primitive_attr attr;
    attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    const dnnl::reorder::primitive_desc pd(plain, laid, attr);
    std::unordered_map<int, memory> args{{DNNL_ARG_FROM, plain}, {DNNL_ARG_TO, laid}};
    if (pd.scratchpad_desc().get_size() > 0)
        args[DNNL_ARG_SCRATCHPAD] = memory(pd.scratchpad_desc(), m_engine);
    dnnl::reorder(pd).execute(m_stream, args);
    m_stream.wait();
    m_laid[layer].emplace_back(wanted, laid);
    return laid;
}

Plan BuildPlan(const NetworkLayers& net, ConvPath path, int height, int width,
               const dnnl::engine& engine, LayerWeights& weights) {
    return PlanBuilder(net, path, height, width, engine, weights).Build();
}
