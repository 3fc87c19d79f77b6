// Windows, messages, dialogs, menus, cursors and the shell calls the program makes.
// Implemented in platform/ui on Qt Widgets; this header carries no Qt.
#pragma once

#include "cstring.h"
#include "wintypes.h"

#include <string>
#include <vector>

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

inline const WCHAR* MAKEINTRESOURCEW(UINT_PTR id) {
    return reinterpret_cast<const WCHAR*>(id);
}
inline bool IS_INTRESOURCE(const WCHAR* p) {
    return (reinterpret_cast<UINT_PTR>(p) >> 16) == 0;
}
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)

// Mouse key state flags in mouse messages
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

inline int GET_X_LPARAM(LPARAM lp) {
    return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp)));
}
inline int GET_Y_LPARAM(LPARAM lp) {
    return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lp)));
}
inline short GET_WHEEL_DELTA_WPARAM(WPARAM wp) {
    return static_cast<short>(HIWORD(wp));
}

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};

// Notifications through WM_NOTIFY: wParam the control's id, lParam a structure that begins with
// this header.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
// UDN_DELTAPOS: the position before the step and the step proposed; a nonzero answer to the
// WM_NOTIFY keeps the position.
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};
// An up-down's acceleration: after nSec seconds of holding an arrow, steps of nInc.
struct UDACCEL {
    UINT nSec;
    UINT nInc;
};

// A list-view item or sub-item: which fields count (LVIF_*), and for the state which bits
// (stateMask). LVM_GETITEMW copies at most cchTextMax - 1 characters and a terminator.
struct LVITEMW {
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    LPWSTR pszText = nullptr;
    int cchTextMax = 0;
    int iImage = 0;
    LPARAM lParam = 0;
    int iIndent = 0;
};
// A list-view column: which fields count (LVCF_*), its alignment (LVCFMT_*), width and title.
struct LVCOLUMNW {
    UINT mask = 0;
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    LPWSTR pszText = nullptr;
    int cchTextMax = 0;
    int iSubItem = 0;
    int iImage = 0;
    int iOrder = 0;
};
// LVN_ITEMCHANGING, LVN_ITEMCHANGED (one item's LVIS_* before and after; uChanged LVIF_STATE),
// LVN_INSERTITEM, LVN_DELETEITEM, LVN_DELETEALLITEMS (iItem -1), LVN_COLUMNCLICK (iSubItem).
// A nonzero answer to LVN_ITEMCHANGING keeps the item as it is; to LVN_DELETEALLITEMS it spares
// the LVN_DELETEITEM of each item.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
// NM_CLICK, NM_DBLCLK, NM_RCLICK, LVN_ITEMACTIVATE: the item under the pointer (-1 for none),
// where (client coordinates) and the modifiers held (LVKF_*).
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
// LVN_KEYDOWN: a key pressed in the list, before the list moves for it.
struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
// LVM_HITTEST: pt in; flags (LVHT_*), iItem and iSubItem out.
struct LVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
};

// Class names of the controls CreateWindowExW makes (a dialog template names them too).
inline constexpr const WCHAR* WC_EDITW = u"Edit";
inline constexpr const WCHAR* UPDOWN_CLASSW = u"msctls_updown32";
inline constexpr const WCHAR* WC_LISTVIEWW = u"SysListView32";

// Messages
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Safe from any thread; fails (FALSE) once the window is destroyed.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// Windows
BOOL IsWindow(HWND window);
BOOL DestroyWindow(HWND window);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
HWND GetParent(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window); // minimized
BOOL IsZoomed(HWND window); // maximized
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT* rect);
// The virtual screen (every monitor together): SM_XVIRTUALSCREEN, SM_YVIRTUALSCREEN,
// SM_CXVIRTUALSCREEN, SM_CYVIRTUALSCREEN; 0 for other indices.
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
int GetSystemMetrics(int index);

