// Builds dialog templates in the extended in-memory form the dialog manager reads.
#pragma once

#include "platform/wintypes.h"

#include <string>
#include <vector>

class ExtendedDialogTemplate {
public:
    ExtendedDialogTemplate(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                           const std::u16string& title, WORD pointSize, WORD weight, BYTE italic,
                           BYTE charset, const std::u16string& face);
    // classAtom 0 means the class is given by name.
    void AddItem(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id,
                 WORD classAtom, const std::u16string& className, const std::u16string& text);
    // The reference stays tied to this object, and a later AddItem may move the storage, so take a
    // data pointer only after the last item.
    const std::vector<WORD>& Words() const { return m_words; }

private:
    void Word(WORD w) { m_words.push_back(w); }
    // Low word first: 0x40000080 is stored as 0x0080, 0x4000.
    void Dword(DWORD d) {
        Word(static_cast<WORD>(d & 0xFFFF));
        Word(static_cast<WORD>(d >> 16));
    }
    void String(const std::u16string& s);
    std::vector<WORD> m_words;
    // An index, because a pointer would dangle once the vector grows.
    size_t m_countIndex = 0;
};

// Passing one of these as classAtom makes AddItem ignore className.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kComboBoxAtom = 0x0085;
