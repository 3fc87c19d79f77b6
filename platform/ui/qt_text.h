// The Qt side of the text and path conversions (the rules are in platform/codepage.h).
#pragma once

#include "platform/wintypes.h"

#include <QString>

#include <string>

// The layer's UTF-16 and QString hold the same units: nothing is lost either way.
QString ToQString(const std::u16string& text);
QString ToQString(const WCHAR* text);
std::u16string FromQString(const QString& text);

// Qt's file classes see names as UTF-8 only and show other bytes as U+FFFD. This is the path as
// they can take it; a name with such bytes cannot be reached through them.
QString ToQtFileName(const std::u16string& path);
// The file-system bytes of a path that Qt handed back: escapes made by the program (a name it
// proposed) turn back into their bytes, and an element with U+FFFD that does not exist as
// written is found again among its folder's entries when exactly one of them reads the same.
std::string NativePathOfQt(const QString& path);
