// The compare view as a real window (offscreen): what it paints, and how it answers the mouse.
#include "platform/gdi.h"
#include "platform/mfc.h"
#include "view/compare_geometry.h"
#include "view/compare_view.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr COLORREF kBackground = RGB(30, 30, 34);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kLabelFill = RGB(16, 16, 20);
constexpr COLORREF kLabelOutline = RGB(70, 70, 80);
constexpr COLORREF kArrow = RGB(40, 40, 48);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

cv::Mat Solid(int w, int h, COLORREF c) {
    return cv::Mat(h, w, CV_8UC3, cv::Scalar(GetBValue(c), GetGValue(c), GetRValue(c)));
}

// Pixels of a window's client area as painted now.
struct Capture {
    explicit Capture(HWND window) : bitmap(GdiCaptureClientArea(window)) {
        if (bitmap)
            GetObjectW(bitmap, sizeof(bm), &bm);
    }
    ~Capture() {
        if (bitmap)
            DeleteObject(bitmap);
    }
    COLORREF At(int x, int y) const {
        const auto* p = static_cast<const BYTE*>(bm.bmBits) + y * bm.bmWidthBytes + x * 4;
        return RGB(p[2], p[1], p[0]);
    }
    int Width() const { return bm.bmWidth; }
    int Height() const { return bm.bmHeight; }
    HBITMAP bitmap;
    BITMAP bm;
};

class CompareViewTest : public testing::Test {
protected:
    void SetUp() override {
        const WCHAR* hostClass = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
        ASSERT_TRUE(host.CreateEx(0, hostClass, u"host", WS_POPUP | WS_VISIBLE,
                                  CRect(0, 0, 820, 540), nullptr, 0));
        // Created as the main dialog creates it.
        const WCHAR* viewClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                                     LoadCursorW(nullptr, IDC_ARROW));
        ASSERT_TRUE(view.CreateEx(WS_EX_CLIENTEDGE, viewClass, u"",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(10, 10, 810, 510),
                                  &host, 1006));
        NONCLIENTMETRICSW metrics = {};
        metrics.cbSize = sizeof(metrics);
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
        view.m_font.Attach(CreateFontIndirectW(&metrics.lfMessageFont));
        view.GetClientRect(&client);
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
    // The image point under a client point.
    double ImageX(double x) const { return x / view.m_zoom + view.m_originX; }
    double ImageY(double y) const { return y / view.m_zoom + view.m_originY; }

    CWnd host;
    CCompareView view;
    CRect client;
};

TEST_F(CompareViewTest, EmptyViewShowsTheHintOnTheBackground) {
    ASSERT_EQ(client.Width(), 796);
    ASSERT_EQ(client.Height(), 496);
    Capture cap(view.m_hWnd);
    ASSERT_NE(cap.bitmap, nullptr);
    ASSERT_EQ(cap.Width(), 796);
    EXPECT_EQ(cap.At(0, 0), kBackground);
    EXPECT_EQ(cap.At(795, 495), kBackground);
    int text = 0, stray = 0;
    for (int y = 0; y < cap.Height(); ++y)
        for (int x = 0; x < cap.Width(); ++x)
            if (cap.At(x, y) != kBackground)
                (std::abs(y - 248) < 12 && std::abs(x - 398) < 200 ? text : stray)++;
    EXPECT_GT(text, 100);
    EXPECT_EQ(stray, 0);
    EXPECT_FALSE(view.HasImage());
}

