/*
 * Makes the scratch folder once, keeps its path in an unguarded global, and registers its removal
 * for normal exit.
 */
#include "fuzz/fuzz_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

std::string* g_folder = nullptr;

// An abort skips atexit handlers, so the folder then stays behind.
void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(*g_folder, ignored);
}

} // namespace

const std::string& FuzzFolder() {
    if (!g_folder) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vastelle-fuzz-XXXXXX";
        // mkdtemp fills in the X's in place, leaving the real path in `pattern`.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no scratch folder");
        g_folder = new std::string(pattern);
        std::atexit(RemoveFolder);
    }
    return *g_folder;
}

std::string WriteFuzzFile(const char* name, const unsigned char* data, std::size_t size) {
    std::string path = FuzzFolder() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // Buffered bytes may fail to reach the file only at fclose, so its result counts too.
    if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        std::abort(); // the harness itself failed, not the code under test
    return path;
}
