#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace deploy {

// Work that the run's workers (RunWorkers) share out: each worker lent to it runs work() once,
// and work() returns when nothing of the job is left to begin.
class WorkerJob
{
public:
    virtual ~WorkerJob() = default;
    virtual void work() = 0;

private:
    friend class RunWorkers;
    size_t m_lent = 0; // workers running work() or about to: guarded by RunWorkers
};

// The worker threads of a run, shared by its levels and journals one after the other: a
// deployment of many small folders starts them once, not once per folder. They wait idle
// between jobs and end with the process.
class RunWorkers
{
public:
    static RunWorkers &shared();
    ~RunWorkers();
    RunWorkers(const RunWorkers &) = delete;
    RunWorkers &operator=(const RunWorkers &) = delete;

    // At most this many workers serve a job.
    static constexpr size_t Maximum = 4;
    // How many workers a job of count items may use beside the thread that gives it out, which
    // does its own share: none for one item.
    static size_t usefulFor(size_t count);

    // Has up to count workers run job.work(), starting workers that are not there yet.
    void lend(WorkerJob &job, size_t count);
    // Takes back what of job no worker has begun and waits for the workers that run it.
    void reclaim(WorkerJob &job);

private:
    RunWorkers() = default;
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_jobAvailable;
    std::condition_variable m_jobLeft;
    std::vector<WorkerJob *> m_waiting; // one entry for each worker a job asked for
    std::vector<std::thread> m_threads;
    bool m_quitting = false;
};

} // namespace deploy
