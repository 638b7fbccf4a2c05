/*
 * Hands jobs from submitters to one worker thread through a deque, with a single mutex guarding
 * the deque, the running flag, the write table and the counters. Both submit functions append
 * under the mutex and wake the worker, which takes from the front and releases the mutex while a
 * job runs, so submitting needn't wait for disk work.
 */
#include "FileQueue.h"

FileQueue::FileQueue()
    : m_thread([this](std::stop_token stop) { work(stop); })
{
}

FileQueue::~FileQueue()
{
    waitUntilIdle();
    m_thread.request_stop();
    m_wake.notify_all();
    m_thread.join();
}

void FileQueue::submit(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{std::move(job), QUuid(), 0});
    }
    m_wake.notify_one();
}

void FileQueue::submitWrite(const QUuid& examID, std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        const std::uint64_t generation = ++m_generation;
        m_latestWrite[examID] = generation;
        m_jobs.push_back(Job{std::move(job), examID, generation});
    }
    m_wake.notify_one();
}

void FileQueue::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    // A job leaves the deque before it runs, so an empty deque alone doesn't mean idle.
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_running; });
}

int FileQueue::waiting() const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_jobs.size());
}

int FileQueue::skippedWrites() const
{
    const std::lock_guard lock(m_mutex);
    return m_skipped;
}

void FileQueue::work(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, stop, [this] { return !m_jobs.empty(); });
        if (m_jobs.empty())
            return;  // stop requested with nothing left to do
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // If writes 4 and 5 of one test are queued, the table holds 5, so 4 is skipped.
        const bool superseded = !job.writeOf.isNull() && m_latestWrite[job.writeOf] != job.generation;
        if (superseded) {
            ++m_skipped;
        } else {
            m_running = true;
            lock.unlock();
            job.run();
            job.run = nullptr;  // its captured copies go here, off the lock
            lock.lock();
            m_running = false;
        }
        // A newer write submitted during the run keeps its entry; erasing it would make that write
        // look superseded.
        if (!job.writeOf.isNull() && m_latestWrite[job.writeOf] == job.generation)
            m_latestWrite.erase(job.writeOf);
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}
