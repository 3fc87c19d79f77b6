// The About box: the dialog its template becomes, the title font and its release, the ways to
// close it, and the logo painted into the dialog.
#include "about_test_support.h"
#include "font_census.h"

#include "platform/dialog_template_writer.h"
#include "platform/executable_path.h"
#include "platform/gdi.h"
#include "platform/gdi_additions.h"
#include "platform/system.h"
#include "platform/version.h"
#include "platform/window.h"
#include "res/project_version.h"

#include <QFontDatabase>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Opens About boxes and checks their controls, size, fonts, texts, closing and logo pixels from
// inside the modal loop. Tests hand WithOpenBox one callback that opens the box and blocks, and
// another that inspects it and has to close it. Expected positions are written in dialog units and
// turned into pixels by DialogUnits, so they follow the dialog's font. Each test also checks that
// the second callback ran, because a box that was never found would otherwise pass with nothing
// checked.
RECT DialogUnits(HWND dialog, LONG x, LONG y, LONG cx, LONG cy) {
    RECT r{x, y, x + cx, y + cy};
    MapDialogRect(dialog, &r);
    return r;
}

// What a control shows where: its kind, id, text and rectangle in dialog units.
struct Item {
    WindowKind kind;
    int id;
    // Compared for equality, so it has to list every bit, including the WS_CHILD and WS_VISIBLE
    // that the template helpers add.
    DWORD style;
    LONG x, y, cx, cy;
    std::u16string text;
};

// Pairs controls with rows by position, so the table must be in template order. A wrong count
// returns from this function only, before an index can run past the shorter list; the caller
// carries on and still closes the box.
void ExpectControls(HWND dialog, const std::vector<Item>& table) {
    std::vector<HWND> controls = Controls(dialog);
    ASSERT_EQ(controls.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i + 1));
        const Item& want = table[i];
        HWND item = controls[i];
        EXPECT_EQ(item->kind, want.kind);
        EXPECT_EQ(GetDlgCtrlID(item), want.id);
        EXPECT_EQ(GetWindowLongPtrW(item, GWL_STYLE), static_cast<LONG_PTR>(want.style));
        EXPECT_TRUE(IsWindowVisible(item));
        EXPECT_EQ(WindowText(item), want.text);
        // Both edges are mapped and then subtracted, so the expected width is the distance between
        // two rounded edges, not a width rounded by itself.
        RECT r = DialogUnits(dialog, want.x, want.y, want.cx, want.cy);
        QRect g = item->widget->geometry();
        EXPECT_EQ(g.left(), r.left);
        EXPECT_EQ(g.top(), r.top);
        // Sizes are compared instead of far edges because a RECT's right and bottom are exclusive
        // while a QRect's are inclusive.
        EXPECT_EQ(g.width(), r.right - r.left);
        EXPECT_EQ(g.height(), r.bottom - r.top);
    }
}

// The dialog's client area is cx x cy dialog units.
void ExpectClientSize(HWND dialog, LONG cx, LONG cy) {
    RECT client;
    GetClientRect(dialog, &client);
    // Measured from the origin, as a client rectangle's left and top are zero and its right and
    // bottom are therefore the width and height.
    RECT size = DialogUnits(dialog, 0, 0, cx, cy);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
}

TEST(AboutTemplate, BuildsTheControlsItDescribesWhateverTheTextLengths) {
    // Texts of one to four characters put every item after the first on each alignment the
    // template can have; the helpers add what makes a control a visible child.
    std::vector<WORD> words;
    // The 5 must match the number of items appended below. Only the height, 60, is given here; the
    // width of 236 checked later comes from the helper.
    AppendTemplateHeader(words, 60, u"About Vastelle", 5);
    // With their terminators the four texts take 2, 3, 4 and 5 words. Ids, rows and widths differ
    // as well, so an item read from the wrong offset cannot match its row.
    AppendTemplateItem(words, SS_NOPREFIX, 4, 2, 40, 10, 11, kStaticAtom, u"A");
    AppendTemplateItem(words, SS_NOPREFIX, 4, 14, 41, 10, 12, kStaticAtom, u"AB");
    AppendTemplateItem(words, SS_NOPREFIX, 4, 26, 42, 10, 13, kStaticAtom, u"ABC");
    AppendTemplateItem(words, SS_NOPREFIX, 4, 38, 43, 10, 14, kStaticAtom, u"ABCD");
    AppendTemplateItem(words, WS_TABSTOP | BS_DEFPUSHBUTTON, 176, 42, 50, 14, IDOK, kButtonAtom,
                       u"OK");
    const DWORD kStatic = WS_CHILD | WS_VISIBLE | SS_NOPREFIX;
    const std::vector<Item> table = {
        {WindowKind::Static, 11, kStatic, 4, 2, 40, 10, u"A"},
        {WindowKind::Static, 12, kStatic, 4, 14, 41, 10, u"AB"},
        {WindowKind::Static, 13, kStatic, 4, 26, 42, 10, u"ABC"},
        {WindowKind::Static, 14, kStatic, 4, 38, 43, 10, u"ABCD"},
        {WindowKind::Button, IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 176, 42,
         50, 14, u"OK"},
    };
    // AboutDlgProc receives this variable's address as the init parameter, so it must outlive the
    // modal call.
    HFONT title = nullptr;
    bool ran = WithOpenBox(
        [&] {
            DialogBoxIndirectParamW(GetModuleHandleW(nullptr), words.data(), nullptr, AboutDlgProc,
                                    reinterpret_cast<LPARAM>(&title));
        },
        [&](HWND dialog) {
            ExpectControls(dialog, table);
            ExpectClientSize(dialog, 236, 60);
            EndDialog(dialog, IDOK);
        });
    EXPECT_TRUE(ran);
}

