// The string class the program holds text in, and its printf-style formatting.
#include "cstring.h"

#include "codepage.h"
#include "unsupported.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Stands in for the text of strings that hold no buffer, so Str() can return a reference in every
// case. As a function-local static it is built at first use, which also serves strings used during
// static initialisation.
const std::u16string& EmptyString() {
    static const std::u16string empty;
    return empty;
}

// Walks the format once, copying plain units and rebuilding each conversion as a narrow string.
// Numbers go through snprintf; characters and strings are appended here, because snprintf does not
// take UTF-16 text. Arguments are read strictly in the order the conversions name them, so each
// must have the type its conversion expects. A null format gives an empty string.
std::u16string VFormat(const WCHAR* format, va_list args) {
    std::u16string out;
    if (!format)
        return out;
    const WCHAR* p = format;
    while (*p) {
        if (*p != u'%') {
            out += *p++;
            continue;
        }
        ++p;
        if (*p == u'%') {
            out += u'%';
            ++p;
            continue;
        }
        // Collect flags, width and precision as a narrow conversion for snprintf.
        std::string conversion = "%";
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0')
            conversion += static_cast<char>(*p++);
        // A width or precision: digits, or '*' taking it from the arguments.
        auto number = [&] {
            if (*p == u'*') {
                // The value is written into the conversion as digits, so later code sees no '*'. A
                // width of -8 becomes "-8", which reads as left alignment in 8 columns.
                conversion += std::to_string(va_arg(args, int));
                ++p;
            }
            while (*p >= u'0' && *p <= u'9')
                conversion += static_cast<char>(*p++);
        };
        // Width first, then precision: with "%*.*f" this is the order in which the two ints
        // precede the value.
        number();
        if (*p == u'.') {
            conversion += static_cast<char>(*p++);
            number();
        }
        // The length prefix is kept apart from `conversion` because I64 must be respelt for
        // snprintf: "%I64d" is passed on as "%lld". It also selects the type va_arg reads.
        int longness = 0; // 0 int, 1 long, 2 long long, 3 size_t
        if (*p == u'l') {
            ++p;
            longness = 1;
            if (*p == u'l') {
                ++p;
                longness = 2;
            }
        } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
            p += 3;
            longness = 2;
        } else if (*p == u'z') {
            ++p;
            longness = 3;
        } else if (*p == u'h') {
            // Dropped without effect on the argument: a short passed through "..." arrives as an
            // int.
            ++p;
        }
        WCHAR conv = *p;
        // The format ended inside a conversion. Stopping here keeps p from stepping past the
        // terminator; the unfinished conversion is left out, so "50%" gives "50".
        if (!conv)
            break;
        ++p;
        char buf[512];
        switch (conv) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X': {
            const char* len = longness == 1 ? "l" : longness == 2 ? "ll" : longness == 3 ? "z" : "";
            std::string s = conversion + len + static_cast<char>(conv);
            if (longness == 1)
                std::snprintf(buf, sizeof buf, s.c_str(), va_arg(args, long));
            else if (longness == 2)
                std::snprintf(buf, sizeof buf, s.c_str(), va_arg(args, long long));
            else if (longness == 3)
                std::snprintf(buf, sizeof buf, s.c_str(), va_arg(args, size_t));
            else
                std::snprintf(buf, sizeof buf, s.c_str(), va_arg(args, int));
            // Integer output is plain ASCII, so widening it unit by unit is enough.
            for (const char* c = buf; *c; ++c)
                out += static_cast<WCHAR>(*c);
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G': {
            std::string s = conversion + static_cast<char>(conv);
            std::snprintf(buf, sizeof buf, s.c_str(), va_arg(args, double));
            for (const char* c = buf; *c; ++c)
                out += static_cast<WCHAR>(*c);
            break;
        }
        case u'c':
            // A WCHAR is promoted to int when passed through "...", so it is read as one and
            // narrowed back.
            out += static_cast<WCHAR>(va_arg(args, int));
            break;
        case u's':
        case u'S': {
            std::u16string text;
            if (conv == u's') {
                const WCHAR* w = va_arg(args, const WCHAR*);
                text = w ? w : u"(null)";
            } else {
                const char* n = va_arg(args, const char*);
                text = n ? Utf8ToUtf16(n) : u"(null)";
            }
            // Honour a width and a precision (maximum length) given in the conversion.
            int width = 0, precision = -1;
            // "%-8.3s" with "abcdef": `conversion` is "%-8.3", so left is true, the width part
            // "-8" is stripped to 8 and the precision is 3. The text is cut to "abc" and five
            // blanks follow it.
            bool left = conversion.find('-') != std::string::npos;
            size_t dot = conversion.find('.');
            std::string widthPart =
                conversion.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
            widthPart.erase(std::remove_if(widthPart.begin(), widthPart.end(),
                                           [](char c) { return c < '0' || c > '9'; }),
                            widthPart.end());
            if (!widthPart.empty())
                width = std::atoi(widthPart.c_str());
            if (dot != std::string::npos)
                precision = std::atoi(conversion.c_str() + dot + 1);
            // Cut before padding, so that the width applies to the shortened text. Both count
            // UTF-16 units, for %S after its conversion from UTF-8.
            if (precision >= 0 && static_cast<int>(text.size()) > precision)
                text.resize(static_cast<size_t>(precision));
            int pad = width - static_cast<int>(text.size());
            if (pad > 0 && !left)
                out.append(static_cast<size_t>(pad), u' ');
            out += text;
            if (pad > 0 && left)
                out.append(static_cast<size_t>(pad), u' ');
            break;
        }
        default:
            // The argument's type is unknown here, so none is taken; the next conversion reads
            // from the same place in the list.
            WarnUnsupported(kLogStrings, "format conversion %" +
                                             Utf16ToUtf8(std::u16string(1, conv)) +
                                             ", written as it stands");
            out += u'%';
            out += conv;
            break;
        }
    }
    return out;
}

} // namespace

