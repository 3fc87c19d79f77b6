// The layer's logging categories and its warn-once helper.
#include "platform/ui/logging.h"

#include <QMutex>
#include <QSet>

Q_LOGGING_CATEGORY(lcWindow, "vastelle.platform.window")
Q_LOGGING_CATEGORY(lcDialog, "vastelle.platform.dialog")
Q_LOGGING_CATEGORY(lcControls, "vastelle.platform.controls")
Q_LOGGING_CATEGORY(lcShell, "vastelle.platform.shell")
Q_LOGGING_CATEGORY(lcGdi, "vastelle.platform.gdi")
Q_LOGGING_CATEGORY(lcGdiplus, "vastelle.platform.gdiplus")
Q_LOGGING_CATEGORY(lcMfc, "vastelle.platform.mfc")
Q_LOGGING_CATEGORY(lcResources, "vastelle.platform.resources")

void WarnUnsupported(LoggingCategory category, const QString& what) {
    static QMutex mutex;
    static QSet<QString> said;
    {
        QMutexLocker lock(&mutex);
        const QString key = QLatin1String(category().categoryName()) + u'\n' + what;
        if (said.contains(key))
            return;
        said.insert(key);
    }
    qCWarning(category).noquote() << "unsupported:" << what;
}
