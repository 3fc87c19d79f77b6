// Dialog objects (CDialog): templates from resources, data exchange, OK and Cancel; and the
// combo box wrapper.
#include "platform/ui/mfc/mfc_internal.h"
#include "platform/ui/window_impl.h"

// Builds dialogs from resource templates and moves data between their controls and CDialog
// objects. DoModal and Create both find the template, hook the object to the window about to be
// made and create it; DoModal then runs a loop until the dialog ends. WM_INITDIALOG leads to
// OnInitDialog, which fills the controls through UpdateData, and OK reads them back before ending.
// DDX_Control may run on each exchange, so it attaches a control only while the wrapper has no
// handle.
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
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

INT_PTR CDialog::DoModal() {
    const void* dialogTemplate = FindResourceData(RT_DIALOG_ID, m_lpszTemplateId, nullptr);
    if (!dialogTemplate)
        return -1;
    // Without a usable parent the main window owns the dialog, unless the dialog is itself the
    // main window.
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner && AfxGetMainWnd() && AfxGetMainWnd() != this)
        owner = AfxGetMainWnd()->m_hWnd;
    HookWindowCreate(this);
    HWND dialog = CreateDialogFromTemplate(dialogTemplate, owner, nullptr, 0, true);
    HookWindowCreate(nullptr);
    if (!dialog)
        return -1;
    INT_PTR result = RunModalLoop(dialog);
    // The window may outlast the loop. If it was destroyed meanwhile, WM_NCDESTROY has detached
    // the object and m_hWnd is null.
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_lpszTemplateId = templateId;
    m_pParentWnd = parent;
    const void* dialogTemplate = FindResourceData(RT_DIALOG_ID, templateId, nullptr);
    if (!dialogTemplate)
        return FALSE;
    HookWindowCreate(this);
    HWND dialog = CreateDialogFromTemplate(dialogTemplate, parent ? parent->m_hWnd : nullptr,
                                           nullptr, 0, false);
    HookWindowCreate(nullptr);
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

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Handled ahead of the message maps, so an entry for WM_INITDIALOG is not consulted. The scope
    // is opened here because CWnd::WindowProc, which opens it for other messages, is bypassed.
    if (message == WM_INITDIALOG) {
        CurrentMessageScope scope(message, wParam, lParam);
        return OnInitDialog();
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Message map entries come first, so one for IDOK or IDCANCEL replaces the calls below.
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
    // The extra character holds the terminating null: an item of 5 characters gets a buffer of 6,
    // and ReleaseBuffer sets the length back to 5.
    WCHAR* buffer = text.GetBufferSetLength(length + 1);
    ::SendMessageW(m_hWnd, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer));
    text.ReleaseBuffer(length);
}