// Null and empty text leave m_data null, so no buffer is allocated for them.
CString::CString(const WCHAR* text) {
    if (text && *text)
        m_data = std::make_shared<std::u16string>(text);
}

// Takes exactly `length` units without looking for a terminator, so zeros inside are kept and the
// caller must own that many.
CString::CString(const WCHAR* text, int length) {
    if (text && length > 0)
        m_data = std::make_shared<std::u16string>(text, static_cast<size_t>(length));
}

CString::CString(const std::u16string& text) {
    if (!text.empty())
        m_data = std::make_shared<std::u16string>(text);
}

CString::CString(std::u16string&& text) {
    if (!text.empty())
        m_data = std::make_shared<std::u16string>(std::move(text));
}

CString::CString(WCHAR ch, int repeat) {
    if (repeat > 0)
        m_data = std::make_shared<std::u16string>(static_cast<size_t>(repeat), ch);
}

// The reference, like the pointer from GetString(), lasts only until this string is changed or
// destroyed.
const std::u16string& CString::Str() const {
    return m_data ? *m_data : EmptyString();
}

// Every change to the text goes through here. A buffer shared with other strings is copied first:
// after b = a, appending to b leaves a as it was. Pointers taken earlier may still refer to the
// old buffer.
std::u16string& CString::Mutable() {
    if (!m_data)
        m_data = std::make_shared<std::u16string>();
    else if (m_data.use_count() > 1)
        m_data = std::make_shared<std::u16string>(*m_data);
    return *m_data;
}

CString& CString::operator=(const WCHAR* text) {
    *this = CString(text);
    return *this;
}

CString& CString::operator+=(const CString& other) {
    // Skipping an empty operand avoids detaching a shared buffer for nothing.
    if (!other.IsEmpty())
        Mutable() += other.Str();
    return *this;
}

CString& CString::operator+=(const WCHAR* text) {
    if (text && *text)
        Mutable() += text;
    return *this;
}

CString& CString::operator+=(WCHAR ch) {
    Mutable() += ch;
    return *this;
}

CString operator+(const CString& a, const CString& b) {
    CString r(a.Str() + b.Str());
    return r;
}

CString operator+(const CString& a, const WCHAR* b) {
    return CString(a.Str() + (b ? b : u""));
}

CString operator+(const WCHAR* a, const CString& b) {
    return CString(std::u16string(a ? a : u"") + b.Str());
}

// The new text is complete before it replaces the old, so the string's own text may be among the
// arguments.
void CString::Format(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    *this = CString(VFormat(format, args));
    va_end(args);
}

CString FormatString(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    CString r(VFormat(format, args));
    va_end(args);
    return r;
}

int CString::Replace(const WCHAR* oldText, const WCHAR* newText) {
    // Copies, so the arguments may point into this string's own buffer.
    std::u16string from = oldText ? oldText : u"";
    std::u16string to = newText ? newText : u"";
    // An empty search text would match everywhere without end. Leaving before Mutable() also keeps
    // the buffer shared when nothing matches.
    if (from.empty() || Str().find(from) == std::u16string::npos)
        return 0;
    std::u16string& s = Mutable();
    int count = 0;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::u16string::npos) {
        s.replace(pos, from.size(), to);
        // Steps over the inserted text, so replacing "a" with "aa" ends and counts each original
        // match once.
        pos += to.size();
        ++count;
    }
    return count;
}

int CString::Find(const WCHAR* sub, int start) const {
    // A start equal to the length is allowed: an empty `sub` is then found there.
    if (start < 0 || start > GetLength())
        return -1;
    size_t pos = Str().find(sub ? sub : u"", static_cast<size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(WCHAR ch, int start) const {
    if (start < 0 || start > GetLength())
        return -1;
    size_t pos = Str().find(ch, static_cast<size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(WCHAR ch) const {
    size_t pos = Str().rfind(ch);
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
    count = std::clamp(count, 0, GetLength());
    return CString(Str().substr(0, static_cast<size_t>(count)));
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

// Out-of-range values are clamped, `first` before `count`: Mid(4, 10) of "abcdef" gives "ef".
CString CString::Mid(int first, int count) const {
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CString(Str().substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

// Keeps the present text and grows it with zeros, so the length reads at least minLength until
// ReleaseBuffer() trims it. Do not copy the string in between: the copy would share the buffer
// being written.
WCHAR* CString::GetBuffer(int minLength) {
    std::u16string& s = Mutable();
    if (minLength > static_cast<int>(s.size()))
        s.resize(static_cast<size_t>(minLength), u'\0');
    return s.data();
}

WCHAR* CString::GetBufferSetLength(int length) {
    std::u16string& s = Mutable();
    s.resize(static_cast<size_t>(std::max(0, length)), u'\0');
    return s.data();
}

void CString::ReleaseBuffer(int newLength) {
    std::u16string& s = Mutable();
    if (newLength < 0) {
        // With no length given, the text ends at the first zero: after GetBuffer(260) and a call
        // that writes "abc" and a terminator, the length becomes 3.
        size_t zero = s.find(u'\0');
        if (zero != std::u16string::npos)
            s.resize(zero);
    } else {
        // Only shortens; a newLength beyond the buffer's size leaves it as it is.
        s.resize(std::min(s.size(), static_cast<size_t>(newLength)));
    }
    // Gives up the buffer of an empty result, as the constructors do.
    if (s.empty())
        m_data.reset();
}
