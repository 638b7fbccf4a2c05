#pragma once

#include <QUuid>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// The one background thread that touches the library folder: document writes, page-image
// writes and removals, and test deletions run on it one at a time, in the order they
// were submitted. So an older copy of a test can never land after a newer one, and a
// deletion lands after every write queued before it.
//
// Jobs run on copies of their data and must not touch GUI-thread state; a job that has
// something to report posts it back itself (a queued call on the model). Submitting and
// waiting are for the GUI thread.
class FileQueue {
public:
    FileQueue();
    // Runs every job still queued, then stops the thread: nothing submitted is lost.
    ~FileQueue();
    FileQueue(const FileQueue&) = delete;
    FileQueue& operator=(const FileQueue&) = delete;

    // Runs `job` after everything submitted before it.
    void submit(std::function<void()> job);

    // A write of one test's document. When a newer write of the same test is submitted
    // before this one has started, this one is skipped: the newer copy is all that needs
    // to land.
    void submitWrite(const QUuid& examID, std::function<void()> job);

    // Blocks until every job submitted so far has run or been skipped.
    void waitUntilIdle();

    // How many jobs wait behind the one running (none counts while a job runs alone).
    int waiting() const;
    // How many writes were skipped because a newer one of the same test followed.
    int skippedWrites() const;

private:
    struct Job {
        std::function<void()> run;
        QUuid writeOf;               // null for jobs that are not document writes
        std::uint64_t generation = 0;
    };
    void work(std::stop_token stop);

    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_running = false;
    std::map<QUuid, std::uint64_t> m_latestWrite;
    std::uint64_t m_generation = 0;
    int m_skipped = 0;
    std::jthread m_thread;  // last: started after, and stopped before, the state above goes
};
