#include "upscale/model_check.h"

#include "models/model_kinds.h"
#include "platform/codepage.h"
#include "platform/executable_path.h"
#include "upscale/onednn_engine.h"
#include "upscale/tile_network.h"
#include "upscale/upscale_stopped.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kCheckerName = "vastelle-model-check";
// Far above what reading the largest model and one small input take on a busy machine.
constexpr int kCheckSeconds = 60;
// The checker's own deadline comes first; this one only catches a checker that hangs itself.
constexpr int kCheckerGraceSeconds = 15;
// How often a wait looks at the stop flag.
constexpr int kStopPollMilliseconds = 50;
// Verdicts kept before they are forgotten all at once (a fuzzer tries millions of files).
constexpr size_t kMaxVerdicts = 256;

// The trial input: small and not square, so that both sides are exercised.
constexpr int kTrialWidth = 20;
constexpr int kTrialHeight = 16;

// What a checker reports for one request.
enum class Ending : std::int32_t { Survived, Exited, Killed, TimedOut, NoProcess, NoPicture };

// The trial's exit status for a network whose output is not all finite.
constexpr int kNoPictureStatus = 3;
struct Verdict {
    Ending ending;
    std::int32_t detail; // exit status, signal or errno
};

bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteText(int fd, const std::string& text) {
    std::uint32_t size = static_cast<std::uint32_t>(text.size());
    return WriteAll(fd, &size, sizeof size) && WriteAll(fd, text.data(), text.size());
}

bool ReadText(int fd, std::string& text) {
    std::uint32_t size = 0;
    if (!ReadAll(fd, &size, sizeof size) || size > (1u << 20))
        return false;
    text.resize(size);
    return ReadAll(fd, text.data(), size);
}

std::string SignalName(int signal) {
    switch (signal) {
    case SIGFPE:
        return "division by zero";
    case SIGSEGV:
    case SIGBUS:
        return "memory fault";
    case SIGABRT:
        return "abort";
    case SIGKILL:
        return "killed, perhaps for lack of memory";
    default:
        return strsignal(signal);
    }
}

std::string DamageText(const Verdict& verdict) {
    const std::string damaged = "The model file is damaged: ";
    switch (verdict.ending) {
    case Ending::Killed:
        return damaged + "reading it crashed OpenCV (" + SignalName(verdict.detail) + ").";
    case Ending::Exited:
        return damaged + "reading it crashed OpenCV.";
    case Ending::TimedOut:
        return damaged + "OpenCV took more than " + std::to_string(kCheckSeconds) +
               " s to read it.";
    case Ending::NoProcess:
        return "The model file could not be checked: " + std::string(strerror(verdict.detail)) +
               ".";
    case Ending::NoPicture:
        return kNoPictureText;
    case Ending::Survived:
        break;
    }
    return std::string();
}

// One trial in a child of the checker, which is single-threaded and has never run OpenCV, so
// the child starts clean.
Verdict RunTrial(const std::string& path, const std::string& algorithm) {
    pid_t child = fork();
    if (child < 0)
        return {Ending::NoProcess, errno};
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == 1)
            _exit(0);
        // The verdict is the way the child ends: no sanitizer or library handler may turn a
        // crash into an ordinary exit, and nothing it prints reaches the channel.
        for (int signal : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGABRT})
            std::signal(signal, SIG_DFL);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        _exit(TryModelFile(path, algorithm) ? 0 : kNoPictureStatus);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kCheckSeconds);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            if (WIFSIGNALED(status))
                return {Ending::Killed, WTERMSIG(status)};
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (code == kNoPictureStatus)
                return {Ending::NoPicture, 0};
            return code == 0 ? Verdict{Ending::Survived, 0} : Verdict{Ending::Exited, code};
        }
        if (done < 0 && errno != EINTR)
            return {Ending::NoProcess, errno};
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return {Ending::TimedOut, kCheckSeconds};
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

// The checker process as this one sees it: one at a time, started on first use, kept for the
// life of the process and ended when this process closes its end.
class Checker {
public:
    // Sends one request and waits for its verdict. Throws UpscaleStopped (the checker is
    // ended) or std::runtime_error when there is no checker to ask.
    Verdict Check(const std::string& path, const std::string& algorithm,
                  const std::atomic<bool>* stop) {
        // A checker that died since the last request (or was killed) is started afresh once.
        for (int attempt = 0;; ++attempt) {
            Start();
            if (WriteText(m_socket, path) && WriteText(m_socket, algorithm)) {
                Verdict verdict;
                if (Await(verdict, stop))
                    return verdict;
            }
            End();
            if (attempt == 1)
                throw std::runtime_error("The model checker " + m_path + " stopped unexpectedly.");
        }
    }

private:
    void Start() {
        if (m_pid > 0)
            return;
        m_path = ModelCheckerPath();
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw std::runtime_error(
                "The model checker could not be started: " + std::string(strerror(errno)) + ".");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Requests arrive on its standard input, verdicts leave by its standard output.
        posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
        // Nothing else of this process stays open in it (a pipe's reader waits for all ends).
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        char* argv[] = {const_cast<char*>(m_path.c_str()), nullptr};
        pid_t pid = 0;
        int error = posix_spawn(&pid, m_path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pair[1]);
        if (error != 0) {
            close(pair[0]);
            throw std::runtime_error("The model checker " + m_path +
                                     " could not be started: " + strerror(error) + ".");
        }
        m_pid = pid;
        m_socket = pair[0];
    }

