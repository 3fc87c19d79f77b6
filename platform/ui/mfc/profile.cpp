// The application's settings (SetRegistryKey and the profile calls), kept as an INI file in the
// desktop's configuration folder through QSettings.
#include "platform/mfc.h"
#include "platform/ui/qt_text.h"

#include <QSettings>
#include <QStandardPaths>

namespace {

// Made afresh each time, so the folder follows XDG_CONFIG_HOME as it is now.
std::unique_ptr<QSettings> Settings(const CString& company) {
    // The path is the configuration folder, then the company, then the application's name: "Acme"
    // and "Viewer" give <config>/Acme/Viewer.conf.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString file = folder + u'/' + ToQString(company.Str()) + u'/' +
                         ToQString(std::u16string(AfxGetAppName())) + QStringLiteral(".conf");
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
    const QVariant value = Settings(m_registryKey)->value(Key(section, entry));
    // QSettings reads an INI value with unquoted commas back as a string list; a value of such a
    // type counts as missing.
    if (!value.isValid() || value.userType() != QMetaType::QString)
        return fallback;
    return CString(FromQString(value.toString()));
}

BOOL CWinApp::WriteProfileString(const WCHAR* section, const WCHAR* entry, const WCHAR* value) {
    if (!m_pszRegistryKey || !section || !entry)
        return FALSE;
    auto settings = Settings(m_registryKey);
    // A null value deletes the entry, so later reads return their default again.
    if (value)
        settings->setValue(Key(section, entry), ToQString(std::u16string(value)));
    else
        settings->remove(Key(section, entry));
    // Writing out now, rather than when the object goes, lets status() report a failed write to
    // the caller.
    settings->sync();
    return settings->status() == QSettings::NoError ? TRUE : FALSE;
}

UINT CWinApp::GetProfileInt(const WCHAR* section, const WCHAR* entry, int defaultValue) {
    if (!m_pszRegistryKey || !section || !entry)
        return static_cast<UINT>(defaultValue);
    bool ok = false;
    // A missing entry reads as empty text and fails to parse, as does "12px"; both give the
    // default. Negative numbers come back wrapped: -1 is returned as 4294967295.
    const int value = Settings(m_registryKey)->value(Key(section, entry)).toString().toInt(&ok);
    return static_cast<UINT>(ok ? value : defaultValue);
}

BOOL CWinApp::WriteProfileInt(const WCHAR* section, const WCHAR* entry, int value) {
    const std::u16string text = FromQString(QString::number(value));
    return WriteProfileString(section, entry, text.c_str());
}
