// Process entry: hands the wide arguments to the program, runs the application object's
// InitApplication, starts Qt and runs InitInstance, which runs the main dialog.
#include "platform/codepage.h"
#include "platform/mfc.h"

#include <QApplication>

#include <string>
#include <vector>

namespace {

// Arguments are file names: bytes, kept whole.
void SetArguments(int argc, char** argv) {
    static std::vector<std::u16string> arguments;
    static std::vector<WCHAR*> pointers;
    arguments.clear();
    pointers.clear();
    for (int i = 0; i < argc; ++i)
        arguments.push_back(WidePath(argv[i]).Str());
    for (auto& a : arguments)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    __argc = argc;
    __wargv = pointers.data();
}

} // namespace

int main(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    // Before Qt starts, which takes a good part of the start-up time.
    SetArguments(argc, argv);
    // An application that ends here (it answered --help, say) says with what.
    if (!app->InitApplication())
        return app->ExitInstance();

    QApplication application(argc, argv);
    // Modal loops end only through EndDialog, never because the last window closed.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt has taken its own options out of argv.
    SetArguments(argc, argv);

    if (app->InitInstance())
        app->Run();
    return app->ExitInstance();
}
