// The real file dialog: CFileDialog shows QFileDialog (Qt's own widgets, offscreen), and a test
// types into it as a user would.
#include "platform/mfc.h"
#include "tests/support/cstring_print.h"
#include "tests/support/vtest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <functional>

namespace {

class RealFileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // A native dialog would have no QLineEdit child for Type to find.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        // TearDown puts the host back even when the ASSERT_TRUE below fails, so later tests find
        // it installed.
        vtest::RemoveTestModalHost();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { vtest::InstallTestModalHost(); }

    // Runs `act` on the file dialog once it is up; the dialog is found as the user sees it.
    INT_PTR Run(CFileDialog& dialog, std::function<void(QFileDialog*)> act) {
        bool acted = false;
        // The lambda holds references to `acted`, `act` and itself, all on this stack frame; they
        // stay good because DoModal blocks until the dialog closes.
        std::function<void()> poll = [&] {
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Null covers both no modal widget yet and a modal widget of another kind; either way
            // it looks again 10 ms later.
            if (!shown) {
                QTimer::singleShot(10, poll);
                return;
            }
            acted = true;
            act(shown);
        };
        // Queued before DoModal, which does not return until the dialog closes; its event loop
        // fires the timer.
        QTimer::singleShot(0, poll);
        INT_PTR result = dialog.DoModal();
        EXPECT_TRUE(acted);
        return result;
    }

    static void Type(QFileDialog* shown, const QString& name) {
        // The object name comes from Qt's own dialog layout; if Qt renames it, the lookup gives
        // null.
        auto* edit = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(name);
    }

    QTemporaryDir dir;
};

TEST_F(RealFileDialog, TypedNameGetsTheChosenTypesExtension) {
    CFileDialog save(FALSE, u"png", u"", OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST,
                     u"JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG (*.png)|*.png||");
    // lpstrInitialDir is a bare pointer, so the string must live until DoModal has returned.
    std::u16string folder = dir.path().toStdU16String();
    save.m_ofn.lpstrInitialDir = folder.c_str();
    // The index counts from 1: JPEG is chosen, and its first pattern beats the default extension
    // "png".
    save.m_ofn.nFilterIndex = 1;
    INT_PTR result = Run(save, [](QFileDialog* shown) {
        Type(shown, QStringLiteral("holiday"));
        // QFileDialog::accept is protected; through the public base method the virtual call still
        // reaches it.
        static_cast<QDialog*>(shown)->accept(); // as the Save button does
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(save.GetPathName(), CString((dir.path() + "/holiday.jpg").toStdU16String()));
    EXPECT_EQ(save.m_ofn.nFilterIndex, 1u);
}

TEST_F(RealFileDialog, OpenReturnsTheAbsolutePathOfTheChosenFile) {
    // The temporary stream closes at the end of this statement, so the file exists before the
    // dialog checks for it.
    std::ofstream(dir.filePath("photo.png").toStdString()) << "x";
    CFileDialog open(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, u"Images|*.png||");
    std::u16string folder = dir.path().toStdU16String();
    open.m_ofn.lpstrInitialDir = folder.c_str();
    INT_PTR result = Run(open, [](QFileDialog* shown) {
        Type(shown, QStringLiteral("photo.png"));
        static_cast<QDialog*>(shown)->accept(); // as the Save or Open button does
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(open.GetPathName(), CString(dir.filePath("photo.png").toStdU16String()));
}

TEST_F(RealFileDialog, CancelLeavesThePathEmpty) {
    CFileDialog open(TRUE);
    EXPECT_EQ(Run(open, [](QFileDialog* shown) { shown->reject(); }), IDCANCEL);
    EXPECT_TRUE(open.GetPathName().IsEmpty());
}

} // namespace
