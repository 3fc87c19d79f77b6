// The dialog started beside a folder without models.
#include "app/vastelle_dlg.h"
#include "platform/system.h"
#include "tests/support/cstring_print.h"
#include "tests/support/files.h"
#include "tests/support/vtest.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <opencv2/imgcodecs.hpp>

namespace {

// The buffer holds 1023 characters plus the terminator, so longer window text comes back cut. It
// starts zeroed, so a window without text gives an empty string.
CString Text(HWND window) {
    WCHAR buffer[1024] = {};
    GetWindowTextW(window, buffer, 1024);
    return CString(buffer);
}

TEST(EmptyCatalogue, ShowsThePlaceholderAndNamesTheFolder) {
    CVastelleDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG));
    HWND combo = ::GetDlgItem(dialog.m_hWnd, IDC_MODEL);
    // The placeholder takes up a row of its own, so an empty catalogue counts as 1, not 0.
    EXPECT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), 1);
    // CB_GETLBTEXT takes no buffer size, so this array must outsize the row's text; the
    // placeholder needs 17 characters plus the terminator.
    WCHAR item[64] = {};
    ::SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(CString(item), CString(u"(no models found)"));
    EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    // Row 0 is selected, yet no model stands behind it, so a valid combo index alone doesn't prove
    // that a model is available.
    EXPECT_EQ(dialog.SelectedModel(), nullptr);
    const CString status = Text(::GetDlgItem(dialog.m_hWnd, IDC_STATUS));
    EXPECT_EQ(status, CString(u"No models found. Put a model such as FSRCNN_x4.pb in: ") +
                          GetModelsFolder());
    EXPECT_FALSE(IsWindowEnabled(combo));

    // With an image open Upscale stays off.
    vtest::TempFolder dir;
    const std::string image = (dir / "small.png").string();
    ASSERT_TRUE(cv::imwrite(image, cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3))));
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    // The load above succeeded, so a missing image can't be what keeps this button disabled.
    EXPECT_FALSE(IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, IDC_UPSCALE)));
    EXPECT_TRUE(IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, IDC_OPEN_IMAGE)));
    EXPECT_TRUE(IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, IDC_FIT)));
    dialog.DestroyWindow();
}

} // namespace
