#include "installer/deploy/runworkers.h"

#include <algorithm>
#include <system_error>

namespace deploy {

size_t RunWorkers::usefulFor(size_t count)
{
    // A job of one item has nothing to share out: it is done in its turn. The workers wait
    // started from one job to the next, so any more items are worth handing out.
    if (count < 2)
        return 0;
    // Asked once: the answer is read from the system's files every time.
    static const size_t processors = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    return std::min({Maximum, processors, count - 1});
}

RunWorkers &RunWorkers::shared()
{
    static RunWorkers workers;
    return workers;
}

RunWorkers::~RunWorkers()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quitting = true;
    }
    m_jobAvailable.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void RunWorkers::lend(WorkerJob &job, size_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_threads.size() < count) {
        try {
            m_threads.emplace_back([this] { serve(); });
        } catch (const std::system_error &) {
            break; // fewer workers; with none, the job is done by the thread that gave it out
        }
    }
    const size_t lent = std::min(count, m_threads.size());
    m_waiting.insert(m_waiting.end(), lent, &job);
    job.m_lent += lent;
    lock.unlock();
    if (lent > 0)
        m_jobAvailable.notify_all();
}

void RunWorkers::reclaim(WorkerJob &job)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto unstarted = std::remove(m_waiting.begin(), m_waiting.end(), &job);
    job.m_lent -= size_t(m_waiting.end() - unstarted);
    m_waiting.erase(unstarted, m_waiting.end());
    m_jobLeft.wait(lock, [&job] { return job.m_lent == 0; });
}

void RunWorkers::serve()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_jobAvailable.wait(lock, [this] { return m_quitting || !m_waiting.empty(); });
        if (m_waiting.empty())
            return; // quitting, with no level left to serve
        WorkerJob *job = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        lock.unlock();
        job->work();
        lock.lock();
        if (--job->m_lent == 0)
            m_jobLeft.notify_all();
    }
}

} // namespace deploy
