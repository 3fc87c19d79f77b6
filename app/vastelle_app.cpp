#include "app/vastelle_app.h"

#include "app/vastelle_dlg.h"
#include "common/image_memory.h"
#include "imageio/image_file.h"

CVastelleApp theApp;

BOOL CVastelleApp::InitApplication() {
    SetUpImageMemory();
    // The photo named on the command line is read while the window system starts and the
    // window is made; the dialog takes it when it opens that path.
    if (__argc > 1)
        PrefetchImageFile(__wargv[1]);
    return TRUE;
}

BOOL CVastelleApp::InitInstance() {
    SetUpImageMemory();

    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    // The chosen model, folders, save format and window place are kept between runs.
    SetRegistryKey(u"Vastelle");

    CVastelleDlg dialog;
    if (__argc > 1)
        dialog.SetStartupPath(__wargv[1]);
    m_pMainWnd = &dialog;
    dialog.DoModal();
    return FALSE;
}
