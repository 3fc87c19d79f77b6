// Every conversion between bytes and the layer's UTF-16 strings. Two rules:
// - Text (messages, labels, error texts) is UTF-8; bytes that are not UTF-8 become U+FFFD.
// - Paths are this file system's bytes: UTF-8 where valid, and every other byte 0x80-0xFF maps to
//   the lone surrogate U+DC80-U+DCFF and back, so any file name survives the round trip. Only '/'
//   separates; a backslash or a colon is part of a name.
// The code-page calls follow them: CP_ACP is the file system's encoding, CP_UTF8 is text.
#pragma once

#include "cstring.h"
#include "wintypes.h"

#include <string>
#include <string_view>

// Semantics of the classic calls: with a zero output size they return the size needed (in
// units of the output, including the terminator when the input length is -1); otherwise they
// write at most that many units and return the count written, or 0 when it does not fit.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* out,
                        int outSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* text, int length, char* out,
                        int outSize, const char* defaultChar, BOOL* usedDefaultChar);

// Text.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Paths: a path as the file system takes it, and a file-system path as the program holds it.
std::string NativePath(std::u16string_view widePath);
inline std::string NativePath(const std::u16string& widePath) {
    return NativePath(std::u16string_view(widePath));
}
inline std::string NativePath(const WCHAR* widePath) {
    return NativePath(std::u16string_view(widePath ? widePath : u""));
}
inline std::string NativePath(const CString& widePath) {
    return NativePath(std::u16string_view(widePath.Str()));
}
CString WidePath(std::string_view nativePath);
