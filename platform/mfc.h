// The application-framework classes the program is written with: the application object, window
// objects with message maps, dialogs with data exchange, control wrappers, message boxes and file
// dialogs. No Qt here; platform/ui implements it.
#pragma once

#include "cstring.h"
#include "geometry.h"
#include "window.h"
#include "wintypes.h"

#include <vector>

// Turns window messages into calls of member functions. A class lists its handlers in a static
// table built by the map macros, and each such table names its base class's table, so a lookup can
// walk from the most derived class towards CWnd. An entry's thunk unpacks the parameters, casts
// the window object to the class that owns the table and calls the handler; handlers a class does
// not replace fall back on Default(). Dialogs, controls and the application object build on this.
// The inline wrappers hand m_hWnd on unchecked, so a window must be created or attached first.
class CWnd;
class CDC;
class CMenu;
class CDataExchange;

// ---- Message maps ----------------------------------------------------------------------------
// An entry matches a message (and, for WM_COMMAND, a control id and notification code) and calls
// a thunk that unpacks the parameters for the handler.
using AFX_PMSG = LRESULT (*)(CWnd* target, WPARAM wParam, LPARAM lParam);
struct AFX_MSGMAP_ENTRY {
    UINT message;
    UINT code; // notification code for WM_COMMAND and WM_NOTIFY entries
    UINT id;   // control id for WM_COMMAND and WM_NOTIFY entries
    AFX_PMSG handler;
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* entries;
};

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass = theClass;                                                                \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, nullptr }                                                                           \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};  \
    return &messageMap;                                                                            \
    }

#define AFX_THUNK(body)                                                                            \
    [](CWnd* _w, WPARAM wParam, LPARAM lParam) -> LRESULT {                                        \
        (void)wParam;                                                                              \
        (void)lParam;                                                                              \
        auto* _t = static_cast<ThisClass*>(_w);                                                    \
        body;                                                                                      \
    }

#define ON_WM_PAINT()                                                                              \
    { WM_PAINT, 0, 0, AFX_THUNK(_t->OnPaint(); return 0) }                                         \
    ,
#define ON_WM_ERASEBKGND()                                                                         \
    {WM_ERASEBKGND, 0, 0, AFX_THUNK(return _t->OnEraseBkgnd(CWnd::DCFromMessage(wParam)))},
#define ON_WM_SIZE()                                                                               \
    {                                                                                              \
        WM_SIZE, 0, 0,                                                                             \
            AFX_THUNK(_t->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));       \
                      return 0)                                                                    \
    }                                                                                              \
    ,
#define ON_WM_GETMINMAXINFO()                                                                      \
    {                                                                                              \
        WM_GETMINMAXINFO, 0, 0,                                                                    \
            AFX_THUNK(_t->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return 0)        \
    }                                                                                              \
    ,
#define ON_WM_SYSCOMMAND()                                                                         \
    {                                                                                              \
        WM_SYSCOMMAND, 0, 0,                                                                       \
            AFX_THUNK(_t->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0)               \
    }                                                                                              \
    ,
#define ON_WM_DROPFILES()                                                                          \
    { WM_DROPFILES, 0, 0, AFX_THUNK(_t->OnDropFiles(reinterpret_cast<HDROP>(wParam)); return 0) }  \
    ,
#define ON_WM_DESTROY()                                                                            \
    { WM_DESTROY, 0, 0, AFX_THUNK(_t->OnDestroy(); return 0) }                                     \
    ,
#define AFX_MOUSE_ENTRY(msg, fn)                                                                   \
    {                                                                                              \
        msg, 0, 0,                                                                                 \
            AFX_THUNK(_t->fn(static_cast<UINT>(wParam),                                            \
                             CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));                  \
                      return 0)                                                                    \
    }                                                                                              \
    ,
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSEWHEEL()                                                                         \
    {WM_MOUSEWHEEL, 0, 0,                                                                          \
     AFX_THUNK(return _t->OnMouseWheel(LOWORD(wParam), GET_WHEEL_DELTA_WPARAM(wParam),             \
                                       CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))))},
