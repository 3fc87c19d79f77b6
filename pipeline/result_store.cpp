/*
 * Parks results on disk as raw pixels, in a folder that belongs to one store of one process.
 * NewPath only hands out a name; the pixels are written, read back and removed by the free
 * functions, which know nothing of the store. The store's destructor clears the folder with
 * whatever is still in it, so no path outlives its store.
 */
#include "pipeline/result_store.h"

#include "platform/codepage.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'V', 'S', 'T', 'L', 'R', 'E', 'S', '1'};

// Written just as it lies in memory, 8 + 4 x 4 = 24 bytes in the machine's own byte order. A
// change of layout needs a new magic, or old files would be misread.
struct Header {
    char magic[8];
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t type;
    std::int32_t reserved;
};

// Two windows of one process keep their results apart.
std::atomic<int> t_stores{0};

std::string CacheRoot() {
    // A relative XDG_CACHE_HOME is passed over, as if it were not set.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        return cache;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache";
}

} // namespace

ResultStore::ResultStore() = default;

ResultStore::~ResultStore() {
    std::error_code ignored;
    // An empty name means NewPath was never called, so there is nothing to remove.
    if (!m_folder.empty())
        fs::remove_all(m_folder, ignored);
}

CString ResultStore::NewPath() {
    // Decided at the first result: the environment of the moment says where the cache is.
    if (m_folder.empty())
        m_folder = CacheRoot() + "/Vastelle/results-" + std::to_string(::getpid()) + "-" +
                   std::to_string(++t_stores);
    std::error_code ignored;
    // Repeated for each result, so a folder deleted in the meantime comes back. A failure isn't
    // reported here; it surfaces when WriteResultFile can't open the file.
    fs::create_directories(m_folder, ignored);
    ::chmod(m_folder.c_str(), 0700);
    return WidePath(m_folder + "/result-" + std::to_string(++m_next) + ".raw");
}

bool WriteResultFile(const CString& path, const cv::Mat& pixels, std::string& error) {
    const std::string name = NativePath(path);
    std::FILE* file = std::fopen(name.c_str(), "wbe");
    if (!file) {
        error = "Couldn't keep the result in " + name + ": " + std::strerror(errno);
        return false;
    }
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.rows = pixels.rows;
    header.cols = pixels.cols;
    header.type = pixels.type();
    bool ok = std::fwrite(&header, sizeof header, 1, file) == 1;
    const size_t rowBytes = pixels.cols * pixels.elemSize();
    // Row by row, since a matrix that is a view into a larger one has gaps between its rows; the
    // file has none.
    for (int y = 0; ok && y < pixels.rows; ++y)
        ok = std::fwrite(pixels.ptr(y), 1, rowBytes, file) == rowBytes;
    // fclose comes first so that it runs even after a failed write. Its own result counts because
    // buffered data may meet a full disk only now.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        error = "Couldn't keep the result in " + name + ": " + std::strerror(errno);
        std::remove(name.c_str());
    }
    return ok;
}

// Gives an empty matrix for a file that is missing, foreign or cut short, never a partly filled
// one.
cv::Mat ReadResultFile(const CString& path) {
    std::FILE* file = std::fopen(NativePath(path).c_str(), "rbe");
    if (!file)
        return cv::Mat();
    Header header{};
    cv::Mat pixels;
    if (std::fread(&header, sizeof header, 1, file) == 1 &&
        std::memcmp(header.magic, kMagic, sizeof kMagic) == 0 && header.rows > 0 &&
        header.cols > 0 && CV_MAT_CN(header.type) >= 1 && CV_MAT_CN(header.type) <= 4) {
        // A freshly created matrix has no gaps between rows, so a single read fills it.
        pixels.create(header.rows, header.cols, header.type);
        const size_t bytes = pixels.total() * pixels.elemSize();
        if (std::fread(pixels.data, 1, bytes, file) != bytes)
            pixels.release();
    }
    std::fclose(file);
    return pixels;
}

void RemoveResultFile(const CString& path) {
    if (!path.IsEmpty())
        std::remove(NativePath(path).c_str());
}
