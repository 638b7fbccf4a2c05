#include "NetworkTransport.h"

#include "Support/WebAddress.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>

#include <memory>

namespace SoftwareUpdate {

namespace {

// How much of a body is read at a time, and all Qt may buffer ahead of the reader. Without
// the bound, a server faster than the event loop had Qt hold the whole package in memory:
// a 256 MiB download from loopback peaked at 298 MB, against 14 MB with it.
constexpr qint64 chunkBytes = 256 * 1024;

// Accepts no cookie and offers none: update checks carry nothing about the user.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

} // namespace

struct NetworkTransport::Transfer {
    QPointer<QNetworkReply> reply; // the hop under way
    std::function<void(TransportResult)> done;
    HttpRequest request;
    QUrl url;          // the address of the hop under way
    QSet<QUrl> asked;  // every address asked so far
    QByteArray body;
    std::int64_t received = 0;
    std::optional<TransportFailure> failure;
    bool finished = false;

    // Fails the transfer now; the reply's finished() then reports it.
    void abortWith(TransportFailure::Kind kind, const QString& detail)
    {
        if (failure)
            return;
        failure = TransportFailure{kind, detail};
        if (reply)
            reply->abort();
    }
};

NetworkTransport::NetworkTransport(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    m_manager->setCookieJar(new NoCookies(m_manager));
    m_manager->setCache(nullptr);
    // Redirects come back as answers and are followed here, hop by hop, once judged: a feed
    // must not be read, nor a package fetched, from a host the request was not sent to.
    // (Qt's user-verified policy answered chains of three hops or more with status 100.)
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setStrictTransportSecurityEnabled(true);
}

std::function<void()> NetworkTransport::send(const HttpRequest& request, std::function<void(TransportResult)> done)
{
    auto transfer = std::make_shared<Transfer>();
    transfer->done = std::move(done);
    transfer->request = request;
    transfer->url = request.url;
    transfer->asked.insert(request.url);
    startHop(transfer);
    return [transfer] {
        if (!transfer->finished)
            transfer->abortWith(TransportFailure::Kind::cancelled, QStringLiteral("Cancelled."));
    };
}

void NetworkTransport::startHop(const std::shared_ptr<Transfer>& transfer)
{
    const HttpRequest& request = transfer->request;
    QNetworkRequest networkRequest(transfer->url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    // Bodies are asked for as the server stores them, and read as they come: a package must
    // arrive as the bytes that were signed, counted against its declared length. Left to
    // itself Qt asks for compressed answers and inflates them, so the bytes read were not
    // the bytes sent.
    networkRequest.setRawHeader("Accept-Encoding", "identity");

    QNetworkReply* reply = m_manager->sendCustomRequest(networkRequest, request.method);
    reply->setReadBufferSize(chunkBytes);
    transfer->reply = reply;

    connect(reply, &QNetworkReply::metaDataChanged, reply, [this, transfer, reply] {
        if (transfer->reply != reply || transfer->failure)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (WebAddress::isRedirectStatus(status) && target.isValid()) {
            follow(transfer, transfer->url.resolved(target));
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > transfer->request.maximumBytes
            && transfer->request.method != "HEAD")
            transfer->abortWith(TransportFailure::Kind::tooLarge, QStringLiteral("The server announced too many bytes."));
    });
    connect(reply, &QNetworkReply::readyRead, reply, [transfer, reply] {
        if (transfer->reply == reply)
            drain(*transfer);
    });
    connect(reply, &QNetworkReply::finished, reply, [transfer, reply] {
        reply->deleteLater();
        // A hop that was left for the next one, or a transfer already reported.
        if (transfer->reply != reply || transfer->finished)
            return;
        drain(*transfer);
        transfer->finished = true;
        if (transfer->failure) {
            transfer->done(*transfer->failure);
            return;
        }
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            // A transfer timeout aborts the reply the same way a cancel does.
            transfer->done(TransportFailure{TransportFailure::Kind::timeout, QStringLiteral("The server took too long to answer.")});
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            transfer->done(TransportFailure{TransportFailure::Kind::network, reply->errorString()});
            return;
        }
        HttpResponse response;
        response.status = status.toInt();
        response.headers = reply->rawHeaderPairs();
        response.finalURL = reply->url();
        response.body = std::move(transfer->body);
        transfer->done(std::move(response));
    });
}

void NetworkTransport::follow(const std::shared_ptr<Transfer>& transfer, const QUrl& target)
{
    if (const auto problem = WebAddress::redirectProblem(transfer->url, target)) {
        const bool away = *problem == WebAddress::RedirectProblem::otherHost;
        transfer->abortWith(away ? TransportFailure::Kind::redirected : TransportFailure::Kind::insecureRedirect,
                            QStringLiteral("The server redirected to %1").arg(target.toDisplayString()));
        return;
    }
    if (WebAddress::redirectsTooOften(transfer->asked, target)) {
        transfer->abortWith(TransportFailure::Kind::tooManyRedirects, QStringLiteral("The server redirected too often."));
        return;
    }
    // The answer that redirected is dropped unread: its body is nobody's.
    QNetworkReply* previous = transfer->reply;
    transfer->reply = nullptr;
    previous->abort();
    transfer->asked.insert(target);
    transfer->url = target;
    startHop(transfer);
}

void NetworkTransport::drain(Transfer& transfer)
{
    QNetworkReply* reply = transfer.reply;
    while (reply && !transfer.failure && reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(chunkBytes);
        // A HEAD answer has no body; whatever a misbehaving server sends is dropped.
        if (transfer.request.method == "HEAD")
            continue;
        transfer.received += chunk.size();
        if (transfer.received > transfer.request.maximumBytes) {
            transfer.abortWith(TransportFailure::Kind::tooLarge, QStringLiteral("The server sent too many bytes."));
            return;
        }
        if (QIODevice* sink = transfer.request.sink) {
            if (sink->write(chunk) != chunk.size()) {
                // The device's own words: "No space left on device", not a lost connection.
                const QString reason = sink->errorString();
                transfer.abortWith(TransportFailure::Kind::writeFailed,
                                   reason.isEmpty() ? QStringLiteral("The download couldn’t be written.") : reason);
                return;
            }
        } else {
            transfer.body += chunk;
        }
        if (transfer.request.progress) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            transfer.request.progress(transfer.received, length.isValid() ? length.toLongLong() : -1);
        }
    }
}

} // namespace SoftwareUpdate