TEST(AboutBox, IsAFixedCentredBoxWithTitleAndCloseBoxInTheUiFont) {
    bool ran =
        WithOpenBox([] { ShowAboutBox(nullptr); },
                    [&](HWND dialog) {
                        QWidget* box = dialog->widget;
                        EXPECT_EQ(box->windowTitle(), QStringLiteral("About Vastelle"));
                        const Qt::WindowFlags flags = box->windowFlags();
                        EXPECT_TRUE(flags & Qt::WindowTitleHint);
                        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
                        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
                        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
                        EXPECT_EQ(box->minimumSize(), box->maximumSize()); // no resizing
                        const QRect screen = box->screen()->availableGeometry();
                        const QRect frame = box->frameGeometry();
                        // Centred on the screen, up to the frame the window manager adds.
                        const int slackX = frame.width() - box->width() + 1;
                        // The 1 covers the rounding of QRect::center() to whole pixels. A frame 30
                        // pixels taller than the box may thus be 31 off centre.
                        const int slackY = frame.height() - box->height() + 1;
                        EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), slackX);
                        EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), slackY);
                        // The template's 9-point "Segoe UI" is this desktop's UI face at 9 points.
                        EXPECT_EQ(box->font().family(),
                                  QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
                        // A point is 1/72 inch: at 96 dots per inch, 9 * 96 / 72 = 12 pixels.
                        EXPECT_EQ(box->font().pixelSize(),
                                  qRound(9 * box->screen()->logicalDotsPerInchY() / 72));
                        EndDialog(dialog, IDOK);
                    });
    EXPECT_TRUE(ran);
}

TEST(AboutBox, BuildsTheSixItemsWithTheVersionLine) {
    const DWORD kStatic = WS_CHILD | WS_VISIBLE | SS_NOPREFIX;
    // All rows end at x = 226, 10 units inside the box: 70 + 156 for the texts and 176 + 50 for
    // the button. The first row takes its version from the same macro as the version block.
    const std::vector<Item> table = {
        {WindowKind::Static, 1001, kStatic, 70, 10, 156, 14, u"Vastelle  " VASTELLE_VERSION_TEXT},
        {WindowKind::Static, -1, kStatic, 70, 27, 156, 18,
         u"Enlarges photographs with neural super-resolution networks."},
        {WindowKind::Static, -1, kStatic, 70, 50, 156, 10,
         u"Vastelle developers  \u00B7  vastelle.example"},
        {WindowKind::Static, -1, kStatic, 70, 62, 156, 10, u"\u00A9 2026 Vastelle developers"},
        {WindowKind::Static, -1, kStatic, 70, 76, 156, 18,
         u"Uses OpenCV (licenses in the licenses folder)."},
        {WindowKind::Button, IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 176, 102,
         50, 14, u"OK"},
    };
    bool ran = WithOpenBox([] { ShowAboutBox(nullptr); },
                           [&](HWND dialog) {
                               EXPECT_TRUE(IsWindowVisible(dialog));
                               ExpectClientSize(dialog, 236, 124);
                               ExpectControls(dialog, table);
                               // Posted, not sent, so the dialog handles it as a command of its
                               // own after this callback has returned.
                               PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                           });
    EXPECT_TRUE(ran);
}

