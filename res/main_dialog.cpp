// The main dialog's template, registered with the dialog manager when the program starts.
#include "res/dialog_template.h"
#include "res/resource.h"

#include "platform/window.h"

namespace {

const ExtendedDialogTemplate& MainDialogTemplate() {
    static const ExtendedDialogTemplate t = [] {
        ExtendedDialogTemplate d(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU |
                                     WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_CENTER |
                                     DS_SETFONT | DS_FIXEDSYS,
                                 WS_EX_APPWINDOW | WS_EX_ACCEPTFILES, 0, 0, 520, 340, u"Vastelle",
                                 9, 400, 0, 1, u"Segoe UI");
        d.AddItem(WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 7, 60, 14, IDC_OPEN_IMAGE,
                  kButtonAtom, u"", u"&Open Image...");
        d.AddItem(WS_VISIBLE | WS_GROUP | SS_LEFT, 0, 75, 10, 24, 8, static_cast<DWORD>(-1),
                  kStaticAtom, u"", u"Model:");
        d.AddItem(WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 100, 7, 110, 160,
                  IDC_MODEL, kComboBoxAtom, u"", u"");
        d.AddItem(WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 216, 7, 54, 14, IDC_UPSCALE,
                  kButtonAtom, u"", u"&Upscale");
        d.AddItem(WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 274, 7, 54, 14, IDC_SAVE_AS,
                  kButtonAtom, u"", u"&Save As...");
        d.AddItem(WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 340, 7, 30, 14, IDC_FIT, kButtonAtom,
                  u"", u"Fit");
        d.AddItem(WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 372, 7, 30, 14, IDC_ACTUAL_SIZE,
                  kButtonAtom, u"", u"1:1");
        d.AddItem(WS_GROUP | SS_LEFT, 0, 7, 26, 506, 290, IDC_VIEW_FRAME, kStaticAtom, u"", u"");
        d.AddItem(WS_VISIBLE | WS_GROUP | SS_LEFT | SS_ENDELLIPSIS, 0, 7, 322, 400, 10, IDC_STATUS,
                  kStaticAtom, u"", u"Ready");
        d.AddItem(WS_VISIBLE | WS_BORDER, 0, 413, 322, 100, 10, IDC_PROGRESS, 0,
                  u"msctls_progress32", u"");
        return d;
    }();
    return t;
}

const bool registered =
    RegisterResource(RT_DIALOG_ID, IDD_MAIN_DIALOG, MainDialogTemplate().Words().data(),
                     MainDialogTemplate().Words().size() * sizeof(WORD));

} // namespace
