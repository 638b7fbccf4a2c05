#include "MoreAppsHttpSession.h"

#include "MoreAppsValidator.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <future>
#include <set>

namespace {

// Qt reports an HTTP answer with an error status (404, 500 …) as a content, protocol or
// server error with the status attached; those answers are kept for the caller to judge.
// Errors of the connection itself (refused, timed out, cancelled, TLS, redirects that
// would leave https) mean no usable answer came.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure;
}

} // namespace

class MoreAppsHttpSession::Worker : public QObject {
public:
    explicit Worker(Timeouts timeouts) : m_timeouts(timeouts) {}

    void start(const MoreAppsRequest& request, std::shared_ptr<std::promise<std::optional<MoreAppsResponse>>> answer)
    {
        if (!m_manager) {
            m_manager = new QNetworkAccessManager(this);
            m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        }

        QNetworkRequest networkRequest(request.url);
        const int transferMs = request.timeoutMs > 0 ? std::min(request.timeoutMs, m_timeouts.transferMs)
                                                      : m_timeouts.transferMs;
        networkRequest.setTransferTimeout(transferMs);
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::NoLessSafeRedirectPolicy);
        for (const auto& [name, value] : request.headers)
            networkRequest.setRawHeader(name, value);

        QNetworkReply* reply = m_manager->get(networkRequest);
        // Keep Qt from buffering far ahead of what is read; the cap check below reads it all.
        reply->setReadBufferSize(64 * 1024);
        m_pending.insert(reply);

        auto body = std::make_shared<QByteArray>();
        auto tooLarge = std::make_shared<bool>(false);

        QObject::connect(reply, &QIODevice::readyRead, reply, [reply, body, tooLarge] {
            if (*tooLarge)
                return;
            body->append(reply->read(MoreAppsValidator::maxBytes + 1 - body->size()));
            if (body->size() > MoreAppsValidator::maxBytes) {
                // Stop reading here: the validator refuses the document on its size alone.
                *tooLarge = true;
                reply->abort();
            }
        });

        auto* total = new QTimer(reply);
        total->setSingleShot(true);
        QObject::connect(total, &QTimer::timeout, reply, [reply] { reply->abort(); });
        total->start(m_timeouts.totalMs);

        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLarge, answer] {
            m_pending.erase(reply);
            reply->deleteLater();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!*tooLarge) {
                if (isTransportFailure(reply->error())) {
                    answer->set_value(std::nullopt);
                    return;
                }
                if (reply->bytesAvailable() > 0)
                    body->append(reply->read(MoreAppsValidator::maxBytes + 1 - body->size()));
            }
            MoreAppsResponse response;
            response.isHTTP = status.isValid();
            response.status = status.toInt();
            response.url = reply->url();
            for (const auto& [name, value] : reply->rawHeaderPairs())
                response.headers.emplace_back(name, value);
            response.body = *body;
            answer->set_value(std::move(response));
        });
    }

    // Aborting finishes every reply at once, which answers its waiting caller.
    void abortAll()
    {
        const std::set<QNetworkReply*> pending = m_pending;
        for (QNetworkReply* reply : pending)
            reply->abort();
    }

private:
    Timeouts m_timeouts;
    QNetworkAccessManager* m_manager = nullptr;
    std::set<QNetworkReply*> m_pending;
};

MoreAppsHttpSession::MoreAppsHttpSession() : MoreAppsHttpSession(Timeouts{}) {}

MoreAppsHttpSession::MoreAppsHttpSession(Timeouts timeouts) : m_timeouts(timeouts)
{
    m_thread.setObjectName(QStringLiteral("MoreAppsHttpSession"));
    m_worker = new Worker(timeouts);
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

MoreAppsHttpSession::~MoreAppsHttpSession()
{
    stop();
}

MoreAppsHttpSession& MoreAppsHttpSession::shared()
{
    // Made once and never destroyed: it must outlive every worker that may still be
    // waiting on it. It is stopped when the application quits, so no caller is left
    // waiting and the thread ends cleanly.
    static MoreAppsHttpSession* session = [] {
        auto* made = new MoreAppsHttpSession();
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [made] { made->stop(); });
        return made;
    }();
    return *session;
}

std::optional<MoreAppsResponse> MoreAppsHttpSession::send(const MoreAppsRequest& request)
{
    // Waiting on the session's own thread would never end.
    if (QThread::currentThread() == &m_thread)
        return std::nullopt;
    auto answer = std::make_shared<std::promise<std::optional<MoreAppsResponse>>>();
    std::future<std::optional<MoreAppsResponse>> result = answer->get_future();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return std::nullopt;
        QMetaObject::invokeMethod(m_worker, [worker = m_worker, request, answer] { worker->start(request, answer); },
                                  Qt::QueuedConnection);
    }
    return result.get();
}

void MoreAppsHttpSession::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
    }
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->abortAll(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}