TEST_F(CompareViewTest, SingleImageIsFittedAndCentredWithItsZoomLabel) {
    view.SetImage(Solid(400, 200, kBlue));
    EXPECT_TRUE(view.HasImage());
    // 796 / 400 decides: 398 rows tall, 49 rows of background above and below.
    EXPECT_DOUBLE_EQ(view.m_zoom, 796.0 / 400.0);
    Capture cap(view.m_hWnd);
    EXPECT_EQ(cap.At(400, 47), kBackground);
    EXPECT_EQ(cap.At(400, 50), kBlue);
    EXPECT_EQ(cap.At(400, 446), kBlue);
    EXPECT_EQ(cap.At(400, 448), kBackground);
    EXPECT_EQ(cap.At(0, 250), kBlue);
    EXPECT_EQ(cap.At(795, 250), kBlue);
    // The zoom label's box ends 10 pixels above the bottom; its top edge is the outline.
    SIZE ext = {};
    {
        CString text = ZoomLabelText(view.m_zoom, 400, 200);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, view.m_font.GetSafeHandle());
        GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &ext);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    int top = 496 - ext.cy - 18, bottom = 496 - 10;
    EXPECT_EQ(cap.At(30, top), kLabelOutline);
    EXPECT_EQ(cap.At(30, top + 2), kLabelFill);
    EXPECT_EQ(cap.At(30, bottom - 1), kLabelOutline);
    // Below the image: drawn over the background.
    EXPECT_EQ(cap.At(30, bottom), kBackground);
    EXPECT_EQ(cap.At(9, top + 10), kBackground);
    EXPECT_EQ(cap.At(10, top + 10), kLabelOutline);
    EXPECT_EQ(cap.At(10 + ext.cx + 15, top + 10), kLabelOutline);
}

TEST_F(CompareViewTest, PairShowsBothImagesDividerHandleAndLabels) {
    // A before image of another size is stretched to the after image's.
    view.SetComparison(Solid(200, 100, kBlue), Solid(400, 200, kGreen), u"Bicubic",
                       u"AI \u00B7 FSRCNN \u00D74");
    ASSERT_TRUE(view.HasImage());
    EXPECT_EQ(view.m_imageWidth, 400);
    EXPECT_EQ(view.m_divider, 0.5);
    Capture cap(view.m_hWnd);
    EXPECT_EQ(cap.At(100, 440), kBlue);
    EXPECT_EQ(cap.At(390, 100), kBlue);
    EXPECT_EQ(cap.At(406, 100), kGreen);
    // The line: columns 397 and 398 over the whole height.
    for (int y : {0, 20, 100, 495}) {
        EXPECT_EQ(cap.At(397, y), kWhite) << y;
        EXPECT_EQ(cap.At(398, y), kWhite) << y;
    }
    EXPECT_EQ(cap.At(396, 100), kBlue);
    EXPECT_EQ(cap.At(399, 100), kGreen);
    // The handle: a white disc at the middle row with dark arrows pointing out.
    EXPECT_EQ(cap.At(398 - 14, 248), kWhite);
    EXPECT_EQ(cap.At(398 + 14, 248), kWhite);
    EXPECT_EQ(cap.At(398 + 15, 248), kGreen);
    EXPECT_EQ(cap.At(398, 248 - 14), kWhite);
    EXPECT_EQ(cap.At(398 - 6, 248), kArrow);
    EXPECT_EQ(cap.At(398 + 6, 248), kArrow);
    EXPECT_EQ(cap.At(398, 248), kWhite);
    // Caption boxes in both upper corners: outline on the top edge at y = 10, fill inside.
    EXPECT_EQ(cap.At(30, 10), kLabelOutline);
    EXPECT_EQ(cap.At(30, 12), kLabelFill);
    EXPECT_EQ(cap.At(30, 9), RGB(30, 30, 34)) << "above the image: background";
    EXPECT_EQ(cap.At(770, 10), kLabelOutline);
    EXPECT_EQ(cap.At(770, 12), kLabelFill);
    EXPECT_EQ(cap.At(785, 20), kLabelOutline);
    EXPECT_EQ(cap.At(786, 20), RGB(30, 30, 34));
}

TEST_F(CompareViewTest, EmptyLabelDrawsNoBox) {
    view.SetComparison(Solid(400, 200, kBlue), Solid(400, 200, kGreen), u"", u"After");
    Capture cap(view.m_hWnd);
    EXPECT_EQ(cap.At(30, 10), kBackground);
    EXPECT_EQ(cap.At(30, 12), kBackground);
    EXPECT_EQ(cap.At(770, 12), kLabelFill);
}