#define ON_WM_MOUSEHWHEEL()                                                                        \
    {                                                                                              \
        WM_MOUSEHWHEEL, 0, 0,                                                                      \
            AFX_THUNK(_t->OnMouseHWheel(LOWORD(wParam), GET_WHEEL_DELTA_WPARAM(wParam),            \
                                        CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));       \
                      return 0)                                                                    \
    }                                                                                              \
    ,
#define ON_WM_SETCURSOR()                                                                          \
    {WM_SETCURSOR, 0, 0,                                                                           \
     AFX_THUNK(return _t->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),            \
                                      LOWORD(lParam), HIWORD(lParam)))},
#define ON_WM_CAPTURECHANGED()                                                                     \
    {                                                                                              \
        WM_CAPTURECHANGED, 0, 0,                                                                   \
            AFX_THUNK(_t->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)));      \
                      return 0)                                                                    \
    }                                                                                              \
    ,
// OnHScroll and OnVScroll name the control that scrolled as a CScrollBar, which here is any window
// (an up-down is not a scroll bar, and a downcast to one would be undefined).
#define AFX_SCROLL_ENTRY(msg, fn)                                                                  \
    {                                                                                              \
        msg, 0, 0,                                                                                 \
            AFX_THUNK(_t->fn(LOWORD(wParam), HIWORD(wParam),                                       \
                             CWnd::FromHandle(reinterpret_cast<HWND>(lParam)));                    \
                      return 0)                                                                    \
    }                                                                                              \
    ,
#define ON_WM_HSCROLL() AFX_SCROLL_ENTRY(WM_HSCROLL, OnHScroll)
#define ON_WM_VSCROLL() AFX_SCROLL_ENTRY(WM_VSCROLL, OnVScroll)
// A WM_NOTIFY from control `ctrlId` with code `code`: fn(NMHDR*, LRESULT* result); the result
// is the answer to the control (for UDN_DELTAPOS, nonzero keeps the position).
#define ON_NOTIFY(code, ctrlId, fn)                                                                \
    {                                                                                              \
        WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(ctrlId),                             \
            AFX_THUNK(LRESULT _result = 0; _t->fn(reinterpret_cast<NMHDR*>(lParam), &_result);     \
                      return _result)                                                              \
    }                                                                                              \
    ,
#define AFX_COMMAND_ENTRY(notification, ctrlId, fn)                                                \
    { WM_COMMAND, notification, ctrlId, AFX_THUNK(_t->fn(); return 0) }                            \
    ,
#define ON_EN_CHANGE(ctrlId, fn) AFX_COMMAND_ENTRY(EN_CHANGE, ctrlId, fn)
#define ON_EN_UPDATE(ctrlId, fn) AFX_COMMAND_ENTRY(EN_UPDATE, ctrlId, fn)
#define ON_EN_SETFOCUS(ctrlId, fn) AFX_COMMAND_ENTRY(EN_SETFOCUS, ctrlId, fn)
#define ON_EN_KILLFOCUS(ctrlId, fn) AFX_COMMAND_ENTRY(EN_KILLFOCUS, ctrlId, fn)
#define ON_EN_MAXTEXT(ctrlId, fn) AFX_COMMAND_ENTRY(EN_MAXTEXT, ctrlId, fn)
#define ON_BN_CLICKED(ctrlId, fn)                                                                  \
    { WM_COMMAND, BN_CLICKED, ctrlId, AFX_THUNK(_t->fn(); return 0) }                              \
    ,
#define ON_CBN_SELCHANGE(ctrlId, fn)                                                               \
    { WM_COMMAND, CBN_SELCHANGE, ctrlId, AFX_THUNK(_t->fn(); return 0) }                           \
    ,
#define ON_COMMAND(cmdId, fn)                                                                      \
    { WM_COMMAND, 0, cmdId, AFX_THUNK(_t->fn(); return 0) }                                        \
    ,
#define ON_MESSAGE(msg, fn) {msg, 0, 0, AFX_THUNK(return _t->fn(wParam, lParam))},

