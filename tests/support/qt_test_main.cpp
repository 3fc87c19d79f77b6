// Entry point of test programs that need Qt: an offscreen application whose modal loops end only
// through the program, with the test modal host answering message boxes and file dialogs.
#include "tests/support/vtest.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    vtest::InstallTestModalHost();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
