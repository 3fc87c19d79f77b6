// Templates written in memory read back as written, in both forms: what the dialog manager
// builds is what the program described.
#include "platform/dialog_template_writer.h"
#include "platform/ui/dialog/dialog_template.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(DialogTemplateWriter, BothFormsReadBackAsWritten) {
    TemplateHeader header;
    header.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
    header.exStyle = WS_EX_ACCEPTFILES;
    header.x = 3;
    header.y = -4;
    header.cx = 236;
    header.cy = 124;
    header.title = u"Odd"; // odd lengths move the next item off a 4-byte boundary
    header.pointSize = 9;
    header.weight = 700;
    header.italic = 1;
    header.face = u"Segoe UI";
    const TemplateItem items[] = {
        {WS_CHILD | SS_NOPREFIX, 0, 70, 10, 156, 14, 1001, kStaticAtom, u"", u"A & B"},
        {WS_CHILD, WS_EX_ACCEPTFILES, 1, 2, 3, 4, 0xFFFF, 0, u"msctls_progress32", u""},
        {WS_CHILD | BS_DEFPUSHBUTTON, 0, 176, 102, 50, 14, IDOK, kButtonAtom, u"", u"OK"},
    };
    for (TemplateForm form : {TemplateForm::Classic, TemplateForm::Extended}) {
        const bool extended = form == TemplateForm::Extended;
        SCOPED_TRACE(extended ? "extended" : "classic");
        std::vector<WORD> words;
        AppendDialogHeader(words, form, header, std::size(items));
        for (const TemplateItem& item : items)
            AppendDialogItem(words, form, item);

        DialogTemplate t = ParseTemplate(words.data());
        EXPECT_EQ(t.style, header.style);
        EXPECT_EQ(t.exStyle, header.exStyle);
        EXPECT_EQ(t.x, 3);
        EXPECT_EQ(t.y, -4);
        EXPECT_EQ(t.cx, 236);
        EXPECT_EQ(t.cy, 124);
        EXPECT_EQ(t.title, u"Odd");
        EXPECT_TRUE(t.hasFont);
        EXPECT_EQ(t.pointSize, 9);
        EXPECT_EQ(t.face, u"Segoe UI");
        // Only the extended form carries weight and slant.
        EXPECT_EQ(t.weight, extended ? 700 : 400);
        EXPECT_EQ(t.italic, extended);
        ASSERT_EQ(t.items.size(), std::size(items));
        for (size_t i = 0; i < std::size(items); ++i) {
            SCOPED_TRACE(i);
            const ItemTemplate& got = t.items[i];
            const TemplateItem& want = items[i];
            EXPECT_EQ(got.style, want.style);
            EXPECT_EQ(got.exStyle, want.exStyle);
            EXPECT_EQ((std::array<short, 4>{got.x, got.y, got.cx, got.cy}),
                      (std::array<short, 4>{want.x, want.y, want.cx, want.cy}));
            EXPECT_EQ(got.classAtom, want.classAtom);
            EXPECT_EQ(got.className, want.className);
            EXPECT_EQ(got.text, want.text);
        }
        // A classic id is one word: 0xFFFF there means "no id".
        EXPECT_EQ(t.items[0].id, 1001);
        EXPECT_EQ(t.items[1].id, extended ? 0xFFFF : -1);
        EXPECT_EQ(t.items[2].id, IDOK);
    }
}

} // namespace