TEST(AboutBox, CopyrightAndMakerMatchTheVersionBlock) {
    // The box and the executable's version block name the same maker and copyright.
    const CString path = GetExecutablePath();
    DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    // A size of zero means that no version block was found; stopping here avoids querying an empty
    // buffer.
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
    auto value = [&](const char16_t* key) {
        void* p = nullptr;
        UINT n = 0;
        // Gives, for example, \StringFileInfo\040904b0\CompanyName. The middle part has to equal
        // the string table's key in version_info.cpp.
        std::u16string sub = std::u16string(u"\\StringFileInfo\\040904b0\\") + key;
        EXPECT_TRUE(VerQueryValueW(block.data(), sub.c_str(), &p, &n));
        // The pointer leads into block, so the text is copied out up to its terminator. A failed
        // query gives an empty string instead of a null dereference.
        return p ? std::u16string(static_cast<const char16_t*>(p)) : std::u16string();
    };
    std::u16string maker = value(u"CompanyName");
    std::u16string copyright = value(u"LegalCopyright");
    bool ran =
        WithOpenBox([] { ShowAboutBox(nullptr); },
                    [&](HWND dialog) {
                        std::vector<HWND> controls = Controls(dialog);
                        ASSERT_EQ(controls.size(), 6u);
                        // rfind with position 0 tests for a prefix. Only the maker is compared,
                        // since the text after the dot is not among the values read from the
                        // block.
                        EXPECT_EQ(WindowText(controls[2]).rfind(maker + u"  \u00B7  ", 0), 0u);
                        EXPECT_EQ(WindowText(controls[3]), copyright);
                        EndDialog(dialog, IDOK);
                    });
    EXPECT_TRUE(ran);
}

TEST(AboutBox, TitleIsSemiBoldAndHalfAgainAsHighAndGoesWithTheBox) {
    // A baseline, because fonts made earlier in the process may still be alive.
    const size_t before = LiveFontCount();
    // Repeated so that a font left behind by one opening shows up in the counts of that opening
    // and the next.
    for (int opening = 0; opening < 3; ++opening) {
        // Declared outside the callback so that the handle can be tested after the box has gone.
        HFONT title = nullptr;
        bool ran = WithOpenBox(
            [] { ShowAboutBox(nullptr); },
            [&](HWND dialog) {
                // The dialog manager's font and the title font.
                EXPECT_EQ(LiveFontCount(), before + 2);
                LOGFONTW dialogFont, titleFont;
                auto dialogHandle = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
                title = reinterpret_cast<HFONT>(
                    SendDlgItemMessageW(dialog, IDC_ABOUT_TITLE, WM_GETFONT, 0, 0));
                ASSERT_NE(title, nullptr);
                ASSERT_NE(title, dialogHandle);
                // GetObjectW returns the number of bytes it wrote. The structures start
                // uninitialised, so the full size must be confirmed before a field is read.
                ASSERT_EQ(GetObjectW(dialogHandle, sizeof dialogFont, &dialogFont),
                          static_cast<int>(sizeof dialogFont));
                ASSERT_EQ(GetObjectW(title, sizeof titleFont, &titleFont),
                          static_cast<int>(sizeof titleFont));
                EXPECT_EQ(titleFont.lfWeight, 600);
                // A negative lfHeight gives the character height, a positive one the cell height,
                // so the sign has to be known before the two are compared.
                ASSERT_LT(dialogFont.lfHeight, 0);
                // Integer division drops the fraction towards zero: -12 gives -18, and -13 gives
                // -39 / 2 = -19.
                EXPECT_EQ(titleFont.lfHeight, dialogFont.lfHeight * 3 / 2);
                // The other texts keep the dialog font.
                EXPECT_EQ(SendMessageW(Controls(dialog)[1], WM_GETFONT, 0, 0),
                          reinterpret_cast<LRESULT>(dialogHandle));
                EXPECT_EQ(Controls(dialog)[0]->widget->font().weight(), QFont::DemiBold);
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            });
        ASSERT_TRUE(ran);
        // GetObjectType returns 0 for a handle that no longer names a GDI object.
        EXPECT_EQ(GetObjectType(title), 0u) << "title font still alive after opening " << opening;
        // Covers the dialog manager's font too, which the check on the title handle cannot see.
        EXPECT_EQ(LiveFontCount(), before) << "after opening " << opening;
    }
}