// ---- Windows ---------------------------------------------------------------------------------
class CWnd;
using CScrollBar = CWnd; // see AFX_SCROLL_ENTRY

class CWnd {
public:
    // Makes only the object. The window comes later, through CreateEx, Attach or SubclassDlgItem,
    // and until then m_hWnd is null.
    CWnd();
    virtual ~CWnd();
    // Copying is ruled out because two objects would then hold the same handle, while FromHandle
    // can answer with only one object for it.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;

    // Reads the member without testing the object pointer, so it needs a real object; check a CWnd
    // pointer that may be null before calling this through it.
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Lets a window object stand where a handle is expected, and makes a test of the object itself
    // a test of whether it has a window.
    operator HWND() const { return GetSafeHwnd(); }
    // The window object attached to a handle (a temporary wrapper for foreign windows).
    static CWnd* FromHandle(HWND window);
    static CDC* DCFromMessage(WPARAM wParam);

    BOOL CreateEx(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style,
                  const RECT& rect, CWnd* parent, UINT id, void* param = nullptr);
    virtual BOOL DestroyWindow();
    BOOL Attach(HWND window);
    HWND Detach();
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    CWnd* GetDlgItem(int id) const;
    BOOL SetDlgItemText(int id, const WCHAR* text) { return ::SetDlgItemTextW(m_hWnd, id, text); }
    int GetDlgItemText(int id, CString& text) const;
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
        return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
    }
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) {
        ::SetDlgItemInt(m_hWnd, id, value, isSigned);
    }
    CWnd* GetParent() const;
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    void MoveWindow(const RECT* rect, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left,
                     rect->bottom - rect->top, repaint);
    }
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void ScreenToClient(POINT* point) const { ::ScreenToClient(m_hWnd, point); }
    void ScreenToClient(RECT* rect) const;
    void ClientToScreen(POINT* point) const { ::ClientToScreen(m_hWnd, point); }
    void SetWindowText(const WCHAR* text) { ::SetWindowTextW(m_hWnd, text); }
    void GetWindowText(CString& text) const;
    CString GetWindowTextString() const;
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE) {
        ::InvalidateRect(m_hWnd, rect, erase);
    }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    CWnd* SetFocus();
    CWnd* SetCapture();
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    void DragAcceptFiles(BOOL accept = TRUE) { ::DragAcceptFiles(m_hWnd, accept); }
    CMenu* GetSystemMenu(BOOL revert) const;
    HICON SetIcon(HICON icon, BOOL big);

    // Message dispatch: the window procedure of every window with an object attached.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Sees each key no control used before the dialog does; TRUE when it used the key.
    virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // A WM_NOTIFY that the message map handles; its answer in *result.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default processing of the message being handled.
    LRESULT Default();
    virtual void PostNcDestroy() {}

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    // A class that declares no map inherits this function from its base, and so uses the base's
    // table unchanged.
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // Default handlers: each passes its message on to the default processing.
    void OnPaint() { Default(); }
    BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    void OnSize(UINT, int, int) { Default(); }
    void OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
    void OnSysCommand(UINT, LPARAM) { Default(); }
    void OnDropFiles(HDROP) { Default(); }
    void OnDestroy() { Default(); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnLButtonDblClk(UINT, CPoint) { Default(); }
    void OnMouseMove(UINT, CPoint) { Default(); }
    BOOL OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
    BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
    void OnCaptureChanged(CWnd*) { Default(); }
    void OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
    void OnVScroll(UINT, UINT, CScrollBar*) { Default(); }

    friend struct WindowDispatch;
    bool m_temporary = false;
};

// ---- Menus -----------------------------------------------------------------------------------
class CMenu {
public:
    // Not owned: the class has no destructor, so the menu outlives this object.
    HMENU m_hMenu = nullptr;
    // The defaults for id and text let a separator be added with the flags alone.
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const WCHAR* text = nullptr) {
        return ::AppendMenuW(m_hMenu, flags, id, text);
    }
    static CMenu* FromHandle(HMENU menu);
};

