#include "MoreAppsHttpSession.h"

#include "MoreAppsValidator.h"

#include "Support/WebAddress.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <future>
#include <set>

namespace {

// Qt reports an HTTP answer with an error status (404, 500 …) as a content, protocol or
// server error with the status attached; those answers are kept for the caller to judge.
// Errors of the connection itself (refused, timed out, cancelled, TLS) mean no usable
// answer came.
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
            // Redirects come back as answers and are judged here before they are followed.
            m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        auto transfer = std::make_shared<Transfer>();
        transfer->request = request;
        transfer->url = request.url;
        transfer->asked.insert(request.url);
        transfer->answer = std::move(answer);
        // The whole transfer, every hop included, gives up after the total time.
        transfer->total = new QTimer(this);
        transfer->total->setSingleShot(true);
        QObject::connect(transfer->total, &QTimer::timeout, this, [transfer] {
            if (transfer->reply)
                transfer->reply->abort();
        });
        transfer->total->start(m_timeouts.totalMs);
        m_transfers.insert(transfer);
        startHop(transfer);
    }

    // Aborting finishes every reply at once, which answers its waiting caller.
    void abortAll()
    {
        const auto transfers = m_transfers;
        for (const auto& transfer : transfers) {
            if (transfer->reply)
                transfer->reply->abort();
            else
                finish(transfer, std::nullopt);
        }
    }

private:
    struct Transfer {
        MoreAppsRequest request;
        QUrl url;         // the address of the hop under way
        QSet<QUrl> asked; // every address asked so far
        QPointer<QNetworkReply> reply;
        QByteArray body;
        bool tooLarge = false;
        QTimer* total = nullptr;
        std::shared_ptr<std::promise<std::optional<MoreAppsResponse>>> answer;
    };

    void startHop(const std::shared_ptr<Transfer>& transfer)
    {
        const MoreAppsRequest& request = transfer->request;
        QNetworkRequest networkRequest(transfer->url);
        const int transferMs = request.timeoutMs > 0 ? std::min(request.timeoutMs, m_timeouts.transferMs)
                                                      : m_timeouts.transferMs;
        networkRequest.setTransferTimeout(transferMs);
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto& [name, value] : request.headers)
            networkRequest.setRawHeader(name, value);

        QNetworkReply* reply = m_manager->get(networkRequest);
        // Keep Qt from buffering far ahead of what is read; the cap check below reads it all.
        reply->setReadBufferSize(64 * 1024);
        transfer->reply = reply;

        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this, transfer, reply] {
            if (transfer->reply != reply)
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (WebAddress::isRedirectStatus(status) && target.isValid())
                follow(transfer, transfer->url.resolved(target));
        });
        QObject::connect(reply, &QIODevice::readyRead, this, [transfer, reply] {
            if (transfer->reply != reply || transfer->tooLarge)
                return;
            transfer->body.append(reply->read(MoreAppsValidator::maxBytes + 1 - transfer->body.size()));
            if (transfer->body.size() > MoreAppsValidator::maxBytes) {
                // Stop reading here: the validator refuses the document on its size alone.
                transfer->tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, this, [this, transfer, reply] {
            reply->deleteLater();
            // A hop left for the next one.
            if (transfer->reply != reply)
                return;
            if (!transfer->tooLarge) {
                if (isTransportFailure(reply->error())) {
                    finish(transfer, std::nullopt);
                    return;
                }
                if (reply->bytesAvailable() > 0)
                    transfer->body.append(reply->read(MoreAppsValidator::maxBytes + 1 - transfer->body.size()));
            }
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            MoreAppsResponse response;
            response.isHTTP = status.isValid();
            response.status = status.toInt();
            response.url = reply->url();
            for (const auto& [name, value] : reply->rawHeaderPairs())
                response.headers.emplace_back(name, value);
            response.body = transfer->body;
            finish(transfer, std::move(response));
        });
    }

    // A redirect to another host, off https, past the limit or back to an address already
    // asked gives no answer; it is never sent.
    void follow(const std::shared_ptr<Transfer>& transfer, const QUrl& target)
    {
        QNetworkReply* previous = transfer->reply;
        transfer->reply = nullptr;
        previous->abort();
        if (WebAddress::redirectProblem(transfer->url, target) || WebAddress::redirectsTooOften(transfer->asked, target)) {
            finish(transfer, std::nullopt);
            return;
        }
        transfer->asked.insert(target);
        transfer->url = target;
        transfer->body.clear();
        startHop(transfer);
    }

    void finish(const std::shared_ptr<Transfer>& transfer, std::optional<MoreAppsResponse> response)
    {
        if (!m_transfers.erase(transfer))
            return;
        transfer->total->deleteLater();
        transfer->answer->set_value(std::move(response));
    }

    Timeouts m_timeouts;
    QNetworkAccessManager* m_manager = nullptr;
    std::set<std::shared_ptr<Transfer>> m_transfers;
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
