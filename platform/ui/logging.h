// The layer's logging categories, one per service, and the warning for what it does not offer.
// Enable or silence a service with QT_LOGGING_RULES, e.g. "vastelle.platform.gdi.warning=false".
// The window-free services' categories are in platform/unsupported.h; both share one record of
// what was already said.
#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcWindow)    // vastelle.platform.window
Q_DECLARE_LOGGING_CATEGORY(lcDialog)    // vastelle.platform.dialog
Q_DECLARE_LOGGING_CATEGORY(lcControls)  // vastelle.platform.controls
Q_DECLARE_LOGGING_CATEGORY(lcShell)     // vastelle.platform.shell
Q_DECLARE_LOGGING_CATEGORY(lcGdi)       // vastelle.platform.gdi
Q_DECLARE_LOGGING_CATEGORY(lcGdiplus)   // vastelle.platform.gdiplus
Q_DECLARE_LOGGING_CATEGORY(lcMfc)       // vastelle.platform.mfc
Q_DECLARE_LOGGING_CATEGORY(lcResources) // vastelle.platform.resources

// A category as Q_DECLARE_LOGGING_CATEGORY declares it.
using LoggingCategory = const QLoggingCategory& (*)();

// Logs "unsupported: <what>" under `category` the first time a caller asks for it, so a gap
// is seen without flooding the log from a paint or a loop. Thread-safe.
void WarnUnsupported(LoggingCategory category, const QString& what);
