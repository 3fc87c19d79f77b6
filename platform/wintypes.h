// Basic types and constants of the window-system interface the program is written against.
// Values are the documented ones, so message numbers and styles mean what the program expects.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using SHORT = std::int16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = int;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using COLORREF = DWORD;
using WCHAR = char16_t; // UTF-16 code unit
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;

#ifndef TRUE
// BOOL is an int, so a nonzero value other than 1 still means true. Test a BOOL directly or
// against FALSE; a comparison with TRUE would miss such values.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The tag structs from here to HDROP__ are incomplete, so code including this header can pass
// handles around but not look inside. Separate tags make the compiler reject, say, an HMENU given
// where an HWND is expected.
struct HWND__;
using HWND = HWND__*;
struct HDC__;
using HDC = HDC__*;
// All GDI object handles share this one tag, so the compiler does not catch an HFONT passed as an
// HBRUSH.
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HBITMAP = HGDIOBJ;
using HFONT = HGDIOBJ;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HRGN = HGDIOBJ;
// Icons and cursors are the same handle type; the record itself must tell them apart, which
// HICON__ does with isIcon and cursorShape.
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HMENU__;
using HMENU = HMENU__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HDROP__;
using HDROP = HDROP__*;

struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};
using LPRECT = RECT*;

// WM_GETMINMAXINFO carries a pointer to this in lParam, and the window's procedure edits it in
// place. The members start at zero through POINT's initialisers.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// Keeps bits 0 to 15 as an unsigned value. A signed quantity such as a client coordinate needs a
// further cast to short: 0xFFFB reads as 65531 here and as -5 after the cast.
constexpr WORD LOWORD(DWORD_PTR v) {
    return static_cast<WORD>(v & 0xFFFF);
}
// Takes bits 16 to 31 of the value, not its topmost bits: on a 64-bit build the upper half is
// masked away, so a sign-extended LPARAM still gives the right word.
constexpr WORD HIWORD(DWORD_PTR v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
// Both words are widened to DWORD before the shift, because a WORD would promote to signed int and
// a high word of 0x8000 or more would reach its sign bit. The result is zero-extended: words 1 and
// 0x8000 give 0x80000001.
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return static_cast<WPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
// Unlike MAKEWPARAM this goes through LONG, so a high word with its top bit set makes the whole
// LPARAM negative: 0xFFFF and 0xFFFF give -1. LOWORD and HIWORD still return the original words.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(
        static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16)));
}
// Red sits in the lowest byte: RGB(0x12, 0x34, 0x56) is 0x00563412. Qt's QRgb has red and blue the
// other way round and alpha on top, so convert by component rather than copying the number.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}
// Rounds half away from zero, as the program's layout arithmetic expects.
inline int MulDiv(int number, int numerator, int denominator) {
    // The -1 for a zero denominator is also a possible quotient, so a caller that must tell them
    // apart has to check the denominator first.
    if (denominator == 0)
        return -1;
    // The product of two ints can exceed 32 bits but fits in 64, so nothing is lost before the
    // division.
    long long p = static_cast<long long>(number) * numerator;
    long long d = denominator;
    // The sign is set aside and the division done on magnitudes, because integer division
    // truncates toward zero and the added half would otherwise pull negative results the wrong
    // way.
    bool negative = (p < 0) != (d < 0);
    long long ap = p < 0 ? -p : p;
    long long ad = d < 0 ? -d : d;
    // Adding half the divisor before dividing does the rounding: MulDiv(5, 1, 2) computes (5 + 1)
    // / 2 = 3, and MulDiv(-5, 1, 2) gives -3. For an odd divisor, MulDiv(7, 1, 3) computes (7 + 1)
    // / 3 = 2.
    long long r = (ap + ad / 2) / ad;
    return static_cast<int>(negative ? -r : r);
}

// Window messages
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_FORWARDMSG = 0x037F;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_DROPFILES = 0x0233;
// Numbers from here up to WM_APP belong to the window class that receives them: the UDM_ and PBM_
// messages below both count from WM_USER. Such a number has a meaning only together with the kind
// of window it is sent to.
constexpr UINT WM_USER = 0x0400;
// Start of the range for the application's own messages, clear of the numbers that control classes
// define above WM_USER.
constexpr UINT WM_APP = 0x8000;

