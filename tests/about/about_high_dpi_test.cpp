// On a screen that scales by two: the About logo is painted at the screen's own resolution, not
// at half of it and doubled, which would show as 2x2 blocks of one colour.
#include "about/about_box.h"
#include "about_test_support.h"
#include "tests/support/capture.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

constexpr double kRatio = 2;
// Before main makes the application: Qt reads it once, at start.
const bool kScaled = qputenv("QT_SCALE_FACTOR", "2");

using vtest::Capture;
using vtest::MixedBlocks;

TEST(HighDpiAbout, TheLogoIsDrawnAtDeviceResolution) {
    ASSERT_TRUE(kScaled);
    bool ran = WithOpenBox([] { ShowAboutBox(nullptr); },
                           [&](HWND dialog) {
                               RECT logo{12, 12, 58, 58};
                               MapDialogRect(dialog, &logo);
                               Capture cap(dialog);
                               ASSERT_NE(cap.bitmap, nullptr);
                               const RECT device = {
                                   static_cast<LONG>(logo.left * kRatio),
                                   static_cast<LONG>(logo.top * kRatio),
                                   static_cast<LONG>(logo.right * kRatio),
                                   static_cast<LONG>(logo.left * kRatio) +
                                       static_cast<LONG>((logo.right - logo.left) * kRatio)};
                               // The rounded plate's and the pins' smoothed edges.
                               EXPECT_GT(MixedBlocks(cap, device), 20);
                               EndDialog(dialog, IDOK);
                           });
    EXPECT_TRUE(ran);
}

} // namespace
