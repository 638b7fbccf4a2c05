#include "NetworkTransport.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace SoftwareUpdate {

namespace {

// Accepts no cookie and offers none: update checks carry nothing about the user.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

struct Transfer {
    QPointer<QNetworkReply> reply;
    std::function<void(TransportResult)> done;
    HttpRequest request;
    QByteArray body;
    std::int64_t received = 0;
    std::optional<TransportFailure> failure;
    bool finished = false;
};

} // namespace

NetworkTransport::NetworkTransport(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    m_manager->setCookieJar(new NoCookies(m_manager));
    m_manager->setCache(nullptr);
    // Each redirect is judged before it is followed (see send): a feed must not be read,
    // nor a package fetched, from a host the request was not sent to.
    m_manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    m_manager->setStrictTransportSecurityEnabled(true);
}

std::function<void()> NetworkTransport::send(const HttpRequest& request, std::function<void(TransportResult)> done)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setTransferTimeout(int(request.timeout.count()));

    auto transfer = std::make_shared<Transfer>();
    transfer->done = std::move(done);
    transfer->request = request;
    QNetworkReply* reply = m_manager->sendCustomRequest(networkRequest, request.method);
    transfer->reply = reply;

    // Fails the transfer now; finished() then reports it.
    auto abortWith = [transfer](TransportFailure::Kind kind, const QString& detail) {
        if (transfer->failure)
            return;
        transfer->failure = TransportFailure{kind, detail};
        if (transfer->reply)
            transfer->reply->abort();
    };

    connect(reply, &QNetworkReply::redirected, reply, [transfer, reply, abortWith](const QUrl& target) {
        const QUrl& from = transfer->request.url;
        const QUrl to = from.resolved(target);
        const bool lessSafe = from.scheme() == u"https" && to.scheme() != u"https";
        if (lessSafe || to.host().compare(from.host(), Qt::CaseInsensitive) != 0) {
            abortWith(TransportFailure::Kind::redirected,
                      QStringLiteral("The server redirected to another site: %1").arg(to.toDisplayString()));
            return;
        }
        Q_EMIT reply->redirectAllowed();
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [transfer, reply, abortWith] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > transfer->request.maximumBytes
            && transfer->request.method != "HEAD")
            abortWith(TransportFailure::Kind::tooLarge, QStringLiteral("The server announced too many bytes."));
    });
    connect(reply, &QNetworkReply::readyRead, reply, [transfer, reply, abortWith] {
        const QByteArray chunk = reply->readAll();
        // A HEAD answer has no body; whatever a misbehaving server sends is dropped.
        if (transfer->request.method == "HEAD")
            return;
        transfer->received += chunk.size();
        if (transfer->received > transfer->request.maximumBytes) {
            abortWith(TransportFailure::Kind::tooLarge, QStringLiteral("The server sent too many bytes."));
            return;
        }
        if (transfer->request.sink) {
            if (transfer->request.sink->write(chunk) != chunk.size())
                abortWith(TransportFailure::Kind::network, QStringLiteral("The download couldn’t be written."));
        } else {
            transfer->body += chunk;
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [transfer](qint64 received, qint64 total) {
        if (transfer->request.progress && !transfer->failure)
            transfer->request.progress(received, total);
    });
    connect(reply, &QNetworkReply::finished, reply, [transfer, reply] {
        if (transfer->finished)
            return;
        transfer->finished = true;
        reply->deleteLater();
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

    return [transfer, abortWith] {
        if (!transfer->finished)
            abortWith(TransportFailure::Kind::cancelled, QStringLiteral("Cancelled."));
    };
}

} // namespace SoftwareUpdate