// ---- Dialogs ---------------------------------------------------------------------------------
class CDataExchange {
public:
    // Carries the direction of one exchange: TRUE copies from the controls into the dialog's
    // members, FALSE from the members into the controls.
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};
// Binds a control of the dialog to a window object.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
public:
    // Takes the template and parent only; the window is made by DoModal or Create, so controls
    // cannot be used in a derived constructor. OnInitDialog is the first place for that.
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    // Modeless creation, used by tests to keep the dialog alive while they drive it.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // The value given here becomes the result of DoModal. Closing the last window does not end the
    // loop in its place, since main switches that Qt behaviour off.
    void EndDialog(int result);
    // The default direction overwrites the members with what the controls hold; pass FALSE to show
    // changed members, or the changes are lost.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void MapDialogRect(RECT* rect) const { ::MapDialogRect(m_hWnd, rect); }

    // Returning TRUE leaves the initial focus to the dialog; return FALSE after setting the focus
    // to a control here.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    // One function serves both directions, so an override lists each binding once and any code
    // that is right for one direction only must test m_bSaveAndValidate.
    virtual void DoDataExchange(CDataExchange*) {}
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    UINT m_nIDHelp = 0;
    // A number despite its prefix: the constructor and Create accept templates by numeric id only.
    UINT m_lpszTemplateId = 0;
    CWnd* m_pParentWnd = nullptr;
    // Named again because friendship is not inherited: the one in CWnd does not open the members
    // declared here.
    friend struct WindowDispatch;
};

class CDialogEx : public CDialog {
public:
    explicit CDialogEx(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

protected:
    // Has no table of its own and hands out CDialog's, so a map that names CDialogEx as its base
    // links straight to CDialog's entries.
    static const AFX_MSGMAP* GetThisMessageMap() { return CDialog::GetThisMessageMap(); }
    const AFX_MSGMAP* GetMessageMap() const override { return CDialog::GetMessageMap(); }
    void OnDestroy() { Default(); }
};

// ---- Controls --------------------------------------------------------------------------------
class CStatic : public CWnd {};
class CButton : public CWnd {};

class CComboBox : public CWnd {
public:
    // Returns the index of the new item. Use that index for SetItemData instead of assuming the
    // last position, because a sorted list may place the item elsewhere.
    int AddString(const WCHAR* text) {
        return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    // Calls the global function directly because the SendMessage member is not const.
    int GetCount() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0)); }
    // Gives -1 (CB_ERR) when nothing is selected, so test the result before using it as an index.
    int GetCurSel() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0)); }
    // An index of -1 clears the selection; it is widened to WPARAM with its sign, so it arrives as
    // all ones.
    int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, index, 0)); }
    // A failure result of -1 becomes the largest DWORD_PTR and cannot be told from that same value
    // stored as data.
    DWORD_PTR GetItemData(int index) const {
        return static_cast<DWORD_PTR>(::SendMessageW(m_hWnd, CB_GETITEMDATA, index, 0));
    }
    int SetItemData(int index, DWORD_PTR data) {
        return static_cast<int>(SendMessage(CB_SETITEMDATA, index, static_cast<LPARAM>(data)));
    }
    void ResetContent() { SendMessage(CB_RESETCONTENT, 0, 0); }
    void GetLBText(int index, CString& text) const;
};

class CProgressCtrl : public CWnd {
public:
    int GetPos() const { return static_cast<int>(::SendMessageW(m_hWnd, PBM_GETPOS, 0, 0)); }
};

