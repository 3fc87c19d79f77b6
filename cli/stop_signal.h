// Ctrl+C, SIGTERM and SIGHUP (a closed terminal or ssh session) as a stop request: the handler only
// raises a flag, which the tiled upscale reads between tiles and the batch reads between files.
#pragma once

#include <atomic>

// Installs the handlers for SIGINT, SIGTERM and SIGHUP.
void InstallStopHandlers();
// Raised once either signal has arrived.
const std::atomic<bool>& StopRequested();
// Ends the process by the signal that asked it to stop, with the default action, so that the
// caller (a shell loop, GNU parallel) sees that it was interrupted.
[[noreturn]] void EndByStopSignal();
