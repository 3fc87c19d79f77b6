// The application object (CWinApp), the program's name and the framework's message box.
#include "platform/executable_path.h"
#include "platform/mfc.h"
#include "platform/ui/qt_text.h"

#include <QApplication>

#include <algorithm>

// Keeps the current application object and answers for it: the main window, the program's name and
// the owner of message boxes. Constructing a CWinApp registers it in g_app, where the free
// functions look it up. The name comes from that object or, failing that, from the executable's
// path, and it is also passed to message boxes.
int __argc = 0;
WCHAR** __wargv = nullptr;

namespace {

CWinApp* g_app = nullptr;

} // namespace

CWinApp::CWinApp(const WCHAR* appName) {
    g_app = this;
    if (appName) {
        m_appName = appName;
        m_pszAppName = m_appName.GetString();
    }
}

CWinApp::~CWinApp() {
    // A later object may have taken over g_app, and then it stays registered.
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance() {
    if (!m_pszAppName) {
        m_appName = AfxGetAppName();
        // Points into m_appName, the object's own copy, because AfxGetAppName may return a static
        // string that its next call rewrites.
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

const WCHAR* AfxGetAppName() {
    if (g_app && g_app->m_pszAppName)
        return g_app->m_pszAppName;
    // The executable's file name without its extension.
    static CString name;
    CString full = GetExecutablePath();
    int slash = full.ReverseFind(u'/');
    CString file = full.Mid(slash + 1);
    int dot = file.ReverseFind(u'.');
    // A leading dot does not start an extension: viewer.bin gives viewer, while .viewer stays
    // whole.
    name = dot > 0 ? file.Left(dot) : file;
    return name.GetString();
}

const WCHAR* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    return RegisterWindowClass(classStyle, cursor, background, icon);
}

int AfxMessageBox(const WCHAR* text, UINT type, UINT) {
    return AfxMessageBoxLabelled(text, type, {});
}

int AfxMessageBoxLabelled(const WCHAR* text, UINT type, const std::vector<std::u16string>& labels) {
    CWnd* main = AfxGetMainWnd();
    HWND owner = main ? main->m_hWnd : nullptr;
    return MessageBoxLabelledW(owner, text, AfxGetAppName(), type, labels);
}

void SetDesktopFileName(const WCHAR* id) {
    QGuiApplication::setDesktopFileName(ToQString(id));
}
