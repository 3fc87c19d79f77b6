// Dialog templates built in memory as arrays of 16-bit words, in the classic form or the
// extended one, for DialogBoxIndirectParamW and the resource registry.
#pragma once

#include "platform/wintypes.h"

#include <string>
#include <vector>

// Class atoms of the built-in controls.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kComboBoxAtom = 0x0085;

enum class TemplateForm { Classic, Extended };

struct TemplateHeader {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::u16string title;
    // Written when the style holds DS_SETFONT; the classic form keeps only the size and face.
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::u16string face;
};

struct TemplateItem {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;       // the classic form keeps the low word
    WORD classAtom = 0; // 0: the class is given by name
    std::u16string className;
    std::u16string text;
};

// Appends the header of a template that `itemCount` items will follow.
void AppendDialogHeader(std::vector<WORD>& words, TemplateForm form, const TemplateHeader& header,
                        WORD itemCount);
// Appends one item, starting on the 4-byte boundary the form asks for.
void AppendDialogItem(std::vector<WORD>& words, TemplateForm form, const TemplateItem& item);
