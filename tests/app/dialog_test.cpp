// The main dialog driven headless through the window layer: start-up, the enable rule, opening,
// the upscale job with its messages, closing while busy, layout and saving. The executable lies
// in a folder whose models/ holds the test networks and two damaged files (EDSR_x4.pb, and
// FSRCNN_x3.pb, which crashes OpenCV's importer).
#include "app/vastelle_dlg.h"
#include "imageio/image_file.h"
#include "pipeline/upscale_job.h"
#include "platform/codepage.h"
#include "platform/system.h"
#include "tests/support/cstring_print.h"
#include "tests/support/files.h"
#include "tests/support/tiny_file_system.h"
#include "tests/support/vtest.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Records the private messages in the order the dialog handles them.
class RecordingDlg : public CVastelleDlg {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Message> messages;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_UPSCALE_PROGRESS || message == WM_UPSCALE_DONE)
            messages.push_back({message, wParam, lParam});
        return CVastelleDlg::WindowProc(message, wParam, lParam);
    }
};

std::u16string U(const std::string& s) {
    return WidePath(s).Str();
}

CString Text(HWND window) {
    WCHAR buffer[1024];
    GetWindowTextW(window, buffer, 1024);
    return CString(buffer);
}

// A key pressed on a widget of the dialog, as Qt delivers it.
void Press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
}

// Text typed on a widget, key by key.
void Type(QWidget* widget, const std::string& text) {
    for (char ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(ch)));
        QApplication::sendEvent(widget, &press);
    }
}

QWidget* TopLevel(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == title)
            return widget;
    return nullptr;
}

std::string U8(const CString& text) {
    return Utf16ToUtf8(text.Str());
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A queue keeps results in the cache folder: this test's own.
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        vtest::TakeMessageBoxes();
        vtest::TakeBeeps();
        vtest::TakeFileDialogs();
    }
    void TearDown() override {
        if (dialog.m_hWnd)
            dialog.DestroyWindow();
        vtest::PumpMessages();
    }

    std::string WriteImage(const std::string& name, int width, int height, int channels = 3) {
        cv::Mat image(height, width, CV_8UC(channels));
        cv::randu(image, 0, 255);
        cv::GaussianBlur(image, image, cv::Size(5, 5), 1.5);
        std::string path = (dir / name).string();
        EXPECT_TRUE(cv::imwrite(path, image));
        return path;
    }

    void Open() { ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG)); }

    HWND Item(int id) { return ::GetDlgItem(dialog.m_hWnd, id); }
    bool Enabled(int id) { return IsWindowEnabled(Item(id)) != FALSE; }
    void Click(int id) { dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    // Picks a model in the list as the user does.
    void SelectModel(const CString& label) {
        HWND combo = Item(IDC_MODEL);
        auto count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            WCHAR text[256] = {};
            ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            // The entry is the label, then its hint after a dash.
            const std::u16string entry(text);
            if (entry == label.Str() || entry.rfind(label.Str() + u" \u2014 ", 0) == 0) {
                ::SendMessageW(combo, CB_SETCURSEL, i, 0);
                dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MODEL, CBN_SELCHANGE),
                                   reinterpret_cast<LPARAM>(combo));
                return;
            }
        }
        FAIL() << "no model " << Utf16ToUtf8(label.Str());
    }

    // Generous: a 36-tile job under ThreadSanitizer on a busy machine takes most of a minute.
    bool WaitIdle() {
        return vtest::PumpMessagesUntil([&] { return !dialog.IsBusy(); }, 150000);
    }

    // Open, Upscale, Save As, Fit, 1:1
    std::vector<bool> States() {
        return {Enabled(IDC_OPEN_IMAGE), Enabled(IDC_MODEL), Enabled(IDC_UPSCALE),
                Enabled(IDC_SAVE_AS),    Enabled(IDC_FIT),   Enabled(IDC_ACTUAL_SIZE)};
    }

    vtest::TempFolder dir{"vastelle-dialog"};
    RecordingDlg dialog;
};

TEST_F(DialogTest, StartsEmptyWithTheDefaultModel) {
    Open();
    EXPECT_EQ(Text(dialog.m_hWnd), CString(u"Vastelle"));
    EXPECT_EQ(Text(Item(IDC_STATUS)), CString(u"Open or drop an image to get started."));
    // Empty state: open and the list on, the rest off; the progress bar hidden.
    EXPECT_EQ(States(), (std::vector<bool>{true, true, false, false, false, false}));
    EXPECT_FALSE(IsWindowVisible(Item(IDC_PROGRESS)));
    const ModelInfo* model = dialog.SelectedModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->label, CString(u"FSRCNN \u00D74"));
    // The compare view took the placeholder's id and its place.
    HWND view = Item(IDC_VIEW_FRAME);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view, dialog.View().m_hWnd);
    EXPECT_TRUE(IsWindowVisible(view));
}

TEST_F(DialogTest, SystemMenuEndsWithTheAboutEntry) {
    Open();
    auto items = vtest::SystemMenuItems(dialog.m_hWnd);
    ASSERT_GE(items.size(), 3u);
    // The window commands come first, then a separator and the program's entry.
    EXPECT_EQ(items[items.size() - 3].first, SC_CLOSE);
    EXPECT_EQ(items[items.size() - 2].first, 0u);
    EXPECT_EQ(items.back().first, static_cast<UINT_PTR>(IDM_ABOUTBOX));
    EXPECT_EQ(items.back().second, u"&About Vastelle...");
    // Other commands keep their usual meaning: Close asks the dialog to cancel.
    dialog.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
}

TEST_F(DialogTest, EnableRuleFollowsTheStates) {
    Open();
    std::string image = WriteImage("cat.png", 300, 200);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    EXPECT_EQ(States(), (std::vector<bool>{true, true, true, false, true, true})); // Loaded

    SelectModel(u"FSRCNN \u00D72");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(dialog.IsBusy());
    // Busy: Upscale is the job's Stop button.
    EXPECT_EQ(States(), (std::vector<bool>{false, false, true, false, true, true}));
    EXPECT_EQ(Text(Item(IDC_UPSCALE)), u"S&top");
    EXPECT_TRUE(IsWindowVisible(Item(IDC_PROGRESS)));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(States(), (std::vector<bool>{true, true, true, true, true, true})); // Result
    EXPECT_EQ(Text(Item(IDC_UPSCALE)), u"&Upscale");
    EXPECT_FALSE(IsWindowVisible(Item(IDC_PROGRESS)));

    // Another model keeps the result and Save As.
    SelectModel(u"ESPCN \u00D73");
    EXPECT_FALSE(dialog.Result().empty());
    EXPECT_TRUE(Enabled(IDC_SAVE_AS));
}

TEST_F(DialogTest, UpscaleReportsEachTileThenShowsTheComparison) {
    Open();
    std::string image = WriteImage("photo.final.png", 600, 300);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    EXPECT_EQ(Text(dialog.m_hWnd), CString(u"Vastelle \u2014 photo.final.png"));
    EXPECT_EQ(Text(Item(IDC_STATUS)),
              CString(u"photo.final.png  \u2014  600 \u00D7 300. Pick a model and click Upscale."));

    SelectModel(u"FSRCNN \u00D72");
    Click(IDC_UPSCALE);
    EXPECT_EQ(Text(Item(IDC_STATUS)), CString(u"Upscaling with FSRCNN \u00D72..."));
    ASSERT_TRUE(WaitIdle());

    // The tiles begin (0 of 6), then each tile, then the end.
    ASSERT_EQ(dialog.messages.size(), 8u);
    for (int i = 0; i <= 6; ++i) {
        EXPECT_EQ(dialog.messages[i].message, WM_UPSCALE_PROGRESS);
        EXPECT_EQ(dialog.messages[i].wParam, static_cast<WPARAM>(i));
        EXPECT_EQ(dialog.messages[i].lParam, 6);
    }
    EXPECT_EQ(dialog.messages[7].message, WM_UPSCALE_DONE);
    EXPECT_EQ(::SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 100);

    EXPECT_EQ(dialog.Result().cols, 1200);
    EXPECT_EQ(dialog.Result().rows, 600);
    EXPECT_TRUE(dialog.View().HasImage());
    std::string status = Utf16ToUtf8(Text(Item(IDC_STATUS)).Str());
    EXPECT_EQ(
        status.rfind("Done: 600 \u00D7 300 \u2192 1200 \u00D7 600 with FSRCNN \u00D72 in ", 0), 0u)
        << status;
    EXPECT_NE(status.find(" s. Drag the divider to compare, scroll to zoom."), std::string::npos);
    EXPECT_TRUE(vtest::TakeMessageBoxes().empty());
}

