// Process entry: starts Qt, hands the wide arguments to the program and runs the application
// object's InitInstance, which runs the main dialog.
#include "platform/codepage.h"
#include "platform/mfc.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Modal loops end only through EndDialog, never because the last window closed.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt has taken its own options out of argv. Arguments are file names: bytes, kept whole.
    static std::vector<std::u16string> arguments;
    static std::vector<WCHAR*> pointers;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(WidePath(argv[i]).Str());
    for (auto& a : arguments)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    __argc = argc;
    __wargv = pointers.data();

    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    if (app->InitInstance())
        app->Run();
    return app->ExitInstance();
}
