#include "installer/deploy/copyahead.h"

#ifdef Q_OS_LINUX
#include <algorithm>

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

size_t CopyAhead::workersFor(size_t count) { return RunWorkers::usefulFor(count); }

CopyAhead::CopyAhead(int sourceFolder, int destFolder, std::vector<QByteArray> names, size_t window, size_t workers)
    : m_sourceFolder(sourceFolder), m_destFolder(destFolder), m_names(std::move(names)), m_window(std::max<size_t>(window, 1)),
      m_copies(new platform::PreparedCopy[m_names.size()]), m_done(new bool[m_names.size()]())
{
    m_limit = std::min(m_names.size(), m_window);
    if (workers > 0 && !m_names.empty())
        RunWorkers::shared().lend(*this, workers);
}

CopyAhead::~CopyAhead() { stop(); }

void CopyAhead::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_workAvailable.notify_all();
    RunWorkers::shared().reclaim(*this);
    for (size_t i = m_taken; i < m_names.size(); ++i)
        m_copies[i].discard();
    m_stopped = true;
}

void CopyAhead::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_workAvailable.wait(lock, [this] { return m_stopping || m_next < m_limit; });
        if (m_stopping || m_next >= m_names.size())
            return;
        const size_t index = m_next++;
        lock.unlock();
        if (!m_names[index].isEmpty())
            m_copies[index].prepare(m_sourceFolder, m_names[index], m_destFolder);
        lock.lock();
        m_done[index] = true;
        m_copyDone.notify_all();
    }
}

platform::PreparedCopy *CopyAhead::take(size_t index)
{
    if (index >= m_names.size() || m_stopped)
        return nullptr;
    m_taken = index + 1;
    // What the turn before left unlinked goes now, so that no more than the window is held.
    if (index > 0)
        m_copies[index - 1].discard();
    std::unique_lock<std::mutex> lock(m_mutex);
    // The file before this one has been taken: the window moves on by one.
    const size_t limit = std::min(m_names.size(), index + m_window);
    if (limit > m_limit) {
        m_limit = limit;
        m_workAvailable.notify_all();
    }
    if (m_next <= index) {
        // No worker has begun it (none is free yet, or none could be started): it is made now,
        // in its turn, rather than waited for.
        m_next = index + 1;
        lock.unlock();
        if (!m_names[index].isEmpty())
            m_copies[index].prepare(m_sourceFolder, m_names[index], m_destFolder);
        lock.lock();
        m_done[index] = true;
    }
    m_copyDone.wait(lock, [this, index] { return m_done[index]; });
    return m_names[index].isEmpty() ? nullptr : &m_copies[index];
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
#endif