// WM_SIZE types
constexpr UINT SIZE_RESTORED = 0;
constexpr UINT SIZE_MINIMIZED = 1;
constexpr UINT SIZE_MAXIMIZED = 2;

// WM_SETICON
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

// Hit test
constexpr UINT HTCLIENT = 1;

// Window styles
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
// This is WS_BORDER and WS_DLGFRAME together, so a plain bit test is also true for a window with
// just a border. Compare (style & WS_CAPTION) with WS_CAPTION.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
// WS_MINIMIZEBOX and WS_MAXIMIZEBOX reuse the bits of WS_GROUP and WS_TABSTOP. Which pair is meant
// depends on the window: the boxes for a top-level window, group and tab stop for a control.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;

constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// Dialog styles
constexpr DWORD DS_SETFONT = 0x40;
// The DS_, BS_, SS_, CBS_, ES_, UDS_ and LVS_ styles occupy the low 16 bits, which each window
// class reads in its own way; 0x80 is DS_MODALFRAME, SS_NOPREFIX or ES_AUTOHSCROLL.
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_CENTER = 0x0800;

// Button, static, combo box styles
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_NOPREFIX = 0x80;
constexpr DWORD SS_ENDELLIPSIS = 0x4000;
constexpr DWORD CBS_DROPDOWNLIST = 0x3;

// Edit styles
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_CENTER = 0x0001;
constexpr DWORD ES_RIGHT = 0x0002;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_UPPERCASE = 0x0008;
constexpr DWORD ES_LOWERCASE = 0x0010;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_NOHIDESEL = 0x0100;
constexpr DWORD ES_OEMCONVERT = 0x0400;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_WANTRETURN = 0x1000;
constexpr DWORD ES_NUMBER = 0x2000;

// Up-down styles
constexpr DWORD UDS_WRAP = 0x0001;
constexpr DWORD UDS_SETBUDDYINT = 0x0002;
constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
constexpr DWORD UDS_ALIGNLEFT = 0x0008;
constexpr DWORD UDS_AUTOBUDDY = 0x0010;
constexpr DWORD UDS_ARROWKEYS = 0x0020;
constexpr DWORD UDS_HORZ = 0x0040;
constexpr DWORD UDS_NOTHOUSANDS = 0x0080;
constexpr DWORD UDS_HOTTRACK = 0x0100;

// List-view styles; LVS_REPORT is the one view this layer shows
constexpr DWORD LVS_ICON = 0x0000;
// The view is a two-bit number, not a flag: LVS_LIST (3) contains the LVS_REPORT bit. Mask with
// LVS_TYPEMASK and compare for equality.
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SMALLICON = 0x0002;
constexpr DWORD LVS_LIST = 0x0003;
constexpr DWORD LVS_TYPEMASK = 0x0003;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
constexpr DWORD LVS_SORTASCENDING = 0x0010;
constexpr DWORD LVS_SORTDESCENDING = 0x0020;
constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040;
constexpr DWORD LVS_NOLABELWRAP = 0x0080;
constexpr DWORD LVS_AUTOARRANGE = 0x0100;
constexpr DWORD LVS_EDITLABELS = 0x0200;
constexpr DWORD LVS_OWNERDATA = 0x1000;
constexpr DWORD LVS_NOSCROLL = 0x2000;
constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
constexpr DWORD LVS_NOSORTHEADER = 0x8000;
// Extended list-view styles (LVM_SETEXTENDEDLISTVIEWSTYLE)
constexpr DWORD LVS_EX_GRIDLINES = 0x00000001;
// Extended list-view styles are a separate set from both LVS_ and WS_EX_ styles, set by message
// rather than at creation. The value 4 here would mean LVS_SINGLESEL among the ordinary styles.
constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;
constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;
constexpr DWORD LVS_EX_LABELTIP = 0x00004000;
constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000;

// Class styles
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;