// A template like ShowAboutBox's, run directly so the dialog's result can be read.
std::vector<WORD> SmallAboutTemplate() {
    std::vector<WORD> words;
    // The 2 must match the items appended below. The OK button is needed because the closing cases
    // look it up by IDOK.
    AppendTemplateHeader(words, 124, u"About Vastelle", 2);
    AppendTemplateItem(words, SS_NOPREFIX, 70, 10, 156, 14, IDC_ABOUT_TITLE, kStaticAtom,
                       u"Vastelle");
    AppendTemplateItem(words, WS_TABSTOP | BS_DEFPUSHBUTTON, 176, 102, 50, 14, IDOK, kButtonAtom,
                       u"OK");
    return words;
}

TEST(AboutBox, EscEnterOkAndTheCloseBoxAllEndWithOk) {
    struct Case {
        const char* name;
        std::function<void(HWND)> close;
    };
    // Looks the button up when a case runs, since no dialog exists yet when the table is built.
    auto okButton = [](HWND dialog) { return GetDlgItem(dialog, IDOK)->widget; };
    const std::vector<Case> cases = {
        {"Esc", [&](HWND d) { QTest::keyClick(okButton(d), Qt::Key_Escape); }},
        {"Enter", [&](HWND d) { QTest::keyClick(okButton(d), Qt::Key_Return); }},
        {"OK button", [&](HWND d) { QTest::mouseClick(okButton(d), Qt::LeftButton); }},
        {"close box", [&](HWND d) { d->widget->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WORD> words = SmallAboutTemplate();
        HFONT title = nullptr;
        // A value that no expected outcome gives: IDOK is 1, the guard timer ends a box with 0,
        // and a failed dialog call returns -1 or 0.
        INT_PTR result = -5;
        bool ran = WithOpenBox(
            [&] {
                // Returns only once the box has closed, so result is set by the time WithOpenBox
                // returns.
                result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), words.data(), nullptr,
                                                 AboutDlgProc, reinterpret_cast<LPARAM>(&title));
            },
            c.close);
        EXPECT_TRUE(ran);
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(title, nullptr); // deleted and cleared at WM_DESTROY
    }
}

TEST(AboutBox, PaintsTheLogoInItsDialogUnitSquare) {
    const LogoColors icon = IconColors();
    // Without all four elements of the icon some colours would stay 0, and the pixel checks below
    // would compare against black.
    ASSERT_TRUE(icon.complete);
    bool ran = WithOpenBox([] { ShowAboutBox(nullptr); },
                           [&](HWND dialog) {
                               // The height is 0 because only the width is used. Horizontal and
                               // vertical dialog units differ in pixels, so the logo's square
                               // takes its side from the 46 horizontal units.
                               RECT logo = DialogUnits(dialog, 12, 12, 46, 0);
                               const int side = logo.right - logo.left;
                               // Above 32, each unit of the design covers more than one pixel.
                               ASSERT_GT(side, 32);
                               HBITMAP shot = GdiCaptureClientArea(dialog);
                               ASSERT_NE(shot, nullptr);
                               BITMAP info;
                               ASSERT_NE(GetObjectW(shot, sizeof info, &info), 0);
                               auto at = [&](double dx, double dy) {
                                   // The pixel under a point of the 32-unit design.
                                   int x = logo.left + static_cast<int>(dx * side / 32);
                                   // Scales from design units to pixels and truncates: with a side
                                   // of 64, a dy of 2.5 lands 5 pixels below the logo's top.
                                   int y = logo.top + static_cast<int>(dy * side / 32);
                                   // Rows are read from the top down, four bytes per pixel with no
                                   // padding between rows. The bytes are in blue, green, red
                                   // order, hence p[2] first in RGB.
                                   const BYTE* p = static_cast<const BYTE*>(info.bmBits) +
                                                   (static_cast<size_t>(y) * info.bmWidth + x) * 4;
                                   return RGB(p[2], p[1], p[0]);
                               };
                               // Plate inside the rounded corner, and the opposite one.
                               EXPECT_EQ(at(2.5, 2.5), icon.plate);
                               EXPECT_EQ(at(29.5, 29.5), icon.plate);
                               EXPECT_EQ(at(16, 16), icon.core);
                               EXPECT_EQ(at(16, 6), icon.pins);     // a top pin
                               EXPECT_NE(at(0.3, 0.3), icon.plate); // cut off by the rounding
                               EXPECT_NE(at(36, 16), icon.plate);   // right of the logo
                               // Comes after the last probe, because info.bmBits points into the
                               // bitmap's own memory.
                               DeleteObject(shot);
                               EndDialog(dialog, IDOK);
                           });
    EXPECT_TRUE(ran);
}

} // namespace
