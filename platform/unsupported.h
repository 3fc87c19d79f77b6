// What the window-free services do not offer, said once under a category named after the
// service. Without Qt the warning goes to standard error; the window layer routes it into Qt's
// logging, so QT_LOGGING_RULES governs these categories like its own.
#pragma once

#include <string>

struct LogCategory {
    const char* name;
};

inline constexpr LogCategory kLogCodePage{"vastelle.platform.codepage"};
inline constexpr LogCategory kLogStrings{"vastelle.platform.strings"};
inline constexpr LogCategory kLogSystem{"vastelle.platform.system"};

// True the first time a (category, what) pair is seen in this process. Thread-safe; the window
// layer's categories share it.
bool FirstReportOf(const char* category, const std::string& what);

// Says "unsupported: <what>" under `category` the first time it is asked.
void WarnUnsupported(const LogCategory& category, const std::string& what);

// Where warnings go instead of standard error; null restores standard error.
using WarningSink = void (*)(const char* category, const std::string& message);
void SetWarningSink(WarningSink sink);
