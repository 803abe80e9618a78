#pragma once

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include "installer/deploy/runworkers.h"
#include "safefiles/filecopy.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace deploy {

// The files of one folder level copied ahead of their turn. Worker threads fill the unnamed
// file of each (safefiles::PreparedCopy) up to a window of files ahead of the one the
// deployment is at; the deployment takes them one after the other, in their order, writes each
// one's journal line, links it in and logs it, so the journal still lists a file before it
// appears and every line comes at its file's turn. At most window prepared files are held open
// at once (one descriptor each) besides one source per worker. Both folders stay open, and
// the names unchanged, until the object is gone; it waits for its workers when destroyed.
// The workers are the run's own (RunWorkers), started at the first level that needs them and
// kept for the next; a file that no worker has started when its turn comes is made by the
// deployment itself, so a level never waits for a worker to wake or to be free.
class CopyAhead : private WorkerJob
{
public:
    // An empty name is not prepared: take() answers nullptr for it.
    CopyAhead(int sourceFolder, int destFolder, std::vector<QByteArray> names, size_t window, size_t workers);
    ~CopyAhead();
    CopyAhead(const CopyAhead &) = delete;
    CopyAhead &operator=(const CopyAhead &) = delete;

    // Waits for file index (taken in increasing order) and returns its copy, ready or not
    // (nullptr for a name not prepared); it stays the caller's to link until the next take().
    safefiles::PreparedCopy *take(size_t index);
    // Ends the copying ahead: waits for the workers, lets every copy after the one last taken
    // go, and answers nullptr for them from then on, so that the rest of the level goes one
    // file after the other, as if none had been made ahead (after a failure, a full disk).
    void stop();

    // The name of file index as given, in the file system's encoding.
    const QByteArray &nameAt(size_t index) const { return m_names[index]; }

    // How many files the workers and the window allow for a level of count files; 0 when the
    // level is too small for workers to pay off.
    static size_t workersFor(size_t count);

private:
    void work() override;

    const int m_sourceFolder;
    const int m_destFolder;
    const std::vector<QByteArray> m_names;
    const size_t m_window;
    std::unique_ptr<safefiles::PreparedCopy[]> m_copies;
    std::unique_ptr<bool[]> m_done;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_copyDone;
    size_t m_next = 0;  // the next file a worker starts
    size_t m_limit = 0; // files before it may start
    bool m_stopping = false;
    size_t m_taken = 0;      // files taken so far
    bool m_stopped = false; // stop(): none taken after it was made ahead
};

} // namespace deploy
#endif
