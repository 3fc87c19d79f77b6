// Window objects (CWnd): attaching to handles, temporary wrappers, message maps, and menus.
#include "platform/mfc.h"

#include "platform/mfc_gdi.h"
#include "platform/ui/mfc/mfc_internal.h"
#include "platform/ui/window_impl.h"

#include <map>
#include <memory>
#include <vector>

namespace {

// Ties window handles to CWnd objects and carries messages from the window procedure to a
// message-map handler or to the default procedure. FrameworkWindowProc looks the handle up in the
// permanent map and calls the object's WindowProc, which records the message on a per-thread
// stack, tries OnWndMsg and falls back to DefWindowProc. An object enters that map through
// AttachWindowObject, called from Attach or from the creation hook CreateEx sets, and leaves it
// through Detach. FromHandle makes a temporary wrapper for a window with no object.
struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// The innermost message is last: when a handler sends another message to a framework window, that
// one is pushed on top and Default answers for it until it returns.
thread_local std::vector<CurrentMessage> t_messages;

// Objects attached to windows: the window procedure below finds them here.
std::map<HWND, CWnd*>& PermanentWindows() {
    static std::map<HWND, CWnd*> windows;
    return windows;
}

// Wrappers for windows that have no object of their own; each lives as long as the window's
// record.
std::map<HWND, std::unique_ptr<CWnd>>& TemporaryWindows() {
    static std::map<HWND, std::unique_ptr<CWnd>> windows;
    return windows;
}

void ForgetTemporaryWindow(HWND window) {
    TemporaryWindows().erase(window);
}

// The window procedure of every window with an object attached.
LRESULT FrameworkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = PermanentWindows().find(window);
    if (it == PermanentWindows().end())
        return ::DefWindowProcW(window, message, wParam, lParam);
    CWnd* object = it->second;
    LRESULT result = object->WindowProc(message, wParam, lParam);
    // This is the last message a window gets, so the link is cut only after the object has handled
    // it. PostNcDestroy must stay last, since an MFC override may delete the object there; the
    // result is already in a local.
    if (message == WM_NCDESTROY) {
        object->Detach();
        object->PostNcDestroy();
    }
    return result;
}

void AttachOnCreation(HWND window, void* object) {
    AttachWindowObject(window, static_cast<CWnd*>(object));
}

} // namespace

void AttachWindowObject(HWND window, CWnd* object) {
    // The map entry goes in before the procedure is switched, so the first message through
    // FrameworkWindowProc finds its object.
    PermanentWindows()[window] = object;
    object->m_hWnd = window;
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FrameworkWindowProc));
}

void HookWindowCreate(CWnd* object) {
    HookNextWindowCreation(object ? &AttachOnCreation : nullptr, object);
}

CurrentMessageScope::CurrentMessageScope(UINT message, WPARAM wParam, LPARAM lParam) {
    t_messages.push_back({message, wParam, lParam});
}

CurrentMessageScope::~CurrentMessageScope() {
    t_messages.pop_back();
}

LRESULT CurrentMessageScope::Default(CWnd* window) {
    if (t_messages.empty())
        return 0;
    // A copy, so nothing refers into the vector while the default procedure sends messages that
    // may grow it.
    CurrentMessage current = t_messages.back();
    return window->DefWindowProc(current.message, current.wParam, current.lParam);
}

// ---- CWnd ------------------------------------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // A temporary wrapper only borrows its handle and leaves the window alone. For other objects
    // the derived part is already gone here, so messages sent during the destruction reach CWnd's
    // own virtual methods, not a derived class's overrides.
    if (m_hWnd && !m_temporary) {
        ::DestroyWindow(m_hWnd);
        Detach(); // in case the window was already on its way out
    }
}

CWnd* CWnd::FromHandle(HWND window) {
    if (!window)
        return nullptr;
    // The attached object comes first, even if a wrapper was made for the same window earlier.
    auto permanent = PermanentWindows().find(window);
    if (permanent != PermanentWindows().end())
        return permanent->second;
    // Registered once, by the first call that finds no attached object. The hook drops the wrapper
    // with the window's record, so a handle value used again does not find the old one.
    static const bool forgetsTemporaries = (SetWindowRecordFreedHook(&ForgetTemporaryWindow), true);
    (void)forgetsTemporaries;
    auto& temporaries = TemporaryWindows();
    auto it = temporaries.find(window);
    if (it == temporaries.end()) {
        auto wrapper = std::make_unique<CWnd>();
        wrapper->m_hWnd = window;
        // Without this mark, erasing the wrapper would destroy the window.
        wrapper->m_temporary = true;
        it = temporaries.emplace(window, std::move(wrapper)).first;
    }
    return it->second.get();
}