TEST_F(DialogTest, FailingModelShowsTheErrorAndKeepsTheEarlierResult) {
    Open();
    std::string image = WriteImage("cat.png", 120, 80);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    SelectModel(u"FSRCNN \u00D72");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    cv::Mat earlier = dialog.Result();
    ASSERT_FALSE(earlier.empty());

    struct Case {
        const char16_t* model;
        const char16_t* text; // the whole text, or its start up to the model's path
    };
    const Case cases[] = {
        {u"EDSR \u00D74", u"Upscale failed.\n\nFailed to parse GraphDef file: "}, // damaged
        {u"FSRCNN \u00D73", u"Upscale failed.\n\nThe model file is damaged: reading it crashed "
                            u"OpenCV (division by zero)."},
        {u"EDSR \u00D73",
         u"Upscale failed.\n\nThe model enlarges \u00D72, not \u00D73 as its name says."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.model));
        SelectModel(c.model);
        Click(IDC_UPSCALE);
        ASSERT_TRUE(WaitIdle());
        auto boxes = vtest::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.rfind(c.text, 0), 0u) << Utf16ToUtf8(boxes[0].text);
        EXPECT_EQ(boxes[0].type, MB_ICONERROR | MB_OK);
        EXPECT_EQ(Text(Item(IDC_STATUS)), CString(u"Upscale failed."));
        EXPECT_EQ(dialog.Result().data, earlier.data);
        EXPECT_TRUE(Enabled(IDC_SAVE_AS));
        EXPECT_FALSE(IsWindowVisible(Item(IDC_PROGRESS)));
    }
}

TEST_F(DialogTest, AsksBeforeAResultAbove150Megapixels) {
    Open();
    SelectModel(u"EDSR \u00D74");
    // 3000 x 3126 x 4 x 4 is 150.048 megapixels: asked, and No changes nothing.
    auto solid = [&](const std::string& name, int width, int height) {
        std::string path = (dir / name).string();
        EXPECT_TRUE(cv::imwrite(path, cv::Mat(height, width, CV_8UC3, cv::Scalar(10, 20, 30))));
        return path;
    };
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(solid("over.bmp", 3000, 3126))));
    CString statusBefore = Text(Item(IDC_STATUS));
    vtest::QueueMessageBoxAnswer(IDNO);
    Click(IDC_UPSCALE);
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The figures: the size, what it needs and what the machine has.
    const std::u16string question = boxes[0].text;
    EXPECT_EQ(question.rfind(u"The result will be about 150 megapixels (12000 \u00D7 12504) and "
                             u"needs about ",
                             0),
              0u)
        << Utf16ToUtf8(question);
    EXPECT_NE(question.find(u" GB; "), std::u16string::npos) << Utf16ToUtf8(question);
    EXPECT_NE(question.find(u" available.\n\nContinue?"), std::u16string::npos);
    EXPECT_EQ(boxes[0].type, MB_ICONWARNING | MB_YESNO);
    EXPECT_FALSE(dialog.IsBusy());
    EXPECT_EQ(Text(Item(IDC_STATUS)), statusBefore);
    EXPECT_FALSE(IsWindowVisible(Item(IDC_PROGRESS)));

    // Yes is kept for this picture, model and size: the next Upscale does not ask again.
    vtest::QueueMessageBoxAnswer(IDYES);
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(vtest::TakeMessageBoxes().size(), 2u); // the question, then the damaged model
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, MB_ICONERROR | MB_OK);

    // Exactly 150 megapixels: no question; the damaged model fails before any canvas exists.
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(solid("exact.bmp", 3000, 3125))));
    Click(IDC_UPSCALE);
    EXPECT_TRUE(dialog.IsBusy());
    ASSERT_TRUE(WaitIdle());
    boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(u"Upscale failed.", 0), 0u);
}

TEST_F(DialogTest, WhileBusyDropsAreIgnoredAndClosingAsksToStop) {
    Open();
    std::string first = WriteImage("first.png", 300, 200);
    std::string second = WriteImage("second.png", 50, 40);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(first)));
    SelectModel(u"FSRCNN \u00D72");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(dialog.IsBusy());

    // Messages are handled on this thread, so the job cannot end before these run.
    vtest::DropFiles(dialog.m_hWnd, {U(second)});
    EXPECT_EQ(dialog.SourcePath(), WidePath(first));
    // Closing asks whether to stop; No (the default) lets the job run on.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Stop the upscale?");
    EXPECT_EQ(boxes[0].type, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2);
    EXPECT_EQ(boxes[0].answer, IDNO);
    EXPECT_TRUE(dialog.IsBusy());
    EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(dialog.messages.back().message, WM_UPSCALE_DONE);
    EXPECT_EQ(std::count_if(dialog.messages.begin(), dialog.messages.end(),
                            [](const auto& m) { return m.message == WM_UPSCALE_DONE; }),
              1);
    EXPECT_EQ(dialog.Result().cols, 600);

    // Idle again: a drop opens the first file once the unsaved result may go; Esc closes; Enter
    // never does.
    vtest::QueueMessageBoxAnswer(IDNO);
    vtest::DropFiles(dialog.m_hWnd, {U(second), U(first)});
    boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Discard the enlarged image?");
    EXPECT_EQ(dialog.SourcePath(), WidePath(second));
    EXPECT_TRUE(dialog.Result().empty());
    EXPECT_FALSE(Enabled(IDC_SAVE_AS));
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
    dialog.SendMessage(WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
}

TEST_F(DialogTest, YesToStopEndsAManyTileJobAfterItsTileAndKeepsTheEarlierResult) {
    Open();
    // 36 tiles; the first run finishes and gives the earlier result.
    std::string image = WriteImage("large.png", 1536, 1536);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    SelectModel(u"FSRCNN \u00D72");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    const cv::Mat earlier = dialog.Result();
    ASSERT_EQ(earlier.cols, 3072);
    const uchar* source = dialog.Source().data;
    dialog.messages.clear();

    // The close button on a running job: Yes stops it between tiles.
    SelectModel(u"ESPCN \u00D73");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(dialog.IsBusy());
    vtest::QueueMessageBoxAnswer(IDYES);
    dialog.SendMessage(WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitIdle());
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Stop the upscale?");

    ASSERT_FALSE(dialog.messages.empty());
    EXPECT_EQ(dialog.messages.back().message, WM_UPSCALE_DONE);
    EXPECT_LT(dialog.messages.size() - 1, 36u) << "the job ran to its end";
    EXPECT_EQ(Text(Item(IDC_STATUS)), CString(u"Upscale stopped."));
    EXPECT_FALSE(IsWindowVisible(Item(IDC_PROGRESS)));
    EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
    EXPECT_EQ(dialog.Result().data, earlier.data);
    // The earlier comparison, set aside while the job ran, is back.
    EXPECT_TRUE(dialog.View().ShowsPair());
    EXPECT_EQ(dialog.View().ImageSize().cx, 3072);
    EXPECT_EQ(dialog.Source().data, source);
    EXPECT_EQ(States(), (std::vector<bool>{true, true, true, true, true, true}));
}

// Stop (the Upscale button while a job runs) and Esc end a job after its tile, without a
// question; the status line counts the tiles and says how long is left.
TEST_F(DialogTest, StopAndEscEndAManyTileJobWithoutAQuestion) {
    Open();
    QWidget* window = TopLevel(QStringLiteral("Vastelle"));
    ASSERT_NE(window, nullptr);
    std::string image = WriteImage("large.png", 1536, 1536); // 36 tiles
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    SelectModel(u"ESPCN \u00D73");

    for (const char* how : {"Stop", "Esc"}) {
        SCOPED_TRACE(how);
        dialog.messages.clear();
        Click(IDC_UPSCALE);
        ASSERT_TRUE(dialog.IsBusy());
        // Several progress messages may be handled in one go: count them, not the status texts.
        auto progressed = [&] {
            return std::count_if(dialog.messages.begin(), dialog.messages.end(),
                                 [](const auto& m) { return m.message == WM_UPSCALE_PROGRESS; });
        };
        ASSERT_TRUE(vtest::PumpMessagesUntil([&] { return progressed() >= 3; }, 150000));
        const CString status = Text(Item(IDC_STATUS));
        EXPECT_EQ(status.Find(u"Upscaling with ESPCN \u00D73: tile "), 0) << U8(status);
        EXPECT_GE(status.Find(u" of 36, about "), 0) << U8(status);
        EXPECT_EQ(status.Mid(status.GetLength() - 6), u" left\u2026") << U8(status);
        const auto before = progressed();
        if (std::string(how) == "Stop")
            Click(IDC_UPSCALE);
        else
            Press(window, Qt::Key_Escape, Qt::NoModifier);
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(vtest::TakeMessageBoxes().empty());
        EXPECT_EQ(Text(Item(IDC_STATUS)), CString(u"Upscale stopped."));
        EXPECT_TRUE(dialog.Result().empty());
        // Tiles under way when Stop came still end (one per lane, two lanes), and reports of
        // tiles that ended just before may still be queued; no other tile starts.
        EXPECT_LE(progressed(), before + 4);
        EXPECT_LT(progressed(), 36);
        EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
    }
}

