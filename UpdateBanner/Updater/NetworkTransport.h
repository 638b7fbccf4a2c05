#pragma once

#include "Transport.h"

#include <QObject>

class QNetworkAccessManager;

namespace SoftwareUpdate {

// The transport over QNetworkAccessManager: no cookies, no cache, redirects only on the
// request's own host and to addresses at least as safe (never https to http), a transfer
// timeout, and a byte cap checked against Content-Length and while the body arrives.
class NetworkTransport : public QObject, public Transport {
    Q_OBJECT

public:
    explicit NetworkTransport(QObject* parent = nullptr);

    std::function<void()> send(const HttpRequest& request, std::function<void(TransportResult)> done) override;

private:
    QNetworkAccessManager* m_manager;
};

} // namespace SoftwareUpdate
