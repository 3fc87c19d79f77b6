#include "imageio/codecs.h"

#include "platform/codepage.h"
#include "platform/executable_path.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <thread>

namespace codecs {
namespace {

// One module, loaded once; tried again at the next use when it fails: memory may have been short
// only for a while.
template <typename Entries> class Module {
public:
    Module(const char* path, const char* entry) : m_path(path), m_entry(entry) {}

    const Entries* Get(std::string& error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_calls)
            Load();
        if (!m_calls)
            error = m_error;
        return m_calls;
    }

private:
    void Load() {
        // Beside the program's real file, as its models are: never from a search path.
        const std::string path =
            (std::filesystem::path(NativePath(GetExecutablePath())).parent_path() / m_path)
                .string();
        // Lazily bound: the libraries below hold far more calls than a program makes.
        void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!module) {
            const char* reason = dlerror();
            m_error =
                "The image codecs could not be loaded: " + std::string(reason ? reason : path);
            return;
        }
        auto entry = reinterpret_cast<const Entries* (*)()>(dlsym(module, m_entry));
        m_calls = entry ? entry() : nullptr;
        if (!m_calls)
            m_error = "The image codecs could not be loaded: " + path + " is not the codec module.";
    }

    const char* m_path;
    const char* m_entry;
    std::mutex m_mutex;
    const Entries* m_calls = nullptr;
    std::string m_error;
};

Module<Calls> g_codecs(kModulePath, "VastelleCodecCalls");
Module<OpenCvCalls> g_openCvCodecs(kOpenCvModulePath, "VastelleOpenCvCodecCalls");

} // namespace

bool DecodesItself(ImageFormat format) {
    return format == ImageFormat::Heif || format == ImageFormat::Avif ||
           format == ImageFormat::JpegXl;
}

const Calls* Codecs(std::string& error) {
    return g_codecs.Get(error);
}

const OpenCvCalls* OpenCvCodecs(std::string& error) {
    return g_openCvCodecs.Get(error);
}

void PreloadCodecs() {
    try {
        std::thread([] {
            std::string error;
            Codecs(error);
            OpenCvCodecs(error);
        }).detach();
    } catch (const std::system_error&) {
        // Loaded on first use instead.
    }
}

} // namespace codecs
