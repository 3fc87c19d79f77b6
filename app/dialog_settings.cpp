#include "app/dialog_settings.h"

#include "platform/mfc.h"

namespace {

constexpr WCHAR kSettings[] = u"Settings";

} // namespace

CString Setting(const WCHAR* entry) {
    CWinApp* app = AfxGetApp();
    return app ? app->GetProfileString(kSettings, entry) : CString();
}

void KeepSetting(const WCHAR* entry, const CString& value) {
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileString(kSettings, entry, value.GetString());
}

int IntSetting(const WCHAR* entry, int fallback) {
    CWinApp* app = AfxGetApp();
    return app ? static_cast<int>(app->GetProfileInt(kSettings, entry, fallback)) : fallback;
}

void KeepIntSetting(const WCHAR* entry, int value) {
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(kSettings, entry, value);
}
