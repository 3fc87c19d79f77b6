// The compare view as a real window (offscreen): what it paints, and how it answers the mouse.
#include "tests/support/view_window.h"
#include "tests/support/vtest.h"
#include "view/compare_geometry.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace {

// The test's own images; the view's colours are read from what it paints, never copied.
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

cv::Mat Solid(int w, int h, COLORREF c) {
    return cv::Mat(h, w, CV_8UC3, cv::Scalar(GetBValue(c), GetGValue(c), GetRValue(c)));
}

std::pair<int, int> Size(const CCompareView& view) {
    return {view.ImageSize().cx, view.ImageSize().cy};
}

using vtest::Capture;

class CompareViewTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vtest::CreateViewWindow(host, view, &font));
        view.GetClientRect(&client);
        background = Capture(view.m_hWnd).At(0, 0);
    }

    void TearDown() override {
        if (GetCapture())
            ReleaseCapture();
        view.DestroyWindow();
        host.DestroyWindow();
    }

    LRESULT Mouse(UINT message, int x, int y) {
        return view.SendMessage(message, message == WM_MOUSEMOVE ? 0 : MK_LBUTTON,
                                MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    }
    void Drag(int fromX, int fromY, int toX, int toY) {
        Mouse(WM_LBUTTONDOWN, fromX, fromY);
        Mouse(WM_MOUSEMOVE, toX, toY);
        Mouse(WM_LBUTTONUP, toX, toY);
    }
    LRESULT Wheel(int x, int y, short delta) {
        POINT p = {x, y};
        view.ClientToScreen(&p);
        return view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)),
                                MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    }
    HCURSOR CursorAt(int x, int y) {
        POINT p = {x, y};
        view.ClientToScreen(&p);
        SetCursorPos(p.x, p.y);
        SetCursor(nullptr);
        view.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(view.m_hWnd),
                         MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    }
    // The first column of row y painted in neither image's colour nor the background: the
    // divider's line over a blue/green pair; -1 when there is none.
    int LineAt(int y) {
        Capture cap(view.m_hWnd);
        for (int x = 0; x < cap.Width(); ++x) {
            COLORREF c = cap.At(x, y);
            if (c != kBlue && c != kGreen && c != background)
                return x;
        }
        return -1;
    }
    // Pixels of a box that differ from its commonest colour: text drawn inside it.
    static int Marks(const Capture& cap, const RECT& box) {
        std::map<COLORREF, int> counts;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                ++counts[cap.At(x, y)];
        int most = 0, all = 0;
        for (auto [colour, n] : counts)
            most = std::max(most, n), all += n;
        return all - most;
    }

    // Keeps the view's notifications.
    class Host : public CWnd {
    public:
        std::vector<WPARAM> commands;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_COMMAND)
                commands.push_back(wParam);
            return CWnd::WindowProc(message, wParam, lParam);
        }
    };
    Host host;
    CCompareView view;
    HFONT font = nullptr; // owned by the view
    CRect client;
    COLORREF background = 0; // the empty view's
};

TEST_F(CompareViewTest, EmptyViewShowsTheHintOnTheBackground) {
    ASSERT_EQ(client.Width(), 796);
    ASSERT_EQ(client.Height(), 496);
    Capture cap(view.m_hWnd);
    ASSERT_NE(cap.bitmap, nullptr);
    ASSERT_EQ(cap.Width(), 796);
    EXPECT_EQ(cap.At(795, 495), background);
    int text = 0, stray = 0;
    for (int y = 0; y < cap.Height(); ++y)
        for (int x = 0; x < cap.Width(); ++x)
            if (cap.At(x, y) != background)
                (std::abs(y - 248) < 12 && std::abs(x - 398) < 200 ? text : stray)++;
    EXPECT_GT(text, 100);
    EXPECT_EQ(stray, 0);
    EXPECT_FALSE(view.HasImage());
    EXPECT_EQ(Size(view), std::make_pair(0, 0));
}

TEST_F(CompareViewTest, SingleImageIsFittedAndCentredWithItsZoomLabel) {
    view.SetImage(Solid(400, 200, kBlue));
    EXPECT_TRUE(view.HasImage());
    EXPECT_FALSE(view.ShowsPair());
    EXPECT_EQ(Size(view), std::make_pair(400, 200));
    // 796 / 400 decides: 398 rows tall, 49 rows of background above and below.
    EXPECT_DOUBLE_EQ(view.Zoom(), 796.0 / 400.0);
    Capture cap(view.m_hWnd);
    EXPECT_EQ(cap.At(400, 47), background);
    EXPECT_EQ(cap.At(400, 50), kBlue);
    EXPECT_EQ(cap.At(400, 446), kBlue);
    EXPECT_EQ(cap.At(400, 448), background);
    EXPECT_EQ(cap.At(0, 250), kBlue);
    EXPECT_EQ(cap.At(795, 250), kBlue);
    // The zoom label's box, 10 pixels from the left and bottom edges, drawn over the background
    // below the image and holding its text.
    SIZE ext = {};
    {
        CString text = ZoomLabelText(view.Zoom(), 400, 200);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, font);
        GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &ext);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    const CRect box(10, 496 - 10 - ext.cy - 8, 10 + ext.cx + 16, 496 - 10);
    EXPECT_EQ(cap.At(30, box.top - 1), background);
    EXPECT_NE(cap.At(30, box.top), background);
    EXPECT_NE(cap.At(30, box.bottom - 1), background);
    EXPECT_EQ(cap.At(30, box.bottom), background);
    const int mid = (box.top + box.bottom) / 2;
    EXPECT_EQ(cap.At(box.left - 1, mid), background);
    EXPECT_NE(cap.At(box.left, mid), background);
    EXPECT_NE(cap.At(box.right - 1, mid), background);
    EXPECT_EQ(cap.At(box.right, mid), background);
    EXPECT_GT(Marks(cap, CRect(box.left + 4, box.top + 3, box.right - 4, box.bottom - 3)), 20);
}

