// Helper threads kept for the life of the process. Work comes in chunks that whoever is free
// takes, the calling thread included: a paint never waits for a thread to be created or for one
// the system has not run yet, only for the chunks already begun.
#include "thread_crew.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace gdi {
namespace {

// Threads a loop may use; 0 is one per core.
int g_threads = 0;

class Crew {
public:
    // Runs job(chunk, worker) for chunks 0..count-1, worker 0 being the calling thread and
    // 1..helpers the helpers that join in time.
    // False, with nothing run, while another thread's job has the crew.
    bool TryRun(int count, int helpers, const std::function<void(int, int)>& job) {
        std::unique_lock<std::mutex> one(m_running, std::try_to_lock);
        if (!one.owns_lock())
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        // A helper that cannot start leaves its share to the others.
        try {
            while (m_started < helpers) {
                std::thread(&Crew::Serve, this, m_started + 1, m_generation).detach();
                ++m_started;
            }
        } catch (const std::system_error&) {
        }
        m_job = &job;
        m_count = count;
        m_helpers = helpers;
        m_next.store(0);
        ++m_generation;
        lock.unlock();
        m_wake.notify_all();
        Work(job, 0);
        lock.lock();
        m_job = nullptr;
        m_done.wait(lock, [this] { return m_inside == 0; });
        return true;
    }

private:
    void Work(const std::function<void(int, int)>& job, int worker) {
        for (int chunk; (chunk = m_next.fetch_add(1)) < m_count;)
            job(chunk, worker);
    }

    // A helper started for a job sees it as new (`seen` is the generation before it).
    void Serve(int worker, unsigned seen) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_generation != seen; });
            seen = m_generation;
            if (!m_job || worker > m_helpers)
                continue;
            const std::function<void(int, int)>& job = *m_job;
            ++m_inside;
            lock.unlock();
            Work(job, worker);
            lock.lock();
            if (--m_inside == 0)
                m_done.notify_all();
        }
    }

    std::mutex m_running; // one job at a time
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    int m_started = 0;
    unsigned m_generation = 0;
    const std::function<void(int, int)>* m_job = nullptr;
    int m_count = 0;
    int m_helpers = 0;
    int m_inside = 0;
    std::atomic<int> m_next{0};
};

} // namespace

int CrewThreads() {
    static const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return g_threads > 0 ? g_threads : cores;
}

void SetCrewThreads(int threads) {
    g_threads = std::max(0, threads);
}

void ForEachChunk(int count, int minRows, const std::function<void(int, int, int)>& body) {
    const int threads = CrewThreads();
    // A few chunks per thread, so one thread held up by the system costs little.
    const int chunks = std::clamp(count / minRows, 1, 4 * threads);
    if (chunks == 1 || threads == 1) {
        body(0, count, 0);
        return;
    }
    // Never destroyed: the helpers wait on it until the process ends.
    static Crew* crew = new Crew;
    if (!crew->TryRun(chunks, threads - 1, [&](int chunk, int worker) {
            body(static_cast<int>(int64_t(count) * chunk / chunks),
                 static_cast<int>(int64_t(count) * (chunk + 1) / chunks), worker);
        }))
        body(0, count, 0);
}

} // namespace gdi
