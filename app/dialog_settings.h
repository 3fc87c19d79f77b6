// The window's settings, under "Settings" in CWinApp's profile (~/.config/Vastelle/Vastelle.conf).
#pragma once

#include "platform/cstring.h"

CString Setting(const WCHAR* entry);
void KeepSetting(const WCHAR* entry, const CString& value);
int IntSetting(const WCHAR* entry, int fallback);
void KeepIntSetting(const WCHAR* entry, int value);