TEST_F(CompareViewTest, PairShowsBothImagesDividerHandleAndLabels) {
    // A before image of another size is stretched to the after image's.
    view.SetComparison(Solid(200, 100, kBlue), Solid(400, 200, kGreen), u"Bicubic",
                       u"AI \u00B7 FSRCNN \u00D74");
    ASSERT_TRUE(view.HasImage());
    EXPECT_TRUE(view.ShowsPair());
    EXPECT_EQ(Size(view), std::make_pair(400, 200));
    Capture cap(view.m_hWnd);
    EXPECT_EQ(cap.At(100, 440), kBlue);
    EXPECT_EQ(cap.At(390, 100), kBlue);
    EXPECT_EQ(cap.At(406, 100), kGreen);
    // The line in the middle: columns 397 and 398 in one colour over the whole height.
    const COLORREF line = cap.At(397, 100);
    EXPECT_NE(line, background);
    EXPECT_NE(line, kBlue);
    EXPECT_NE(line, kGreen);
    for (int y : {0, 20, 100, 495}) {
        EXPECT_EQ(cap.At(397, y), line) << y;
        EXPECT_EQ(cap.At(398, y), line) << y;
    }
    EXPECT_EQ(cap.At(396, 100), kBlue);
    EXPECT_EQ(cap.At(399, 100), kGreen);
    // The handle: a disc of the line's colour at the middle row, 14 pixels in radius, with an
    // arrow pointing out on each side.
    EXPECT_EQ(cap.At(398 - 14, 248), line);
    EXPECT_EQ(cap.At(398 + 14, 248), line);
    EXPECT_EQ(cap.At(398 + 15, 248), kGreen);
    EXPECT_EQ(cap.At(398, 248 - 14), line);
    EXPECT_EQ(cap.At(398, 248), line);
    const COLORREF arrow = cap.At(398 - 6, 248);
    EXPECT_NE(arrow, line);
    EXPECT_EQ(cap.At(398 + 6, 248), arrow);
    // Caption boxes with their text in both upper corners, 10 pixels from the edges.
    EXPECT_EQ(cap.At(30, 9), background);
    EXPECT_NE(cap.At(30, 10), background);
    EXPECT_NE(cap.At(770, 10), background);
    EXPECT_NE(cap.At(785, 20), background);
    EXPECT_EQ(cap.At(786, 20), background);
    EXPECT_GT(Marks(cap, CRect(14, 13, 60, 30)), 20);
    EXPECT_GT(Marks(cap, CRect(700, 13, 782, 30)), 20);
}

TEST_F(CompareViewTest, EmptyLabelDrawsNoBox) {
    view.SetComparison(Solid(400, 200, kBlue), Solid(400, 200, kGreen), u"", u"After");
    Capture cap(view.m_hWnd);
    int marks = 0;
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 200; ++x)
            marks += cap.At(x, y) != background;
    EXPECT_EQ(marks, 0);
    EXPECT_NE(cap.At(770, 12), background);
}

TEST_F(CompareViewTest, FilteredBelowActualSizeOnlyAndDividerAtTheEdges) {
    // A one-pixel checkerboard shows its pixels at 1:1 and turns grey when shrunk.
    cv::Mat checker(600, 1000, CV_8UC3);
    for (int y = 0; y < checker.rows; ++y)
        for (int x = 0; x < checker.cols; ++x)
            checker.at<cv::Vec3b>(y, x) = (x + y) % 2 ? cv::Vec3b(255, 255, 255) : cv::Vec3b();
    view.SetImage(checker);
    view.ZoomActualSize();
    ASSERT_EQ(view.Zoom(), 1.0);
    auto greys = [&] {
        Capture cap(view.m_hWnd);
        int n = 0;
        for (int y = 100; y < 300; ++y)
            for (int x = 100; x < 700; ++x) {
                COLORREF c = cap.At(x, y);
                n += c != RGB(255, 255, 255) && c != RGB(0, 0, 0);
            }
        return n;
    };
    EXPECT_EQ(greys(), 0);
    view.ZoomAboutCentre(-120);
    ASSERT_LT(view.Zoom(), 1.0);
    EXPECT_GT(greys(), 600 * 200 / 2);

    // Dragged past either edge, the divider stops at it and its handle still shows whole.
    view.SetComparison(Solid(400, 200, kBlue), Solid(400, 200, kGreen), u"A", u"B");
    const COLORREF line = Capture(view.m_hWnd).At(397, 100);
    Drag(398, 100, -40, 100);
    {
        Capture cap(view.m_hWnd);
        EXPECT_EQ(cap.At(0, 100), line);
        EXPECT_EQ(cap.At(1, 100), kGreen);
        EXPECT_EQ(cap.At(14, 248), line);
        EXPECT_EQ(cap.At(15, 248), kGreen);
    }
    Drag(0, 100, 2000, 100);
    {
        Capture cap(view.m_hWnd);
        EXPECT_EQ(cap.At(795, 100), line);
        EXPECT_EQ(cap.At(794, 100), kBlue);
        EXPECT_EQ(cap.At(700, 300), kBlue);
    }
}

