#include "upscale/onednn_engine.h"

#include "upscale/graphdef_reader.h"

#include <dlfcn.h>
#include <dnnl.hpp>

#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <optional>
#include <utility>

namespace {

// What a file may hold before it is left to OpenCV: low enough that nothing read from it is a
// large allocation beyond the file's own size.
constexpr std::streamoff kMaxFileBytes = 256 << 20;
// The input side one run may take; a larger input is refused with a cv::Exception rather than
// allocated.
constexpr int kMaxInputSide = 1 << 14;
// Input sizes whose primitives are kept; tiles come in a few sizes.
constexpr size_t kMaxPlans = 8;
// The size the network is built for once when the file is opened, so that a network oneDNN
// cannot build is found then and the file runs on OpenCV instead.
constexpr int kTrialSide = 9;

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

class OneDnnEngine : public NetworkEngine {
public:
    OneDnnEngine(NetworkLayers net, int threads, ConvPath path)
        : m_net(std::move(net)), m_threads(threads), m_path(path),
          m_engine(dnnl::engine::kind::cpu, 0), m_stream(m_engine), m_weights(m_net, m_engine) {}

    ~OneDnnEngine() override { cv::fastFree(m_arena); }

    cv::Mat Forward(const cv::Mat& blob) override {
        if (blob.dims != 4 || blob.type() != CV_32F || !blob.isContinuous() || blob.size[0] != 1)
            CV_Error(cv::Error::StsBadArg, "The network's input is not one float image.");
        if (blob.size[1] != m_net.inputChannels)
            throw NetworkInputMismatch(m_net.inputChannels, blob.size[1]);
        const int height = blob.size[2], width = blob.size[3];
        if (height < 1 || width < 1 || height > kMaxInputSide || width > kMaxInputSide)
            CV_Error(cv::Error::StsOutOfRange, "The tile is too large for the network.");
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
            // Kept from call to call, as the seam allows: a fresh one would cost its page
            // faults every tile.
            const int outDims[4] = {1, plan.outChannels, plan.outHeight, plan.outWidth};
            m_output.create(4, outDims, CV_32F);
            cv::Mat& out = m_output;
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

    // Builds the primitives of one input size, as Forward would: throws what BuildPlan throws.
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
        return m_plans.emplace(key, BuildPlan(m_net, m_path, height, width, m_engine, m_weights))
            .first->second;
    }

    NetworkLayers m_net;
    int m_threads;
    ConvPath m_path;
    dnnl::engine m_engine;
    dnnl::stream m_stream;
    LayerWeights m_weights;
    std::map<std::pair<int, int>, Plan> m_plans;
    char* m_arena = nullptr;
    size_t m_arenaBytes = 0;
    cv::Mat m_output;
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

ConvPath MachineConvPath() {
    static const ConvPath path = [] {
        try {
            return BestConvPath(dnnl::engine(dnnl::engine::kind::cpu, 0));
        } catch (const dnnl::error&) {
            return ConvPath::Direct;
        }
    }();
    return path;
}

std::unique_ptr<NetworkEngine> MakeOneDnnEngine(NetworkLayers layers, int threads, ConvPath path) {
    try {
        auto engine = std::make_unique<OneDnnEngine>(std::move(layers), threads, path);
        engine->Prepare(kTrialSide, kTrialSide);
        return engine;
    } catch (const PlanRefused&) {
        return nullptr;
    } catch (const std::exception&) {
        // A network oneDNN will not build, or memory short while reading: OpenCV may still.
        return nullptr;
    }
}

std::unique_ptr<NetworkEngine> OpenOneDnnEngine(const std::string& path, int threads,
                                                ConvPath convPath) {
    try {
        const std::optional<std::string> bytes = ReadSmallFile(path);
        if (!bytes)
            return nullptr;
        const auto nodes = ReadGraphDef(*bytes, kMaxGraphNodes);
        if (!nodes)
            return nullptr;
        std::optional<NetworkLayers> layers = ReadNetworkLayers(*nodes);
        if (!layers)
            return nullptr;
        return MakeOneDnnEngine(std::move(*layers), threads, convPath);
    } catch (const std::exception&) {
        return nullptr; // memory short while reading
    }
}

std::unique_ptr<NetworkEngine> OpenOneDnnEngine(const std::string& path, int threads) {
    return OpenOneDnnEngine(path, threads, MachineConvPath());
}
