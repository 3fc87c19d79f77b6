// The About box: its template word by word, the dialog it becomes, the title font and its
// release, the ways to close it, and the logo painted into the dialog.
#include "about_test_support.h"
#include "font_census.h"

#include "platform/gdi.h"
#include "platform/system.h"
#include "platform/version.h"
#include "platform/window.h"
#include "res/project_version.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

std::vector<WORD> Words(std::initializer_list<WORD> words) {
    return std::vector<WORD>(words);
}

void AppendString(std::vector<WORD>& words, const std::u16string& text) {
    for (char16_t c : text)
        words.push_back(c);
    words.push_back(0);
}

TEST(AboutTemplate, HeaderIsTheClassicFormWithFontAndTitle) {
    std::vector<WORD> words;
    AppendTemplateHeader(words, 124, u"About Vastelle", 6);
    std::vector<WORD> expected = Words({0x08C0, 0x80C8, 0, 0, 6, 0, 0, 236, 124, 0, 0});
    AppendString(expected, u"About Vastelle");
    expected.push_back(9);
    AppendString(expected, u"Segoe UI");
    EXPECT_EQ(words, expected);
}

TEST(AboutTemplate, ItemsStartOnFourByteBoundariesWithChildAndVisibleAdded) {
    struct Case {
        size_t startWords; // words already in the array
        size_t padding;    // zero words expected before the item
    };
    for (Case c : {Case{36, 0}, Case{37, 1}}) {
        std::vector<WORD> words(c.startWords, 0x1111);
        AppendTemplateItem(words, SS_NOPREFIX, 70, 10, 156, 14, 1001, 0x0082, u"Vastelle  1");
        std::vector<WORD> expected(c.startWords, 0x1111);
        expected.insert(expected.end(), c.padding, 0);
        // style 0x50000080: SS_NOPREFIX | WS_CHILD | WS_VISIBLE
        for (WORD w : {0x0080, 0x5000, 0, 0, 70, 10, 156, 14, 1001, 0xFFFF, 0x0082})
            expected.push_back(w);
        AppendString(expected, u"Vastelle  1");
        expected.push_back(0); // creation data
        EXPECT_EQ(words, expected) << "start at " << c.startWords << " words";
    }
    // A button keeps its own style bits beside the two that are always added.
    std::vector<WORD> words;
    AppendTemplateItem(words, WS_TABSTOP | BS_DEFPUSHBUTTON, 176, 102, 50, 14, IDOK, 0x0080, u"OK");
    std::vector<WORD> expected =
        Words({0x0001, 0x5001, 0, 0, 176, 102, 50, 14, 1, 0xFFFF, 0x0080, u'O', u'K', 0, 0});
    EXPECT_EQ(words, expected);
}

RECT DialogUnits(HWND dialog, LONG x, LONG y, LONG cx, LONG cy) {
    RECT r{x, y, x + cx, y + cy};
    MapDialogRect(dialog, &r);
    return r;
}

TEST(AboutBox, BuildsTheSixItemsWithTheVersionLine) {
    struct Item {
        WindowKind kind;
        int id;
        DWORD style;
        LONG x, y, cx, cy;
        std::u16string text;
    };
    const DWORD kStatic = WS_CHILD | WS_VISIBLE | SS_NOPREFIX;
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
                               EXPECT_EQ(GetWindowLongPtrW(dialog, GWL_STYLE),
                                         static_cast<LONG_PTR>(0x80C808C0 | WS_VISIBLE));
                               RECT client;
                               GetClientRect(dialog, &client);
                               RECT size = DialogUnits(dialog, 0, 0, 236, 124);
                               EXPECT_EQ(client.right, size.right);
                               EXPECT_EQ(client.bottom, size.bottom);

                               std::vector<HWND> controls = Controls(dialog);
                               ASSERT_EQ(controls.size(), table.size());
                               for (size_t i = 0; i < table.size(); ++i) {
                                   SCOPED_TRACE("item " + std::to_string(i + 1));
                                   const Item& want = table[i];
                                   HWND item = controls[i];
                                   EXPECT_EQ(item->kind, want.kind);
                                   EXPECT_EQ(GetDlgCtrlID(item), want.id);
                                   EXPECT_EQ(GetWindowLongPtrW(item, GWL_STYLE),
                                             static_cast<LONG_PTR>(want.style));
                                   EXPECT_EQ(WindowText(item), want.text);
                                   RECT r = DialogUnits(dialog, want.x, want.y, want.cx, want.cy);
                                   QRect g = item->widget->geometry();
                                   EXPECT_EQ(g.left(), r.left);
                                   EXPECT_EQ(g.top(), r.top);
                                   EXPECT_EQ(g.width(), r.right - r.left);
                                   EXPECT_EQ(g.height(), r.bottom - r.top);
                               }
                               PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                           });
    EXPECT_TRUE(ran);
}