// After two tiles the time left is told within half of what it turns out to be.
TEST_F(DialogTest, TimeLeftAfterTwoTilesIsNearTheTruth) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's slowdown varies from tile to tile: its timings say nothing";
#endif
    Open();
    std::string image = WriteImage("large.png", 1536, 1536); // 36 tiles
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    SelectModel(u"ESPCN \u00D73");
    dialog.messages.clear();
    Click(IDC_UPSCALE);
    // The estimate counts from when the tiles began, after the model was read.
    ASSERT_TRUE(vtest::PumpMessagesUntil([&] { return !dialog.messages.empty(); }, 150000));
    ASSERT_EQ(dialog.messages[0].wParam, 0u);
    const auto start = std::chrono::steady_clock::now();
    // The first status after at least two tiles: with a lane per core, several tiles may end
    // between two looks, so the count it gives is taken as it is.
    int done = 0;
    ASSERT_TRUE(vtest::PumpMessagesUntil(
        [&] {
            const std::string text = U8(Text(Item(IDC_STATUS)));
            const size_t at = text.find("tile ");
            if (at != std::string::npos && text.find(" of 36", at) != std::string::npos)
                done = std::atoi(text.c_str() + at + 5);
            return done >= 2 || !dialog.IsBusy();
        },
        150000));
    if (done < 2 || done >= 30)
        GTEST_SKIP() << "the tiles ended together: nothing to estimate from";
    const auto told = std::chrono::steady_clock::now();
    const std::string status = U8(Text(Item(IDC_STATUS)));
    ASSERT_TRUE(WaitIdle());
    const double actual =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - told).count();
    // A machine whose load changed during the run makes any estimate wrong: only a steady run
    // judges the estimator.
    const double early = std::chrono::duration<double>(told - start).count() / done;
    const double later = actual / (36 - done);
    if (early > later * 1.5 || later > early * 1.5)
        GTEST_SKIP() << "tiles took " << early << " s, then " << later << " s: the load changed";
    // "about 1 min 20 s left", "about 45 s left"
    double said = 0;
    const size_t about = status.find("about ");
    ASSERT_NE(about, std::string::npos) << status;
    std::istringstream words(status.substr(about + 6));
    std::string number, unit;
    while (words >> number >> unit && number != "left") {
        const double value = std::stod(number);
        said += unit == "h" ? value * 3600 : unit == "min" ? value * 60 : value;
    }
    EXPECT_NEAR(said, actual, actual * 0.5 + 1) << status;
}

// The window's keys work whatever control has the focus, and Esc never closes it.
TEST_F(DialogTest, KeysWorkWithTheModelListFocused) {
    Open();
    QWidget* window = TopLevel(QStringLiteral("Vastelle"));
    ASSERT_NE(window, nullptr);
    QComboBox* models = window->findChild<QComboBox*>();
    ASSERT_NE(models, nullptr);
    std::string image = WriteImage("cat.png", 600, 400);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));

    Press(models, Qt::Key_1);
    EXPECT_EQ(dialog.View().Zoom(), 1.0);
    vtest::QueueFileDialogCancel();
    Press(models, Qt::Key_O);
    EXPECT_EQ(vtest::TakeFileDialogs().size(), 1u);
    Press(models, Qt::Key_Escape, Qt::NoModifier);
    Press(window, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(vtest::TakeMessageBoxes().empty());
    EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
    Press(models, Qt::Key_Q);
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
}

// The model, the save format and folders, and the window's place are kept between runs in
// ~/.config; a damaged settings file gives the defaults without a word.
TEST_F(DialogTest, SettingsAreKeptBetweenRuns) {
    const fs::path config = dir / "config";
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
    CWinApp app(u"Vastelle");
    app.SetRegistryKey(u"Vastelle");

    Open();
    std::string image = WriteImage("cat.png", 60, 40);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    SelectModel(u"ESPCN \u00D73");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    vtest::QueueFileDialogAnswer(U((dir / "kept.jpg").string()), 2, {u"95"});
    Click(IDC_SAVE_AS);
    ASSERT_TRUE(fs::exists(dir / "kept.jpg"));
    // The quality typed is the one written: a low one makes a smaller file.
    vtest::QueueFileDialogAnswer(U((dir / "small.jpg").string()), 2, {u"15"});
    Click(IDC_SAVE_AS);
    EXPECT_LT(fs::file_size(dir / "small.jpg") * 2, fs::file_size(dir / "kept.jpg"));
    dialog.MoveWindow(20, 10, 700, 500, TRUE); // the offscreen screen is 800 x 600
    CRect first;
    dialog.GetClientRect(&first);
    const std::vector<int> keptClient = {first.Width(), first.Height()};
    dialog.DestroyWindow();
    EXPECT_TRUE(fs::exists(config / "Vastelle" / "Vastelle.conf"));
    vtest::TakeFileDialogs();

    RecordingDlg again;
    ASSERT_TRUE(again.Create(IDD_MAIN_DIALOG));
    const ModelInfo* model = again.SelectedModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->label, u"ESPCN \u00D73");
    CRect place, client;
    again.GetWindowRect(&place);
    again.GetClientRect(&client);
    EXPECT_EQ(std::vector<int>({place.left, place.top}), std::vector<int>({20, 10}));
    EXPECT_EQ(std::vector<int>({client.Width(), client.Height()}), keptClient);
    ASSERT_TRUE(again.LoadSourceImage(WidePath(image)));
    again.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_UPSCALE, BN_CLICKED), 0);
    ASSERT_TRUE(vtest::PumpMessagesUntil([&] { return !again.IsBusy(); }, 150000));
    vtest::QueueFileDialogCancel();
    again.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SAVE_AS, BN_CLICKED), 0);
    vtest::QueueMessageBoxAnswer(IDNO); // discard, then the Open dialog
    vtest::QueueFileDialogCancel();
    again.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_OPEN_IMAGE, BN_CLICKED), 0);
    auto dialogs = vtest::TakeFileDialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    // The source's own format, not the one saved last.
    EXPECT_EQ(dialogs[0].fileName, u"cat_ESPCN_x3.png");
    EXPECT_EQ(dialogs[0].defaultExt, u"png");
    ASSERT_EQ(dialogs[0].editBoxes.size(), 1u);
    EXPECT_EQ(dialogs[0].editBoxes[0].second, u"15");         // the quality typed last
    EXPECT_EQ(dialogs[1].initialDir, U(dir.path().string())); // the open image's folder
    again.DestroyWindow();
    vtest::TakeMessageBoxes();

    // Damaged: the defaults, and no message.
    vtest::WriteBytes(config / "Vastelle" / "Vastelle.conf", {0xff, 0x00, '[', 0x01, '\n', '='});
    RecordingDlg third;
    ASSERT_TRUE(third.Create(IDD_MAIN_DIALOG));
    ASSERT_NE(third.SelectedModel(), nullptr);
    EXPECT_EQ(third.SelectedModel()->label, u"FSRCNN \u00D74");
    EXPECT_TRUE(vtest::TakeMessageBoxes().empty());
    third.DestroyWindow();

    // A place whose far edge is beyond what an int holds is off every screen.
    for (const char* kept :
         {"WindowLeft=2147483000\nWindowTop=10", "WindowLeft=20\nWindowTop=2147483000"}) {
        SCOPED_TRACE(kept);
        const std::string text =
            std::string("[Settings]\n") + kept + "\nWindowWidth=700\nWindowHeight=500\n";
        vtest::WriteBytes(config / "Vastelle" / "Vastelle.conf",
                          std::vector<unsigned char>(text.begin(), text.end()));
        RecordingDlg fourth;
        ASSERT_TRUE(fourth.Create(IDD_MAIN_DIALOG));
        fourth.GetWindowRect(&place);
        EXPECT_LT(place.left, 800);
        EXPECT_LT(place.top, 600);
        fourth.DestroyWindow();
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

// The list says what each model costs and gives; choosing one with an image open says how long
// it will take, from the table until the model has run here, then from what it took.
TEST_F(DialogTest, ModelListHintsAndTheTimeForThisImage) {
    const fs::path config = dir / "config";
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
    CWinApp app(u"Vastelle");
    app.SetRegistryKey(u"Vastelle");
    Open();
    std::vector<CString> entries;
    HWND combo = Item(IDC_MODEL);
    for (int i = 0; i < static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0)); ++i) {
        WCHAR text[256] = {};
        ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        entries.push_back(CString(text));
    }
    EXPECT_NE(
        std::find(entries.begin(), entries.end(), CString(u"FSRCNN \u00D74 \u2014 fast (default)")),
        entries.end());

    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(WriteImage("cat.png", 400, 300))));
    // 0.48 megapixels out at FSRCNN x2's measured 200 ms each.
    SelectModel(u"FSRCNN \u00D72");
    EXPECT_EQ(Text(Item(IDC_STATUS)),
              CString(u"FSRCNN \u00D72: about 1 s for this image. Click Upscale to start."));
    // What this machine measured comes first.
    app.WriteProfileInt(u"MillisecondsPerMegapixel", u"FSRCNN_x2", 500000);
    SelectModel(u"FSRCNN \u00D72");
    EXPECT_EQ(Text(Item(IDC_STATUS)),
              CString(u"FSRCNN \u00D72: about 4 min for this image. Click Upscale to start."));
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    const int measured = app.GetProfileInt(u"MillisecondsPerMegapixel", u"FSRCNN_x2", 0);
    EXPECT_GT(measured, 0);
    EXPECT_LT(measured, 500000);
    dialog.DestroyWindow();
    ::unsetenv("XDG_CONFIG_HOME");
}