class CEdit : public CWnd {
public:
    // What the user may type; 0 is the largest limit. Text the program sets is not cut.
    void SetLimitText(UINT limit) { SendMessage(EM_SETLIMITTEXT, limit, 0); }
    void LimitText(int limit = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(limit), 0); }
    UINT GetLimitText() const {
        return static_cast<UINT>(::SendMessageW(m_hWnd, EM_GETLIMITTEXT, 0, 0));
    }
    // -1 as the start clears the selection; 0 to -1 selects everything.
    void SetSel(int start, int end, BOOL = FALSE) {
        SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
    }
    void GetSel(int& start, int& end) const {
        DWORD first = 0, last = 0;
        ::SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&first),
                       reinterpret_cast<LPARAM>(&last));
        start = static_cast<int>(first);
        end = static_cast<int>(last);
    }
    BOOL SetReadOnly(BOOL readOnly = TRUE) {
        return static_cast<BOOL>(SendMessage(EM_SETREADONLY, static_cast<WPARAM>(readOnly), 0));
    }
    BOOL SetCueBanner(const WCHAR* text, BOOL showWhenFocused = FALSE) {
        return static_cast<BOOL>(SendMessage(EM_SETCUEBANNER, static_cast<WPARAM>(showWhenFocused),
                                             reinterpret_cast<LPARAM>(text)));
    }
};

class CSpinButtonCtrl : public CWnd {
public:
    void SetRange32(int lower, int upper) {
        SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper);
    }
    void GetRange32(int& lower, int& upper) const {
        ::SendMessageW(m_hWnd, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
                       reinterpret_cast<LPARAM>(&upper));
    }
    void SetRange(short lower, short upper) {
        SendMessage(UDM_SETRANGE, 0,
                    MAKELPARAM(static_cast<WORD>(upper), static_cast<WORD>(lower)));
    }
    // The previous position.
    int SetPos32(int position) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, position)); }
    // With UDS_SETBUDDYINT, the position the buddy's text says; *error is nonzero when it says
    // none inside the range, or there is no buddy.
    int GetPos32(BOOL* error = nullptr) const {
        return static_cast<int>(
            ::SendMessageW(m_hWnd, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
    }
    int SetPos(int position) {
        return static_cast<short>(SendMessage(UDM_SETPOS, 0, static_cast<short>(position)));
    }
    // The position in the low word; the high word is nonzero on an error.
    DWORD GetPos() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, UDM_GETPOS, 0, 0)); }
    // The previous buddy.
    CWnd* SetBuddy(CWnd* buddy) {
        return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(
            UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr), 0)));
    }
    CWnd* GetBuddy() const {
        return CWnd::FromHandle(reinterpret_cast<HWND>(::SendMessageW(m_hWnd, UDM_GETBUDDY, 0, 0)));
    }
    BOOL SetAccel(int count, UDACCEL* accel) {
        return static_cast<BOOL>(
            SendMessage(UDM_SETACCEL, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(accel)));
    }
    // Copies up to `count` entries; returns how many the table holds.
    UINT GetAccel(int count, UDACCEL* accel) const {
        return static_cast<UINT>(::SendMessageW(m_hWnd, UDM_GETACCEL, static_cast<WPARAM>(count),
                                                reinterpret_cast<LPARAM>(accel)));
    }
};

// A place in a walk over a list (a list view's selection, the files chosen in a file dialog);
// null after the last.
struct SelectedItemPosition;
using POSITION = SelectedItemPosition*;

