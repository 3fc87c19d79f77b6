// CString: a UTF-16 string with an implicitly shared buffer. Copies share the buffer through a
// thread-safe reference count, so a copy handed to another thread is cheap and safe as long as
// neither side writes through a shared buffer (writes detach first).
#pragma once

#include "wintypes.h"

#include <memory>
#include <string>

class CString {
public:
    CString() = default;
    CString(const WCHAR* text);
    CString(const WCHAR* text, int length);
    CString(const std::u16string& text);
    CString(std::u16string&& text);
    CString(WCHAR ch, int repeat = 1);

    int GetLength() const { return static_cast<int>(Str().size()); }
    bool IsEmpty() const { return Str().empty(); }
    void Empty() { m_data.reset(); }
    const WCHAR* GetString() const { return Str().c_str(); }
    operator const WCHAR*() const { return GetString(); }
    const std::u16string& Str() const;
    WCHAR GetAt(int index) const { return Str()[static_cast<size_t>(index)]; }
    WCHAR operator[](int index) const { return GetAt(index); }

    CString& operator=(const WCHAR* text);
    CString& operator+=(const CString& other);
    CString& operator+=(const WCHAR* text);
    CString& operator+=(WCHAR ch);
    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, const WCHAR* b);
    friend CString operator+(const WCHAR* a, const CString& b);
    friend bool operator==(const CString& a, const CString& b) { return a.Str() == b.Str(); }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator==(const CString& a, const WCHAR* b) { return a.Str() == (b ? b : u""); }
    friend bool operator!=(const CString& a, const WCHAR* b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.Str() < b.Str(); }

    // printf-style formatting: %d %i %u %x %X (with l, ll, I64, z), %f %e %g with precision,
    // %c, %s (a const WCHAR*), %S (a narrow UTF-8 const char*) and %%.
    void Format(const WCHAR* format, ...);

    int Replace(const WCHAR* oldText, const WCHAR* newText);
    int Find(const WCHAR* sub, int start = 0) const;
    int Find(WCHAR ch, int start = 0) const;
    int ReverseFind(WCHAR ch) const;
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    // Direct buffer access, for calls that fill a caller's buffer.
    WCHAR* GetBuffer(int minLength);
    WCHAR* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

private:
    std::u16string& Mutable();
    std::shared_ptr<std::u16string> m_data;
};

// Formats into a new string (the same conversions as CString::Format).
CString FormatString(const WCHAR* format, ...);
