/*
 * Lays out a dialog and its controls as one run of 16-bit words. The constructor writes the header
 * and notes where the item count sits; each AddItem call then appends one control and raises that
 * count. Everything goes through Word, so the number of words so far gives the alignment.
 */
#include "res/dialog_template.h"

ExtendedDialogTemplate::ExtendedDialogTemplate(DWORD style, DWORD exStyle, short x, short y,
                                               short cx, short cy, const std::u16string& title,
                                               WORD pointSize, WORD weight, BYTE italic,
                                               BYTE charset, const std::u16string& face) {
    Word(1);      // version
    Word(0xFFFF); // signature of the extended form
    Dword(0);     // help id
    Dword(exStyle);
    Dword(style);
    m_countIndex = m_words.size();
    Word(0); // item count, counted up by AddItem
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(0); // no menu
    Word(0); // the standard dialog class
    String(title);
    // The font fields exist only with this style; without it a reader would take them for the
    // first item.
    if (style & DS_SETFONT) {
        Word(pointSize);
        Word(weight);
        // Italic is the low byte, charset the high one.
        Word(static_cast<WORD>(italic | (charset << 8)));
        String(face);
    }
}

void ExtendedDialogTemplate::AddItem(DWORD style, DWORD exStyle, short x, short y, short cx,
                                     short cy, DWORD id, WORD classAtom,
                                     const std::u16string& className, const std::u16string& text) {
    // An odd count, say 35 words or 70 bytes, is padded to 72.
    if (m_words.size() % 2)
        Word(0); // items start on a 4-byte boundary
    Dword(0);    // help id
    Dword(exStyle);
    Dword(style | WS_CHILD);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Dword(id);
    // 0xFFFF announces an atom instead of a name.
    if (classAtom) {
        Word(0xFFFF);
        Word(classAtom);
    } else {
        String(className);
    }
    String(text);
    Word(0); // no creation data
    ++m_words[m_countIndex];
}

void ExtendedDialogTemplate::String(const std::u16string& s) {
    for (char16_t c : s)
        Word(static_cast<WORD>(c));
    Word(0);
}