// A list view (WC_LISTVIEWW, LVS_REPORT) through its LVM_* messages.
class CListCtrl : public CWnd {
public:
    // width -1 takes the title's width; subItem is accepted and the column's index is used.
    int InsertColumn(int column, const WCHAR* heading, int format = LVCFMT_LEFT, int width = -1,
                     int subItem = -1);
    BOOL DeleteColumn(int column) {
        return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(column), 0));
    }
    // LVSCW_AUTOSIZE and LVSCW_AUTOSIZE_USEHEADER fit the texts.
    BOOL SetColumnWidth(int column, int width) {
        return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                                             MAKELPARAM(static_cast<WORD>(width), 0)));
    }
    int GetColumnWidth(int column) const {
        return static_cast<int>(
            ::SendMessageW(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    }
    // The new item's index, -1 on failure.
    int InsertItem(const LVITEMW* item) {
        return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    int InsertItem(int index, const WCHAR* text);
    int InsertItem(UINT mask, int index, const WCHAR* text, UINT state, UINT stateMask, int image,
                   LPARAM param);
    BOOL SetItem(const LVITEMW* item) {
        return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL GetItem(LVITEMW* item) const {
        return static_cast<BOOL>(
            ::SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItemText(int index, int subItem, const WCHAR* text);
    CString GetItemText(int index, int subItem) const;
    // The characters copied into `buffer` (at most size - 1, and a terminator).
    int GetItemText(int index, int subItem, WCHAR* buffer, int size) const;
    BOOL SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    BOOL DeleteItem(int index) {
        return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index), 0));
    }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS, 0, 0)); }
    int GetItemCount() const {
        return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
    }
    int GetSelectedCount() const {
        return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0));
    }
    // The next item after `index` (-1: from the first) with the LVNI_* states; -1 for none.
    int GetNextItem(int index, int flags) const {
        return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(index),
                                               static_cast<LPARAM>(flags)));
    }
    // index -1 changes every item.
    BOOL SetItemState(int index, UINT state, UINT mask);
    UINT GetItemState(int index, UINT mask) const {
        return static_cast<UINT>(::SendMessageW(
            m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(index), static_cast<LPARAM>(mask)));
    }
    int GetSelectionMark() const {
        return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETSELECTIONMARK, 0, 0));
    }
    BOOL EnsureVisible(int index, BOOL partialOk) {
        return static_cast<BOOL>(
            SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), partialOk ? 1 : 0));
    }
    int GetTopIndex() const {
        return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETTOPINDEX, 0, 0));
    }
    int GetCountPerPage() const {
        return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0));
    }
    // code: LVIR_BOUNDS, LVIR_ICON, LVIR_LABEL or LVIR_SELECTBOUNDS; client coordinates.
    BOOL GetItemRect(int index, RECT* rect, UINT code) const;
    // The item at a point of the client area, -1 for none; *flags gets the LVHT_* answer.
    int HitTest(POINT point, UINT* flags = nullptr) const;
    // The previous extended styles.
    DWORD SetExtendedStyle(DWORD styles) {
        return static_cast<DWORD>(
            SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(styles)));
    }
    DWORD GetExtendedStyle() const {
        return static_cast<DWORD>(::SendMessageW(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    }
    // The selected items in order: pos = GetFirstSelectedItemPosition(); while (pos) { int i =
    // GetNextSelectedItem(pos); ... }
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION& position) const;
};

// ---- Application -----------------------------------------------------------------------------
class CWinApp {
public:
    // The application object must exist before main runs, so it is defined at namespace scope:
    // main asks AfxGetApp for it first and returns 1 when there is none.
    explicit CWinApp(const WCHAR* appName = nullptr);
    virtual ~CWinApp();
    // Runs before the window system starts, with the arguments as given (the toolkit's own
    // options still among them): no window may be made yet. FALSE ends the process.
    virtual BOOL InitApplication() { return TRUE; }
    // Runs once Qt is up and its options are gone from the arguments. TRUE makes main call Run;
    // FALSE goes straight to ExitInstance, which suits a program whose main dialog has already run
    // and closed in here.
    virtual BOOL InitInstance();
    // Supplies the exit code of the process. It is also called when InitApplication returned
    // FALSE, with Qt never started, so an override must not rely on windows or on anything
    // InitInstance sets up.
    virtual int ExitInstance() { return 0; }
    // main ignores this result; a program that wants a particular exit code must give it through
    // ExitInstance.
    virtual int Run();
    void BeginWaitCursor() { BeginWaitCursorGlobal(); }
    void EndWaitCursor() { EndWaitCursorGlobal(); }

    // Settings: after SetRegistryKey(company), the user's settings of this program are kept in
    // the desktop's usual place, ~/.config/<company>/<program>.conf (XDG_CONFIG_HOME when set),
    // in [section] groups. A missing or damaged file reads as the defaults, never as an error.
    void SetRegistryKey(const WCHAR* company);
    CString GetProfileString(const WCHAR* section, const WCHAR* entry,
                             const WCHAR* defaultValue = nullptr);
    BOOL WriteProfileString(const WCHAR* section, const WCHAR* entry, const WCHAR* value);
    // The default goes in signed and the result comes out unsigned: a default of -1 is returned as
    // 4294967295, so cast back to int where negative values are possible.
    UINT GetProfileInt(const WCHAR* section, const WCHAR* entry, int defaultValue);
    BOOL WriteProfileInt(const WCHAR* section, const WCHAR* entry, int value);