CDC* CWnd::DCFromMessage(WPARAM wParam) {
    return CDC::FromHandle(reinterpret_cast<HDC>(wParam));
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // The entry with a null handler ends the loops over entries, and the null base getter below
    // ends the walk up the classes.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

BOOL CWnd::CreateEx(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, void* param) {
    // Set before the call so that the object already receives the messages sent during creation,
    // such as WM_CREATE. The hook is cleared afterwards, or a creation that failed early could
    // leave this object to be attached to some later window.
    HookWindowCreate(this);
    HWND window = ::CreateWindowExW(
        exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, param);
    HookWindowCreate(nullptr);
    return window ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::Attach(HWND window) {
    // An object holds one window at a time: overwriting m_hWnd would leave the old window's map
    // entry pointing here.
    if (!window || m_hWnd)
        return FALSE;
    AttachWindowObject(window, this);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND window = m_hWnd;
    auto it = PermanentWindows().find(window);
    // The entry is removed only if it names this object, so a wrapper, or an object since replaced
    // on the same window, does not unhook another. A second call finds m_hWnd null and returns
    // null.
    if (window && it != PermanentWindows().end() && it->second == this) {
        PermanentWindows().erase(it);
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, 0);
    }
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND control = ::GetDlgItem(parent ? parent->m_hWnd : nullptr, static_cast<int>(id));
    if (!control)
        return FALSE;
    // Also fails when this object already has a window.
    return Attach(control);
}

CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}
int CWnd::GetDlgItemText(int id, CString& text) const {
    text = CString(WindowText(::GetDlgItem(m_hWnd, id)));
    return text.GetLength();
}

CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

void CWnd::ScreenToClient(RECT* rect) const {
    POINT topLeft{rect->left, rect->top};
    POINT bottomRight{rect->right, rect->bottom};
    ::ScreenToClient(m_hWnd, &topLeft);
    ::ScreenToClient(m_hWnd, &bottomRight);
    *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::GetWindowText(CString& text) const {
    text = GetWindowTextString();
}

CString CWnd::GetWindowTextString() const {
    return CString(WindowText(m_hWnd));
}

CWnd* CWnd::SetFocus() {
    // The result wraps the window that had the focus before, not this one; it is null if there was
    // none.
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::SetCapture() {
    return FromHandle(::SetCapture(m_hWnd));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert));
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Answered before the scope opens, so the forwarding message never becomes the one Default
    // acts on. The result tells the sender whether the MSG inside was consumed.
    if (message == WM_FORWARDMSG && lParam)
        return PreTranslateMessage(reinterpret_cast<MSG*>(lParam));
    // Must outlive both the handler and the fallback, since a handler may call Default at any
    // point.
    CurrentMessageScope scope(message, wParam, lParam);
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Commands and notifications are matched by id and code in their own lookups and never reach
    // the loop below, which compares the message number alone.
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY)
        return OnNotify(wParam, lParam, result);
    // The walk goes from the most derived class to its bases and stops at the first match, so a
    // derived entry hides a base entry for the same message.
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->handler; ++entry) {
            if (entry->message == message) {
                *result = entry->handler(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // For example, wParam 0x00010064 gives id 100 and code 1. With lParam 0 the code becomes 0, so
    // one map entry serves the menu item and its accelerator; with a control's handle in lParam
    // the code stays 1.
    UINT id = LOWORD(wParam);
    UINT code = HIWORD(wParam);
    // An accelerator (code 1, no control) is a command like a menu's.
    if (code == 1 && lParam == 0)
        code = 0;
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->handler; ++entry) {
            if (entry->message == WM_COMMAND && entry->id == id && entry->code == code) {
                // The handler's return value is dropped; OnWndMsg reports 0 for a handled command.
                entry->handler(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (!header)
        return FALSE;
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->handler; ++entry) {
            // The id comes from the header, not from wParam, and the handler gets 0 as its wParam.
            // The result is written only on a match.
            if (entry->message == WM_NOTIFY && entry->id == header->idFrom &&
                entry->code == header->code) {
                *result = entry->handler(this, 0, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Uses the parameters the message arrived with, whatever the handler did to its own copies.
    return CurrentMessageScope::Default(this);
}

// ---- Menus -----------------------------------------------------------------------------------

CMenu* CMenu::FromHandle(HMENU menu) {
    if (!menu)
        return nullptr;
    static std::map<HMENU, std::unique_ptr<CMenu>> menus;
    // Indexing creates an empty slot on first sight of a handle, filled just below. Later calls
    // return the same object, which the map owns, so callers must not delete it.
    auto& slot = menus[menu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = menu;
    }
    return slot.get();
}