// A folder, dropped or named, opens as a queue of its images in name order, the first shown; a
// folder without images says so.
TEST_F(DialogTest, FolderOpensAsAQueue) {
    Open();
    fs::create_directories(dir / "photos");
    fs::create_directories(dir / "empty");
    for (const char* name : {"photos/b.png", "photos/a.png", "photos/c.png"})
        WriteImage(name, 30, 20);
    vtest::WriteBytes(dir / "photos" / "notes.txt", {'h', 'i'});
    vtest::DropFiles(dialog.m_hWnd, {U((dir / "photos").string())});
    // A queue of its images in name order, the first shown.
    EXPECT_EQ(dialog.SourcePath(), WidePath((dir / "photos" / "a.png").string()));
    ASSERT_EQ(dialog.Queue().Size(), 3u);
    EXPECT_EQ(dialog.Queue()[2].path, WidePath((dir / "photos" / "c.png").string()));
    EXPECT_TRUE(IsWindowVisible(Item(IDC_QUEUE)));
    EXPECT_TRUE(vtest::TakeMessageBoxes().empty());

    EXPECT_FALSE(dialog.LoadSourceImage(WidePath((dir / "empty").string())));
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              u"Couldn't open that image.\n\nThe folder holds no image that Vastelle reads.");
    EXPECT_EQ(dialog.SourcePath(), WidePath((dir / "photos" / "a.png").string()));
}

// Ctrl+V opens a copied picture or a copied file; Ctrl+C copies the result, or the image when
// there is none.
TEST_F(DialogTest, ClipboardPastesAndCopies) {
    Open();
    QWidget* window = TopLevel(QStringLiteral("Vastelle"));
    ASSERT_NE(window, nullptr);
    QClipboard* clipboard = QGuiApplication::clipboard();

    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    clipboard->setImage(picture);
    Press(window, Qt::Key_V);
    ASSERT_EQ(dialog.Source().size(), cv::Size(30, 20));
    EXPECT_EQ(dialog.Source().at<cv::Vec3b>(5, 5), cv::Vec3b(30, 200, 10));
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    vtest::QueueFileDialogCancel();
    Click(IDC_SAVE_AS);
    auto dialogs = vtest::TakeFileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].fileName, u"pasted_FSRCNN_x4.png");

    // Copy: the result's pixels.
    Press(window, Qt::Key_C);
    const QImage copied = clipboard->image();
    ASSERT_EQ(copied.size(), QSize(120, 80));
    const cv::Vec3b pixel = dialog.Result().at<cv::Vec3b>(40, 60);
    EXPECT_EQ(copied.pixel(60, 40), qRgb(pixel[2], pixel[1], pixel[0]));

    // A copied file: asked about the unsaved result first, then opened.
    std::string image = WriteImage("copied.png", 50, 40);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(image))});
    clipboard->setMimeData(data);
    vtest::QueueMessageBoxAnswer(IDNO);
    Press(window, Qt::Key_V);
    EXPECT_EQ(vtest::TakeMessageBoxes().size(), 1u);
    EXPECT_EQ(dialog.SourcePath(), WidePath(image));

    // A path copied as text opens too; text that names no file is no picture.
    std::string typed = WriteImage("typed.png", 20, 10);
    clipboard->setText(QString::fromStdString("  " + typed + "\n"));
    Press(window, Qt::Key_V);
    EXPECT_EQ(dialog.SourcePath(), WidePath(typed));
    clipboard->setText(QStringLiteral("/no/such/file.png"));
    Press(window, Qt::Key_V);
    EXPECT_EQ(Text(Item(IDC_STATUS)), u"The clipboard holds no image to paste.");
    clipboard->clear();
}

TEST_F(DialogTest, ClosingWithAnUnsavedResultAsksFirst) {
    Open();
    std::string image = WriteImage("cat.png", 60, 40);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());

    // Ctrl+W's command, then the close button: the same three answers as before opening;
    // nobody answering (Cancel) keeps the window and the result.
    for (UINT message : {WM_COMMAND, WM_CLOSE}) {
        if (message == WM_COMMAND)
            dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        else
            dialog.SendMessage(WM_CLOSE, 0, 0);
        auto boxes = vtest::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"Discard the enlarged image?");
        EXPECT_EQ(boxes[0].type, MB_ICONWARNING | MB_YESNOCANCEL);
        EXPECT_EQ(boxes[0].labels,
                  (std::vector<std::u16string>{u"Save As\u2026", u"Discard", u"Cancel"}));
        EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
        EXPECT_FALSE(dialog.Result().empty());
    }

    // Once saved, closing asks nothing; a newer result is unsaved again.
    vtest::QueueFileDialogAnswer(U((dir / "kept.png").string()), 1);
    Click(IDC_SAVE_AS);
    ASSERT_TRUE(fs::exists(dir / "kept.png"));
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    vtest::QueueMessageBoxAnswer(IDNO); // Discard
    dialog.SendMessage(WM_CLOSE, 0, 0);
    EXPECT_EQ(vtest::TakeMessageBoxes().size(), 1u);
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
}

// Opening another image over an unsaved result asks first: Cancel keeps everything, Save As
// saves it and then opens, and a cancelled save opens nothing.
TEST_F(DialogTest, OpeningOverAnUnsavedResultAsksFirst) {
    Open();
    std::string image = WriteImage("cat.png", 60, 40);
    std::string other = WriteImage("dog.png", 30, 20);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());

    Click(IDC_OPEN_IMAGE); // nobody answers: Cancel
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Discard the enlarged image?");
    EXPECT_EQ(boxes[0].type, MB_ICONWARNING | MB_YESNOCANCEL);
    EXPECT_EQ(boxes[0].labels,
              (std::vector<std::u16string>{u"Save As\u2026", u"Discard", u"Cancel"}));
    EXPECT_TRUE(vtest::TakeFileDialogs().empty()); // asked before the file dialog
    EXPECT_FALSE(dialog.Result().empty());

    // Save As, cancelled in the save dialog: nothing opens.
    vtest::QueueMessageBoxAnswer(IDYES);
    vtest::QueueFileDialogCancel();
    vtest::DropFiles(dialog.m_hWnd, {U(other)});
    EXPECT_EQ(dialog.SourcePath(), WidePath(image));
    EXPECT_FALSE(dialog.Result().empty());

    // Save As, saved: then the dropped file opens, and the result is in the file.
    vtest::QueueMessageBoxAnswer(IDYES);
    vtest::QueueFileDialogAnswer(U((dir / "kept.png").string()), 1);
    vtest::DropFiles(dialog.m_hWnd, {U(other)});
    EXPECT_EQ(dialog.SourcePath(), WidePath(other));
    EXPECT_TRUE(dialog.Result().empty());
    EXPECT_EQ(cv::imread((dir / "kept.png").string()).cols, 240);
}

// A damaged photo opens with what could be read, and the window says it is damaged.
TEST_F(DialogTest, DamagedPhotoOpensAndSaysSo) {
    Open();
    cv::Mat photo(200, 300, CV_8UC3);
    cv::randu(photo, 0, 255);
    std::vector<uchar> bytes;
    cv::imencode(".jpg", photo, bytes);
    bytes.resize(bytes.size() / 2);
    const fs::path path = dir / "half.jpg";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(path.string())));
    EXPECT_TRUE(vtest::TakeMessageBoxes().empty());
    EXPECT_EQ(dialog.Source().cols, 300);
    EXPECT_EQ(Text(Item(IDC_STATUS)), u"half.jpg is damaged: part of the picture is missing.");
    EXPECT_EQ(Text(dialog.m_hWnd), u"Vastelle \u2014 half.jpg (damaged)");
}

