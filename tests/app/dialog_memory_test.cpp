// The dialog when memory runs short on its own thread: with the address space capped just above
// what the process uses, building what the view shows fails for real (no seam in the program).
// The program must stay up, say so, and keep a finished result that can still be saved.
#include "app/vastelle_dlg.h"
#include "pipeline/upscale_job.h"
#include "platform/codepage.h"
#include "platform/system.h"
#include "tests/support/files.h"
#include "tests/support/vtest.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VASTELLE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VASTELLE_SANITIZED 1
#endif
#endif

namespace {

long VmSizeBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            return std::strtol(line.c_str() + 7, nullptr, 10) * 1024;
    }
    return -1;
}

// Caps the address space at what is mapped now plus `budget` bytes, until destroyed.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(long budget) {
        malloc_trim(0);
        getrlimit(RLIMIT_AS, &m_saved);
        struct rlimit cap = m_saved;
        cap.rlim_cur = static_cast<rlim_t>(VmSizeBytes() + budget);
        m_set = setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &m_saved); }
    bool Set() const { return m_set; }

private:
    struct rlimit m_saved {};
    bool m_set = false;
};

constexpr long kMb = 1024 * 1024;

CString Text(HWND window) {
    WCHAR buffer[1024];
    GetWindowTextW(window, buffer, 1024);
    return CString(buffer);
}

// Smooth, so a PNG of it stays small and encodes fast.
cv::Mat Smooth(int width, int height) {
    cv::Mat small(4, 6, CV_8UC3);
    cv::RNG(5).fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::Mat image;
    cv::resize(small, image, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return image;
}

class DialogMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef VASTELLE_SANITIZED
        GTEST_SKIP() << "sanitizers reserve the address space up front; a cap cannot bite";
#endif
        // Large blocks always get mappings of their own and give them back when freed, so the
        // address space in use is what is allocated now (glibc would otherwise keep freed
        // blocks of up to 32 MB in its heap and reuse them under the cap).
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG));
        dialog.ShowWindow(SW_SHOW);
        // A real run first, so that the dialog names its model (the default, FSRCNN ×4).
        std::string tiny = (dir / "tiny.png").string();
        ASSERT_TRUE(cv::imwrite(tiny, Smooth(24, 16)));
        ASSERT_TRUE(dialog.LoadSourceImage(WidePath(tiny)));
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_UPSCALE, BN_CLICKED), 0);
        ASSERT_TRUE(vtest::PumpMessagesUntil([&] { return !dialog.IsBusy(); }, 60000));
        std::string photo = (dir / "photo.png").string();
        ASSERT_TRUE(cv::imwrite(photo, Smooth(1500, 1000)));
        ASSERT_TRUE(dialog.LoadSourceImage(WidePath(photo)));
        // Everything the handlers touch exists before the cap: the resize threads, the painter,
        // the message-box seam. The earlier result is small, so what it frees is negligible.
        Deliver(Smooth(600, 400));
        Repaint();
        vtest::TakeMessageBoxes();
    }
    void TearDown() override {
        if (dialog.m_hWnd)
            dialog.DestroyWindow();
        vtest::PumpMessages();
    }

    // The end of a job, as the worker delivers it.
    void Deliver(const cv::Mat& result) {
        auto outcome = std::make_unique<UpscaleOutcome>();
        outcome->result = result;
        outcome->seconds = 2.5;
        dialog.ShowOutcome(std::move(outcome));
    }

    void Repaint() {
        ::UpdateWindow(::GetDlgItem(dialog.m_hWnd, IDC_VIEW_FRAME));
        vtest::PumpMessages();
    }
    std::u16string Status() {
        return Text(::GetDlgItem(dialog.m_hWnd, IDC_STATUS)).Str();
    }
    bool SaveEnabled() {
        return IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, IDC_SAVE_AS));
    }

    // Saves the result as the user would, and reads the file back.
    cv::Mat SaveAndRead() {
        fs::path file = dir / "saved.bmp";
        vtest::QueueFileDialogAnswer(WidePath(file.string()).Str(), 4);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SAVE_AS, BN_CLICKED), 0);
        return cv::imread(file.string(), cv::IMREAD_UNCHANGED);
    }

    vtest::TempFolder dir{"vastelle-memory"};
    CVastelleDlg dialog;
};

