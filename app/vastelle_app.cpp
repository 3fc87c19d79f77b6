#include "app/vastelle_app.h"

#include "app/vastelle_dlg.h"
#include "common/file_version.h"
#include "common/image_memory.h"
#include "platform/codepage.h"

#include "imageio/image_file.h"
#include <cstdio>

CVastelleApp theApp;

BOOL CVastelleApp::InitApplication() {
    // Asked from a terminal: answered there, and no window opens.
    if (__argc > 1) {
        const CString option = __wargv[1];
        if (option == u"--help" || option == u"-h") {
            std::fputs("Usage: vastelle [IMAGE | FOLDER]...\n"
                       "Enlarges photographs with super-resolution networks and shows the result "
                       "beside a bicubic enlargement.\n"
                       "An IMAGE is opened at start; several, or a FOLDER, open as a queue.\n"
                       "From a terminal or a script: vastelle-cli --help\n",
                       stdout);
            return FALSE;
        }
        if (option == u"--version") {
            std::printf("vastelle %s\n", Utf16ToUtf8(GetFileVersionString().Str()).c_str());
            return FALSE;
        }
    }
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
    // Docks match the window to its menu entry by this name.
    SetDesktopFileName(VASTELLE_APP_ID);
    // The chosen model, folders, save format and window place are kept between runs.
    SetRegistryKey(u"Vastelle");

    CVastelleDlg dialog;
    std::vector<CString> paths;
    for (int i = 1; i < __argc; ++i)
        paths.emplace_back(__wargv[i]);
    dialog.SetStartupPaths(std::move(paths));
    m_pMainWnd = &dialog;
    dialog.DoModal();
    return FALSE;
}
