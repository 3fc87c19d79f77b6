// Window objects, message maps, dialogs and the application object.
#include "platform/mfc.h"

#include "platform/mfc_gdi.h"
#include "platform/system.h"
#include "platform/ui/window_impl.h"

#include <QApplication>

#include <map>
#include <memory>
#include <vector>

// Connects CWnd objects to window records and routes messages to their handlers. CreateEx
// announces the object before the window is made, so it can already handle WM_CREATE. A message
// enters WindowProc, which notes it on a per-thread stack, searches the message maps from the
// derived class to the base, and passes what is left to DefWindowProc. Dialogs add template
// loading, data exchange and the built-in OK and Cancel commands. The application object registers
// itself in a global that the Afx functions read.
void SetCreatingObject(CWnd* object);

namespace {

struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// A stack, because a handler may cause further messages to be dispatched before it returns; the
// top entry is the one Default() works on.
thread_local std::vector<CurrentMessage> t_messages;
CWinApp* g_app = nullptr;

// Wrappers for windows that have no object of their own; they live as long as the process.
std::map<HWND, std::unique_ptr<CWnd>>& TemporaryWindows() {
    static std::map<HWND, std::unique_ptr<CWnd>> windows;
    return windows;
}

} // namespace

// Deletes the wrapper, so pointers that FromHandle gave out for this window are dead afterwards.
// The map is keyed by the record's address; a stale entry would be handed to a new window that
// happened to get the same address.
void ForgetTemporaryWindow(HWND window) {
    TemporaryWindows().erase(window);
}

int __argc = 0;
WCHAR** __wargv = nullptr;

// ---- CWnd ------------------------------------------------------------------------------------

CWnd::CWnd() = default;

// An object owns its window and destroys it, while a temporary wrapper just drops its pointer.
// Derived parts are already gone here, so virtual calls made during the destruction reach CWnd's
// versions; a class that must see its last messages has to destroy the window earlier.
CWnd::~CWnd() {
    if (m_hWnd && !m_temporary) {
        HWND window = m_hWnd;
        ::DestroyWindow(window);
        m_hWnd = nullptr;
    }
}

// An attached object wins; otherwise a plain CWnd is made once per window and reused, so repeated
// calls return the same pointer. The caller must not delete it.
CWnd* CWnd::FromHandle(HWND window) {
    if (!window)
        return nullptr;
    if (window->object)
        return window->object;
    auto& temporaries = TemporaryWindows();
    auto it = temporaries.find(window);
    if (it == temporaries.end()) {
        auto wrapper = std::make_unique<CWnd>();
        wrapper->m_hWnd = window;
        // Without this flag, erasing the wrapper would destroy the window it merely refers to.
        wrapper->m_temporary = true;
        it = temporaries.emplace(window, std::move(wrapper)).first;
    }
    return it->second.get();
}

CDC* CWnd::DCFromMessage(WPARAM wParam) {
    return CDC::FromHandle(reinterpret_cast<HDC>(wParam));
}

// The entry with a null handler ends the table, and the null base function ends the chain that
// OnWndMsg and OnCommand walk.
const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

// The rectangle holds edges, which become a position and a size: {10, 20, 110, 70} creates a
// window at 10, 20 that is 100 wide and 50 high.
BOOL CWnd::CreateEx(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, void* param) {
    SetCreatingObject(this);
    HWND window = ::CreateWindowExW(
        exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, param);
    SetCreatingObject(nullptr);
    return window ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

// Refuses when the object already has a window; call Detach first to move it to another.
BOOL CWnd::Attach(HWND window) {
    if (!window || m_hWnd)
        return FALSE;
    AttachObject(window, this);
    return TRUE;
}

// The window lives on and is no longer destroyed with this object. Its back pointer is cleared
// only if it still names this object, so a later attachment by another one survives.
HWND CWnd::Detach() {
    HWND window = m_hWnd;
    if (window && window->object == this)
        window->object = nullptr;
    m_hWnd = nullptr;
    return window;
}

// Ties an existing dialog control to this object. Since it is a normal attachment, destroying the
// object destroys the control too.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND control = ::GetDlgItem(parent ? parent->m_hWnd : nullptr, static_cast<int>(id));
    if (!control)
        return FALSE;
    return Attach(control);
}

CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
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
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::SetCapture() {
    return FromHandle(::SetCapture(m_hWnd));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert));
}

void CWnd::SetFont(HFONT font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Pushed before the handlers run and popped by a destructor, so the stack stays balanced on
    // every way out, including an exception.
    t_messages.push_back({message, wParam, lParam});
    struct Pop {
        ~Pop() { t_messages.pop_back(); }
    } pop;
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// WM_COMMAND goes to the virtual OnCommand, which also matches the id and code; other messages
// match by number alone. The first match wins, so a derived class's entry hides one in its base.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->handler; ++entry) {
            if (entry->message == message && message != WM_COMMAND) {
                *result = entry->handler(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

// Needs both the id and the notification code to match. The handler's return value is dropped;
// OnWndMsg reports 0 for a handled command.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    UINT code = HIWORD(wParam);
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->handler; ++entry) {
            if (entry->message == WM_COMMAND && entry->id == id && entry->code == code) {
                entry->handler(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Lets a handler ask for the default treatment of the message it is in, with the original
// parameters even if the handler changed its own copies. Outside any message it returns 0.
LRESULT CWnd::Default() {
    if (t_messages.empty())
        return 0;
    // Copied, not referenced: default handling may dispatch nested messages, and the vector could
    // then move its elements.
    CurrentMessage current = t_messages.back();
    return DefWindowProc(current.message, current.wParam, current.lParam);
}

// ---- Menus -----------------------------------------------------------------------------------

CMenu* CMenu::FromHandle(HMENU menu) {
    if (!menu)
        return nullptr;
    static std::map<HMENU, std::unique_ptr<CMenu>> menus;
    // One wrapper per handle, made on first request and owned by the map, so callers must not
    // delete it.
    auto& slot = menus[menu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = menu;
    }
    return slot.get();
}

// ---- Dialogs ---------------------------------------------------------------------------------

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // DoDataExchange runs again with each UpdateData, in both directions. The first run binds the
    // control and this test makes later ones do nothing.
    if (!control.m_hWnd)
        control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

const AFX_MSGMAP* CDialog::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CWnd::GetThisMessageMap, entries};
    return &map;
}

const AFX_MSGMAP* CDialog::GetMessageMap() const {
    return GetThisMessageMap();
}

// Returns -1 if the template is missing or the dialog can't be created, otherwise the result of
// the modal loop.
INT_PTR CDialog::DoModal() {
    const void* dialogTemplate = FindResourceData(RT_DIALOG_ID, m_lpszTemplateId, nullptr);
    if (!dialogTemplate)
        return -1;
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    // With no parent given, the main window becomes the owner, unless the dialog is itself the
    // main window.
    if (!owner && AfxGetMainWnd() && AfxGetMainWnd() != this)
        owner = AfxGetMainWnd()->m_hWnd;
    HWND dialog = CreateDialogFromTemplate(dialogTemplate, owner, nullptr, 0, this, true);
    if (!dialog)
        return -1;
    INT_PTR result = RunModalLoop(dialog);
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
    return result;
}

// Unlike DoModal this runs no loop and returns as soon as the dialog exists, so the object must
// outlive the call.
BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_lpszTemplateId = templateId;
    m_pParentWnd = parent;
    const void* dialogTemplate = FindResourceData(RT_DIALOG_ID, templateId, nullptr);
    if (!dialogTemplate)
        return FALSE;
    HWND dialog = CreateDialogFromTemplate(dialogTemplate, parent ? parent->m_hWnd : nullptr,
                                           nullptr, 0, this, false);
    return dialog ? TRUE : FALSE;
}

void CDialog::EndDialog(int result) {
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

// The first data exchange binds the DDX_Control members. An override must call this base version
// before it uses them.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

// A derived class that validates its input can override this and skip EndDialog to keep the dialog
// open.
void CDialog::OnOK() {
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_INITDIALOG goes straight to the virtual OnInitDialog without a look at the message maps.
    // It is pushed on the stack here because CWnd::WindowProc, which normally does that, is
    // bypassed.
    if (message == WM_INITDIALOG) {
        t_messages.push_back({message, wParam, lParam});
        struct Pop {
            ~Pop() { t_messages.pop_back(); }
        } pop;
        return OnInitDialog();
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Message map entries come first, so a handler mapped to IDOK or IDCANCEL replaces the call to
    // OnOK or OnCancel.
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    if (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == 0) {
        switch (LOWORD(wParam)) {
        case IDOK:
            OnOK();
            return TRUE;
        case IDCANCEL:
            OnCancel();
            return TRUE;
        default:
            break;
        }
    }
    return FALSE;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcInternal(m_hWnd, message, wParam, lParam);
}

void CComboBox::GetLBText(int index, CString& text) const {
    int length = static_cast<int>(::SendMessageW(m_hWnd, CB_GETLBTEXTLEN, index, 0));
    if (length < 0) {
        text.Empty();
        return;
    }
    // CB_GETLBTEXT also writes a terminator. For an item of 5 characters the buffer is 6 long, and
    // ReleaseBuffer(5) then cuts the string back to its text.
    WCHAR* buffer = text.GetBufferSetLength(length + 1);
    ::SendMessageW(m_hWnd, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer));
    text.ReleaseBuffer(length);
}

// ---- Application -----------------------------------------------------------------------------

CWinApp::CWinApp(const WCHAR* appName) {
    // The object constructed last is the one AfxGetApp returns.
    g_app = this;
    if (appName) {
        m_appName = appName;
        // Points into m_appName's buffer, so m_appName must not be changed afterwards without
        // setting this again.
        m_pszAppName = m_appName.GetString();
    }
}

CWinApp::~CWinApp() {
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance() {
    if (!m_pszAppName) {
        m_appName = AfxGetAppName();
        m_pszAppName = m_appName.GetString();
    }
    return TRUE;
}

int CWinApp::Run() {
    return QApplication::exec();
}

CWinApp* AfxGetApp() {
    return g_app;
}
CWnd* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

// The application object's name has priority. The fallback is worked out anew on each call into
// one static string, so copy the result if it must outlast the next call.
const WCHAR* AfxGetAppName() {
    if (g_app && g_app->m_pszAppName)
        return g_app->m_pszAppName;
    // The executable's file name without its extension.
    static CString name;
    WCHAR path[1040] = {};
    GetModuleFileNameW(nullptr, path, 1040);
    CString full(path);
    // ReverseFind gives -1 when there is no slash, and Mid(0) then keeps the whole string. For
    // "/opt/tool/viewer.exe" the last slash is at 9, which leaves "viewer.exe".
    int slash = std::max(full.ReverseFind(u'/'), full.ReverseFind(u'\\'));
    CString file = full.Mid(slash + 1);
    int dot = file.ReverseFind(u'.');
    // In "viewer.exe" the dot is at 6, giving "viewer". A dot at position 0 belongs to the name
    // and is kept.
    name = dot > 0 ? file.Left(dot) : file;
    return name.GetString();
}

const WCHAR* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    return RegisterWindowClass(classStyle, cursor, background, icon);
}

int AfxMessageBox(const WCHAR* text, UINT type, UINT) {
    CWnd* main = AfxGetMainWnd();
    HWND owner = main ? main->m_hWnd : nullptr;
    return MessageBoxW(owner, text, AfxGetAppName(), type);
}
