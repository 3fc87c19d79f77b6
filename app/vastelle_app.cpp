#include "app/vastelle_app.h"

#include "app/vastelle_dlg.h"
#include "common/image_memory.h"

CVastelleApp theApp;

BOOL CVastelleApp::InitInstance() {
    SetUpImageMemory();

    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();

    CVastelleDlg dialog;
    if (__argc > 1)
        dialog.SetStartupPath(__wargv[1]);
    m_pMainWnd = &dialog;
    dialog.DoModal();
    return FALSE;
}
