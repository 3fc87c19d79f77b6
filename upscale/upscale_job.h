// The upscale job: what the worker thread gets, what it sends back, and its body.
#pragma once

#include "models/model_catalogue.h"
#include "platform/window.h"

#include <atomic>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

constexpr UINT WM_UPSCALE_PROGRESS = WM_APP + 1;
constexpr UINT WM_UPSCALE_DONE = WM_APP + 2;

struct UpscaleOutcome;

// Everything the worker needs, copied on the user-interface thread; the worker owns it.
struct UpscaleJob {
    HWND window = nullptr; // receives both messages
    cv::Mat source;        // header copy: pixels shared, never written
    ModelInfo model;
    // Raised by the dialog to end the job after the tile in progress; may be null.
    std::shared_ptr<std::atomic<bool>> stop;
    // Runs on the worker after a finished upscale, before the outcome is posted: what the window
    // would otherwise do on its own thread to show the result. May be empty.
    std::function<void(UpscaleOutcome&)> finish;
};

// Allocated by the worker and handed to the window with WM_UPSCALE_DONE.
struct UpscaleOutcome {
    cv::Mat result;
    std::string error; // UTF-8; non-empty exactly when the job failed
    double seconds = 0;
    bool stopped = false;        // the stop flag ended the job: no result, no error
    std::shared_ptr<void> shown; // what `finish` made, if anything
};

// The worker body: runs the job and posts one WM_UPSCALE_DONE, after a WM_UPSCALE_PROGRESS per
// tile. If the window is gone by then, the outcome is deleted here.
void RunUpscaleJob(UpscaleJob& job);
