// Warn-once reports of the window-free services.
#include "platform/unsupported.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace {
// WarnUnsupported passes a report on only when FirstReportOf has not seen its category and text
// before, then hands it to the sink or, without one, to standard error. The sink is atomic, so it
// can be replaced while other threads report.
std::atomic<WarningSink> g_sink{nullptr};
}

bool FirstReportOf(const char* category, const std::string& what) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> said;
    std::lock_guard<std::mutex> lock(mutex);
    return said.emplace(category, what).second;
}

void WarnUnsupported(const LogCategory& category, const std::string& what) {
    if (!FirstReportOf(category.name, what))
        return;
    const std::string message = "unsupported: " + what;
    // Loaded once, so a sink cleared meanwhile cannot turn null between test and call.
    if (WarningSink sink = g_sink.load())
        sink(category.name, message);
    else
        std::fprintf(stderr, "%s: %s\n", category.name, message.c_str());
}

void SetWarningSink(WarningSink sink) {
    g_sink.store(sink);
}
