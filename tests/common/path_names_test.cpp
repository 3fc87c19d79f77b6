// The parts of a path the dialog shows and proposes, and the names of enlargements, for paths
// whose names hold backslashes, colons, dots and bytes that are not UTF-8.
#include "common/path_names.h"
#include "platform/codepage.h"
#include "tests/support/cstring_print.h"

#include <gtest/gtest.h>

namespace {

TEST(PathNames, DisplayNamesProposalsAndFolders) {
    struct Case {
        const char16_t* source;
        const char16_t* label;
        const char16_t* proposal;
        const char16_t* folder;
        const char16_t* display;
    } cases[] = {
        {u"/home/ann/cat.jpg", u"FSRCNN \u00D74", u"cat_FSRCNN_x4.png", u"/home/ann", u"cat.jpg"},
        {u"/photo.final.tif", u"EDSR \u00D72", u"photo.final_EDSR_x2.png", u"/",
         u"photo.final.tif"},
        {u"/home/ann/.hidden", u"ESPCN \u00D73", u".hidden_ESPCN_x3.png", u"/home/ann", u".hidden"},
        {u"/tmp/name.", u"LapSRN \u00D78", u"name_LapSRN_x8.png", u"/tmp", u"name."},
        {u"/tmp/a\\b.png", u"EDSR \u00D72", u"a\\b_EDSR_x2.png", u"/tmp", u"a\\b.png"},
        {u"/tmp/x:y.png", u"EDSR \u00D72", u"x:y_EDSR_x2.png", u"/tmp", u"x:y.png"},
        {u"C:\\pics\\cat.jpg", u"EDSR \u00D72", u"C:\\pics\\cat_EDSR_x2.png", u"",
         u"C:\\pics\\cat.jpg"},
        {u"//srv//a.b.png", u"EDSR \u00D72", u"a.b_EDSR_x2.png", u"//srv", u"a.b.png"},
        {u"/tmp/dir/", u"EDSR \u00D72", u"_EDSR_x2.png", u"/tmp/dir", u""},
        {u"/tmp/caf\xDCE9.png", u"EDSR \u00D72", u"caf\xDCE9_EDSR_x2.png", u"/tmp",
         u"caf\xDCE9.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProposedSaveName(c.source, c.label), CString(c.proposal))
            << Utf16ToUtf8(c.source);
        EXPECT_EQ(FolderOf(c.source), CString(c.folder)) << Utf16ToUtf8(c.source);
        EXPECT_EQ(FileNameOf(c.source), CString(c.display)) << Utf16ToUtf8(c.source);
    }
}

// A file name is its stem and its extension, in that order; only a dot after the first
// character starts an extension.
TEST(PathNames, StemAndExtensionMakeTheName) {
    struct Case {
        const char16_t* path;
        const char16_t* stem;
        const char16_t* extension;
    } cases[] = {
        {u"/m/FSRCNN_x4.pb", u"FSRCNN_x4", u".pb"},
        {u"/m/a.b.PB", u"a.b", u".PB"},
        {u"/m/.pb", u".pb", u""},
        {u"/m/name.", u"name", u"."},
        {u"/m/none", u"none", u""},
        {u"/m/.", u".", u""},
        {u"/m/..", u"..", u""},
        {u"/m.d/none", u"none", u""},
        {u"/m/dir/", u"", u""},
        {u"x.y\\z", u"x", u".y\\z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StemOf(c.path), CString(c.stem)) << Utf16ToUtf8(c.path);
        EXPECT_EQ(FileExtensionOf(c.path), CString(c.extension)) << Utf16ToUtf8(c.path);
        EXPECT_EQ(StemOf(c.path) + FileExtensionOf(c.path), FileNameOf(c.path))
            << Utf16ToUtf8(c.path);
    }
}

// The command-line tool names its outputs with the format's extension in place of ".png"; the
// stem keeps every dot and byte of its own.
TEST(PathNames, ResultNamesTakeTheExtensionTheyAreGiven) {
    struct Case {
        const char16_t* source;
        const char16_t* extension;
        const char16_t* name;
    } cases[] = {
        {u"/tmp/cat.jpg", u".jpg", u"cat_EDSR_x2.jpg"},
        {u"/tmp/cat.png", u".webp", u"cat_EDSR_x2.webp"},
        {u"/tmp/photo.final.tif", u".tif", u"photo.final_EDSR_x2.tif"},
        {u"/tmp/.png", u".bmp", u".png_EDSR_x2.bmp"},
        {u"/tmp/caf\xDCE9.png", u".jpg", u"caf\xDCE9_EDSR_x2.jpg"},
        {u"/tmp/no-extension", u"", u"no-extension_EDSR_x2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResultFileName(c.source, u"EDSR \u00D72", c.extension), CString(c.name))
            << Utf16ToUtf8(c.source);
    EXPECT_EQ(ResultFileName(u"/tmp/cat.jpg", u"EDSR \u00D72", u".png"),
              ProposedSaveName(u"/tmp/cat.jpg", u"EDSR \u00D72"));
}

} // namespace
