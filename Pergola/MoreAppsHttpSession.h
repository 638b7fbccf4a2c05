#pragma once

#include "MoreAppsTransport.h"

#include <QThread>

#include <memory>
#include <mutex>

class QNetworkAccessManager;

// The real transport: one QNetworkAccessManager on a thread of its own, without cookies
// (none sent, none kept), without an HTTP cache. Each redirect is judged before it is
// followed: only on the host it came from, never off https, at most 10 of them, never back
// to an address already asked; any other gives no answer, and the address it names is
// never asked. Each transfer gives up after `transfer` without data and after `total` in
// all, every hop included; a body is read only up to one byte past the feed size cap.
//
// `send` blocks its caller until the answer is in: call it from a worker thread, never
// from the session's own thread.
class MoreAppsHttpSession {
public:
    struct Timeouts {
        int transferMs = 5000;
        int totalMs = 10000;
    };

    MoreAppsHttpSession();
    explicit MoreAppsHttpSession(Timeouts timeouts);
    ~MoreAppsHttpSession();
    MoreAppsHttpSession(const MoreAppsHttpSession&) = delete;
    MoreAppsHttpSession& operator=(const MoreAppsHttpSession&) = delete;

    // The process's one session, made on first use; stopped when the application quits.
    static MoreAppsHttpSession& shared();

    // One GET; none when no HTTP answer came (refused, timed out, cut off, stopped).
    std::optional<MoreAppsResponse> send(const MoreAppsRequest& request);

    // Ends every transfer in flight (their callers get none) and stops the thread.
    // Later sends answer none at once.
    void stop();

private:
    class Worker;

    Timeouts m_timeouts;
    QThread m_thread;
    Worker* m_worker = nullptr; // lives on m_thread
    std::mutex m_mutex;
    bool m_stopped = false;
};