    CWnd* m_pMainWnd = nullptr;
    // The executable's file name without extension unless a name was given.
    const WCHAR* m_pszAppName = nullptr;
    // The company SetRegistryKey named; null until then (nothing is kept).
    const WCHAR* m_pszRegistryKey = nullptr;

private:
    CString m_appName;
    CString m_registryKey;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
const WCHAR* AfxGetAppName();
// Registers a window class with a generated name and returns that name.
const WCHAR* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr,
                                 HBRUSH background = nullptr, HICON icon = nullptr);
int AfxMessageBox(const WCHAR* text, UINT type = MB_OK, UINT helpId = 0);
// Our own addition, not an MFC call: the desktop entry's name (without ".desktop"), so that docks
// and the window manager match the program's windows to its menu entry. Before the first window.
void SetDesktopFileName(const WCHAR* id);
// Our own addition: AfxMessageBox with named buttons (see MessageBoxLabelledW).
int AfxMessageBoxLabelled(const WCHAR* text, UINT type, const std::vector<std::u16string>& labels);

// The process's parsed wide-character arguments.
extern int __argc;
// Holds __argc pointers followed by a null one. main fills it twice, before InitApplication and
// again after Qt has removed its options: "prog -style fusion a.txt" counts 4 the first time and 2
// the second. The second filling frees the first strings, so a pointer kept from InitApplication
// is no longer valid in InitInstance; copy the text instead.
extern WCHAR** __wargv;

// ---- File dialogs ----------------------------------------------------------------------------
// The OFN_* flags and OPENFILENAMEW are the window system's (platform/window.h).
class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, const WCHAR* defaultExt = nullptr,
                const WCHAR* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const WCHAR* filter = nullptr,
                CWnd* parent = nullptr, DWORD size = 0, BOOL vistaStyle = TRUE);
    virtual ~CFileDialog() = default;
    virtual INT_PTR DoModal();
    CString GetPathName() const { return m_pathName; }
    // With OFN_ALLOWMULTISELECT: every file chosen, from the first position on.
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& position) const;
    // Controls added below the file name (before DoModal): a line of text, then an edit box. A
    // dialog with such controls is the toolkit's own, not the desktop's, which has no room for
    // them.
    HRESULT AddText(DWORD id, const WCHAR* text);
    HRESULT AddEditBox(DWORD id, const WCHAR* text);
    // An edit box's text as the user left it (after DoModal).
    HRESULT GetEditBoxText(DWORD id, CString& text) const;

    // Public so that a caller can set the title, folder or flags between construction and DoModal.
    // Its strings are plain pointers, so what they point to must live until DoModal returns.
    OPENFILENAMEW m_ofn;

private:
    BOOL m_open;
    CString m_defaultExt;
    CString m_fileName;
    CString m_filter; // with '|' turned into the zero separators
    CWnd* m_parent;
    CString m_pathName;
    std::vector<CString> m_pathNames;
    CString m_pendingLabel;
    std::vector<std::pair<DWORD, CString>> m_editBoxes; // id and text
    std::vector<CString> m_editLabels;
};

// Chooses a folder: the desktop's or the toolkit's dialog, or a test's answer.
class CFolderPickerDialog {
public:
    explicit CFolderPickerDialog(const WCHAR* folder = nullptr, DWORD flags = 0,
                                 CWnd* parent = nullptr, DWORD size = 0);
    virtual ~CFolderPickerDialog() = default;
    virtual INT_PTR DoModal();
    CString GetPathName() const { return m_pathName; }
    CString GetFolderPath() const { return m_pathName; }

private:
    CString m_initial;
    CWnd* m_parent;
    CString m_pathName;
};
