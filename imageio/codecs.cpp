#include "imageio/codecs.h"

#include "platform/codepage.h"
#include "platform/executable_path.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <thread>

namespace codecs {
namespace {

std::mutex g_mutex;
const Calls* g_calls = nullptr;
std::string g_error;

// Tried again at the next use when it fails: memory may have been short only for a while.
void Load() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_calls)
        return;
    // Beside the program's real file, as its models are: never from a search path.
    const std::string path =
        (std::filesystem::path(NativePath(GetExecutablePath())).parent_path() / kModulePath)
            .string();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        g_error = "The image codecs could not be loaded: " + std::string(reason ? reason : path);
        return;
    }
    auto entry = reinterpret_cast<const Calls* (*)()>(dlsym(module, "VastelleCodecCalls"));
    g_calls = entry ? entry() : nullptr;
    if (!g_calls)
        g_error = "The image codecs could not be loaded: " + path + " is not the codec module.";
}

} // namespace

bool DecodesItself(ImageFormat format) {
    return format == ImageFormat::Heif || format == ImageFormat::Avif ||
           format == ImageFormat::JpegXl;
}

const Calls* Codecs(std::string& error) {
    Load();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_calls)
        error = g_error;
    return g_calls;
}

void PreloadCodecs() {
    try {
        std::thread(Load).detach();
    } catch (const std::system_error&) {
        // Loaded on first use instead.
    }
}

} // namespace codecs
