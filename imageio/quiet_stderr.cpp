/*
 * Points stderr at /dev/null when the first QuietStderr is made and restores it when the last
 * goes, counting them under a mutex.
 */
#include "imageio/quiet_stderr.h"

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex g_mutex;
int g_users = 0;
int g_saved = -1; // the terminal's stderr while it is redirected

} // namespace

QuietStderr::QuietStderr() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_users++ > 0)
        return;
    // Text buffered earlier must go out before the descriptor changes, or it would be lost.
    std::fflush(stderr);
    g_saved = ::dup(STDERR_FILENO);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (g_saved >= 0 && nowhere >= 0)
        ::dup2(nowhere, STDERR_FILENO);
    if (nowhere >= 0)
        ::close(nowhere);
}

QuietStderr::~QuietStderr() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_users > 0 || g_saved < 0)
        return;
    std::fflush(stderr);
    ::dup2(g_saved, STDERR_FILENO);
    ::close(g_saved);
    g_saved = -1;
}
