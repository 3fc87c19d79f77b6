#include "upscale/onednn_engine.h"

#include "upscale/graphdef_reader.h"

#include <dlfcn.h>
#include <dnnl.hpp>
#include <sys/mman.h>

#include <cstring>
#include <exception>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace {

// What a file may hold before it is left to OpenCV: low enough that nothing read from it is a
// large allocation beyond the file's own size.
constexpr std::streamoff kMaxFileBytes = 256 << 20;
// The input side one run may take; a larger input is refused with a cv::Exception rather than
// allocated.
constexpr int kMaxInputSide = 1 << 14;
// Input sizes (and team sizes) whose primitives are kept; tiles come in a few sizes.
constexpr size_t kMaxPlans = 16;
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

// A lane's arena in a mapping of its own, so that letting the lane go gives its pages back at
// once (on the thread that lets it go) rather than to the heap, where the process's exit would
// unmap them one by one. Small pages: on the development machine's virtual machine, huge pages'
// first touch cost FSRCNN x4's tiles on 15 cores 22 ms more than they saved at exit.
char* AllocateArena(size_t bytes) {
    void* arena = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (arena == MAP_FAILED)
        CV_Error_(cv::Error::StsNoMem, ("Failed to allocate %zu bytes", bytes));
    return static_cast<char*>(arena);
}

void FreeArena(char* arena, size_t bytes) {
    if (arena)
        munmap(arena, bytes);
}

// One plan is made at a time in the whole process: oneDNN 2.6 made bfloat16 convolutions that
// gave NaN for every pixel, now and then, when several threads made them at once (ESPCN and EDSR
// on 15 lanes, one run in ten).
std::mutex& PlanMaking() {
    static std::mutex making;
    return making;
}

// What the lanes of one model share: its layers, their weights in the layouts the primitives
// chose, and the primitives of each input size and team size, all read-only once made. A
// primitive runs on any thread at once with other arguments (its scratchpad is the caller's).
class SharedNetwork {
public:
    SharedNetwork(NetworkLayers net, ConvPath path)
        : m_net(std::move(net)), m_path(path), m_engine(dnnl::engine::kind::cpu, 0),
          m_weights(m_net, m_engine) {}

    int InputChannels() const { return m_net.inputChannels; }

    // The plan of one input size for a team of `threads`: oneDNN splits each primitive's work
    // for the team it is made for. Call inside a ThreadScope of `threads`. Lanes build the
    // plans of different sizes at once; a lane wanting a plan in the making waits for it.
    std::shared_ptr<const Plan> PlanFor(int height, int width, int threads) {
        const std::tuple<int, int, int> key(height, width, threads);
        std::promise<std::shared_ptr<const Plan>> promise;
        std::shared_future<std::shared_ptr<const Plan>> made;
        bool mine = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_plans.find(key);
            if (it != m_plans.end()) {
                made = it->second;
            } else {
                if (m_plans.size() >= kMaxPlans)
                    m_plans.clear(); // lanes keep the plans they run
                made = promise.get_future().share();
                m_plans.emplace(key, made);
                mine = true;
            }
        }
        if (mine) {
            try {
                std::lock_guard<std::mutex> making(PlanMaking());
                promise.set_value(std::make_shared<const Plan>(
                    BuildPlan(m_net, m_path, height, width, m_engine, m_weights)));
            } catch (...) {
                // Whoever waits for it fails alike; the next call tries again.
                promise.set_exception(std::current_exception());
                std::lock_guard<std::mutex> lock(m_mutex);
                m_plans.erase(key);
            }
        }
        return made.get();
    }

    const dnnl::engine& Engine() const { return m_engine; }

private:
    const NetworkLayers m_net;
    const ConvPath m_path;
    dnnl::engine m_engine;
    LayerWeights m_weights;
    std::mutex m_mutex; // guards the plans' map, not their making
    std::map<std::tuple<int, int, int>, std::shared_future<std::shared_ptr<const Plan>>> m_plans;
};

// One lane's use of a shared network: its own thread count, arena, output and memory objects,
// so that lanes never write to anything they share.
class OneDnnEngine : public NetworkEngine {
public:
    OneDnnEngine(std::shared_ptr<SharedNetwork> net, int threads)
        : m_net(std::move(net)), m_threads(threads), m_stream(m_net->Engine()) {}

    ~OneDnnEngine() override { FreeArena(m_arena, m_arenaBytes); }