TEST_F(CompareViewTest, RejectedImagesLeaveTheViewEmptyAndComparisonStillWorks) {
    view.SetImage(Solid(40, 20, kBlue));
    for (const cv::Mat& bad :
         {cv::Mat(8, 8, CV_32FC3, cv::Scalar(1)), cv::Mat(8, 8, CV_32FC1, cv::Scalar(1)),
          cv::Mat(8, 8, CV_8UC2, cv::Scalar(1)), cv::Mat()}) {
        EXPECT_FALSE(view.SetImage(bad));
        EXPECT_FALSE(view.HasImage());
        EXPECT_EQ(Size(view), std::make_pair(0, 0));
        EXPECT_EQ(Capture(view.m_hWnd).At(400, 100), background);
    }
    // A failing or empty before image (nothing to stretch) shows the after image alone:
    // no divider, no captions.
    for (const cv::Mat& before : {cv::Mat(8, 8, CV_8UC2, cv::Scalar(1)), cv::Mat()}) {
        EXPECT_FALSE(view.SetComparison(before, Solid(40, 20, kGreen), u"A", u"B"));
        EXPECT_TRUE(view.HasImage());
        EXPECT_FALSE(view.ShowsPair());
        EXPECT_EQ(LineAt(100), -1);
        Capture cap(view.m_hWnd);
        EXPECT_EQ(cap.At(30, 12), background);
        EXPECT_EQ(cap.At(770, 12), background);
    }
    EXPECT_FALSE(view.SetComparison(Solid(40, 20, kBlue), cv::Mat(), u"A", u"B"));
    EXPECT_FALSE(view.HasImage());
    EXPECT_TRUE(view.SetComparison(Solid(40, 20, kBlue), Solid(40, 20, kGreen), u"A", u"B"));
    EXPECT_TRUE(view.ShowsPair());
    EXPECT_EQ(LineAt(100), 397);
    EXPECT_NE(Capture(view.m_hWnd).At(770, 12), background);
}

TEST_F(CompareViewTest, PairPreparedOnAWorkerLooksAsOneMadeHere) {
    // Large enough for the reductions at Fit; the before image is stretched to the after's size.
    cv::Mat before(700, 1000, CV_8UC3), after(1400, 2000, CV_8UC4);
    cv::randu(before, 0, 255);
    cv::randu(after, 0, 255);
    auto pixels = [&] {
        Capture cap(view.m_hWnd);
        std::vector<COLORREF> all;
        for (int y = 0; y < cap.Height(); ++y)
            for (int x = 0; x < cap.Width(); ++x)
                all.push_back(cap.At(x, y));
        return all;
    };
    ASSERT_TRUE(view.SetComparison(before, after, u"Bicubic", u"AI"));
    const std::vector<COLORREF> here = pixels();

    // Set aside, the view keeps its last frame up without the images.
    view.SetImage(Solid(40, 20, kBlue));
    const std::vector<COLORREF> blue = pixels();
    view.SetAside();
    EXPECT_FALSE(view.HasImage());
    EXPECT_TRUE(pixels() == blue);
    PreparedPair pair;
    std::thread([&] { pair = PrepareComparison(before, after); }).join();
    ASSERT_TRUE(pair.Complete());
    ASSERT_TRUE(view.SetComparison(std::move(pair), u"Bicubic", u"AI"));
    EXPECT_FALSE(pair.Complete());
    EXPECT_TRUE(view.ShowsPair());
    EXPECT_EQ(Size(view), std::make_pair(2000, 1400));
    EXPECT_TRUE(pixels() == here);

    // A pair that could not be made leaves the view as it was.
    PreparedPair failed = PrepareComparison(before, cv::Mat(8, 8, CV_32FC3));
    EXPECT_FALSE(failed.Complete());
    EXPECT_FALSE(view.SetComparison(std::move(failed), u"A", u"B"));
    EXPECT_TRUE(view.ShowsPair());
    EXPECT_TRUE(pixels() == here);
}

