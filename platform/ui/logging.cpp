// The layer's logging categories, its warn-once helper, and the route of the window-free
// services' warnings into Qt's logging.
#include "platform/ui/logging.h"
#include "platform/unsupported.h"

#include <QMutex>

#include <map>
#include <memory>

Q_LOGGING_CATEGORY(lcWindow, "vastelle.platform.window")
Q_LOGGING_CATEGORY(lcDialog, "vastelle.platform.dialog")
Q_LOGGING_CATEGORY(lcControls, "vastelle.platform.controls")
Q_LOGGING_CATEGORY(lcShell, "vastelle.platform.shell")
Q_LOGGING_CATEGORY(lcGdi, "vastelle.platform.gdi")
Q_LOGGING_CATEGORY(lcGdiplus, "vastelle.platform.gdiplus")
Q_LOGGING_CATEGORY(lcMfc, "vastelle.platform.mfc")
Q_LOGGING_CATEGORY(lcResources, "vastelle.platform.resources")

namespace {

// A Qt category for each base category name, made on first use and kept.
void ToQtLogging(const char* name, const std::string& message) {
    static QMutex mutex;
    static std::map<std::string, std::unique_ptr<QLoggingCategory>> categories;
    QLoggingCategory* category;
    {
        QMutexLocker lock(&mutex);
        auto it = categories.try_emplace(name).first;
        if (!it->second)
            it->second = std::make_unique<QLoggingCategory>(it->first.c_str());
        category = it->second.get();
    }
    qCWarning(*category).noquote() << QString::fromStdString(message);
}

// Any program with windows links this file, and from then on base warnings go to Qt.
const bool g_routed = (SetWarningSink(ToQtLogging), true);

} // namespace

void WarnUnsupported(LoggingCategory category, const QString& what) {
    if (FirstReportOf(category().categoryName(), what.toStdString()))
        qCWarning(category).noquote() << "unsupported:" << what;
}