TEST(AboutBox, CopyrightAndMakerMatchTheVersionBlock) {
    // The box and the executable's version block name the same maker and copyright.
    WCHAR path[260] = {};
    GetModuleFileNameW(nullptr, path, 260);
    DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
    auto value = [&](const char16_t* key) {
        void* p = nullptr;
        UINT n = 0;
        std::u16string sub = std::u16string(u"\\StringFileInfo\\040904b0\\") + key;
        EXPECT_TRUE(VerQueryValueW(block.data(), sub.c_str(), &p, &n));
        return p ? std::u16string(static_cast<const char16_t*>(p)) : std::u16string();
    };
    std::u16string maker = value(u"CompanyName");
    std::u16string copyright = value(u"LegalCopyright");
    bool ran =
        WithOpenBox([] { ShowAboutBox(nullptr); },
                    [&](HWND dialog) {
                        std::vector<HWND> controls = Controls(dialog);
                        ASSERT_EQ(controls.size(), 6u);
                        EXPECT_EQ(WindowText(controls[2]).rfind(maker + u"  \u00B7  ", 0), 0u);
                        EXPECT_EQ(WindowText(controls[3]), copyright);
                        EndDialog(dialog, IDOK);
                    });
    EXPECT_TRUE(ran);
}

TEST(AboutBox, TitleIsSemiBoldAndHalfAgainAsHighAndGoesWithTheBox) {
    const size_t before = LiveFontCount();
    for (int opening = 0; opening < 3; ++opening) {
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
                ASSERT_EQ(GetObjectW(dialogHandle, sizeof dialogFont, &dialogFont),
                          static_cast<int>(sizeof dialogFont));
                ASSERT_EQ(GetObjectW(title, sizeof titleFont, &titleFont),
                          static_cast<int>(sizeof titleFont));
                EXPECT_EQ(titleFont.lfWeight, 600);
                ASSERT_LT(dialogFont.lfHeight, 0);
                EXPECT_EQ(titleFont.lfHeight, dialogFont.lfHeight * 3 / 2);
                // The other texts keep the dialog font.
                EXPECT_EQ(SendMessageW(Controls(dialog)[1], WM_GETFONT, 0, 0),
                          reinterpret_cast<LRESULT>(dialogHandle));
                EXPECT_EQ(Controls(dialog)[0]->widget->font().weight(), QFont::DemiBold);
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            });
        ASSERT_TRUE(ran);
        EXPECT_EQ(GetObjectType(title), 0u) << "title font still alive after opening " << opening;
        EXPECT_EQ(LiveFontCount(), before) << "after opening " << opening;
    }
}

// A template like ShowAboutBox's, run directly so the dialog's result can be read.
std::vector<WORD> SmallAboutTemplate() {
    std::vector<WORD> words;
    AppendTemplateHeader(words, 124, u"About Vastelle", 2);
    AppendTemplateItem(words, SS_NOPREFIX, 70, 10, 156, 14, IDC_ABOUT_TITLE, 0x0082, u"Vastelle");
    AppendTemplateItem(words, WS_TABSTOP | BS_DEFPUSHBUTTON, 176, 102, 50, 14, IDOK, 0x0080, u"OK");
    return words;
}

TEST(AboutBox, EscEnterOkAndTheCloseBoxAllEndWithOk) {
    struct Case {
        const char* name;
        std::function<void(HWND)> close;
    };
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
        INT_PTR result = -5;
        bool ran = WithOpenBox(
            [&] {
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
    bool ran = WithOpenBox([] { ShowAboutBox(nullptr); },
                           [&](HWND dialog) {
                               RECT logo = DialogUnits(dialog, 12, 12, 46, 0);
                               const int side = logo.right - logo.left;
                               ASSERT_GT(side, 32);
                               HBITMAP shot = GdiCaptureClientArea(dialog);
                               ASSERT_NE(shot, nullptr);
                               BITMAP info;
                               ASSERT_NE(GetObjectW(shot, sizeof info, &info), 0);
                               auto at = [&](double dx, double dy) {
                                   // The pixel under a point of the 32-unit design.
                                   int x = logo.left + static_cast<int>(dx * side / 32);
                                   int y = logo.top + static_cast<int>(dy * side / 32);
                                   const BYTE* p = static_cast<const BYTE*>(info.bmBits) +
                                                   (static_cast<size_t>(y) * info.bmWidth + x) * 4;
                                   return RGB(p[2], p[1], p[0]);
                               };
                               EXPECT_EQ(at(2.5, 2.5),
                                         RGB(20, 25, 28)); // plate, inside the rounded corner
                               EXPECT_EQ(at(29.5, 29.5), RGB(20, 25, 28)); // and the opposite one
                               EXPECT_EQ(at(16, 16), RGB(229, 138, 82));   // core
                               EXPECT_EQ(at(16, 6), RGB(255, 255, 255));   // a top pin
                               EXPECT_NE(at(0.3, 0.3), RGB(20, 25, 28)); // cut off by the rounding
                               EXPECT_NE(at(36, 16), RGB(20, 25, 28));   // right of the logo
                               DeleteObject(shot);
                               EndDialog(dialog, IDOK);
                           });
    EXPECT_TRUE(ran);
}

} // namespace
