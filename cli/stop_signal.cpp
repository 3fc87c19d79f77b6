#include "cli/stop_signal.h"

#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace {

// Written from the handler, so both must be lock-free.
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a handler");
std::atomic<bool> g_stop{false};
volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnStopSignal(int signal) {
    g_signal = signal;
    g_stop.store(true);
}

} // namespace

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes in progress carry on; the flag is looked at between tiles.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored on entry (a background job of a shell) stays ignored.
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

const std::atomic<bool>& StopRequested() {
    return g_stop;
}

void EndByStopSignal() {
    int signal = g_signal != 0 ? static_cast<int>(g_signal) : SIGINT;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal); // not reached unless the signal is blocked
}
