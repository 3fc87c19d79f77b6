// Text and path conversions between bytes and UTF-16, and the code-page calls on them.
#include "codepage.h"
#include "unsupported.h"

#include <cstring>

namespace {

// What happens to what the other side cannot hold: text replaces it with U+FFFD, paths escape
// single bytes as lone surrogates.
enum class Invalid { Replace, Escape };

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kEscapeBase = 0xDC00; // + a byte 0x80-0xFF

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The code point of the well-formed UTF-8 sequence at s[i], and its length; 0 if there is none.
size_t DecodeOne(const unsigned char* s, size_t n, size_t i, char32_t& cp) {
    unsigned char c = s[i];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > n)
        return 0;
    cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if (!IsContinuation(s[i + k]))
            return 0;
        cp = (cp << 6) | (s[i + k] & 0x3Fu);
    }
    static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

std::u16string Decode(std::string_view bytes, Invalid invalid) {
    std::u16string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        char32_t cp = 0;
        size_t len = DecodeOne(s, n, i, cp);
        if (len == 0) {
            out += invalid == Invalid::Escape ? static_cast<char16_t>(kEscapeBase + s[i])
                                              : kReplacement;
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// `replaced` tells whether a unit had no encoding of its own.
std::string Encode(std::u16string_view text, Invalid invalid, bool* replaced = nullptr) {
    std::string out;
    out.reserve(text.size());
    size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (invalid == Invalid::Escape && cp >= kEscapeBase + 0x80 &&
                cp <= kEscapeBase + 0xFF) {
                out += static_cast<char>(cp - kEscapeBase);
                continue;
            }
            cp = kReplacement;
            if (replaced)
                *replaced = true;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// Flags and other code pages have no meaning here: the call goes on as if they were absent.
Invalid RuleOf(UINT codePage, DWORD flags) {
    if (codePage != CP_UTF8 && codePage != CP_ACP)
        WarnUnsupported(kLogCodePage, "code page " + std::to_string(codePage) +
                                          ", converted as file-system bytes");
    if (flags != 0)
        WarnUnsupported(kLogCodePage, "conversion flags " + std::to_string(flags));
    return codePage == CP_UTF8 ? Invalid::Replace : Invalid::Escape;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    return Decode(text, Invalid::Replace);
}

std::string Utf16ToUtf8(std::u16string_view text) {
    return Encode(text, Invalid::Replace);
}

std::string NativePath(std::u16string_view widePath) {
    return Encode(widePath, Invalid::Escape);
}

CString WidePath(std::string_view nativePath) {
    return CString(Decode(nativePath, Invalid::Escape));
}

namespace {

// The classic calls' buffer contract: -1 takes the input up to and with its terminator, an
// output size of 0 asks for the size needed, and a buffer too small gets nothing.
template <typename From, typename To, typename Convert>
int ConvertInto(const From* text, int length, To* out, int outSize, Convert&& convert) {
    if (!text || length == 0 || length < -1 || outSize < 0)
        return 0;
    const bool withTerminator = length == -1;
    const std::basic_string_view<From> in =
        withTerminator ? std::basic_string_view<From>(text)
                       : std::basic_string_view<From>(text, static_cast<size_t>(length));
    std::basic_string<To> converted = convert(in);
    if (withTerminator)
        converted.push_back(To{});
    const int needed = static_cast<int>(converted.size());
    if (outSize == 0)
        return needed;
    if (!out || outSize < needed)
        return 0;
    std::memcpy(out, converted.data(), converted.size() * sizeof(To));
    return needed;
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* out,
                        int outSize) {
    return ConvertInto(text, length, out, outSize,
                       [&](std::string_view in) { return Decode(in, RuleOf(codePage, flags)); });
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* text, int length, char* out,
                        int outSize, const char* defaultChar, BOOL* usedDefaultChar) {
    if (defaultChar)
        WarnUnsupported(kLogCodePage, "a default character; U+FFFD stands in");
    if (usedDefaultChar)
        *usedDefaultChar = FALSE;
    bool replaced = false;
    const int written = ConvertInto(text, length, out, outSize, [&](std::u16string_view in) {
        return Encode(in, RuleOf(codePage, flags), &replaced);
    });
    // A size query converts too, but only a conversion that wrote reports replacements.
    if (usedDefaultChar && codePage != CP_UTF8 && written > 0 && outSize > 0)
        *usedDefaultChar = replaced ? TRUE : FALSE;
    return written;
}
