// What the window manager gets from the program's windows: the application's own icon on the main
// window (and on the boxes it opens), and dialog hints on the About box and message boxes: a
// dialog of fixed size with a title and a close button, nothing to minimize or maximize.
#include "about/about_box.h"
#include "app/vastelle_dlg.h"
#include "platform/system.h"
#include "platform/ui/window_impl.h"
#include "tests/support/vtest.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace {

QImage Pixels(const QIcon& icon, int size) {
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(WindowIcon, TheMainWindowShowsTheApplicationsMark) {
    CVastelleDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG));
    QWidget* window = dialog.m_hWnd->widget;
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->windowIcon().isNull());
    // The same PNGs as the installed icon theme entry, at each size a desktop asks for.
    for (int size : {16, 32, 48}) {
        QImage mark(QStringLiteral(VASTELLE_ICON_DIR "/%1/" VASTELLE_APP_ID ".png").arg(size));
        ASSERT_FALSE(mark.isNull()) << size;
        EXPECT_EQ(Pixels(window->windowIcon(), size),
                  mark.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << size;
    }
    EXPECT_EQ(Pixels(QApplication::windowIcon(), 32), Pixels(window->windowIcon(), 32));
    dialog.DestroyWindow();
    vtest::PumpMessages();
}

TEST(WindowIcon, UnknownIconResourceIsNull) {
    EXPECT_EQ(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(4321)), nullptr);
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
}

struct ShownHints {
    bool seen = false;
    Qt::WindowFlags flags;
    QSize minimum, maximum, size;
};

// Reads the hints of the modal window `show` opens, then closes it as the user would.
ShownHints HintsOf(const std::function<void()>& show) {
    ShownHints hints;
    int pending = 0;
    std::function<void()> poll = [&] {
        --pending;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            ++pending;
            QTimer::singleShot(10, poll);
            return;
        }
        hints = {true, modal->windowFlags(), modal->minimumSize(), modal->maximumSize(),
                 modal->size()};
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            box->buttons().first()->click();
        else
            PostMessageW(HandleFromWidget(modal), WM_COMMAND, IDOK, 0);
    };
    ++pending;
    QTimer::singleShot(0, poll);
    show();
    vtest::PumpMessagesUntil([&] { return pending == 0; });
    return hints;
}

TEST(DialogHints, AboutBoxAndMessageBoxesAreFixedDialogs) {
    CVastelleDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG));
    vtest::RemoveTestModalHost(); // the real message box
    const std::pair<const char*, std::function<void()>> windows[] = {
        {"About box", [&] { ShowAboutBox(dialog.m_hWnd); }},
        {"message box",
         [&] { MessageBoxW(dialog.m_hWnd, u"Discard?", u"Vastelle", MB_YESNO | MB_DEFBUTTON2); }},
    };
    for (const auto& [name, show] : windows) {
        SCOPED_TRACE(name);
        ShownHints hints = HintsOf(show);
        ASSERT_TRUE(hints.seen);
        EXPECT_EQ(hints.flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_TRUE(hints.flags & Qt::WindowTitleHint);
        EXPECT_TRUE(hints.flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(hints.flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(hints.flags & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(hints.minimum, hints.size);
        EXPECT_EQ(hints.maximum, hints.size);
    }
    vtest::InstallTestModalHost();
    dialog.DestroyWindow();
    vtest::PumpMessages();
}

} // namespace
