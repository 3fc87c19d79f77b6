// The upscale job: one enlargement on a worker thread, owned by the window that started it. The
// job object holds the thread, the stop flag, the progress and the outcome; the worker's only way
// back is the messages below, posted to the window.
#pragma once

#include "pipeline/enlargement_plan.h"
#include "platform/window.h"
#include "upscale/tile_cache.h"
#include "upscale/tiled_upscale.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <thread>

// After each tile: WPARAM tiles done, LPARAM tiles in all.
constexpr UINT WM_UPSCALE_PROGRESS = WM_APP + 1;
// Once, when the worker ends; the outcome waits in the job (UpscaleRun::Finish).
constexpr UINT WM_UPSCALE_DONE = WM_APP + 2;
// Before the worker makes the view's copies of a result: the window frees what its view shows
// and answers with UpscaleRun::ViewSetAside, so the two are never held at once.
constexpr UINT WM_UPSCALE_SET_ASIDE = WM_APP + 4;
// A preview's progress and end, as WM_UPSCALE_PROGRESS and WM_UPSCALE_DONE: apart from a whole
// run's, so that what a stopped preview posted is never taken for the run that follows it.
constexpr UINT WM_PREVIEW_PROGRESS = WM_APP + 6;
constexpr UINT WM_PREVIEW_DONE = WM_APP + 7;

struct UpscaleOutcome {
    cv::Mat result;
    std::string error; // UTF-8; non-empty exactly when the job failed
    double seconds = 0;
    bool stopped = false;        // the stop flag ended the job: no result, no error
    std::shared_ptr<void> shown; // what the job's `prepare` made of the result, if anything
    bool kept = false;           // the result was written to the job's `keepAt`
    // A preview's: `result` is the network's part, `bicubic` the same part bicubic, both at
    // `place` in the final picture.
    bool preview = false;
    cv::Mat bicubic;
    cv::Rect place;
};

// What the worker needs, copied on the user-interface thread.
struct UpscaleJob {
    HWND window = nullptr; // receives the messages
    cv::Mat source;        // header copy: pixels shared, never written
    EnlargePlan plan;      // the network, the final size
    // Not empty: a preview of this region of the final picture, not the whole picture, which
    // reports with WM_PREVIEW_PROGRESS and WM_PREVIEW_DONE.
    cv::Rect previewRegion;
    // The picture's tiles kept by previews, for the next preview and the whole run; may be null.
    std::shared_ptr<TileCache> tiles;
    // Where the worker also writes the result (ResultStore), so a queue need not hold it in
    // memory once another picture is shown; empty: nowhere.
    CString keepAt;
    // Makes, on the worker and after the window has set its view aside, what the window would
    // otherwise make on its own thread to show the result. May be empty.
    std::function<std::shared_ptr<void>(const cv::Mat& result)> prepare;
};

class UpscaleRun {
public:
    UpscaleRun() = default;
    UpscaleRun(const UpscaleRun&) = delete;
    UpscaleRun& operator=(const UpscaleRun&) = delete;
    // A job still running is stopped and waited for.
    ~UpscaleRun();

    // Starts `job` on a thread of its own; false, with the reason, when no thread can be made.
    bool Start(UpscaleJob job, std::string& error);
    bool Running() const { return m_thread.joinable(); }
    // Ends the job after the tile in progress; it then finishes as stopped.
    void Stop();

    struct Progress {
        int done = 0;
        int total = 0;
        double secondsLeft = -1; // negative: not known yet
    };
    // The progress a WM_UPSCALE_PROGRESS carries, with the time left estimated from the tiles so
    // far.
    Progress Progressed(WPARAM wParam, LPARAM lParam);
    // The window's answer to WM_UPSCALE_SET_ASIDE.
    void ViewSetAside();
    // At WM_UPSCALE_DONE: waits for the thread, which has ended or is about to, and hands over
    // the outcome; null when no job has finished.
    std::unique_ptr<UpscaleOutcome> Finish();
    // Stops a running job and waits for its thread: for a window that is going away.
    void StopAndWait();

    // What the window and the worker share: the stop flag, the set-aside answer, the outcome.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    // The network of the last job's model, read and built once for all the jobs of that model
    // (a picture's previews and its whole run, a queue's entries); used by one job at a time, as
    // jobs run one after another.
    std::shared_ptr<UpscaleSession> m_session = std::make_shared<UpscaleSession>();
    std::thread m_thread;
    std::chrono::steady_clock::time_point m_started;
};
