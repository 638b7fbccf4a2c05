#pragma once

#include "Support/Result.h"
#include "Support/WebAddress.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>

class QIODevice;

namespace SoftwareUpdate {

struct HttpRequest {
    QByteArray method = "GET";     // GET or HEAD
    QUrl url;
    std::int64_t maximumBytes = 0; // a longer body fails with tooLarge; 0: no body wanted
    std::chrono::milliseconds timeout{std::chrono::seconds(30)}; // no byte for this long fails
    // Where the body goes, in chunks as it arrives; null keeps it in the response. A write
    // that fails ends the transfer with writeFailed and the device's error text.
    QIODevice* sink = nullptr;
    // Bytes received so far and the expected total (-1 when unknown).
    std::function<void(std::int64_t received, std::int64_t total)> progress;
};

struct HttpResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QUrl finalURL; // after redirects
    QByteArray body; // empty when the request had a sink
};

// The most redirects a request follows; one more, or a hop back to an address already
// asked, fails with tooManyRedirects.
inline constexpr int maximumRedirects = WebAddress::maximumRedirects;

struct TransportFailure {
    enum class Kind {
        network,
        timeout,
        tooLarge,
        cancelled,
        redirected,       // a redirect to another host, refused before it was followed
        insecureRedirect, // a redirect that would leave https, refused before it was followed
        tooManyRedirects, // more than maximumRedirects hops, or a loop
        writeFailed,      // the sink took no more bytes; `detail` is the system's reason
    };
    Kind kind = Kind::network;
    QString detail;
};

using TransportResult = Result<HttpResponse, TransportFailure>;

// Sends one request at a time per call and reports once, on the GUI thread. Redirects
// are judged hop by hop before they are followed: only on the request's own host, never
// from https to anything else, at most maximumRedirects of them.
// The https rule sits above the transport (the updater refuses other addresses before
// sending and checks where redirects ended), so a test can serve it plain HTTP on loopback.
class Transport {
public:
    virtual ~Transport() = default;
    // Starts the request; `done` is called exactly once, never inside this call. The
    // returned function cancels (done then gets `cancelled`), and does nothing after done.
    virtual std::function<void()> send(const HttpRequest& request, std::function<void(TransportResult)> done) = 0;
};

} // namespace SoftwareUpdate