// Our own additions, not Windows calls: the clipboard as the program uses it, without the
// clipboard formats and global memory of Windows.
struct ClipboardPaste {
    std::vector<CString> files; // local files copied in a file manager, or paths copied as text
    std::vector<unsigned char> bytes; // otherwise a copied picture, as an image file's bytes
};
ClipboardPaste GetClipboardPaste();
// Puts the picture of a 32-bit DIB section (alpha kept) on the clipboard.
BOOL SetClipboardBitmap(HBITMAP bitmap);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL SetWindowTextW(HWND window, const WCHAR* text);
int GetWindowTextW(HWND window, WCHAR* buffer, int size);
int GetWindowTextLengthW(HWND window);
BOOL SetDlgItemTextW(HWND dialog, int id, const WCHAR* text);
UINT GetDlgItemTextW(HWND dialog, int id, WCHAR* buffer, int size);
// The item's text as a decimal number: leading and trailing spaces allowed, a '-' only when
// `isSigned`; anything else, or a number out of range, gives 0 with *translated FALSE.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);
HWND SetFocus(HWND window);
HWND GetFocus();
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_ID = -12;
constexpr int GWLP_WNDPROC = -4;
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// Keyboard. A key that no control uses reaches the dialog as WM_FORWARDMSG (lParam: the
// WM_KEYDOWN or WM_SYSKEYDOWN MSG) before the dialog's own keys (Esc, Enter); a nonzero result
// means the key was used.
SHORT GetKeyState(int virtualKey); // high bit set while the key is down (Shift, Ctrl, Alt)
HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// A key-down MSG matching an entry (key and exactly its Shift, Ctrl and Alt) sends WM_COMMAND
// with the entry's command, 1 in the high word and no control; returns 1 then, else 0.
int TranslateAcceleratorW(HWND window, HACCEL table, MSG* message);

// Mouse capture and cursors
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(POINT* point);
HCURSOR LoadCursorW(HINSTANCE instance, const WCHAR* name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL SetCursorPos(int x, int y);
// IDI_APPLICATION, or an icon resource of the program by id; null when there is none.
HICON LoadIconW(HINSTANCE instance, const WCHAR* name);

// Window classes: a registered class carries class styles, a cursor and a background brush.
const WCHAR* RegisterWindowClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon);
HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU idOrMenu,
                     HINSTANCE instance, void* param);

// Dialogs
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const void* dialogTemplate, HWND owner,
                                DLGPROC procedure, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL MapDialogRect(HWND dialog, RECT* rect);

// Resources: the program's resources register themselves here (dialog templates, version).
constexpr UINT_PTR RT_DIALOG_ID = 5;
constexpr UINT_PTR RT_VERSION_ID = 16;
// An icon resource here holds PNG files of one mark at several sizes, one after another.
constexpr UINT_PTR RT_GROUP_ICON_ID = 14;
bool RegisterResource(UINT_PTR type, UINT_PTR id, const void* data, size_t size);
const void* FindResourceData(UINT_PTR type, UINT_PTR id, size_t* size);

// System menu
HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, const WCHAR* text);

// Common controls, sounds, message boxes
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
BOOL MessageBeep(UINT type);
int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);
// Our own addition, not a Windows call (Windows names a box's buttons only in task dialogs): a
// MessageBoxW whose buttons say `labels` instead of Yes, No and Cancel, in that order; the
// answer is still IDYES, IDNO or IDCANCEL.
int MessageBoxLabelledW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type,
                        const std::vector<std::u16string>& labels);

// Common file dialogs: the flags and the structure CFileDialog carries.
constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;

struct OPENFILENAMEW {
    DWORD lStructSize = 0;
    HWND hwndOwner = nullptr;
    const WCHAR* lpstrFilter = nullptr;
    DWORD nFilterIndex = 1;
    WCHAR* lpstrFile = nullptr;
    DWORD nMaxFile = 0;
    const WCHAR* lpstrInitialDir = nullptr;
    const WCHAR* lpstrTitle = nullptr;
    DWORD Flags = 0;
    const WCHAR* lpstrDefExt = nullptr;
};

// Shell drag and drop
void DragAcceptFiles(HWND window, BOOL accept);
UINT DragQueryFileW(HDROP drop, UINT index, WCHAR* buffer, UINT size);
void DragFinish(HDROP drop);

// Wait cursor for the whole application (nested calls count).
void BeginWaitCursorGlobal();
void EndWaitCursorGlobal();