    cv::Mat Forward(const cv::Mat& blob) override {
        if (blob.dims != 4 || blob.type() != CV_32F || !blob.isContinuous() || blob.size[0] != 1)
            CV_Error(cv::Error::StsBadArg, "The network's input is not one float image.");
        if (blob.size[1] != m_net->InputChannels())
            throw NetworkInputMismatch(m_net->InputChannels(), blob.size[1]);
        const int height = blob.size[2], width = blob.size[3];
        if (height < 1 || width < 1 || height > kMaxInputSide || width > kMaxInputSide)
            CV_Error(cv::Error::StsOutOfRange, "The tile is too large for the network.");
        ThreadScope threads(m_threads);
        try {
            Bound& bound = BoundFor(height, width);
            const Plan& plan = *bound.plan;
            if (plan.arenaBytes > m_arenaBytes) {
                FreeArena(m_arena, m_arenaBytes);
                m_arena = nullptr;
                m_arenaBytes = 0;
                m_arena = AllocateArena(plan.arenaBytes);
                m_arenaBytes = plan.arenaBytes;
            }
            for (size_t m = 0; m < bound.arena.size(); ++m)
                bound.arena[m].set_data_handle(m_arena + plan.arenaMemories[m].second);
            // Kept from call to call, as the seam allows: a fresh one would cost its page
            // faults every tile.
            const int outDims[4] = {1, plan.outChannels, plan.outHeight, plan.outWidth};
            m_output.create(4, outDims, CV_32F);
            cv::Mat& out = m_output;
            bound.input.set_data_handle(const_cast<float*>(blob.ptr<float>()));
            bound.output.set_data_handle(out.ptr<float>());
            for (size_t s = 0; s < plan.steps.size(); ++s) {
                const Plan::Step& step = plan.steps[s];
                if (step.prelu)
                    step.prelu->Run(
                        static_cast<float*>(bound.args[s].at(DNNL_ARG_DST).get_data_handle()));
                else
                    step.primitive.execute(m_stream, bound.args[s]);
            }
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

    std::unique_ptr<NetworkEngine> Share(int threads) const override {
        return std::make_unique<OneDnnEngine>(m_net, threads);
    }

    // Builds the primitives of one input size, as Forward would: throws what BuildPlan throws.
    void Prepare(int height, int width) {
        ThreadScope threads(m_threads);
        BoundFor(height, width);
    }

private:
    // A plan with this lane's own memory objects in place of the plan's: the same layouts,
    // addresses set before each run.
    struct Bound {
        std::shared_ptr<const Plan> plan;
        std::vector<dnnl::memory> arena; // as plan->arenaMemories
        dnnl::memory input, output;
        std::vector<std::unordered_map<int, dnnl::memory>> args; // per step
    };

    Bound& BoundFor(int height, int width) {
        const auto key = std::make_pair(height, width);
        auto it = m_bound.find(key);
        if (it != m_bound.end())
            return it->second;
        if (m_bound.size() >= kMaxPlans)
            m_bound.clear();
        Bound bound;
        bound.plan = m_net->PlanFor(height, width, m_threads);
        const Plan& plan = *bound.plan;
        const dnnl::engine& engine = m_net->Engine();
        std::map<dnnl_memory_t, dnnl::memory> own;
        auto copy = [&](const dnnl::memory& m) {
            dnnl::memory mine(m.get_desc(), engine, nullptr);
            own.emplace(m.get(), mine);
            return mine;
        };
        for (const auto& [mem, offset] : plan.arenaMemories)
            bound.arena.push_back(own.count(mem.get()) ? own.at(mem.get()) : copy(mem));
        bound.input = copy(plan.input);
        bound.output = copy(plan.output);
        for (const Plan::Step& step : plan.steps) {
            std::unordered_map<int, dnnl::memory> args;
            for (const auto& [arg, mem] : step.args) {
                const auto mine = own.find(mem.get());
                // What is not the lane's (weights, bias, slopes) is read only.
                args.emplace(arg, mine != own.end() ? mine->second : mem);
            }
            bound.args.push_back(std::move(args));
        }
        return m_bound.emplace(key, std::move(bound)).first->second;
    }

    std::shared_ptr<SharedNetwork> m_net;
    int m_threads;
    dnnl::stream m_stream;
    std::map<std::pair<int, int>, Bound> m_bound;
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
        auto engine = std::make_unique<OneDnnEngine>(
            std::make_shared<SharedNetwork>(std::move(layers), path), threads);
        engine->Prepare(kTrialSide, kTrialSide);
        return engine;
    } catch (const PlanRefused&) {
        return nullptr;
    } catch (const std::exception&) {
        // A network oneDNN will not build, or memory short while reading: OpenCV may still.
        return nullptr;
    }
}

std::unique_ptr<NetworkEngine> ReadOneDnnEngine(const std::string& bytes, int threads,
                                                ConvPath convPath) {
    try {
        if (bytes.empty() || bytes.size() > static_cast<size_t>(kMaxFileBytes))
            return nullptr;
        const auto nodes = ReadGraphDef(bytes, kMaxGraphNodes);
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

std::unique_ptr<NetworkEngine> ReadOneDnnEngine(const std::string& bytes, int threads) {
    return ReadOneDnnEngine(bytes, threads, MachineConvPath());
}

std::unique_ptr<NetworkEngine> OpenOneDnnEngine(const std::string& path, int threads,
                                                ConvPath convPath) {
    try {
        const std::optional<std::string> bytes = ReadSmallFile(path);
        if (!bytes)
            return nullptr;
        return ReadOneDnnEngine(*bytes, threads, convPath);
    } catch (const std::exception&) {
        return nullptr; // memory short while reading
    }
}

std::unique_ptr<NetworkEngine> OpenOneDnnEngine(const std::string& path, int threads) {
    return OpenOneDnnEngine(path, threads, MachineConvPath());
}
