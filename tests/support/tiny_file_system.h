// A 64 KiB tmpfs mounted on a temporary folder of its own, unmounted at the end: a disk that
// fills up for real. Mounting needs root (or a user namespace); check mounted() and skip.
#pragma once

#include "tests/support/files.h"

#include <filesystem>
#include <string>

namespace vtest {

class TinyFileSystem {
public:
    TinyFileSystem();
    ~TinyFileSystem();
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    // Why it could not be mounted.
    const std::string& reason() const { return m_reason; }
    const std::filesystem::path& path() const { return m_path; }

private:
    TempFolder m_folder{"tiny-disk"};
    std::filesystem::path m_path;
    bool m_mounted = false;
    std::string m_reason;
};

} // namespace vtest
