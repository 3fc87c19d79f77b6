// Writing dialog templates: the classic and the extended form, the mirror of the reader.
#include "platform/dialog_template_writer.h"

namespace {

// Low word first, the little-endian order: 0x00010002 is stored as 0x0002, 0x0001.
void AppendDword(std::vector<WORD>& words, DWORD value) {
    words.push_back(static_cast<WORD>(value & 0xFFFF));
    words.push_back(static_cast<WORD>(value >> 16));
}

// An empty text becomes a single 0, which the reader's StringOrOrdinal takes as absent.
void AppendString(std::vector<WORD>& words, const std::u16string& text) {
    for (char16_t c : text)
        words.push_back(static_cast<WORD>(c));
    words.push_back(0);
}

// The extended form puts a help id first and the extended style before the style.
void AppendStyles(std::vector<WORD>& words, bool extended, DWORD style, DWORD exStyle) {
    if (extended) {
        AppendDword(words, 0); // help id
        AppendDword(words, exStyle);
        AppendDword(words, style);
    } else {
        AppendDword(words, style);
        AppendDword(words, exStyle);
    }
}

// The cast keeps the bits of negative values: -1 is stored as 0xFFFF and reads back as -1.
void AppendBox(std::vector<WORD>& words, short x, short y, short cx, short cy) {
    for (short v : {x, y, cx, cy})
        words.push_back(static_cast<WORD>(v));
}

} // namespace

// Call this once on an empty vector, before any item. itemCount must equal the number of
// AppendDialogItem calls that follow, because ParseTemplate reads exactly that many.
void AppendDialogHeader(std::vector<WORD>& words, TemplateForm form, const TemplateHeader& header,
                        WORD itemCount) {
    const bool extended = form == TemplateForm::Extended;
    if (extended) {
        words.push_back(1);      // version
        words.push_back(0xFFFF); // signature of the extended form
    }
    AppendStyles(words, extended, header.style, header.exStyle);
    words.push_back(itemCount);
    AppendBox(words, header.x, header.y, header.cx, header.cy);
    words.push_back(0); // no menu
    words.push_back(0); // the standard dialog class
    AppendString(words, header.title);
    // The style bit decides here just as it does in the reader, so header fields for the font are
    // dropped without it.
    if (header.style & DS_SETFONT) {
        words.push_back(header.pointSize);
        if (extended) {
            words.push_back(header.weight);
            // Italic goes in the low byte and the character set in the high one: 1 and 2 give
            // 0x0201.
            words.push_back(static_cast<WORD>(header.italic | (header.charset << 8)));
        }
        AppendString(words, header.face);
    }
}

void AppendDialogItem(std::vector<WORD>& words, TemplateForm form, const TemplateItem& item) {
    const bool extended = form == TemplateForm::Extended;
    // An odd count of words ends off a DWORD boundary: 11 words are 22 bytes, and one more makes
    // 24. The count is taken from the vector's start, so the template has to begin there.
    if (words.size() % 2)
        words.push_back(0);
    AppendStyles(words, extended, item.style, item.exStyle);
    AppendBox(words, item.x, item.y, item.cx, item.cy);
    // The extended form keeps all 32 bits of the id, the classic form the low 16.
    if (extended)
        AppendDword(words, item.id);
    else
        words.push_back(static_cast<WORD>(item.id));
    // A nonzero atom takes precedence over the class name.
    if (item.classAtom) {
        words.push_back(0xFFFF);
        words.push_back(item.classAtom);
    } else {
        AppendString(words, item.className);
    }
    AppendString(words, item.text);
    words.push_back(0); // no creation data
}