const std::u16string kDone =
    u"Done: 1500 \u00D7 1000 \u2192 6000 \u00D7 4000 with FSRCNN \u00D74 in 2.5 s.";

// A finished 6000 x 4000 result when memory runs short: whatever the view can hold is shown, the
// user is told, and the result itself is kept and saved whole.
struct ShortResultCase {
    const char* name;
    long budgetMb;
    std::u16string box;
    std::u16string statusEnd;
    int shownWidth; // the result alone, or the source instead of an empty view
};

class DialogMemoryResultTest : public DialogMemoryTest,
                               public ::testing::WithParamInterface<ShortResultCase> {};

TEST_P(DialogMemoryResultTest, ResultIsKeptShownAsFarAsItFitsAndSaved) {
    const ShortResultCase& c = GetParam();
    const cv::Mat result = Smooth(6000, 4000);
    {
        AddressSpaceCap cap(c.budgetMb * kMb);
        ASSERT_TRUE(cap.Set());
        Deliver(result);
        Repaint();
    }
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].type, MB_ICONERROR | MB_OK);
    EXPECT_EQ(Status(), kDone + c.statusEnd);
    EXPECT_TRUE(dialog.View().HasImage());
    EXPECT_FALSE(dialog.View().ShowsPair());
    EXPECT_EQ(dialog.View().ImageSize().cx, c.shownWidth);
    EXPECT_EQ(dialog.Result().data, result.data);
    EXPECT_TRUE(SaveEnabled());
    EXPECT_TRUE(vtest::SameImage(SaveAndRead(), result));
}

INSTANTIATE_TEST_SUITE_P(
    ShortOfMemory, DialogMemoryResultTest,
    ::testing::Values(
        // Each 32-bit copy of the result takes 96 MB: one fits, two do not.
        ShortResultCase{"NoRoomToCompare", 150,
                        u"Couldn't show the comparison.\n\nThere is not enough memory for both "
                        u"images at 6000 \u00D7 4000. The result is shown alone and can be saved.",
                        u" Not enough memory to compare; the result is shown alone.", 6000},
        ShortResultCase{"NoRoomToShow", 60,
                        u"Couldn't show the result.\n\nThere is not enough memory to show a "
                        u"6000 \u00D7 4000 image. The result is kept and can be saved with Save "
                        u"As.",
                        u" Not enough memory to show it; Save As still saves it.", 1500}),
    [](const ::testing::TestParamInfo<ShortResultCase>& info) { return info.param.name; });

TEST_F(DialogMemoryTest, ImageWithoutRoomToShowIsNotOpenedAndNothingIsLost) {
    // A 6000 x 4000 photo with alpha decodes into 96 MB; the 96 MB view copy beside it is what
    // no longer fits.
    cv::Mat photo;
    cv::cvtColor(Smooth(6000, 4000), photo, cv::COLOR_BGR2BGRA);
    std::string big = (dir / "big.png").string();
    ASSERT_TRUE(cv::imwrite(big, photo));
    photo.release();
    const cv::Mat source = dialog.Source(), result = dialog.Result();
    const CString caption = Text(dialog.m_hWnd);
    const std::u16string status = Status();
    {
        AddressSpaceCap cap(150 * kMb);
        ASSERT_TRUE(cap.Set());
        EXPECT_FALSE(dialog.LoadSourceImage(WidePath(big)));
        Repaint();
    }
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Couldn't open that image.\n\nThere is not enough memory to show a "
                             u"6000 \u00D7 4000 image.");
    EXPECT_EQ(dialog.Source().data, source.data);
    EXPECT_EQ(dialog.Result().data, result.data);
    EXPECT_EQ(Text(dialog.m_hWnd), caption);
    EXPECT_EQ(Status(), status);
    // The earlier pair is back in the view.
    EXPECT_TRUE(dialog.View().ShowsPair());
    EXPECT_EQ(dialog.View().ImageSize().cx, 600);
    EXPECT_TRUE(SaveEnabled());
}

} // namespace
