// The file dialog's rules: the program's filter string, and the extension a typed name gets.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

// (name, patterns) for each entry of "Name|pattern;pattern|Name|pattern||".
using FileFilters = std::vector<std::pair<QString, QStringList>>;
FileFilters ParseFileFilter(const std::u16string& filter);

// The typed name with an extension when it has none: the chosen filter's first pattern if it
// names a single extension, else the default extension (none without a default extension).
QString CompleteFileName(const QString& typed, const FileFilters& filters, int filterIndex,
                         const QString& defaultExt);