TEST_F(CompareViewTest, WheelZoomsAroundTheCursorWithinItsLimits) {
    view.SetImage(Solid(400, 200, kBlue));
    view.ZoomActualSize();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Wheel(398, 248, 120), TRUE);
    EXPECT_DOUBLE_EQ(view.Zoom(), 1.953125);

    // A large image: the image point under the cursor stays under it.
    view.SetImage(Solid(2000, 1200, kBlue));
    double zoom = view.Zoom();
    auto under = view.ImageAt(300, 200);
    Wheel(300, 200, 120);
    EXPECT_DOUBLE_EQ(view.Zoom(), zoom * 1.25);
    EXPECT_NEAR(view.ImageAt(300, 200).x, under.x, 1e-9);
    EXPECT_NEAR(view.ImageAt(300, 200).y, under.y, 1e-9);

    // At the limits further steps change nothing, not even the position.
    for (int i = 0; i < 40; ++i)
        Wheel(300, 200, 120);
    EXPECT_EQ(view.Zoom(), 32.0);
    auto corner = view.ImageAt(0, 0);
    Wheel(100, 400, 120);
    EXPECT_EQ(view.Zoom(), 32.0);
    EXPECT_EQ(view.ImageAt(0, 0).x, corner.x);
    EXPECT_EQ(view.ImageAt(0, 0).y, corner.y);
    for (int i = 0; i < 40; ++i)
        Wheel(300, 200, -120);
    EXPECT_EQ(view.Zoom(), 0.02);
}

TEST_F(CompareViewTest, ShiftWheelPansSidewaysAndNeverZooms) {
    view.SetImage(Solid(2000, 1200, kBlue));
    view.ZoomActualSize();
    const double zoom = view.Zoom();
    const auto start = view.ImageAt(0, 0);
    POINT p = {300, 200};
    view.ClientToScreen(&p);
    auto shiftWheel = [&](short delta) {
        return view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(delta)),
                                MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    };
    // A notch away from the user moves the view left by a tenth of its width.
    EXPECT_EQ(shiftWheel(120), TRUE);
    EXPECT_EQ(view.Zoom(), zoom);
    EXPECT_DOUBLE_EQ(view.ImageAt(0, 0).x, start.x - client.Width() * 0.1);
    EXPECT_EQ(view.ImageAt(0, 0).y, start.y);
    shiftWheel(-240);
    EXPECT_DOUBLE_EQ(view.ImageAt(0, 0).x, start.x + client.Width() * 0.1);
    // The pan stops at the image's edge.
    for (int i = 0; i < 40; ++i)
        shiftWheel(-120);
    EXPECT_DOUBLE_EQ(view.ImageAt(client.Width(), 0).x, 2000.0);
    EXPECT_EQ(view.Zoom(), zoom);
}