    void End() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (m_socket >= 0)
            close(m_socket);
        m_pid = -1;
        m_socket = -1;
    }

    bool Await(Verdict& verdict, const std::atomic<bool>* stop) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::seconds(kCheckSeconds + kCheckerGraceSeconds);
        for (;;) {
            if (stop && stop->load()) {
                End();
                throw UpscaleStopped();
            }
            pollfd ready = {m_socket, POLLIN, 0};
            int n = poll(&ready, 1, kStopPollMilliseconds);
            if (n < 0 && errno != EINTR)
                return false;
            if (n > 0)
                return ReadAll(m_socket, &verdict, sizeof verdict);
            if (std::chrono::steady_clock::now() >= deadline) {
                verdict = {Ending::TimedOut, kCheckSeconds};
                End();
                return true;
            }
        }
    }

    std::string m_path;
    pid_t m_pid = -1;
    int m_socket = -1;
};

// Verdicts by what was tried: the file's content (not its name or time, which a rewrite
// within one clock tick would keep) and the kind.
using TrialKey = std::tuple<size_t, size_t, std::string>;

std::mutex g_mutex; // guards everything below; one check at a time
Checker g_checker;
std::map<TrialKey, std::string> g_verdicts; // the damage text, empty when it survived

// The file's bytes, or false when it is not a regular file that can be read (the caller's own
// load then says what is wrong with it).
bool ReadModelBytes(const std::string& path, std::string& bytes) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.resize(static_cast<size_t>(info.st_size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return !in.bad();
}

// The trial on our own engine, in this process: its reader checks every byte and shape itself
// and is fuzzed under the sanitizers, so no file it takes can bring this process down, and
// OpenCV, which can be, never reads such a file. The damage text (empty when the network gives
// a picture).
std::string TryOnOwnEngine(NetworkEngine& engine, const ModelKind& kind) {
    try {
        TileNetwork network(engine.Share(1), kind);
        network.Enlarge(cv::Mat(kTrialHeight, kTrialWidth, CV_8UC3, cv::Scalar(40, 120, 200)));
    } catch (const ModelFileFault& e) {
        if (std::string(e.what()) == kNoPictureText)
            return std::string(kNoPictureText);
    } catch (...) {
        // Reported by the real load.
    }
    return std::string();
}

ModelContent ContentOf(const std::string& bytes) {
    return {std::hash<std::string_view>()(bytes), bytes.size()};
}

} // namespace

std::string ModelCheckerPath() {
    return (std::filesystem::path(NativePath(GetExecutablePath())).parent_path() / kCheckerName)
        .string();
}

bool TryModelFile(const std::string& path, const std::string& algorithm) {
    const ModelKind* kind = FindModelKind(algorithm);
    if (!kind)
        return true;
    try {
        TileNetwork network(path, *kind);
        network.Enlarge(cv::Mat(kTrialHeight, kTrialWidth, CV_8UC3, cv::Scalar(40, 120, 200)));
    } catch (const ModelFileFault& e) {
        return std::string(e.what()) != kNoPictureText;
    } catch (...) {
        // Reported by the real load; only surviving counts here.
    }
    return true;
}

CheckedModel OpenCheckedModel(const std::string& path, const std::string& algorithm,
                              const std::atomic<bool>* stop) {
    CheckedModel checked;
    std::string bytes;
    if (!ReadModelBytes(path, bytes))
        return checked; // the caller's own load says what is wrong with it
    checked.content = ContentOf(bytes);
    const ModelKind* kind = FindModelKind(algorithm);
    // Our own files need no checker process (about 0.1 s of every run).
    if (kind)
        checked.engine = ReadOneDnnEngine(bytes, 1);
    bytes = std::string();
    const TrialKey key(checked.content.hash, checked.content.size, algorithm);

    std::lock_guard<std::mutex> lock(g_mutex);
    auto known = g_verdicts.find(key);
    if (known == g_verdicts.end()) {
        const std::string damage = checked.engine
                                       ? TryOnOwnEngine(*checked.engine, *kind)
                                       : DamageText(g_checker.Check(path, algorithm, stop));
        if (g_verdicts.size() >= kMaxVerdicts)
            g_verdicts.clear();
        known = g_verdicts.emplace(key, damage).first;
    }
    if (!known->second.empty())
        throw DamagedModel(known->second);
    return checked;
}

void CheckModelFile(const std::string& path, const std::string& algorithm,
                    const std::atomic<bool>* stop) {
    OpenCheckedModel(path, algorithm, stop);
}

std::optional<ModelContent> ModelContentOf(const std::string& path) {
    std::string bytes;
    if (!ReadModelBytes(path, bytes))
        return std::nullopt;
    return ContentOf(bytes);
}

int ServeModelChecks(int requests, int verdicts) {
    // A client that went away must end this process, not kill it mid-write.
    std::signal(SIGPIPE, SIG_IGN);
    for (;;) {
        std::string path;
        std::string algorithm;
        if (!ReadText(requests, path) || !ReadText(requests, algorithm))
            return 0;
        Verdict verdict = RunTrial(path, algorithm);
        if (!WriteAll(verdicts, &verdict, sizeof verdict))
            return 0;
    }
}
