#include "installer/deploy/copyahead.h"

#ifdef Q_OS_LINUX
#include <algorithm>

namespace deploy {

size_t CopyAhead::workersFor(size_t count) { return RunWorkers::usefulFor(count); }

CopyAhead::CopyAhead(int sourceFolder, int destFolder, std::vector<QByteArray> names, size_t window, size_t workers)
    : m_sourceFolder(sourceFolder), m_destFolder(destFolder), m_names(std::move(names)), m_window(std::max<size_t>(window, 1)),
      m_copies(new safefiles::PreparedCopy[m_names.size()]), m_done(new bool[m_names.size()]())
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

safefiles::PreparedCopy *CopyAhead::take(size_t index)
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

} // namespace deploy
#endif
