// Repaint time of the compare view: a 100-megapixel before/after pair against a 1-megapixel
// pair, at Fit and at 1:1, in a view of about 1200 x 800. Each repaint moves the divider a
// little, as a drag does. Prints ratios measured in this run, with and without the HALFTONE
// reductions, the full repaint at Fit against a bare blit of a finished frame of the same size,
// a divider drag step as the mouse makes it (only the strip it crosses is repainted), the repaint
// right after a zoom (wall-clock and processor time), and how long the window's thread stops
// when a 100-megapixel result is shown, with its pair made there or on a worker first.
#include "bench/support/measure.h"
#include "common/image_memory.h"
#include "platform/mfc.h"
#include "platform/ui/gdi/gdi_internal.h"
#include "platform/ui/gdi/halftone.h"
#include "platform/ui/gdi/thread_crew.h"
#include "view/compare_view.h"

#include <QApplication>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The least a repaint can cost: one blit of a finished frame to the window.
class CBlitView : public CWnd {
public:
    HBITMAP frame = nullptr;

protected:
    void OnPaint() {
        CPaintDC dc(this);
        CDC mem;
        mem.CreateCompatibleDC(&dc);
        HGDIOBJ old = mem.SelectObject(static_cast<HGDIOBJ>(frame));
        CRect client;
        GetClientRect(&client);
        dc.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
        mem.SelectObject(old);
        mem.DeleteDC();
    }
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBlitView, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Timing {
    double first = 0;  // ms, the first repaint after the pair was set
    double steady = 0; // ms, median of the following repaints
};

Timing Measure(CCompareView& view, bool actualSize, int repaints) {
    if (actualSize)
        view.ZoomActualSize();
    else
        view.ZoomToFit();
    CRect client;
    view.GetClientRect(&client);
    auto mouse = [&](UINT message, int x) {
        view.SendMessage(message, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(x), 100));
    };
    int x = client.Width() / 2;
    std::vector<double> times;
    for (int i = 0; i <= repaints; ++i) {
        // The divider dragged a step, then the whole view repainted.
        mouse(WM_LBUTTONDOWN, x);
        x = static_cast<int>(client.Width() * (0.4 + 0.2 * i / repaints));
        mouse(WM_MOUSEMOVE, x);
        mouse(WM_LBUTTONUP, x);
        view.InvalidateRect(nullptr, FALSE);
        auto t0 = Clock::now();
        view.UpdateWindow();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    // Back to the middle, where the next measurement grabs it.
    mouse(WM_LBUTTONDOWN, x);
    mouse(WM_MOUSEMOVE, client.Width() / 2);
    mouse(WM_LBUTTONUP, client.Width() / 2);
    Timing t;
    t.first = times.front();
    times.erase(times.begin());
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    t.steady = times[times.size() / 2];
    return t;
}

} // namespace

