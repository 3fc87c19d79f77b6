// Code-page conversion. Both CP_ACP and CP_UTF8 are UTF-8 on this platform, so any path or
// text survives a round trip.
#pragma once

#include "wintypes.h"

#include <string>

// Semantics of the classic calls: with a zero output size they return the size needed (in
// units of the output, including the terminator when the input length is -1); otherwise they
// write at most that many units and return the count written, or 0 when it does not fit.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* out,
                        int outSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* text, int length, char* out,
                        int outSize, const char* defaultChar, BOOL* usedDefaultChar);

// Convenience forms used by the layer itself. Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);
