/*
 * Runs one enlargement or preview on a worker thread and brings its outcome back to the window.
 * Start gives the thread the job and a share of a fresh Shared; RunJob computes, may write the
 * result to disk and prepare the view's copy, then stores the outcome under the mutex and posts
 * the done message, at which Finish collects it. When a job has a prepare step, the worker blocks
 * until ViewSetAside or Stop is called, so the window has to keep handling messages meanwhile.
 */
#include "pipeline/upscale_job.h"

#include "common/image_memory.h"
#include "common/time_texts.h"
#include "pipeline/enlarge.h"
#include "pipeline/preview.h"
#include "pipeline/result_store.h"
#include "upscale/upscale_error.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>

// Between the window and the worker: the stop flag, the set-aside answer and the outcome.
struct UpscaleRun::Shared {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool setAside = false;
    std::unique_ptr<UpscaleOutcome> outcome;
    // When the model had been read and the tiles began; unset before.
    std::optional<std::chrono::steady_clock::time_point> tilesBegan;

    // False when the job is stopped first.
    bool WaitForSetAside() {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before sleeping, so an answer given before the worker gets here
        // still counts. If both flags are set, the answer wins and the result is true.
        changed.wait(lock, [this] { return setAside || stop.load(); });
        return setAside;
    }
};

namespace {

using Clock = std::chrono::steady_clock;

void RunJob(UpscaleJob& job, const std::shared_ptr<UpscaleRun::Shared>& shared,
            UpscaleSession& session) {
    auto outcome = std::make_unique<UpscaleOutcome>();
    const Clock::time_point start = Clock::now();
    const bool preview = !job.previewRegion.empty();
    const UINT progressMessage = preview ? WM_PREVIEW_PROGRESS : WM_UPSCALE_PROGRESS;
    ProgressCallback progress = [window = job.window, shared, progressMessage](int done,
                                                                               int total) {
        // Restarts the clock for the estimate, so that loading the model does not count as tile
        // time: with 5 s of loading and 20 s of tiles, Progressed works from 20 s, not 25.
        if (done == 0) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->tilesBegan = Clock::now();
        }
        PostMessageW(window, progressMessage, static_cast<WPARAM>(static_cast<INT_PTR>(done)),
                     static_cast<LPARAM>(total));
    };
    try {
        if (preview) {
            Preview preview = RunPreview(job.source, job.plan, job.previewRegion, job.tiles.get(),
                                         progress, &shared->stop, &session);
            outcome->preview = true;
            outcome->result = std::move(preview.network);
            outcome->bicubic = std::move(preview.bicubic);
            outcome->place = preview.place;
        } else {
            outcome->result = RunEnlargement(job.source, job.plan, progress, &shared->stop,
                                             job.tiles.get(), &session);
        }
        progress = nullptr;
        outcome->seconds = SecondsSince(start);
    } catch (const UpscaleStopped&) {
        outcome->stopped = true;
    } catch (const std::exception& e) {
        outcome->error = UpscaleErrorText(e);
    }
    // The lanes' working memory is gone (the session keeps only the network); the window shows
    // the result next.
    ReturnFreeMemory();
    std::string keepError;
    // A stop or an exception leaves the result empty, which skips this step and the next. A failed
    // write only leaves `kept` false; the job still counts as done.
    if (!job.keepAt.IsEmpty() && !outcome->result.empty())
        outcome->kept = WriteResultFile(job.keepAt, outcome->result, keepError);
    // Stopped or closing meanwhile: the window shows the result itself, if at all.
    if (job.prepare && !outcome->result.empty() &&
        PostMessageW(job.window, WM_UPSCALE_SET_ASIDE, 0, 0) && shared->WaitForSetAside())
        outcome->shown = job.prepare(outcome->result);
    {
        // Stored before the done message is posted, so that Finish, called on that message, finds
        // it.
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->outcome = std::move(outcome);
    }
    PostMessageW(job.window, preview ? WM_PREVIEW_DONE : WM_UPSCALE_DONE, 0, 0);
}

} // namespace

UpscaleRun::~UpscaleRun() {
    StopAndWait();
}

// Stop also wakes a worker waiting for the set-aside answer, which this thread could not give
// while blocked in the join.
void UpscaleRun::StopAndWait() {
    Stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool UpscaleRun::Start(UpscaleJob job, std::string& error) {
    // Assigning to a joinable std::thread would end the program. An earlier job is waited for
    // here, not stopped.
    if (m_thread.joinable())
        m_thread.join();
    // New for each run, so a stop, an answer or an outcome of the previous one cannot leak into
    // this one.
    auto shared = std::make_shared<Shared>();
    try {
        m_thread = std::thread([job = std::move(job), shared, session = m_session]() mutable {
            RunJob(job, shared, *session);
        });
    } catch (const std::system_error& e) {
        error = e.what();
        return false;
    }
    m_shared = shared;
    m_started = Clock::now();
    return true;
}

void UpscaleRun::Stop() {
    if (!m_shared)
        return;
    {
        // The flag is atomic for the tile code, which reads it without the lock. The lock is for
        // WaitForSetAside: without it the change could fall between its test and its sleep, and
        // the wake-up would be lost.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->changed.notify_all();
}

UpscaleRun::Progress UpscaleRun::Progressed(WPARAM wParam, LPARAM lParam) {
    Progress progress;
    progress.done = static_cast<int>(static_cast<INT_PTR>(wParam));
    progress.total = static_cast<int>(lParam);
    Clock::time_point began = m_started;
    if (m_shared) {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // Before the first tile report the time counts from Start.
        began = m_shared->tilesBegan.value_or(m_started);
    }
    progress.secondsLeft = EstimateSecondsLeft(SecondsSince(began), progress.done, progress.total);
    return progress;
}

void UpscaleRun::ViewSetAside() {
    if (!m_shared)
        return;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->setAside = true;
    }
    m_shared->changed.notify_all();
}

std::unique_ptr<UpscaleOutcome> UpscaleRun::Finish() {
    if (!m_shared)
        return nullptr;
    std::unique_ptr<UpscaleOutcome> outcome;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        outcome = std::move(m_shared->outcome);
    }
    // Called too early, this returns at once instead of blocking in the join, and the run stays
    // collectable.
    if (!outcome)
        return nullptr;
    if (m_thread.joinable())
        m_thread.join();
    // A second call now returns null, and Stop does nothing until the next Start.
    m_shared.reset();
    return outcome;
}