TEST_F(DialogTest, ASavedResultClosesWithoutAsking) {
    Open();
    std::string image = WriteImage("cat.png", 60, 40);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    vtest::QueueFileDialogAnswer(U((dir / "kept.png").string()), 1);
    Click(IDC_SAVE_AS);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(vtest::TakeMessageBoxes().empty());
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
}

TEST_F(DialogTest, KeysDoWhatTheirButtonsDoWhenEnabled) {
    Open();
    QWidget* window = TopLevel(QStringLiteral("Vastelle"));
    ASSERT_NE(window, nullptr);
    // Keys on a button the focus may be on reach the dialog too.
    QWidget* upscale = nullptr;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->property("text").toString() == QStringLiteral("&Upscale"))
            upscale = w;
    ASSERT_NE(upscale, nullptr);

    // Nothing to save, fit or zoom yet.
    Press(window, Qt::Key_S);
    Press(window, Qt::Key_Plus);
    Press(window, Qt::Key_1);
    EXPECT_TRUE(vtest::TakeFileDialogs().empty());
    EXPECT_EQ(dialog.View().Zoom(), 1.0);

    vtest::QueueFileDialogCancel();
    Press(upscale, Qt::Key_O);
    auto dialogs = vtest::TakeFileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].open);

    std::string image = WriteImage("cat.png", 600, 400);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    const double fit = dialog.View().Zoom();
    Press(window, Qt::Key_1);
    EXPECT_EQ(dialog.View().Zoom(), 1.0);
    Press(window, Qt::Key_Equal);
    EXPECT_DOUBLE_EQ(dialog.View().Zoom(), 1.25);
    Press(window, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(dialog.View().Zoom(), 1.5625);
    Press(window, Qt::Key_Minus);
    Press(window, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(dialog.View().Zoom(), 1.0);
    Press(window, Qt::Key_0);
    EXPECT_DOUBLE_EQ(dialog.View().Zoom(), fit);
    Press(window, Qt::Key_O, Qt::NoModifier); // no Ctrl: not a shortcut
    EXPECT_TRUE(vtest::TakeFileDialogs().empty());

    // Busy: opening and saving are off, as their buttons are.
    Click(IDC_UPSCALE);
    ASSERT_TRUE(dialog.IsBusy());
    Press(window, Qt::Key_O);
    EXPECT_TRUE(vtest::TakeFileDialogs().empty());
    ASSERT_TRUE(WaitIdle());
    vtest::QueueFileDialogCancel();
    Press(window, Qt::Key_S);
    dialogs = vtest::TakeFileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(dialogs[0].open);

    // F1 opens the About box.
    bool aboutSeen = false;
    QTimer::singleShot(0, [&] {
        QWidget* about = TopLevel(QStringLiteral("About Vastelle"));
        aboutSeen = about != nullptr;
        if (about)
            Press(about, Qt::Key_Escape, Qt::NoModifier);
    });
    Press(window, Qt::Key_F1, Qt::NoModifier);
    EXPECT_TRUE(aboutSeen);

    // Ctrl+W and Ctrl+Q close like the close button: the unsaved result is asked about first,
    // with the same three answers as before opening another picture.
    Press(window, Qt::Key_W);
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Discard the enlarged image?");
    EXPECT_EQ(boxes[0].labels,
              (std::vector<std::u16string>{u"Save As\u2026", u"Discard", u"Cancel"}));
    EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
    vtest::QueueMessageBoxAnswer(IDNO);
    Press(upscale, Qt::Key_Q);
    EXPECT_EQ(vtest::TakeMessageBoxes().size(), 1u);
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
}

TEST_F(DialogTest, UnreadableFileChangesNothing) {
    Open();
    std::string good = WriteImage("good.png", 64, 48);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(good)));
    std::string text = (dir / "notes.png").string();
    std::ofstream(text) << "plain text";
    CString statusBefore = Text(Item(IDC_STATUS));

    fs::create_directories(dir / "no-images");
    for (const std::string& bad :
         {text, (dir / "missing.png").string(), (dir / "no-images").string()}) {
        EXPECT_FALSE(dialog.LoadSourceImage(WidePath(bad)));
        auto boxes = vtest::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << bad;
        EXPECT_EQ(boxes[0].text.rfind(u"Couldn't open that image.\n\n", 0), 0u);
        EXPECT_EQ(boxes[0].type, MB_ICONERROR | MB_OK);
    }
    EXPECT_EQ(dialog.SourcePath(), WidePath(good));
    EXPECT_EQ(Text(Item(IDC_STATUS)), statusBefore);
    EXPECT_EQ(Text(dialog.m_hWnd), CString(u"Vastelle \u2014 good.png"));
}

TEST_F(DialogTest, StartupPathOpensBeforeTheWindowShows) {
    std::string image = WriteImage("start.png", 40, 30, 4);
    dialog.SetStartupPath(WidePath(image));
    Open();
    EXPECT_EQ(dialog.SourcePath(), WidePath(image));
    EXPECT_EQ(dialog.Source().channels(), 4); // alpha kept for the job, shown without it
    EXPECT_TRUE(Enabled(IDC_UPSCALE));
    EXPECT_TRUE(Enabled(IDC_FIT));
}

TEST_F(DialogTest, UnreadableStartupPathGivesOneBoxThenAnEmptyDialog) {
    dialog.SetStartupPath(WidePath((dir / "nothing.png").string()));
    Open();
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Couldn't open that image.\n\nCouldn't open the file.");
    EXPECT_TRUE(dialog.Source().empty());
    EXPECT_EQ(Text(dialog.m_hWnd), CString(u"Vastelle"));
}

TEST_F(DialogTest, OpenImageUsesTheFileDialog) {
    Open();
    std::string image = WriteImage("picked.png", 32, 32);
    vtest::QueueFileDialogCancel();
    Click(IDC_OPEN_IMAGE);
    EXPECT_TRUE(dialog.Source().empty());
    // A name that does not exist is refused by the file dialog itself: no error, nothing opened.
    vtest::QueueFileDialogAnswer(U((dir / "missing.png").string()));
    Click(IDC_OPEN_IMAGE);
    EXPECT_TRUE(vtest::TakeMessageBoxes().empty());
    EXPECT_TRUE(dialog.Source().empty());
    vtest::QueueFileDialogAnswer(U(image));
    Click(IDC_OPEN_IMAGE);
    EXPECT_EQ(dialog.SourcePath(), WidePath(image));
    auto dialogs = vtest::TakeFileDialogs();
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_TRUE(dialogs[0].open);
    EXPECT_EQ(
        dialogs[0].filter,
        u"Images|*.png;*.jpg;*.jpeg;*.jpe;*.webp;*.bmp;*.dib;*.tif;*.tiff;*.heic;*.heif;"
        u"*.hif;*.avif;*.jxl;*.jp2;*.pbm;*.pgm;*.ppm;*.pxm;*.pnm;*.pam;*.pfm;*.sr;*.ras;*.hdr;"
        u"*.pic;*.exr|All files|*.*||");
    EXPECT_TRUE(dialogs[0].defaultExt.empty());
    EXPECT_TRUE(dialogs[0].initialDir.empty());
}

// A photo's colour profile and camera data go into the saved result, signed by the program;
// BMP keeps none, and the status line says so.
TEST_F(DialogTest, SaveAsKeepsTheProfileAndCameraData) {
    Open();
    const fs::path photo = dir / "camera.jpg";
    WriteImage("plain.png", 60, 40);
    const std::string make = "/usr/bin/convert '" + (dir / "plain.png").string() +
                             "' -profile /usr/share/color/icc/colord/AdobeRGB1998.icc '" +
                             photo.string() + "' && exiftool -q -overwrite_original -Make=Canon '" +
                             photo.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(photo.string())));
    SelectModel(u"FSRCNN \u00D74");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());

    const fs::path jpeg = dir / "saved.jpg";
    vtest::QueueFileDialogAnswer(U(jpeg.string()), 2);
    Click(IDC_SAVE_AS);
    EXPECT_EQ(Text(Item(IDC_STATUS)), CString(u"Saved ") + WidePath(jpeg.string()));
    std::vector<unsigned char> bytes = vtest::ReadBytes(jpeg);
    const ImageMetadata saved = ReadMetadata(ImageFormat::Jpeg, bytes.data(), bytes.size());
    EXPECT_EQ(saved.icc, dialog.SourceMetadata().icc);
    EXPECT_FALSE(saved.icc.empty());
    EXPECT_EQ(ExifSoftware(saved.exif).rfind("Vastelle ", 0), 0u) << ExifSoftware(saved.exif);
    EXPECT_NE(ExifSoftware(saved.exif).find("(FSRCNN_x4)"), std::string::npos);

    const fs::path bmp = dir / "saved.bmp";
    vtest::QueueFileDialogAnswer(U(bmp.string()), 4);
    Click(IDC_SAVE_AS);
    EXPECT_EQ(Text(Item(IDC_STATUS)), CString(u"Saved ") + WidePath(bmp.string()) +
                                          u"; BMP keeps no colour profile, EXIF or XMP.");
}

