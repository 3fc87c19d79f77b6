/*
 * Runs one upscale and turns its ending, be it a result, a stop or an exception, into a single
 * outcome posted to the window after the progress messages.
 */
#include "upscale/upscale_job.h"

#include "common/image_memory.h"
#include "upscale/tiled_upscale.h"
#include "upscale/upscale_error.h"

#include <chrono>
#include <exception>
#include <memory>

void RunUpscaleJob(UpscaleJob& job) {
    auto outcome = std::make_unique<UpscaleOutcome>();
    auto t0 = std::chrono::steady_clock::now();
    ProgressCallback progress = [window = job.window](int done, int total) {
        PostMessageW(window, WM_UPSCALE_PROGRESS, static_cast<WPARAM>(static_cast<INT_PTR>(done)),
                     static_cast<LPARAM>(total));
    };
    try {
        outcome->result = UpscaleImage(job.source, job.model, progress, job.stop.get());
        progress = nullptr;
        auto t1 = std::chrono::steady_clock::now();
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        // Times `UpscaleImage` alone, without `finish`: 2,500,000,000 ns gives 2.5.
        outcome->seconds = static_cast<double>(ns) / 1000000000.0;
    } catch (const UpscaleStopped&) {
        outcome->stopped = true;
    } catch (const std::exception& e) {
        outcome->error = UpscaleErrorText(e);
    }
    // The network is gone; the window shows the result next.
    ReturnFreeMemory();
    // A stop or an exception leaves the result empty, which skips `finish`.
    if (job.finish && !outcome->result.empty())
        job.finish(*outcome);
    // Released before the post: once the message is queued, the window's thread may already be
    // using the outcome.
    UpscaleOutcome* raw = outcome.release();
    if (!PostMessageW(job.window, WM_UPSCALE_DONE, 0, reinterpret_cast<LPARAM>(raw)))
        delete raw;
}
