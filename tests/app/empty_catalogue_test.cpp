// The dialog started beside a folder without models.
#include "app/vastelle_dlg.h"
#include "tests/support/cstring_print.h"
#include "tests/support/vtest.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

TEST(EmptyCatalogue, ShowsThePlaceholderAndNamesTheFolder) {
    CVastelleDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG));
    EXPECT_EQ(dialog.m_modelCombo.GetCount(), 1);
    CString item;
    dialog.m_modelCombo.GetLBText(0, item);
    EXPECT_EQ(item, CString(u"(no models found)"));
    EXPECT_EQ(dialog.m_modelCombo.GetCurSel(), 0);
    EXPECT_EQ(dialog.SelectedModel(), nullptr);
    EXPECT_EQ(dialog.m_status.GetWindowTextString(),
              CString(u"No models found. Put a model such as FSRCNN_x4.pb in: ") +
                  GetModelsFolder());
    EXPECT_FALSE(dialog.GetDlgItem(IDC_MODEL)->IsWindowEnabled());

    // With an image loaded Upscale stays off, and the status text still ends the same way.
    dialog.m_source = cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3));
    dialog.UpdateControls();
    EXPECT_FALSE(dialog.GetDlgItem(IDC_UPSCALE)->IsWindowEnabled());
    EXPECT_TRUE(dialog.GetDlgItem(IDC_OPEN_IMAGE)->IsWindowEnabled());
    dialog.DestroyWindow();
}

} // namespace
