// The application's settings (SetRegistryKey and the profile calls), kept as an INI file in the
// desktop's configuration folder through QSettings.
#include "platform/mfc.h"
#include "platform/ui/qt_text.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <tuple>

namespace {

// Whether the settings may be kept at `file`: a regular file, a link to one, or nothing yet.
// Anything else (a link to /dev/null is how people keep a program from writing settings, a pipe
// would hold up the start for ever) is left alone, said once on stderr.
bool KeptInRegularFile(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    struct stat status {};
    if (::stat(path.constData(), &status) == 0 ? S_ISREG(status.st_mode) : errno == ENOENT)
        return true;
    // Once for each thing found there, however often the settings are asked for.
    static std::mutex mutex;
    static std::set<std::tuple<QByteArray, dev_t, ino_t>> told;
    std::lock_guard<std::mutex> lock(mutex);
    if (told.emplace(path, status.st_dev, status.st_ino).second)
        std::fprintf(stderr, "Settings are not kept: %s is not a regular file.\n",
                     path.constData());
    return false;
}

// Made afresh each time, so the folder follows XDG_CONFIG_HOME as it is now; null when the file
// is none to read or write. QSettings writes through QSaveFile (atomic sync is its default),
// which replaces a link's target by rename and keeps the link.
std::unique_ptr<QSettings> Settings(const CString& company) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString file = folder + u'/' + ToQString(company.Str()) + u'/' +
                         ToQString(std::u16string(AfxGetAppName())) + QStringLiteral(".conf");
    if (!KeptInRegularFile(file))
        return nullptr;
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

// The slash is QSettings' group separator, so section "Window" and entry "Left" become the line
// Left=... under [Window] in the INI file.
QString Key(const WCHAR* section, const WCHAR* entry) {
    return ToQString(std::u16string(section)) + u'/' + ToQString(std::u16string(entry));
}

} // namespace

void CWinApp::SetRegistryKey(const WCHAR* company) {
    m_registryKey = company ? company : u"";
    // This points into m_registryKey's own buffer, so it has to be set again after every change of
    // that string. Null means that no store was chosen; the profile calls test it before they
    // touch a file.
    m_pszRegistryKey = m_registryKey.IsEmpty() ? nullptr : m_registryKey.GetString();
}

CString CWinApp::GetProfileString(const WCHAR* section, const WCHAR* entry,
                                  const WCHAR* defaultValue) {
    const CString fallback = defaultValue ? defaultValue : u"";
    if (!m_pszRegistryKey || !section || !entry)
        return fallback;
    const auto settings = Settings(m_registryKey);
    const QVariant value = settings ? settings->value(Key(section, entry)) : QVariant();
    if (!value.isValid() || value.userType() != QMetaType::QString)
        return fallback;
    return CString(FromQString(value.toString()));
}

BOOL CWinApp::WriteProfileString(const WCHAR* section, const WCHAR* entry, const WCHAR* value) {
    if (!m_pszRegistryKey || !section || !entry)
        return FALSE;
    auto settings = Settings(m_registryKey);
    if (!settings)
        return FALSE;
    if (value)
        settings->setValue(Key(section, entry), ToQString(std::u16string(value)));
    else
        settings->remove(Key(section, entry));
    settings->sync();
    return settings->status() == QSettings::NoError ? TRUE : FALSE;
}

UINT CWinApp::GetProfileInt(const WCHAR* section, const WCHAR* entry, int defaultValue) {
    if (!m_pszRegistryKey || !section || !entry)
        return static_cast<UINT>(defaultValue);
    const auto settings = Settings(m_registryKey);
    bool ok = false;
    const int value =
        settings ? settings->value(Key(section, entry)).toString().toInt(&ok) : defaultValue;
    return static_cast<UINT>(ok ? value : defaultValue);
}

BOOL CWinApp::WriteProfileInt(const WCHAR* section, const WCHAR* entry, int value) {
    const std::u16string text = FromQString(QString::number(value));
    return WriteProfileString(section, entry, text.c_str());
}
