// Reading dialog templates: the classic DLGTEMPLATE form and the extended DLGTEMPLATEEX form.
#include "platform/ui/dialog/dialog_template.h"

#include <cstring>

namespace {

// A cursor over the raw template: each read copies from base + offset and moves the offset on, so
// the order of calls must match the order of the fields.
struct TemplateReader {
    const BYTE* base;
    size_t offset = 0;

    WORD Word() {
        WORD v;
        // Copying bytes avoids assuming that the address is aligned for the type.
        std::memcpy(&v, base + offset, 2);
        offset += 2;
        return v;
    }
    DWORD Dword() {
        DWORD v;
        std::memcpy(&v, base + offset, 4);
        offset += 4;
        return v;
    }
    short Short() { return static_cast<short>(Word()); }
    std::u16string String() {
        std::u16string s;
        for (WORD c = Word(); c != 0; c = Word())
            s += static_cast<char16_t>(c);
        return s;
    }
    // A string or an ordinal (0xFFFF followed by a number).
    void StringOrOrdinal(std::u16string& text, WORD& ordinal) {
        // Both outputs are reset first, so at most one is filled: a leading 0 means neither, and a
        // word other than 0xFFFF is already the string's first character.
        text.clear();
        ordinal = 0;
        WORD first = Word();
        if (first == 0)
            return;
        if (first == 0xFFFF) {
            ordinal = Word();
            return;
        }
        text += static_cast<char16_t>(first);
        for (WORD c = Word(); c != 0; c = Word())
            text += static_cast<char16_t>(c);
    }
    // The extended form puts a help id first and the extended style before the style.
    void Styles(bool extended, DWORD& style, DWORD& exStyle) {
        if (extended) {
            Dword(); // help id
            exStyle = Dword();
            style = Dword();
        } else {
            style = Dword();
            exStyle = Dword();
        }
    }
    // Rounds the offset up to a multiple of 4, counted from the template's start: 30 becomes 32,
    // and 32 stays.
    void AlignDword() { offset = (offset + 3) & ~static_cast<size_t>(3); }
};

} // namespace

DialogTemplate ParseTemplate(const void* data) {
    TemplateReader r{static_cast<const BYTE*>(data)};
    DialogTemplate t;
    WORD first = r.Word();
    WORD second = r.Word();
    bool extended = first == 1 && second == 0xFFFF;
    int count;
    // In the classic form these two words are the style itself, so reading starts over.
    if (!extended)
        r.offset = 0;
    r.Styles(extended, t.style, t.exStyle);
    count = r.Word();
    t.x = r.Short();
    t.y = r.Short();
    t.cx = r.Short();
    t.cy = r.Short();
    std::u16string menu, windowClass;
    WORD ordinal;
    // Menu and window class are read to move past them; their values are not kept.
    r.StringOrOrdinal(menu, ordinal);
    r.StringOrOrdinal(windowClass, ordinal);
    t.title = r.String();
    // The font block is present only with this style bit. Reading it without the bit would consume
    // the first item's data.
    if (t.style & DS_SETFONT) {
        t.hasFont = true;
        t.pointSize = r.Word();
        // The classic form has just size and face, so the weight keeps its default of 400.
        if (extended) {
            t.weight = r.Word();
            BYTE italicAndCharset[2];
            std::memcpy(italicAndCharset, r.base + r.offset, 2);
            r.offset += 2;
            t.italic = italicAndCharset[0] != 0;
        }
        t.face = r.String();
    }
    for (int i = 0; i < count; ++i) {
        // Variable-length strings can end between boundaries, and each item starts on a DWORD
        // boundary.
        r.AlignDword();
        ItemTemplate item;
        r.Styles(extended, item.style, item.exStyle);
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        // Sign extension turns the classic word 0xFFFF into -1, the same id as 0xFFFFFFFF in the
        // extended form.
        item.id = extended ? static_cast<int>(static_cast<LONG>(r.Dword()))
                           : static_cast<int>(static_cast<short>(r.Word()));
        if (!extended && item.id == 0xFFFF)
            item.id = -1;
        r.StringOrOrdinal(item.className, item.classAtom);
        WORD textOrdinal;
        r.StringOrOrdinal(item.text, textOrdinal);
        WORD extra = r.Word();
        r.offset += extra;
        t.items.push_back(std::move(item));
    }
    return t;
}
