// The main dialog's template, registered with the dialog manager when the program starts.
#include "res/resource.h"

#include "platform/dialog_template_writer.h"
#include "platform/window.h"

namespace {

// Measures are in dialog units, which scale with the dialog font, so changing the face or point
// size resizes the whole layout. The result is a flat run of words: the header first, then one
// record per control.
std::vector<WORD> MainDialogTemplate() {
    TemplateHeader header;
    // DS_SETFONT, also part of DS_FIXEDSYS, announces font fields in the header; without that bit
    // a reader would not expect them.
    header.style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU |
                   WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_CENTER | DS_SETFONT |
                   DS_FIXEDSYS;
    header.exStyle = WS_EX_APPWINDOW | WS_EX_ACCEPTFILES;
    // Leaves a margin of 7 at the right: the view frame ends at 7 + 506 = 513, as does the About
    // button at 497 + 16.
    header.cx = 520;
    header.cy = 340;
    header.title = u"Vastelle";
    header.pointSize = 9;
    header.weight = 400;
    header.charset = 1;
    header.face = u"Segoe UI";
    // Order matters: it sets the tab order, and UDS_AUTOBUDDY ties the spinner to the control just
    // before it, so IDC_SIZE must directly precede IDC_SIZE_SPIN. Items without WS_VISIBLE start
    // hidden; the queue and the view frame overlap, both starting at 7, 26.
    const TemplateItem items[] = {
        {WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 7, 60, 14, IDC_OPEN_IMAGE, kButtonAtom, u"",
         u"&Open Image..."},
        {WS_VISIBLE | WS_GROUP | SS_LEFT, 0, 75, 10, 24, 8, IDC_MODEL_LABEL, kStaticAtom, u"",
         u"Model:"},
        {WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 100, 7, 110, 160, IDC_MODEL,
         kComboBoxAtom, u"", u""},
        // The size: a factor or pixels, typed or stepped, in the unit beside it.
        {WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL, 0, 214, 7, 40, 14,
         IDC_SIZE, kEditAtom, u"", u""},
        {WS_VISIBLE | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 254, 7,
         10, 14, IDC_SIZE_SPIN, 0, u"msctls_updown32", u""},
        {WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 256, 7, 46, 60, IDC_SIZE_UNIT,
         kComboBoxAtom, u"", u""},
        {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 306, 7, 54, 14, IDC_UPSCALE, kButtonAtom,
         u"", u"&Upscale"},
        {WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 364, 7, 54, 14, IDC_SAVE_AS, kButtonAtom, u"",
         u"&Save As..."},
        {WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 430, 7, 30, 14, IDC_FIT, kButtonAtom, u"",
         u"Fit"},
        {WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 462, 7, 30, 14, IDC_ACTUAL_SIZE, kButtonAtom,
         u"", u"1:1"},
        // The About box, also on F1 and in the window menu: kept at the right end of the row.
        {WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 497, 7, 16, 14, IDC_ABOUT, kButtonAtom, u"",
         u"?"},
        // The queue, shown beside the view once several photographs are open.
        {WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
         0, 7, 26, 160, 270, IDC_QUEUE, 0, u"SysListView32", u""},
        {WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 302, 60, 14, IDC_SAVE_ALL, kButtonAtom, u"",
         u"Save &All..."},
        {WS_GROUP | SS_LEFT, 0, 7, 26, 506, 290, IDC_VIEW_FRAME, kStaticAtom, u"", u""},
        {WS_VISIBLE | WS_GROUP | SS_LEFT | SS_ENDELLIPSIS, 0, 7, 322, 400, 10, IDC_STATUS,
         kStaticAtom, u"", u"Ready"},
        {WS_VISIBLE | WS_BORDER, 0, 413, 322, 100, 10, IDC_PROGRESS, 0, u"msctls_progress32", u""},
    };
    std::vector<WORD> words;
    // The header carries the item count, so it must equal the number of records the loop appends.
    AppendDialogHeader(words, TemplateForm::Extended, header, std::size(items));
    // Taken by value because the table is const and the style is changed here, giving each control
    // WS_CHILD.
    for (TemplateItem item : items) {
        item.style |= WS_CHILD;
        AppendDialogItem(words, TemplateForm::Extended, item);
    }
    return words;
}

const std::vector<WORD>& Words() {
    // Built once, on first use, and kept until exit, so the pointer registered below outlives this
    // call.
    static const std::vector<WORD> words = MainDialogTemplate();
    return words;
}

// Exists for its initializer's side effect. The size is in bytes, hence the multiplication: 100
// words would be 200 bytes.
const bool registered =
    RegisterResource(RT_DIALOG_ID, IDD_MAIN_DIALOG, Words().data(), Words().size() * sizeof(WORD));

} // namespace