// ShowWindow
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// Command ids and notifications
constexpr int IDOK = 1;
// Results of the COM-style calls the layer offers (the file dialog's controls).
using HRESULT = LONG;
constexpr HRESULT S_OK = 0;
// Failure codes have the top bit set, so as a signed HRESULT this is negative and a test for less
// than zero detects it.
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr WORD BN_CLICKED = 0;
// Notification codes travel in the high word of WM_COMMAND's wParam, above the control id. An
// accelerator also puts 1 there, so a handler separates it from CBN_SELCHANGE by lParam, which is
// null when no control sent the command.
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD EN_UPDATE = 0x0400;
constexpr WORD EN_MAXTEXT = 0x0501;
// Up-down notification (WM_NOTIFY, an NMUPDOWN)
constexpr UINT UDN_FIRST = 0U - 721U;
// Notification codes count down from zero in unsigned arithmetic and wrap: this one is 4294966574,
// or -722 read as an int. Compare it with NMHDR::code, which is a UINT too.
constexpr UINT UDN_DELTAPOS = UDN_FIRST - 1;

// Common-control notifications (WM_NOTIFY)
constexpr UINT NM_FIRST = 0U;
constexpr UINT NM_CLICK = NM_FIRST - 2;
constexpr UINT NM_DBLCLK = NM_FIRST - 3;
constexpr UINT NM_RETURN = NM_FIRST - 4;
constexpr UINT NM_RCLICK = NM_FIRST - 5;
// List-view notifications: an NMLISTVIEW, NMITEMACTIVATE (NM_*) or NMLVKEYDOWN
constexpr UINT LVN_FIRST = 0U - 100U;
constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2;
constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;
constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14;
constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;

// Scroll codes of WM_HSCROLL and WM_VSCROLL
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_ENDSCROLL = 8;

// Combo box messages
constexpr UINT CB_ERR = static_cast<UINT>(-1);
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
// With nothing selected the answer is CB_ERR. That constant is a 32-bit unsigned value, so on a
// 64-bit build an LRESULT of -1 does not compare equal to it; narrow the result to int or UINT
// first.
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
// The length leaves out the terminator, so the buffer given to CB_GETLBTEXT needs room for one
// more character.
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;

// Edit messages
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LIMITTEXT = 0x00C5;
// Same number as EM_LIMITTEXT, so a switch can have a case for just one of the two names.
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
constexpr UINT EM_SETCUEBANNER = 0x1501;
constexpr UINT EM_GETCUEBANNER = 0x1502;

// Up-down messages
constexpr UINT UDM_SETRANGE = WM_USER + 101;
constexpr UINT UDM_GETRANGE = WM_USER + 102;
constexpr UINT UDM_SETPOS = WM_USER + 103;
constexpr UINT UDM_GETPOS = WM_USER + 104;
constexpr UINT UDM_SETBUDDY = WM_USER + 105;
constexpr UINT UDM_GETBUDDY = WM_USER + 106;
constexpr UINT UDM_SETACCEL = WM_USER + 107;
constexpr UINT UDM_GETACCEL = WM_USER + 108;
constexpr UINT UDM_SETBASE = WM_USER + 109;
constexpr UINT UDM_GETBASE = WM_USER + 110;
// UDM_SETRANGE packs both limits into the 16-bit words of lParam. The 32-bit form passes the lower
// limit in wParam and the upper one in lParam, and so is not bound by UD_MINVAL and UD_MAXVAL.
constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
constexpr UINT UDM_GETRANGE32 = WM_USER + 112;
constexpr UINT UDM_SETPOS32 = WM_USER + 113;
constexpr UINT UDM_GETPOS32 = WM_USER + 114;
constexpr int UD_MAXVAL = 0x7FFF;
constexpr int UD_MINVAL = -UD_MAXVAL;