TEST_F(CompareViewTest, FilteredBelowActualSizeOnlyAndDividerAtTheEdges) {
    // A one-pixel checkerboard shows its pixels at 1:1 and turns grey when shrunk.
    cv::Mat checker(600, 1000, CV_8UC3);
    for (int y = 0; y < checker.rows; ++y)
        for (int x = 0; x < checker.cols; ++x)
            checker.at<cv::Vec3b>(y, x) = (x + y) % 2 ? cv::Vec3b(255, 255, 255) : cv::Vec3b();
    view.SetImage(checker);
    view.ZoomActualSize();
    ASSERT_EQ(view.m_zoom, 1.0);
    auto greys = [&] {
        Capture cap(view.m_hWnd);
        int n = 0;
        for (int y = 100; y < 300; ++y)
            for (int x = 100; x < 700; ++x) {
                COLORREF c = cap.At(x, y);
                n += c != kWhite && c != RGB(0, 0, 0);
            }
        return n;
    };
    EXPECT_EQ(greys(), 0);
    view.m_zoom = 0.999;
    view.m_originX = view.m_originY = 0;
    EXPECT_GT(greys(), 600 * 200 / 2);

    view.SetComparison(Solid(400, 200, kBlue), Solid(400, 200, kGreen), u"A", u"B");
    view.m_divider = 0;
    {
        Capture cap(view.m_hWnd);
        EXPECT_EQ(cap.At(0, 100), kWhite);
        EXPECT_EQ(cap.At(1, 100), kGreen);
        EXPECT_EQ(cap.At(14, 248), kWhite);
        EXPECT_EQ(cap.At(15, 248), kGreen);
    }
    view.m_divider = 1;
    {
        Capture cap(view.m_hWnd);
        EXPECT_EQ(cap.At(795, 100), kWhite);
        EXPECT_EQ(cap.At(794, 100), kBlue);
        EXPECT_EQ(cap.At(700, 300), kBlue);
    }
}

TEST_F(CompareViewTest, RejectedImagesLeaveTheViewEmptyAndComparisonStillWorks) {
    view.SetImage(Solid(40, 20, kBlue));
    for (const cv::Mat& bad :
         {cv::Mat(8, 8, CV_16UC3, cv::Scalar(1)), cv::Mat(8, 8, CV_32FC1, cv::Scalar(1)),
          cv::Mat(8, 8, CV_8UC2, cv::Scalar(1)), cv::Mat()}) {
        view.SetImage(bad);
        EXPECT_FALSE(view.HasImage());
        EXPECT_EQ(view.m_imageWidth, 0);
        EXPECT_EQ(view.m_imageHeight, 0);
    }
    // A failing before image shows the after image alone, without labels.
    view.SetComparison(cv::Mat(8, 8, CV_8UC2, cv::Scalar(1)), Solid(40, 20, kGreen), u"A", u"B");
    EXPECT_TRUE(view.HasImage());
    EXPECT_EQ(view.m_hbmRight, nullptr);
    EXPECT_TRUE(view.m_labelLeft.IsEmpty());
    EXPECT_TRUE(view.m_labelRight.IsEmpty());
    // An empty before image is not stretched (there is nothing to stretch): same fallback.
    view.SetComparison(cv::Mat(), Solid(40, 20, kGreen), u"A", u"B");
    EXPECT_TRUE(view.HasImage());
    EXPECT_EQ(view.m_hbmRight, nullptr);
    view.SetComparison(Solid(40, 20, kBlue), cv::Mat(), u"A", u"B");
    EXPECT_FALSE(view.HasImage());
    view.SetComparison(Solid(40, 20, kBlue), Solid(40, 20, kGreen), u"A", u"B");
    EXPECT_NE(view.m_hbmRight, nullptr);
    EXPECT_EQ(view.m_labelRight, CString(u"B"));
}

TEST_F(CompareViewTest, WheelZoomsAroundTheCursorWithinItsLimits) {
    view.SetImage(Solid(400, 200, kBlue));
    view.ZoomActualSize();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Wheel(398, 248, 120), TRUE);
    EXPECT_DOUBLE_EQ(view.m_zoom, 1.953125);

    // A large image: the image point under the cursor stays under it.
    view.SetImage(Solid(2000, 1200, kBlue));
    double zoom = view.m_zoom;
    double ix = ImageX(300), iy = ImageY(200);
    Wheel(300, 200, 120);
    EXPECT_DOUBLE_EQ(view.m_zoom, zoom * 1.25);
    EXPECT_NEAR(ImageX(300), ix, 1e-9);
    EXPECT_NEAR(ImageY(200), iy, 1e-9);

    // At the limits further steps change nothing, not even the origin.
    for (int i = 0; i < 40; ++i)
        Wheel(300, 200, 120);
    EXPECT_EQ(view.m_zoom, 32.0);
    double ox = view.m_originX, oy = view.m_originY;
    Wheel(100, 400, 120);
    EXPECT_EQ(view.m_zoom, 32.0);
    EXPECT_EQ(view.m_originX, ox);
    EXPECT_EQ(view.m_originY, oy);
    for (int i = 0; i < 40; ++i)
        Wheel(300, 200, -120);
    EXPECT_EQ(view.m_zoom, 0.02);
}

