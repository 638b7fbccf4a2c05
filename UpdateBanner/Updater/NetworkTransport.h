#pragma once

#include "Transport.h"

#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace SoftwareUpdate {

// The transport over QNetworkAccessManager: no cookies, no cache, redirects followed here
// hop by hop, only on the request's own host and to addresses at least as safe (never
// https to http), at most maximumRedirects of them; bodies asked for unencoded (identity)
// and never inflated; a transfer timeout, a byte cap checked against Content-Length and
// while the body arrives, and the body read in bounded chunks.
class NetworkTransport : public QObject, public Transport {
    Q_OBJECT

public:
    explicit NetworkTransport(QObject* parent = nullptr);

    std::function<void()> send(const HttpRequest& request, std::function<void(TransportResult)> done) override;

private:
    struct Transfer;
    void startHop(const std::shared_ptr<Transfer>& transfer);
    void follow(const std::shared_ptr<Transfer>& transfer, const QUrl& target);
    static void drain(Transfer& transfer);

    QNetworkAccessManager* m_manager;
};

} // namespace SoftwareUpdate