// The size box: a factor follows the model until one is typed; a width typed in makes the result
// that wide, the other side following, and the proposed name says so. Kept between runs.
// Choosing a model with a picture open previews the middle of the result at 1:1 before any run;
// a pan previews what is then in the middle; Upscale takes the preview's tiles, and the result
// takes the preview's place. A preview is never a result: there is nothing to save.
TEST_F(DialogTest, APreviewComesBeforeTheRunAndTheResultReplacesIt) {
    Open();
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(WriteImage("wide.png", 1200, 900))));
    auto waitForPreview = [&] {
        return vtest::PumpMessagesUntil([&] { return !dialog.IsPreviewing(); }, 60000);
    };
    SelectModel(u"FSRCNN \u00D72");
    EXPECT_TRUE(dialog.IsPreviewing());
    ASSERT_TRUE(waitForPreview());
    ASSERT_TRUE(dialog.View().ShowsPreview());
    EXPECT_EQ(dialog.View().ImageSize().cx, 2400);
    EXPECT_EQ(dialog.View().ImageSize().cy, 1800);
    EXPECT_EQ(dialog.View().Zoom(), 1.0);
    EXPECT_NEAR(dialog.View().CentrePoint().x, 1200, 1);
    EXPECT_TRUE(dialog.Result().empty());
    EXPECT_FALSE(Enabled(IDC_SAVE_AS));
    EXPECT_TRUE(dialog.messages.empty()) << "a preview is no run";
    const std::string status = U8(Text(Item(IDC_STATUS)));
    EXPECT_EQ(status.rfind("Preview of FSRCNN \u00D72 in ", 0), 0u) << status;
    EXPECT_NE(status.find("; the whole picture takes about "), std::string::npos) << status;

    // A pan to the left by the view's width: the part now in the middle is previewed, at the
    // same zoom.
    HWND view = dialog.View().m_hWnd;
    const int width = dialog.View().DevicePixels().cx;
    ::SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 100));
    ::SendMessageW(view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(width - 5, 100));
    ::SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(width - 5, 100));
    vtest::PumpMessagesUntil([&] { return dialog.IsPreviewing(); }, 2000);
    ASSERT_TRUE(waitForPreview());
    EXPECT_TRUE(dialog.View().ShowsPreview());
    const double centre = dialog.View().CentrePoint().x;
    EXPECT_NEAR(centre, 1200 - (width - 10), 1);

    // The whole run: fewer than its 20 tiles go through the network.
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    ASSERT_FALSE(dialog.messages.empty());
    EXPECT_EQ(dialog.messages.front().message, static_cast<UINT>(WM_UPSCALE_PROGRESS));
    EXPECT_LT(dialog.messages.front().lParam, 20);
    EXPECT_GT(dialog.messages.front().lParam, 0);
    ASSERT_EQ(dialog.Result().size(), cv::Size(2400, 1800));
    EXPECT_FALSE(dialog.View().ShowsPreview());
    EXPECT_TRUE(dialog.View().ShowsPair());
    EXPECT_EQ(dialog.View().Zoom(), 1.0);
    EXPECT_EQ(dialog.View().CentrePoint().x, centre);
    EXPECT_TRUE(Enabled(IDC_SAVE_AS));

    // Back to the result's model after a look at another: the result, not a preview.
    SelectModel(u"FSRCNN \u00D74");
    ASSERT_TRUE(waitForPreview());
    EXPECT_TRUE(dialog.View().ShowsPreview());
    EXPECT_EQ(dialog.View().ImageSize().cx, 4800);
    EXPECT_EQ(dialog.View().ImageSize().cy, 3600);
    SelectModel(u"FSRCNN \u00D72");
    EXPECT_FALSE(dialog.IsPreviewing());
    EXPECT_FALSE(dialog.View().ShowsPreview());
    EXPECT_EQ(dialog.View().ImageSize().cx, 2400);
    EXPECT_EQ(dialog.View().ImageSize().cy, 1800);
}

TEST_F(DialogTest, ASizeTypedInIsTheResultsSize) {
    const fs::path config = dir / "config";
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
    CWinApp app(u"Vastelle");
    app.SetRegistryKey(u"Vastelle");
    Open();
    QWidget* window = TopLevel(QStringLiteral("Vastelle"));
    ASSERT_NE(window, nullptr);
    QLineEdit* sizeBox = window->findChild<QLineEdit*>();
    ASSERT_NE(sizeBox, nullptr);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(WriteImage("cat.jpg", 120, 80))));
    SelectModel(u"FSRCNN \u00D74");
    EXPECT_EQ(Text(Item(IDC_SIZE)), u"4");
    SelectModel(u"ESPCN \u00D73");
    EXPECT_EQ(Text(Item(IDC_SIZE)), u"3");

    // Pixels: the unit starts from the result's width at the model's scale.
    ::SendMessageW(Item(IDC_SIZE_UNIT), CB_SETCURSEL, 1, 0);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SIZE_UNIT, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(Item(IDC_SIZE_UNIT)));
    EXPECT_EQ(Text(Item(IDC_SIZE)), u"360");
    sizeBox->selectAll();
    Type(sizeBox, "3x0");
    EXPECT_FALSE(Enabled(IDC_UPSCALE));
    EXPECT_EQ(Text(Item(IDC_STATUS)), u"Type a size in pixels.");
    sizeBox->selectAll();
    Type(sizeBox, "300");
    EXPECT_TRUE(Enabled(IDC_UPSCALE));
    EXPECT_EQ(Text(Item(IDC_STATUS)).Str().rfind(u"ESPCN \u00D73 to 300 \u00D7 200: about ", 0), 0u)
        << U8(Text(Item(IDC_STATUS)));
    // Another model keeps a size that was typed.
    SelectModel(u"LapSRN \u00D74");
    EXPECT_EQ(Text(Item(IDC_SIZE)), u"300");
    SelectModel(u"ESPCN \u00D73");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(dialog.Result().size(), cv::Size(300, 200));
    EXPECT_EQ(Text(Item(IDC_STATUS))
                  .Str()
                  .rfind(u"Done: 120 \u00D7 80 \u2192 300 \u00D7 200 with ESPCN \u00D73 in ", 0),
              0u);
    vtest::QueueFileDialogCancel();
    Click(IDC_SAVE_AS);
    auto dialogs = vtest::TakeFileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].fileName, u"cat_ESPCN_w300.jpg");
    EXPECT_EQ(dialogs[0].defaultExt, u"jpg");

    // More than the model's scale: said, and not started.
    sizeBox->selectAll();
    Type(sizeBox, "500");
    EXPECT_EQ(Text(Item(IDC_STATUS)),
              u"ESPCN \u00D73 enlarges 3 times; 4.17 times needs a model of a larger scale.");

    // The arrows step a factor by halves.
    ::SendMessageW(Item(IDC_SIZE_UNIT), CB_SETCURSEL, 0, 0);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SIZE_UNIT, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(Item(IDC_SIZE_UNIT)));
    EXPECT_EQ(Text(Item(IDC_SIZE)), u"3");
    Press(sizeBox, Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(Text(Item(IDC_SIZE)), u"2.5");
    Press(sizeBox, Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(Text(Item(IDC_SIZE)), u"2");
    dialog.DestroyWindow();
    vtest::TakeMessageBoxes();

    RecordingDlg again;
    ASSERT_TRUE(again.Create(IDD_MAIN_DIALOG));
    EXPECT_EQ(Text(::GetDlgItem(again.m_hWnd, IDC_SIZE)), u"2");
    EXPECT_EQ(::SendMessageW(::GetDlgItem(again.m_hWnd, IDC_SIZE_UNIT), CB_GETCURSEL, 0, 0), 0);
    again.DestroyWindow();
    ::unsetenv("XDG_CONFIG_HOME");
}

// The text of a row of the queue's list, in one column.
CString QueueText(HWND list, int row, int column) {
    WCHAR text[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
    return CString(text);
}

// Three files chosen at once, one of them damaged: a queue beside the view; Upscale enlarges each
// in turn, the damaged one failed with its reason; choosing an entry shows it with its pair; the
// question before closing counts the unsaved results; Save All writes each under its name; the
// results kept on disk meanwhile are gone once saved.
TEST_F(DialogTest, AQueueEnlargesEachPhotoAndSavesThemAll) {
    const fs::path cache = dir / "cache";
    ASSERT_EQ(::setenv("XDG_CACHE_HOME", cache.c_str(), 1), 0);
    Open();
    QWidget* window = TopLevel(QStringLiteral("Vastelle"));
    ASSERT_NE(window, nullptr);
    const std::string a = WriteImage("a.png", 60, 40), b = WriteImage("b.jpg", 50, 30);
    vtest::WriteBytes(dir / "c.png", {'n', 'o', 't'});
    vtest::QueueFileDialogAnswers({U(a), U(b), U((dir / "c.png").string())});
    Click(IDC_OPEN_IMAGE);
    vtest::TakeFileDialogs();
    ASSERT_EQ(dialog.Queue().Size(), 3u);
    HWND list = Item(IDC_QUEUE);
    EXPECT_TRUE(IsWindowVisible(list));
    EXPECT_EQ(dialog.ShownEntry(), 0);
    EXPECT_EQ(QueueText(list, 1, 0), u"b.jpg");
    EXPECT_EQ(QueueText(list, 1, 1), u"waiting");
    SelectModel(u"FSRCNN \u00D72");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(dialog.Queue()[0].state, QueueState::Done);
    EXPECT_EQ(dialog.Queue()[1].state, QueueState::Done);
    EXPECT_EQ(dialog.Queue()[2].state, QueueState::Failed);
    EXPECT_EQ(QueueText(list, 0, 1).Left(8), u"done in ");
    EXPECT_EQ(QueueText(list, 2, 1).Left(8), u"failed: ") << U8(QueueText(list, 2, 1));
    EXPECT_GT(QueueText(list, 2, 1).GetLength(), 8);
    // Each result not shown waits on disk, in the cache folder.
    EXPECT_FALSE(dialog.Queue()[0].resultFile.IsEmpty());
    EXPECT_TRUE(fs::exists(NativePath(dialog.Queue()[0].resultFile)));
    EXPECT_EQ(NativePath(dialog.Queue()[0].resultFile).rfind(cache.string(), 0), 0u);

    // Choosing the first shows it with its pair.
    LVITEMW select{};
    select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    select.state = select.stateMask;
    ::SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
    EXPECT_EQ(dialog.ShownEntry(), 0);
    EXPECT_EQ(dialog.Result().size(), cv::Size(120, 80));
    EXPECT_EQ(dialog.SourcePath(), WidePath(a));

    dialog.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Discard 2 enlarged images?");
    EXPECT_EQ(boxes[0].labels,
              (std::vector<std::u16string>{u"Save All\u2026", u"Discard", u"Cancel"}));
    EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));

    const fs::path out = dir / "out";
    fs::create_directories(out);
    WriteImage("out/b_FSRCNN_x2.jpg", 8, 8); // there already: asked, and kept
    vtest::QueueFileDialogAnswer(U(out.string()));
    vtest::QueueMessageBoxAnswer(IDNO);
    Press(window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    auto dialogs = vtest::TakeFileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].folder);
    boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"One of the files is already in that folder. Replace it?");
    EXPECT_EQ(cv::imread((out / "a_FSRCNN_x2.png").string()).size(), cv::Size(120, 80));
    EXPECT_EQ(cv::imread((out / "b_FSRCNN_x2.jpg").string()).size(), cv::Size(8, 8));
    EXPECT_TRUE(dialog.Queue()[0].saved);
    EXPECT_FALSE(dialog.Queue()[1].saved);

    // Asked again: replaced this time; every result saved, nothing left in the cache.
    vtest::QueueFileDialogAnswer(U(out.string()));
    vtest::QueueMessageBoxAnswer(IDYES);
    Click(IDC_SAVE_ALL);
    EXPECT_EQ(cv::imread((out / "b_FSRCNN_x2.jpg").string()).size(), cv::Size(100, 60));
    EXPECT_EQ(dialog.Queue().UnsavedCount(), 0);
    vtest::TakeMessageBoxes();
    int left = 0;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(cache, ignored);
         it != fs::recursive_directory_iterator(); ++it)
        left += it->is_regular_file() ? 1 : 0;
    EXPECT_EQ(left, 0);
    EXPECT_FALSE(Enabled(IDC_SAVE_ALL));
    ::unsetenv("XDG_CACHE_HOME");
}