TEST_F(CompareViewTest, ShiftWheelPansSidewaysAndNeverZooms) {
    view.SetImage(Solid(2000, 1200, kBlue));
    view.ZoomActualSize();
    const double zoom = view.m_zoom, x = view.m_originX, y = view.m_originY;
    POINT p = {300, 200};
    view.ClientToScreen(&p);
    auto shiftWheel = [&](short delta) {
        return view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(delta)),
                                MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    };
    // A notch away from the user moves the view left by a tenth of its width.
    EXPECT_EQ(shiftWheel(120), TRUE);
    EXPECT_EQ(view.m_zoom, zoom);
    EXPECT_DOUBLE_EQ(view.m_originX, x - client.Width() * 0.1);
    EXPECT_EQ(view.m_originY, y);
    shiftWheel(-240);
    EXPECT_DOUBLE_EQ(view.m_originX, x + client.Width() * 0.1);
    // The pan stops at the image's edge.
    for (int i = 0; i < 40; ++i)
        shiftWheel(-120);
    EXPECT_DOUBLE_EQ(view.m_originX, 2000.0 - client.Width());
    EXPECT_EQ(view.m_zoom, zoom);
}

TEST_F(CompareViewTest, ASidewaysWheelFromQtPansAndNeverZooms) {
    view.SetImage(Solid(2000, 1200, kBlue));
    view.ZoomActualSize();
    const double zoom = view.m_zoom, x = view.m_originX;
    POINT p = {398, 248};
    view.ClientToScreen(&p);
    QWidget* target = QApplication::widgetAt(p.x, p.y);
    ASSERT_NE(target, nullptr);
    const QPointF global(p.x, p.y);
    // Qt counts a tilt to the left as positive.
    QWheelEvent right(target->mapFromGlobal(global), global, QPoint(), QPoint(-120, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &right);
    EXPECT_EQ(view.m_zoom, zoom);
    EXPECT_DOUBLE_EQ(view.m_originX, x + client.Width() * 0.1);
}

TEST_F(CompareViewTest, ZoomAboutCentreKeepsTheCentralImagePoint) {
    view.SetImage(Solid(2000, 1200, kBlue));
    const double cx = client.Width() * 0.5, cy = client.Height() * 0.5;
    const double zoom = view.m_zoom, ix = ImageX(cx), iy = ImageY(cy);
    view.ZoomAboutCentre(120);
    EXPECT_DOUBLE_EQ(view.m_zoom, zoom * 1.25);
    EXPECT_NEAR(ImageX(cx), ix, 1e-9);
    EXPECT_NEAR(ImageY(cy), iy, 1e-9);
    view.ZoomAboutCentre(-120);
    EXPECT_DOUBLE_EQ(view.m_zoom, zoom);
}

TEST_F(CompareViewTest, EmptyViewConsumesWheelAndIgnoresClicks) {
    EXPECT_EQ(Wheel(100, 100, 120), TRUE);
    EXPECT_EQ(view.m_zoom, 1.0);
    Mouse(WM_LBUTTONDOWN, 100, 100);
    EXPECT_EQ(view.m_dragMode, CCompareView::DragNone);
    EXPECT_EQ(GetCapture(), nullptr);
    // 1:1 on the empty control centres the empty image area.
    view.ZoomActualSize();
    EXPECT_EQ(view.m_zoom, 1.0);
    EXPECT_EQ(view.m_originX, -398.0);
    EXPECT_EQ(view.m_originY, -248.0);
}

TEST_F(CompareViewTest, PanDragsTheImageAndCapturesTheMouse) {
    view.SetImage(Solid(2000, 1200, kBlue));
    view.ZoomActualSize();
    double ox = view.m_originX, oy = view.m_originY;
    Mouse(WM_LBUTTONDOWN, 300, 300);
    EXPECT_EQ(view.m_dragMode, CCompareView::DragPan);
    EXPECT_EQ(GetCapture(), view.m_hWnd);
    Mouse(WM_MOUSEMOVE, 280, 310);
    EXPECT_DOUBLE_EQ(view.m_originX, ox + 20);
    EXPECT_DOUBLE_EQ(view.m_originY, oy - 10);
    // Far beyond the image's edge: clamped so the image still covers the view.
    Mouse(WM_MOUSEMOVE, 5000, 5000);
    EXPECT_EQ(view.m_originX, 0.0);
    EXPECT_EQ(view.m_originY, 0.0);
    Mouse(WM_LBUTTONUP, 5000, 5000);
    EXPECT_EQ(view.m_dragMode, CCompareView::DragNone);
    EXPECT_EQ(GetCapture(), nullptr);

    // Smaller than the view on both axes: the image stays centred.
    view.SetImage(Solid(100, 50, kBlue));
    view.ZoomActualSize();
    ox = view.m_originX;
    oy = view.m_originY;
    Mouse(WM_LBUTTONDOWN, 50, 50);
    Mouse(WM_MOUSEMOVE, 150, 120);
    EXPECT_EQ(view.m_originX, ox);
    EXPECT_EQ(view.m_originY, oy);
    Mouse(WM_LBUTTONUP, 150, 120);
}

TEST_F(CompareViewTest, DividerGrabToleranceAndClampedDrag) {
    view.SetComparison(Solid(400, 200, kBlue), Solid(400, 200, kGreen), u"A", u"B");
    struct Case {
        int x;
        int mode;
    };
    for (Case c :
         {Case{398 + 8, CCompareView::DragDivider}, Case{398 - 8, CCompareView::DragDivider},
          Case{398 + 9, CCompareView::DragPan}, Case{398 - 9, CCompareView::DragPan}}) {
        Mouse(WM_LBUTTONDOWN, c.x, 5);
        EXPECT_EQ(view.m_dragMode, c.mode) << c.x;
        Mouse(WM_LBUTTONUP, c.x, 5);
    }
    Mouse(WM_LBUTTONDOWN, 400, 480);
    Mouse(WM_MOUSEMOVE, -40, 480);
    EXPECT_EQ(view.m_divider, 0.0);
    Mouse(WM_MOUSEMOVE, 2000, 480);
    EXPECT_EQ(view.m_divider, 1.0);
    Mouse(WM_MOUSEMOVE, 199, 480);
    EXPECT_DOUBLE_EQ(view.m_divider, 0.25);
    // Losing the capture to another window ends the drag.
    host.SetCapture();
    EXPECT_EQ(view.m_dragMode, CCompareView::DragNone);
    Mouse(WM_MOUSEMOVE, 600, 480);
    EXPECT_DOUBLE_EQ(view.m_divider, 0.25);
    ReleaseCapture();
    // Over a single image there is no divider to grab.
    view.SetImage(Solid(400, 200, kBlue));
    Mouse(WM_LBUTTONDOWN, 398, 100);
    EXPECT_EQ(view.m_dragMode, CCompareView::DragPan);
    Mouse(WM_LBUTTONUP, 398, 100);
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

TEST_F(CompareViewTest, ActualSizeKeepsTheCentreAndDoubleClickFits) {
    view.SetImage(Solid(2000, 1200, kBlue));
    double fit = view.m_zoom;
    double cx = ImageX(398), cy = ImageY(248);
    view.ZoomActualSize();
    EXPECT_EQ(view.m_zoom, 1.0);
    EXPECT_NEAR(ImageX(398), cx, 1e-9);
    EXPECT_NEAR(ImageY(248), cy, 1e-9);
    view.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_DOUBLE_EQ(view.m_zoom, fit);
}

TEST_F(CompareViewTest, ResizingKeepsZoomAndTopLeftPoint) {
    view.SetImage(Solid(2000, 1200, kBlue));
    view.ZoomActualSize();
    view.m_originX = 100;
    view.m_originY = 50;
    view.MoveWindow(10, 10, 600, 400);
    EXPECT_EQ(view.m_zoom, 1.0);
    EXPECT_EQ(view.m_originX, 100.0);
    EXPECT_EQ(view.m_originY, 50.0);
    // Larger than the rest of the image: pulled back so no empty space shows.
    view.m_originX = 1500;
    view.MoveWindow(10, 10, 800, 500);
    EXPECT_EQ(view.m_originX, 2000.0 - 796);
}

} // namespace
