// An executable without a version block: the box still opens, and its first line is the product
// name followed by the two spaces.
#include "about_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(AboutBoxWithoutVersion, TitleLineKeepsTheNameAndTwoSpaces) {
    EXPECT_TRUE(GetFileVersionString().IsEmpty());
    bool ran =
        WithOpenBox([] { ShowAboutBox(nullptr); },
                    [](HWND dialog) {
                        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_ABOUT_TITLE)), u"Vastelle  ");
                        EndDialog(dialog, IDOK);
                    });
    EXPECT_TRUE(ran);
}

} // namespace