// List-view messages
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
constexpr UINT LVM_HITTEST = LVM_FIRST + 18;
constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr UINT LVM_GETSELECTIONMARK = LVM_FIRST + 66;
constexpr UINT LVM_SETSELECTIONMARK = LVM_FIRST + 67;
constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
constexpr UINT LVM_GETCOLUMNW = LVM_FIRST + 95;
constexpr UINT LVM_SETCOLUMNW = LVM_FIRST + 96;
constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;
// LVITEMW masks and states
constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
// LVCOLUMNW masks and formats
constexpr UINT LVCF_FMT = 0x0001;
constexpr UINT LVCF_WIDTH = 0x0002;
constexpr UINT LVCF_TEXT = 0x0004;
constexpr UINT LVCF_SUBITEM = 0x0008;
constexpr int LVCFMT_LEFT = 0x0000;
constexpr int LVCFMT_RIGHT = 0x0001;
constexpr int LVCFMT_CENTER = 0x0002;
// LVM_SETCOLUMNWIDTH: the widest text, or that and the header's (the last column fills the rest)
constexpr int LVSCW_AUTOSIZE = -1;
// Both special widths are negative so that they cannot be mistaken for a width in pixels.
constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;
// LVM_GETNEXTITEM: the states an item must have (all of them), and the direction
constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;
// Directions lie above the low byte, so they can be combined with the state bits. LVNI_FOCUSED and
// LVNI_SELECTED have the same values as the matching LVIS_ states.
constexpr UINT LVNI_ABOVE = 0x0100;
constexpr UINT LVNI_BELOW = 0x0200;
// LVM_GETITEMRECT
constexpr int LVIR_BOUNDS = 0;
// In the Windows protocol the sender puts one of these codes in the RECT's left member before
// sending LVM_GETITEMRECT, and the same RECT then receives the answer.
constexpr int LVIR_ICON = 1;
constexpr int LVIR_LABEL = 2;
constexpr int LVIR_SELECTBOUNDS = 3;
// LVM_HITTEST
constexpr UINT LVHT_NOWHERE = 0x0001;
constexpr UINT LVHT_ONITEMICON = 0x0002;
constexpr UINT LVHT_ONITEMLABEL = 0x0004;
// Covers the bits 2, 4 and 8, and 8 is also LVHT_ABOVE. A nonzero (flags & LVHT_ONITEM) therefore
// does not by itself prove that an item was hit; check iItem as well.
constexpr UINT LVHT_ONITEM = 0x000E;
constexpr UINT LVHT_ABOVE = 0x0008;
constexpr UINT LVHT_BELOW = 0x0010;
// NMITEMACTIVATE's uKeyFlags
constexpr UINT LVKF_ALT = 0x0001;
constexpr UINT LVKF_CONTROL = 0x0002;
constexpr UINT LVKF_SHIFT = 0x0004;

// Progress bar messages
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_GETPOS = WM_USER + 8;
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;

// System commands
constexpr UINT SC_SIZE = 0xF000;
// Windows uses the low four bits of a WM_SYSCOMMAND's wParam itself, so mask with 0xFFF0 before
// comparing: 0xF012 becomes 0xF010, SC_MOVE. Ids added to the system menu should leave those bits
// zero and stay below 0xF000.
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

// Menus
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

// Keyboard: virtual keys ('0'-'9' and 'A'-'Z' are their characters) and accelerators
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
// The Alt key.
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21; // Page Up
constexpr int VK_NEXT = 0x22;  // Page Down
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_APPS = 0x5D;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_F1 = 0x70;
// The plus key of the main keyboard; VK_ADD is the one on the numeric pad. An accelerator entry
// names a single key, so a command that should answer to both needs two entries.
constexpr int VK_OEM_PLUS = 0xBB;
constexpr int VK_OEM_MINUS = 0xBD;
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;
// One accelerator. fVirt combines the F flags above: Ctrl+Shift+S is FVIRTKEY | FCONTROL | FSHIFT
// = 0x0D with key 'S'. The members have no defaults, so fill in each one.
struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
struct HACCEL__;
using HACCEL = HACCEL__*;
// Apart from pt the members have no initialisers; write MSG msg{} to start from zeros.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// Message boxes
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
// A message-box type is made of small numbers in separate hex digits: buttons in the lowest, icon
// in the next, default button in the third. MB_ICONWARNING holds the bits of both MB_ICONERROR and
// MB_ICONQUESTION, so mask with 0xF0 and compare.
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON2 = 0x100;

// Dialog window data slot
constexpr int DWLP_MSGRESULT = 0;
// The slots are byte offsets spaced for 8-byte values. They are zero or positive while the GWL_
// and GWLP_ indices are negative, so GetWindowLongPtrW can take both kinds without a clash.
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;

// Common controls
constexpr DWORD ICC_WIN95_CLASSES = 0xFF;

// Code pages
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