TEST_F(CompareViewTest, ASidewaysWheelFromQtPansAndNeverZooms) {
    view.SetImage(Solid(2000, 1200, kBlue));
    view.ZoomActualSize();
    const double zoom = view.Zoom(), x = view.ImageAt(0, 0).x;
    POINT p = {398, 248};
    view.ClientToScreen(&p);
    QWidget* target = QApplication::widgetAt(p.x, p.y);
    ASSERT_NE(target, nullptr);
    const QPointF global(p.x, p.y);
    // Qt counts a tilt to the left as positive.
    QWheelEvent right(target->mapFromGlobal(global), global, QPoint(), QPoint(-120, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &right);
    EXPECT_EQ(view.Zoom(), zoom);
    EXPECT_DOUBLE_EQ(view.ImageAt(0, 0).x, x + client.Width() * 0.1);
}

TEST_F(CompareViewTest, ZoomAboutCentreKeepsTheCentralImagePoint) {
    view.SetImage(Solid(2000, 1200, kBlue));
    const double cx = client.Width() * 0.5, cy = client.Height() * 0.5;
    const double zoom = view.Zoom();
    const auto centre = view.ImageAt(cx, cy);
    view.ZoomAboutCentre(120);
    EXPECT_DOUBLE_EQ(view.Zoom(), zoom * 1.25);
    EXPECT_NEAR(view.ImageAt(cx, cy).x, centre.x, 1e-9);
    EXPECT_NEAR(view.ImageAt(cx, cy).y, centre.y, 1e-9);
    view.ZoomAboutCentre(-120);
    EXPECT_DOUBLE_EQ(view.Zoom(), zoom);
}

TEST_F(CompareViewTest, EmptyViewConsumesWheelAndIgnoresClicks) {
    EXPECT_EQ(Wheel(100, 100, 120), TRUE);
    EXPECT_EQ(view.Zoom(), 1.0);
    Mouse(WM_LBUTTONDOWN, 100, 100);
    EXPECT_EQ(GetCapture(), nullptr);
    // 1:1 on the empty control centres the empty image area.
    view.ZoomActualSize();
    EXPECT_EQ(view.Zoom(), 1.0);
    EXPECT_EQ(view.ImageAt(0, 0).x, -398.0);
    EXPECT_EQ(view.ImageAt(0, 0).y, -248.0);
}

TEST_F(CompareViewTest, PanDragsTheImageAndCapturesTheMouse) {
    view.SetImage(Solid(2000, 1200, kBlue));
    view.ZoomActualSize();
    auto start = view.ImageAt(0, 0);
    Mouse(WM_LBUTTONDOWN, 300, 300);
    EXPECT_EQ(GetCapture(), view.m_hWnd);
    Mouse(WM_MOUSEMOVE, 280, 310);
    EXPECT_DOUBLE_EQ(view.ImageAt(0, 0).x, start.x + 20);
    EXPECT_DOUBLE_EQ(view.ImageAt(0, 0).y, start.y - 10);
    // Far beyond the image's edge: clamped so the image still covers the view.
    Mouse(WM_MOUSEMOVE, 5000, 5000);
    EXPECT_EQ(view.ImageAt(0, 0).x, 0.0);
    EXPECT_EQ(view.ImageAt(0, 0).y, 0.0);
    Mouse(WM_LBUTTONUP, 5000, 5000);
    EXPECT_EQ(GetCapture(), nullptr);
    // The drag has ended: moving on pans no more.
    Mouse(WM_MOUSEMOVE, 300, 300);
    EXPECT_EQ(view.ImageAt(0, 0).x, 0.0);

    // Smaller than the view on both axes: the image stays centred.
    view.SetImage(Solid(100, 50, kBlue));
    view.ZoomActualSize();
    start = view.ImageAt(0, 0);
    Drag(50, 50, 150, 120);
    EXPECT_EQ(view.ImageAt(0, 0).x, start.x);
    EXPECT_EQ(view.ImageAt(0, 0).y, start.y);
}

TEST_F(CompareViewTest, DividerGrabToleranceAndClampedDrag) {
    // Within 8 pixels of the line a drag moves the divider; further away it pans.
    struct Case {
        int x;
        bool grabs;
    };
    for (Case c :
         {Case{398 + 8, true}, Case{398 - 8, true}, Case{398 + 9, false}, Case{398 - 9, false}}) {
        view.SetComparison(Solid(400, 200, kBlue), Solid(400, 200, kGreen), u"A", u"B");
        Mouse(WM_LBUTTONDOWN, c.x, 5);
        Mouse(WM_MOUSEMOVE, 600, 5);
        EXPECT_EQ(LineAt(100), c.grabs ? 599 : 397) << c.x;
        Mouse(WM_LBUTTONUP, 600, 5);
    }
    view.SetComparison(Solid(400, 200, kBlue), Solid(400, 200, kGreen), u"A", u"B");
    Mouse(WM_LBUTTONDOWN, 400, 480);
    Mouse(WM_MOUSEMOVE, -40, 480);
    EXPECT_EQ(LineAt(100), 0);
    Mouse(WM_MOUSEMOVE, 2000, 480);
    EXPECT_EQ(LineAt(100), 795);
    Mouse(WM_MOUSEMOVE, 199, 480);
    EXPECT_EQ(LineAt(100), 198);
    // Losing the capture to another window ends the drag.
    host.SetCapture();
    Mouse(WM_MOUSEMOVE, 600, 480);
    EXPECT_EQ(LineAt(100), 198);
    ReleaseCapture();
    // Over a single image there is no divider to grab: the middle pans.
    view.SetImage(Solid(2000, 1200, kBlue));
    view.ZoomActualSize();
    const double x = view.ImageAt(0, 0).x;
    Drag(398, 100, 298, 100);
    EXPECT_DOUBLE_EQ(view.ImageAt(0, 0).x, x + 100);
}

TEST_F(CompareViewTest, DividerDragRepaintsOnlyWhatChangedAndLooksAsAFullRepaint) {
    // Textured images reduced by HALFTONE, so stale pixels anywhere would show.
    cv::Mat before(900, 1200, CV_8UC3), after(900, 1200, CV_8UC3);
    cv::randu(before, 0, 255);
    cv::randu(after, 0, 255);
    view.SetComparison(before, after, u"Bicubic", u"AI \u00B7 FSRCNN \u00D74");
    QWidget* window = QApplication::topLevelWidgets().value(0);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            window = w;
    ASSERT_NE(window, nullptr);
    auto screen = [&] {
        QApplication::processEvents();
        POINT origin = {0, 0};
        view.ClientToScreen(&origin);
        host.ScreenToClient(&origin);
        return window->screen()
            ->grabWindow(window->winId(), origin.x, origin.y, client.Width(), client.Height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    view.InvalidateRect(nullptr, FALSE);
    QImage start = screen();
    // The drag crosses the left caption and ends in a few steps, each repainted on its own.
    Mouse(WM_LBUTTONDOWN, 398, 300);
    for (int x : {380, 300, 40, 12, 150, 151, 600})
        Mouse(WM_MOUSEMOVE, x, 300), screen();
    Mouse(WM_LBUTTONUP, 600, 300);
    QImage dragged = screen();
    view.InvalidateRect(nullptr, FALSE);
    view.UpdateWindow();
    QImage full = screen();
    ASSERT_FALSE(full.isNull());
    EXPECT_NE(start, full);
    EXPECT_TRUE(dragged == full);
}

TEST_F(CompareViewTest, CursorShowsWhatADragWouldDo) {
    HCURSOR sizeWE = LoadCursorW(nullptr, IDC_SIZEWE);
    HCURSOR sizeAll = LoadCursorW(nullptr, IDC_SIZEALL);
    EXPECT_NE(CursorAt(398, 100), sizeAll) << "empty view: the class cursor";
    view.SetImage(Solid(400, 200, kBlue));
    EXPECT_EQ(CursorAt(398, 100), sizeAll);
    view.SetComparison(Solid(400, 200, kBlue), Solid(400, 200, kGreen), u"A", u"B");
    EXPECT_EQ(CursorAt(398 + 8, 5), sizeWE);
    EXPECT_EQ(CursorAt(398 - 8, 490), sizeWE);
    EXPECT_EQ(CursorAt(398 + 9, 100), sizeAll);
    // During a divider drag the cursor stays the divider's wherever it goes.
    Mouse(WM_LBUTTONDOWN, 398, 100);
    EXPECT_EQ(CursorAt(600, 100), sizeWE);
    Mouse(WM_LBUTTONUP, 398, 100);
}

// A picture in Adobe RGB is shown as ImageMagick converts it to sRGB, on both sides of the
// divider, and the pixels handed in are not touched.
TEST_F(CompareViewTest, ProfiledPictureShownInScreenColours) {
    const COLORREF kPatches[] = {RGB(200, 40, 40),  RGB(40, 180, 60),   RGB(30, 60, 210),
                                 RGB(230, 200, 50), RGB(120, 120, 120), RGB(250, 250, 250)};
    const int count = static_cast<int>(std::size(kPatches));
    cv::Mat picture(300, 100 * count, CV_8UC3);
    for (int i = 0; i < count; ++i)
        picture(cv::Rect(100 * i, 0, 100, 300)) =
            cv::Scalar(GetBValue(kPatches[i]), GetGValue(kPatches[i]), GetRValue(kPatches[i]));
    const cv::Mat untouched = picture.clone();

    // ImageMagick's reading of the same numbers as Adobe RGB, in sRGB.
    const std::string folder = testing::TempDir();
    const std::string in = folder + "/patches.png", out = folder + "/patches-srgb.png";
    ASSERT_TRUE(cv::imwrite(in, picture));
    const std::string command = "/usr/bin/convert '" + in +
                                "' -profile /usr/share/color/icc/colord/AdobeRGB1998.icc -profile "
                                "/usr/share/color/icc/colord/sRGB.icc '" +
                                out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const cv::Mat expected = cv::imread(out);
    ASSERT_EQ(expected.size(), picture.size());

    std::ifstream file("/usr/share/color/icc/colord/AdobeRGB1998.icc", std::ios::binary);
    const std::vector<unsigned char> icc((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
    const DisplayColours colours(icc);
    ASSERT_TRUE(colours.Converts());
    ASSERT_TRUE(view.SetComparison(picture, picture, u"Bicubic", u"AI", colours));
    view.ZoomActualSize();
    const Capture cap(view.m_hWnd);
    int sampled = 0;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const cv::Vec3b want = expected.at<cv::Vec3b>(150, 100 * i + 50);
        // Sample the patch's middle where it is on the screen, away from the divider's line.
        for (int x = 0; x < client.Width(); ++x) {
            const auto at = view.ImageAt(x + 0.5, client.Height() / 2.0 + 40.5);
            if (static_cast<int>(at.x) != 100 * i + 50 || std::abs(x - client.Width() / 2) < 8)
                continue;
            const COLORREF shown = cap.At(x, client.Height() / 2 + 40);
            ++sampled;
            EXPECT_NEAR(GetRValue(shown), want[2], 2);
            EXPECT_NEAR(GetGValue(shown), want[1], 2);
            EXPECT_NEAR(GetBValue(shown), want[0], 2);
        }
    }
    EXPECT_GE(sampled, count);
    EXPECT_EQ(cv::norm(picture, untouched, cv::NORM_INF), 0);
    // An sRGB picture, or one without a profile, is shown as it is.
    EXPECT_FALSE(DisplayColours().Converts());
    EXPECT_FALSE(DisplayColours(std::vector<unsigned char>{1, 2, 3}).Converts());
}

TEST_F(CompareViewTest, ActualSizeKeepsTheCentreAndDoubleClickFits) {
    view.SetImage(Solid(2000, 1200, kBlue));
    const double fit = view.Zoom();
    const auto centre = view.ImageAt(398, 248);
    view.ZoomActualSize();
    EXPECT_EQ(view.Zoom(), 1.0);
    EXPECT_NEAR(view.ImageAt(398, 248).x, centre.x, 1e-9);
    EXPECT_NEAR(view.ImageAt(398, 248).y, centre.y, 1e-9);
    view.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_DOUBLE_EQ(view.Zoom(), fit);
}

// What a picture with transparency shows: a checkerboard of 8-pixel squares of the screen
// (on the view's grid, whatever the zoom), light where the squares' columns and rows add up
// even, laid under the picture by its alpha; an opaque picture with an alpha channel as it is.
TEST_F(CompareViewTest, TransparencyShowsOverACheckerboardOfScreenSquaresOnBothSides) {
    // A clear third (its colour red, which must not show), a half-clear red third, an opaque
    // blue third.
    cv::Mat picture(25, 60, CV_8UC4, cv::Scalar(0, 0, 255, 0));
    picture.colRange(20, 40).setTo(cv::Scalar(0, 0, 255, 128));
    picture.colRange(40, 60).setTo(cv::Scalar(255, 0, 0, 255));
    auto parity = [](int x, int y) { return (x / 8 + y / 8) % 2; };
    // Every pixel of the squares wholly inside `box` is of its square's colour, and the two
    // colours (returned) differ.
    auto checkered = [&](const Capture& cap, const RECT& box) {
        COLORREF colour[2] = {cap.At(box.left, box.top), 0};
        colour[1] = cap.At(box.left + 8, box.top);
        if (parity(box.left, box.top) == 1)
            std::swap(colour[0], colour[1]);
        int wrong = 0;
        for (int y = (box.top + 7) / 8 * 8; y + 8 <= box.bottom; ++y)
            for (int x = (box.left + 7) / 8 * 8; x + 8 <= box.right; ++x)
                if (cap.At(x, y) != colour[parity(x, y)] && wrong++ == 0)
                    ADD_FAILURE() << "first at " << x << ", " << y << ": " << std::hex
                                  << cap.At(x, y) << " not " << colour[parity(x, y)];
        EXPECT_EQ(wrong, 0) << "in " << box.left << ", " << box.top;
        EXPECT_NE(colour[0], colour[1]);
        return std::pair<COLORREF, COLORREF>(colour[0], colour[1]);
    };
    auto grey = [](COLORREF c) {
        return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c);
    };

    // Fitted: 13.3 screen pixels to an image pixel, the picture from y 82 to 414.
    view.SetImage(picture);
    view.UpdateWindow();
    {
        Capture cap(view.m_hWnd);
        const auto [light, dark] = checkered(cap, RECT{4, 90, 260, 410});
        EXPECT_TRUE(grey(light) && grey(dark));
        EXPECT_GT(GetRValue(light), GetRValue(dark) + 20);
        // Half red over each square: redder than the square, darker than pure red.
        const auto [overLight, overDark] = checkered(cap, RECT{272, 90, 524, 410});
        for (COLORREF c : {overLight, overDark})
            EXPECT_GT(GetRValue(c), GetGValue(c) + 60) << std::hex << c;
        EXPECT_EQ(GetGValue(overLight), GetGValue(light) / 2 + (GetGValue(light) & 1));
        EXPECT_EQ(cap.At(600, 200), kBlue);
        // Outside the picture the view's background, not the checkerboard.
        EXPECT_EQ(cap.At(100, 40), background);
    }
    // Zoomed in, the squares stay 8 pixels of the screen (above the zoom label).
    Wheel(130, 250, 360);
    view.UpdateWindow();
    checkered(Capture(view.m_hWnd), RECT{0, 0, 100, 440});

    // A pair: the bicubic side and the result alike, on one grid across the divider.
    cv::Mat clear(50, 80, CV_8UC4, cv::Scalar(0, 0, 255, 0));
    view.SetComparison(picture, clear, u"", u"");
    view.UpdateWindow();
    {
        Capture cap(view.m_hWnd);
        const auto left = checkered(cap, RECT{8, 8, 120, 440});
        const auto right = checkered(cap, RECT{680, 8, 790, 440});
        EXPECT_EQ(left, right);
    }
    // An alpha channel that hides nothing shows the picture as it is.
    view.SetImage(cv::Mat(25, 60, CV_8UC4, cv::Scalar(0, 255, 0, 255)));
    view.UpdateWindow();
    EXPECT_EQ(Capture(view.m_hWnd).At(100, 200), kGreen);
    EXPECT_EQ(Capture(view.m_hWnd).At(108, 200), kGreen);
}

TEST_F(CompareViewTest, AFittedPictureIsFittedAgainWhenTheViewChangesSize) {
    view.SetImage(Solid(2000, 1000, kBlue));
    ASSERT_DOUBLE_EQ(view.Zoom(), 796.0 / 2000);
    // Smaller, larger, and back from a minimised window (its size was 0 × 0 meanwhile).
    struct Case {
        int width, height;
        double zoom;
    };
    for (const Case& c : {Case{404, 604, 400.0 / 2000}, Case{1204, 404, 400.0 / 1000},
                          Case{0, 0, 400.0 / 1000}, Case{804, 504, 800.0 / 2000}}) {
        view.MoveWindow(10, 10, c.width, c.height);
        EXPECT_DOUBLE_EQ(view.Zoom(), c.zoom) << c.width << " x " << c.height;
        if (c.width == 0)
            continue;
        // Centred and touching two edges: blue at both ends of the middle row and column.
        view.UpdateWindow();
        CRect now;
        view.GetClientRect(&now);
        Capture cap(view.m_hWnd);
        const int w = now.Width(), h = now.Height();
        const int imageW = static_cast<int>(2000 * c.zoom),
                  imageH = static_cast<int>(1000 * c.zoom);
        EXPECT_EQ(cap.At((w - imageW) / 2 + 1, h / 2), kBlue) << c.width;
        EXPECT_EQ(cap.At((w + imageW) / 2 - 2, h / 2), kBlue) << c.width;
        EXPECT_EQ(cap.At(w / 2, (h - imageH) / 2 + 1), kBlue) << c.width;
        EXPECT_EQ(cap.At(w / 2, (h + imageH) / 2 - 2), kBlue) << c.width;
    }
    // A double click fits again after a zoom, and the fit then follows the size again.
    Wheel(400, 250, 120);
    view.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    view.MoveWindow(10, 10, 404, 604);
    EXPECT_DOUBLE_EQ(view.Zoom(), 400.0 / 2000);
}

TEST_F(CompareViewTest, ResizingKeepsAChosenZoomAndTheCentralPoint) {
    view.SetImage(Solid(2000, 1200, kBlue));
    for (bool byWheel : {false, true}) {
        view.ZoomToFit();
        if (byWheel)
            Wheel(398, 248, 240);
        else
            view.ZoomActualSize();
        const double zoom = view.Zoom();
        // Away from the edges, so that no clamp moves it.
        Drag(400, 250, 300, 200);
        view.MoveWindow(10, 10, 800, 500);
        const auto centre = view.ImageAt(398, 248);
        view.MoveWindow(10, 10, 600, 400);
        EXPECT_EQ(view.Zoom(), zoom) << byWheel;
        EXPECT_NEAR(view.ImageAt(298, 198).x, centre.x, 1e-9) << byWheel;
        EXPECT_NEAR(view.ImageAt(298, 198).y, centre.y, 1e-9) << byWheel;
    }
    // At the right edge of the image, then larger than what is left of it: pulled back so no
    // empty space shows.
    view.ZoomActualSize();
    Drag(500, 200, -2000, 200);
    CRect small;
    view.GetClientRect(&small);
    ASSERT_EQ(view.ImageAt(small.Width(), 0).x, 2000.0);
    view.MoveWindow(10, 10, 800, 500);
    EXPECT_EQ(view.ImageAt(0, 0).x, 2000.0 - 796);
}

// A preview: the picture shown alone stretched to the enlargement's size under the pair's part,
// the divider splitting that part, placed where asked and then kept; a move tells the parent; the
// result that follows takes the preview's place.
TEST_F(CompareViewTest, PreviewLiesOverThePictureAndTheResultTakesItsPlace) {
    constexpr COLORREF kRed = RGB(255, 0, 0);
    // A pair alone is no backdrop.
    view.SetComparison(Solid(200, 100, kBlue), Solid(800, 400, kGreen), u"", u"");
    EXPECT_FALSE(view.SetPreview(PrepareComparison(Solid(100, 60, kBlue), Solid(100, 60, kGreen)),
                                 RECT{350, 170, 450, 230}, SIZE{800, 400}, u"", u"", nullptr, 1));

    view.SetImage(Solid(200, 100, kRed));
    const CCompareView::ImagePoint centre{400, 200};
    ASSERT_TRUE(view.SetPreview(PrepareComparison(Solid(100, 60, kBlue), Solid(100, 60, kGreen)),
                                RECT{350, 170, 450, 230}, SIZE{800, 400}, u"Bicubic", u"Preview",
                                &centre, 1));
    EXPECT_TRUE(view.ShowsPreview());
    EXPECT_EQ(Size(view), std::make_pair(800, 400));
    EXPECT_EQ(view.Zoom(), 1.0);
    // Image point (x, y) is client (x - 2, y + 48): 800 wide in 796, 400 high centred in 496.
    EXPECT_NEAR(view.CentrePoint().x, 400, 1e-9);
    Capture cap(view.m_hWnd);
    EXPECT_EQ(cap.At(360, 240), kBlue);  // the part, left of the divider
    EXPECT_EQ(cap.At(440, 240), kGreen); // and right of it
    EXPECT_EQ(cap.At(100, 100), kRed);   // the picture around it, on both sides
    EXPECT_EQ(cap.At(700, 400), kRed);
    const COLORREF frame = cap.At(347, 240); // a line round the part
    EXPECT_NE(frame, kRed);
    EXPECT_NE(frame, kBlue);
    EXPECT_EQ(cap.At(349, 240), kBlue);

    // The next preview of the same size stays where the user looks.
    Drag(600, 300, 500, 300);
    const auto moved = view.CentrePoint();
    ASSERT_NE(moved.x, 400);
    vtest::PumpMessages();
    ASSERT_FALSE(host.commands.empty());
    EXPECT_EQ(host.commands.back(), MAKEWPARAM(1006, VN_MOVED));
    ASSERT_TRUE(view.SetPreview(PrepareComparison(Solid(100, 60, kBlue), Solid(100, 60, kGreen)),
                                RECT{450, 170, 550, 230}, SIZE{800, 400}, u"Bicubic", u"Preview",
                                nullptr, 1));
    EXPECT_EQ(view.CentrePoint().x, moved.x);

    // The result replaces it in place, no longer a preview; moves then tell nothing.
    view.SetComparison(Solid(800, 400, kBlue), Solid(800, 400, kGreen), u"Bicubic", u"AI");
    EXPECT_FALSE(view.ShowsPreview());
    EXPECT_EQ(view.Zoom(), 1.0);
    EXPECT_EQ(view.CentrePoint().x, moved.x);
    host.commands.clear();
    Wheel(398, 248, 120);
    vtest::PumpMessages();
    EXPECT_TRUE(host.commands.empty());
}

} // namespace
