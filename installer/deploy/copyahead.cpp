#include "installer/deploy/copyahead.h"

#ifdef Q_OS_LINUX
#include <algorithm>

namespace deploy {

namespace {

// Below this many files a level is copied one file after the other: starting the workers
// costs more than they save.
constexpr size_t MinimumFilesAhead = 8;
constexpr size_t MaximumWorkers = 4;

} // namespace

size_t CopyAhead::workersFor(size_t count)
{
    if (count < MinimumFilesAhead)
        return 0;
    const size_t processors = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    return std::min({MaximumWorkers, processors, count});
}

CopyAhead::CopyAhead(int sourceFolder, int destFolder, std::vector<QByteArray> names, size_t window, size_t workers)
    : m_sourceFolder(sourceFolder), m_destFolder(destFolder), m_names(std::move(names)), m_window(std::max<size_t>(window, 1)),
      m_copies(new platform::PreparedCopy[m_names.size()]), m_done(new bool[m_names.size()]())
{
    m_limit = std::min(m_names.size(), m_window);
    m_workers.reserve(workers);
    for (size_t i = 0; i < workers; ++i) {
        try {
            m_workers.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            break; // fewer workers; with none, take() prepares each file itself
        }
    }
}

CopyAhead::~CopyAhead() { stop(); }

void CopyAhead::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_workAvailable.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
    m_workers.clear();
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
    if (m_workers.empty() && !m_done[index]) {
        // No worker could be started: the copy is made now, in its turn.
        m_next = std::max(m_next, index + 1);
        lock.unlock();
        if (!m_names[index].isEmpty())
            m_copies[index].prepare(m_sourceFolder, m_names[index], m_destFolder);
        lock.lock();
        m_done[index] = true;
    }
    m_copyDone.wait(lock, [this, index] { return m_done[index]; });
    return m_names[index].isEmpty() ? nullptr : &m_copies[index];
}

} // namespace deploy
#endif
