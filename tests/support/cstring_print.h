// Lets test failures show wide strings as text.
#pragma once

#include "platform/codepage.h"
#include "platform/cstring.h"

#include <ostream>

inline void PrintTo(const CString& text, std::ostream* out) {
    *out << '"' << Utf16ToUtf8(text.Str()) << '"';
}