// Stop ends the entry in hand after its tile and leaves it and the rest waiting.
TEST_F(DialogTest, StopInTheMiddleOfAQueue) {
    Open();
    const std::string a = WriteImage("a.png", 700, 500), b = WriteImage("b.png", 700, 500);
    vtest::DropFiles(dialog.m_hWnd, {U(a), U(b)});
    ASSERT_EQ(dialog.Queue().Size(), 2u);
    SelectModel(u"FSRCNN \u00D74");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(vtest::PumpMessagesUntil([&] { return dialog.Queue()[0].tilesDone > 0; }, 60000));
    EXPECT_EQ(dialog.Queue()[0].state, QueueState::Enlarging);
    Click(IDC_UPSCALE); // Stop
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(dialog.Queue()[0].state, QueueState::Waiting);
    EXPECT_EQ(dialog.Queue()[1].state, QueueState::Waiting);
    EXPECT_TRUE(dialog.Result().empty());
    EXPECT_EQ(Text(Item(IDC_STATUS)), u"Upscale stopped; the rest of the queue waits.");
    EXPECT_TRUE(Enabled(IDC_UPSCALE));
}

TEST_F(DialogTest, SaveAsWritesTheResultInTheChosenFormat) {
    Open();
    std::string image = WriteImage("cat.png", 60, 40, 4);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    SelectModel(u"FSRCNN \u00D74");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(dialog.Result().channels(), 4);
    CString statusBefore = Text(Item(IDC_STATUS));

    // A typed name without extension takes the chosen type's; JPEG drops the alpha.
    vtest::QueueFileDialogAnswer(U((dir / "typed").string()), 2);
    Click(IDC_SAVE_AS);
    auto dialogs = vtest::TakeFileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(dialogs[0].open);
    EXPECT_EQ(dialogs[0].fileName, u"cat_FSRCNN_x4.png");
    EXPECT_EQ(dialogs[0].defaultExt, u"png");
    ASSERT_EQ(dialogs[0].editBoxes.size(), 1u);
    EXPECT_EQ(dialogs[0].editBoxes[0].second, u"92"); // the JPEG and WebP quality
    EXPECT_EQ(dialogs[0].initialDir, U(dir.path().string()));
    fs::path jpeg = dir / "typed.jpg";
    EXPECT_EQ(Text(Item(IDC_STATUS)),
              CString(u"Saved ") + WidePath(jpeg.string()) + u"; JPEG keeps no transparency.");
    cv::Mat written = cv::imread(jpeg.string(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(written.channels(), 3);
    EXPECT_EQ(written.cols, 240);

    // PNG keeps the alpha; overwriting asks first, and No keeps the file.
    fs::path png = dir / "out.png";
    vtest::QueueFileDialogAnswer(U(png.string()), 1);
    Click(IDC_SAVE_AS);
    EXPECT_EQ(cv::imread(png.string(), cv::IMREAD_UNCHANGED).channels(), 4);
    auto sizeBefore = fs::file_size(png);
    vtest::QueueFileDialogAnswer(U(png.string()), 1);
    vtest::QueueMessageBoxAnswer(IDNO);
    Click(IDC_SAVE_AS);
    EXPECT_EQ(fs::file_size(png), sizeBefore);
    EXPECT_EQ(vtest::TakeMessageBoxes().size(), 1u);
    // A folder that does not exist is refused by the file dialog itself.
    vtest::QueueFileDialogAnswer(U((dir / "nowhere" / "out.png").string()), 1);
    Click(IDC_SAVE_AS);
    EXPECT_TRUE(vtest::TakeMessageBoxes().empty());
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    // A failed save keeps the status line and the result.
    CString statusAfterSave = Text(Item(IDC_STATUS));
    vtest::QueueFileDialogAnswer(U((dir / "out.xyz").string()), 1);
    Click(IDC_SAVE_AS);
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(u"Couldn't save the image.\n\n", 0), 0u);
    EXPECT_EQ(Text(Item(IDC_STATUS)), statusAfterSave);
    EXPECT_FALSE(dialog.Result().empty());
    EXPECT_TRUE(Enabled(IDC_SAVE_AS));
    EXPECT_NE(statusBefore, statusAfterSave);
}

// A 16-bit photograph is shown (at 8 bits), enlarged and compared, and saved with its 16 bits.
TEST_F(DialogTest, SixteenBitPhotoIsShownEnlargedAndSavedWithItsSixteenBits) {
    Open();
    cv::Mat deep(40, 60, CV_16UC3);
    cv::randu(deep, 0, 65535);
    cv::GaussianBlur(deep, deep, cv::Size(5, 5), 1.5);
    const fs::path source = dir / "deep.png";
    ASSERT_TRUE(cv::imwrite(source.string(), deep));
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(source.string())));
    EXPECT_TRUE(dialog.View().HasImage());
    SelectModel(u"FSRCNN \u00D72");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(vtest::TakeMessageBoxes().empty());
    ASSERT_EQ(dialog.Result().type(), CV_16UC3);
    EXPECT_TRUE(dialog.View().ShowsPair());

    const fs::path png = dir / "out.png";
    vtest::QueueFileDialogAnswer(U(png.string()), 1);
    Click(IDC_SAVE_AS);
    const cv::Mat written = cv::imread(png.string(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(written.type(), CV_16UC3);
    EXPECT_EQ(written.size(), cv::Size(120, 80));
}

TEST_F(DialogTest, SaveOnAFullDiskSaysWhyAndKeepsTheOldFile) {
    vtest::TinyFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    Open();
    // Noisy pixels stay noisy when enlarged: their PNG is several times the 64 KiB disk.
    std::string image = WriteImage("noise.png", 120, 100);
    ASSERT_TRUE(dialog.LoadSourceImage(WidePath(image)));
    SelectModel(u"FSRCNN \u00D74");
    Click(IDC_UPSCALE);
    ASSERT_TRUE(WaitIdle());
    const fs::path target = disk.path() / "photo.png";
    std::vector<unsigned char> old;
    cv::imencode(".png", cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), old);
    vtest::WriteBytes(target, old);
    CString status = Text(Item(IDC_STATUS));

    vtest::QueueFileDialogAnswer(U(target.string()), 1);
    vtest::QueueMessageBoxAnswer(IDYES); // replace it
    Click(IDC_SAVE_AS);
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text,
              u"Couldn't save the image.\n\nCouldn't write the file. No space left on the device.");
    EXPECT_EQ(boxes[1].type, MB_ICONERROR | MB_OK);
    EXPECT_EQ(vtest::ReadBytes(target), old);
    // No half-written temporary file is left behind either.
    EXPECT_EQ(std::distance(fs::directory_iterator(disk.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(Text(Item(IDC_STATUS)), status);
    EXPECT_FALSE(dialog.Result().empty());
    EXPECT_TRUE(Enabled(IDC_SAVE_AS));

    // The result is kept: it saves where there is room.
    const fs::path roomy = dir / "photo.png";
    vtest::QueueFileDialogAnswer(U(roomy.string()), 1);
    Click(IDC_SAVE_AS);
    EXPECT_TRUE(vtest::TakeMessageBoxes().empty());
    EXPECT_EQ(Text(Item(IDC_STATUS)), CString(u"Saved ") + WidePath(roomy.string()));
    EXPECT_EQ(cv::imread(roomy.string()).cols, 480);
}

// A window larger than the screen, or with its title bar above it, is brought into the work area.
TEST_F(DialogTest, TheWindowIsKeptOnTheScreen) {
    Open();
    RECT area{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    for (auto [x, y, cx, cy] : {std::array{-300, -200, 2000, 1500}, std::array{500, 400, 700, 500},
                                std::array{10, -50, 600, 400}}) {
        dialog.MoveWindow(x, y, cx, cy, TRUE);
        dialog.KeepOnScreen();
        RECT r;
        dialog.GetWindowRect(&r);
        EXPECT_GE(r.left, area.left) << x << "," << y;
        EXPECT_GE(r.top, area.top) << x << "," << y;
        EXPECT_LE(r.right, area.right) << x << "," << y;
        EXPECT_LE(r.bottom, area.bottom) << x << "," << y;
    }
}

TEST_F(DialogTest, LayoutFollowsTheWindowSizeAndStopsAtItsMinimum) {
    Open();
    auto rectOf = [&](int id) {
        RECT r;
        ::GetWindowRect(Item(id), &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ::ScreenToClient(dialog.m_hWnd, &a);
        ::ScreenToClient(dialog.m_hWnd, &b);
        return CRect(a.x, a.y, b.x, b.y);
    };
    // The measures come from the template as first laid out: the view's margin and top, the
    // status line's height and the progress bar's width.
    const CRect view = rectOf(IDC_VIEW_FRAME);
    const int m = view.left, t = view.top, h = rectOf(IDC_STATUS).Height(),
              p = rectOf(IDC_PROGRESS).Width();
    ASSERT_GT(m, 0);
    ASSERT_GT(t, m);
    RECT first;
    dialog.GetWindowRect(&first);
    RECT buttonBefore;
    ::GetWindowRect(Item(IDC_UPSCALE), &buttonBefore);
    const int row[] = {IDC_OPEN_IMAGE, IDC_MODEL_LABEL, IDC_MODEL,   IDC_SIZE,
                       IDC_SIZE_SPIN,  IDC_SIZE_UNIT,   IDC_UPSCALE, IDC_SAVE_AS,
                       IDC_FIT,        IDC_ACTUAL_SIZE, IDC_ABOUT};
    // The row's own bottom at the first size (its lists' windows are as tall as their open list).
    auto rowRect = [&](int id) {
        CRect r = rectOf(id);
        if (id == IDC_MODEL || id == IDC_SIZE_UNIT)
            r.bottom = r.top + rectOf(IDC_UPSCALE).Height();
        return r;
    };
    int firstBottom = 0;
    for (int id : row)
        firstBottom = std::max<int>(firstBottom, rowRect(id).bottom);
    const int rowGap = t - firstBottom;
    for (auto [cx, cy] : {std::pair{1200, 900}, std::pair{700, 500}, std::pair{550, 400}}) {
        dialog.MoveWindow(0, 0, cx, cy, TRUE);
        vtest::PumpMessages();
        RECT client;
        dialog.GetClientRect(&client);
        // Every control of the row in the window, none over another; narrow, the row wraps and
        // the view starts below it.
        int rowBottom = 0;
        for (size_t i = 0; i < std::size(row); ++i) {
            const CRect r = rowRect(row[i]);
            EXPECT_GE(r.left, 0) << row[i] << " at " << cx;
            EXPECT_LE(r.right, client.right) << row[i] << " at " << cx;
            rowBottom = std::max<int>(rowBottom, r.bottom);
            for (size_t k = 0; k < i; ++k) {
                const CRect o = rowRect(row[k]);
                const bool overlap =
                    r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom;
                EXPECT_FALSE(overlap) << row[i] << " over " << row[k] << " at " << cx;
            }
        }
        const int top = rowBottom + rowGap;
        // Wide enough, it is one row.
        if (cx >= 1200) {
            const CRect open = rectOf(IDC_OPEN_IMAGE);
            for (int id : row)
                EXPECT_LT(rectOf(id).top, open.bottom) << id;
        }
        int w = client.right - 2 * m, y = client.bottom - h - m;
        const CRect shown = rectOf(IDC_VIEW_FRAME);
        EXPECT_EQ(shown, CRect(m, top, m + w, y - m))
            << shown.left << "," << shown.top << "," << shown.right << "," << shown.bottom
            << " top " << top << " at " << cx;
        EXPECT_EQ(rectOf(IDC_STATUS), CRect(m, y, m + w - p - m, y + h));
        EXPECT_EQ(rectOf(IDC_PROGRESS), CRect(client.right - m - p, y, client.right - m, y + h));
    }
    RECT buttonAfter;
    ::GetWindowRect(Item(IDC_UPSCALE), &buttonAfter);
    EXPECT_EQ(buttonAfter.right - buttonAfter.left, buttonBefore.right - buttonBefore.left);

    // The window never gets smaller than three fifths of its first size.
    MINMAXINFO info{};
    dialog.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    const int minWidth = (first.right - first.left) * 3 / 5,
              minHeight = (first.bottom - first.top) * 3 / 5;
    // (The first size is taken before the window has its frame, a few pixels less, and after it
    // was fitted into the 800 x 600 screen: three fifths of the template's size may be more.)
    EXPECT_GE(info.ptMinTrackSize.x, minWidth - 4);
    EXPECT_LE(info.ptMinTrackSize.x, (first.right - first.left) * 3 / 4);
    EXPECT_NEAR(info.ptMinTrackSize.y, minHeight, 4);
    dialog.MoveWindow(0, 0, 100, 100, TRUE);
    vtest::PumpMessages();
    RECT outer;
    dialog.GetWindowRect(&outer);
    EXPECT_GE(outer.right - outer.left, info.ptMinTrackSize.x);
    EXPECT_GE(outer.bottom - outer.top, info.ptMinTrackSize.y);

    // Tiny client areas clamp the view and status line at zero; the bar keeps its width.
    dialog.LayoutControls(10, 10);
    EXPECT_EQ(rectOf(IDC_VIEW_FRAME).Width(), 0);
    EXPECT_EQ(rectOf(IDC_STATUS).Width(), 0);
    EXPECT_EQ(rectOf(IDC_PROGRESS).Width(), p);

    // Minimising moves nothing.
    CRect viewBefore = rectOf(IDC_STATUS);
    dialog.SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_EQ(rectOf(IDC_STATUS), viewBefore);
}

} // namespace
