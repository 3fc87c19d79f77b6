// Text and file names between the layer's UTF-16 strings and Qt's, and back to file-system bytes.
#include "platform/ui/qt_text.h"

#include "platform/codepage.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

namespace {

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// The one entry of `folder` that Qt shows as `shown`, or nothing when none or several do.
std::string EntryShownAs(const std::string& folder, const QString& shown) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing)
        return std::string();
    std::string found;
    int matches = 0;
    while (dirent* entry = ::readdir(listing)) {
        if (QFile::decodeName(entry->d_name) == shown && ++matches == 1)
            found = entry->d_name;
    }
    ::closedir(listing);
    return matches == 1 ? found : std::string();
}

} // namespace

QString ToQString(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
QString ToQString(const WCHAR* text) {
    return text ? QString::fromUtf16(text) : QString();
}
std::u16string FromQString(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
}

QString ToQtFileName(const std::u16string& path) {
    return QFile::decodeName(QByteArray::fromStdString(NativePath(path)));
}

std::string NativePathOfQt(const QString& path) {
    std::string exact = NativePath(FromQString(path));
    if (!path.contains(QChar(0xFFFD)) || Exists(exact))
        return exact;
    // Element by element: a folder on the way may be the one Qt could not read.
    std::string resolved;
    const QStringList elements = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QString& element = elements[i];
        std::string bytes = NativePath(FromQString(element));
        if (i > 0)
            resolved += '/';
        if (element.contains(QChar(0xFFFD)) && !Exists(resolved + bytes)) {
            std::string folder =
                resolved.size() > 1 ? resolved.substr(0, resolved.size() - 1) : resolved;
            std::string entry = EntryShownAs(folder, element);
            if (!entry.empty())
                bytes = entry;
        }
        resolved += bytes;
    }
    return resolved;
}
