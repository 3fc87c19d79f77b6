/*
 * Mounts a tmpfs on a subfolder of the temporary folder, keeping errno's text on failure; the
 * destructor's body detaches it before the m_folder member is destroyed.
 */
#include "tests/support/tiny_file_system.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace vtest {

TinyFileSystem::TinyFileSystem() {
    m_path = m_folder.path() / "disk";
    std::filesystem::create_directory(m_path);
    m_mounted = ::mount("none", m_path.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!m_mounted)
        m_reason = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

TinyFileSystem::~TinyFileSystem() {
    if (m_mounted)
        ::umount2(m_path.c_str(), MNT_DETACH);
}

} // namespace vtest
