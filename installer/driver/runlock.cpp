#include "installer/driver/runlock.h"

#include <QElapsedTimer>
#include <QThread>

namespace driver {

namespace {

// Short against a run's length, long enough that a waiting run costs nothing meanwhile.
constexpr int PollIntervalMs = 10;

} // namespace

RunLock::RunLock(const QString &path) : m_path(path) {}

RunLock::~RunLock() = default;

RunLock::Outcome RunLock::lock(int timeoutMs)
{
    m_waitedMs = 0;
    // Any account that runs the client in this folder must be able to lock it.
    if (!m_file.isOpen() && !m_file.open(m_path, 0666)) {
        m_error = m_file.error();
        return Outcome::Unavailable;
    }
    QElapsedTimer waited;
    waited.start();
    for (bool first = true;; first = false) {
        const platform::FileLock::Attempt attempt = m_file.tryLock();
        if (attempt == platform::FileLock::Attempt::Taken) {
            m_waitedMs = first ? 0 : qMax<qint64>(waited.elapsed(), 1);
            return Outcome::Taken;
        }
        if (attempt == platform::FileLock::Attempt::Failed) {
            m_error = m_file.error();
            return Outcome::Unavailable;
        }
        if (waited.elapsed() >= timeoutMs)
            break;
        QThread::msleep(PollIntervalMs);
    }
    m_waitedMs = waited.elapsed();
    return Outcome::TimedOut;
}

} // namespace driver
