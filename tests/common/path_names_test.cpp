// The parts of a path the dialog shows and proposes, for paths
// whose names hold backslashes, colons, dots and bytes that are not UTF-8.
#include "common/path_names.h"
#include "platform/codepage.h"
#include "tests/support/cstring_print.h"

#include <gtest/gtest.h>

namespace {

TEST(PathNames, DisplayNamesAndFolders) {
    struct Case {
        const char16_t* source;
        const char16_t* folder;
        const char16_t* display;
    } cases[] = {
        {u"/home/ann/cat.jpg", u"/home/ann", u"cat.jpg"},
        {u"/photo.final.tif", u"/", u"photo.final.tif"},
        {u"/home/ann/.hidden", u"/home/ann", u".hidden"},
        {u"/tmp/name.", u"/tmp", u"name."},
        {u"/tmp/a\\b.png", u"/tmp", u"a\\b.png"},
        {u"/tmp/x:y.png", u"/tmp", u"x:y.png"},
        {u"C:\\pics\\cat.jpg", u"", u"C:\\pics\\cat.jpg"},
        {u"//srv//a.b.png", u"//srv", u"a.b.png"},
        {u"/tmp/dir/", u"/tmp/dir", u""},
        {u"/tmp/caf\xDCE9.png", u"/tmp", u"caf\xDCE9.png"},
    };
    for (const Case& c : cases) {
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

} // namespace