int main(int argc, char** argv) {
    SetUpImageMemory(); // as the program's start does
    QApplication app(argc, argv);
    const WCHAR* hostClass = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    CWnd host;
    host.CreateEx(0, hostClass, u"bench", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1224, 824), nullptr,
                  0);
    const WCHAR* viewClass =
        AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursorW(nullptr, IDC_ARROW));
    CCompareView view;
    view.CreateEx(WS_EX_CLIENTEDGE, viewClass, u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 1214, 814),
                  &host, 1006);
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    view.SetLabelFont(CreateFontIndirectW(&metrics.lfMessageFont));
    // Shown and exposed, so a repaint really paints.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    CRect client;
    view.GetClientRect(&client);
    std::printf("view client %d x %d\n", client.Width(), client.Height());

    const int repaints = 15;
    struct Pair {
        const char* name;
        int w, h;
    };
    const Pair pairs[] = {{"1 MP", 1200, 840}, {"100 MP", 12000, 8400}};
    Timing results[2][2][2]; // [pair][pyramid][zoom: fit, 1:1]
    for (int p = 0; p < 2; ++p) {
        cv::Mat before = bench::PhotoLike(pairs[p].w, pairs[p].h, 1);
        cv::Mat after = bench::PhotoLike(pairs[p].w, pairs[p].h, 2);
        for (int pyramid = 0; pyramid < 2; ++pyramid) {
            gdi::SetHalftonePyramid(pyramid != 0);
            // A fresh pair each time, so the reductions are built inside the measurement.
            view.SetComparison(before, after, u"Bicubic", u"AI \u00B7 FSRCNN \u00D74");
            results[p][pyramid][0] = Measure(view, false, repaints);
            results[p][pyramid][1] = Measure(view, true, repaints);
            std::printf("%-7s %-12s fit: first %8.1f ms, then %7.1f ms   1:1: %6.1f ms\n",
                        pairs[p].name, pyramid ? "pyramid" : "no pyramid",
                        results[p][pyramid][0].first, results[p][pyramid][0].steady,
                        results[p][pyramid][1].steady);
        }
    }
    for (int pyramid = 0; pyramid < 2; ++pyramid) {
        std::printf("100 MP / 1 MP repaint, %s: fit %.1fx (first repaint %.1fx), 1:1 %.1fx\n",
                    pyramid ? "with pyramid" : "without pyramid",
                    results[1][pyramid][0].steady / results[0][pyramid][0].steady,
                    results[1][pyramid][0].first / results[0][pyramid][0].first,
                    results[1][pyramid][1].steady / results[0][pyramid][1].steady);
    }

    // A zoom changes where the images lie, so no cache applies: the repaint right after it
    // reduces the whole view from the 100-megapixel pair. Fit and one notch out, in turn, on
    // one thread and on all cores alternately.
    // The processor time of the whole process (helper threads included) as well: at a high
    // load average the wall-clock time mostly shows how much of a core the paint was given.
    std::vector<double> zooms[2];
    double zoomCpu[2] = {0, 0};
    for (int i = 0; i < 4 * repaints; ++i) {
        const int threads = i / 2 % 2;
        gdi::SetCrewThreads(threads ? 0 : 1);
        if (i % 2)
            view.ZoomAboutCentre(-120);
        else
            view.ZoomToFit();
        view.InvalidateRect(nullptr, FALSE);
        const double c0 = ProcessCpuMs();
        auto t0 = Clock::now();
        view.UpdateWindow();
        zooms[threads].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        zoomCpu[threads] += ProcessCpuMs() - c0;
    }
    gdi::SetCrewThreads(0);
    const double zoomOneThread = Median(zooms[0]);
    const double zoomRepaint = Median(zooms[1]);

    // The bare blit, in a window of the same size and kind.
    CBlitView bare;
    bare.CreateEx(WS_EX_CLIENTEDGE, viewClass, u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 1214, 814),
                  &host, 1007);
    bare.frame = CreateCompatibleBitmap(nullptr, client.Width(), client.Height());
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    std::vector<double> blits;
    for (int i = 0; i < 3 * repaints; ++i) {
        bare.InvalidateRect(nullptr, FALSE);
        auto t0 = Clock::now();
        bare.UpdateWindow();
        blits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    const double blit = Median(blits);
    bare.DestroyWindow();

    // A drag of the divider on the 100-megapixel pair, as mouse moves handled by the loop.
    view.ShowWindow(SW_SHOW);
    view.ZoomToFit();
    view.UpdateWindow();
    std::vector<double> steps;
    int x = client.Width() / 2;
    view.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 300));
    for (int i = 0; i < 3 * repaints; ++i) {
        x += (i % 2 ? -7 : 9);
        auto t0 = Clock::now();
        view.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 300));
        QApplication::processEvents();
        steps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    view.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, 300));

    // A finished 100-megapixel result shown: the pair made on the window's thread, against one
    // made ready on a worker first, as the dialog does while its progress bar still runs. The
    // pause is from showing to the first frame painted.
    cv::Mat source = bench::PhotoLike(3000, 2100, 1);
    cv::Mat result = bench::PhotoLike(12000, 8400, 2);
    view.SetImage(source);
    view.UpdateWindow();
    auto t0 = Clock::now();
    view.SetComparison(source, result, u"Bicubic", u"AI \u00B7 FSRCNN \u00D74");
    view.UpdateWindow();
    const double pauseHere = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    view.SetImage(source);
    view.UpdateWindow();
    t0 = Clock::now();
    PreparedPair prepared;
    std::thread([&] { prepared = PrepareComparison(source, result); }).join();
    const double worker = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t0 = Clock::now();
    view.SetComparison(std::move(prepared), u"Bicubic", u"AI \u00B7 FSRCNN \u00D74");
    view.UpdateWindow();
    const double pausePrepared =
        std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("paint: full repaint at Fit, %d x %d view: %.1f ms (1 MP pair), %.1f ms (100 MP "
                "pair); bare blit of the frame %.1f ms; ratio %.1fx (target <= 8 ms)\n",
                client.Width(), client.Height(), results[0][1][0].steady, results[1][1][0].steady,
                blit, results[1][1][0].steady / blit);
    std::printf("paint: repaint right after a zoom (no cache), 100 MP pair: %.1f ms on %u "
                "cores, %.1f ms on one thread (%.2fx faster); ratio to the bare blit %.1fx "
                "(target <= 8 ms)\n",
                zoomRepaint, std::thread::hardware_concurrency(), zoomOneThread,
                zoomOneThread / zoomRepaint, zoomRepaint / blit);
    std::printf("paint: processor time of a repaint after a zoom: %.1f ms on %u cores, %.1f ms on "
                "one thread (means)\n",
                zoomCpu[1] / static_cast<double>(zooms[1].size()),
                std::thread::hardware_concurrency(),
                zoomCpu[0] / static_cast<double>(zooms[0].size()));
    std::printf("paint: divider drag step (mouse move to painted strip), 100 MP pair: %.1f ms\n",
                Median(steps));
    std::printf("paint: showing a 100 MP result, window thread paused %.0f ms making the pair "
                "itself, %.1f ms with the pair made on a worker first (%.0f ms there)\n",
                pauseHere, pausePrepared, worker);
    view.DestroyWindow();
    host.DestroyWindow();
    return 0;
}
