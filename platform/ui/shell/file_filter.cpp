// The file dialog's rules: the program's filter string, and the extension a typed name gets.
#include "platform/ui/shell/file_filter.h"

#include "platform/ui/window_impl.h"

#include <QFileInfo>

// "Name|pattern|Name|pattern||" as a list of (name, patterns).
FileFilters ParseFileFilter(const std::u16string& filter) {
    std::vector<std::pair<QString, QStringList>> entries;
    QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        entries.push_back({parts[i], parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)});
    }
    return entries;
}

// The extension a name typed without one receives: the chosen filter's first pattern, if it
// names a single extension, else the default extension.
QString CompleteFileName(const QString& typed, const FileFilters& filters, int filterIndex,
                         const QString& defaultExt) {
    if (defaultExt.isEmpty())
        return typed;
    QString fileName = QFileInfo(typed).fileName();
    if (fileName.contains(QLatin1Char('.')))
        return typed;
    QString ext = defaultExt;
    if (filterIndex >= 1 && filterIndex <= static_cast<int>(filters.size())) {
        const QStringList& patterns = filters[static_cast<size_t>(filterIndex - 1)].second;
        if (!patterns.isEmpty() && patterns[0].startsWith(QLatin1String("*.")) &&
            patterns[0].indexOf(QLatin1Char('*'), 1) < 0 && patterns[0].size() > 2)
            ext = patterns[0].mid(2);
    }
    return typed + QLatin1Char('.') + ext;
}
