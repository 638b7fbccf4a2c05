/*
 * Sends real HTTP requests through NetworkTransport to a small server on the loopback address and
 * checks what comes back. LocalServer picks its answer by path and records the requests it gets;
 * request() fills in a small byte cap and a short timeout, and run() sends a request and waits for
 * its callback. The server lives on the test's own thread and can answer only while the event loop
 * turns, so waiting goes through qWaitFor and never through a plain sleep. A body ends up in the
 * result, or in the request's sink when one is set.
 */
#include "NetworkTransport.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

using namespace SoftwareUpdate;

namespace {

// 300 KiB that no compressor can shrink, like a .deb, and the same bytes gzip-encoded.
const QByteArray& plainBody()
{
    // Built on first use and then kept, so the tests and the server compare against the very same
    // bytes.
    static const QByteArray body = [] {
        QByteArray bytes(300 * 1024, '\0');
        // The fixed seed gives the same bytes on every run. The 307200 bytes make 76800 whole
        // 32-bit words, so none is left unfilled.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        return bytes;
    }();
    return body;
}

const QByteArray& gzippedBody()
{
    static const QByteArray body = [] {
        QProcess gzip;
        // With -n no name or time goes into the gzip header, so the output depends on the input
        // alone.
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")});
        gzip.write(plainBody());
        // gzip reads until its input ends; left open, it would wait for more until the 30 seconds
        // ran out.
        gzip.closeWriteChannel();
        gzip.waitForFinished(30000);
        // Empty if gzip could not be run, which the test that needs this body checks first.
        return gzip.readAllStandardOutput();
    }();
    return body;
}

// A tiny HTTP/1.1 server on 127.0.0.1 with canned answers by path; "/silent" never answers.
class LocalServer : public QObject {
public:
    LocalServer()
    {
        // No port is given, so the system picks a free one and url() asks the server for it. Test
        // runs side by side don't collide.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
    }

    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    QList<QByteArray> methods;
    QList<QByteArray> requestHeads;

private:
    // Called whenever bytes arrive. TCP may deliver a request head in pieces, so they are gathered
    // per socket, and nothing is answered before the blank line that ends the head.
    void answer(QTcpSocket* socket)
    {
        m_pending[socket] += socket->readAll();
        const QByteArray& request = m_pending[socket];
        if (!request.contains("\r\n\r\n"))
            return;
        requestHeads << request;
        // "GET /ok HTTP/1.1" splits into method, path and version. value() gives an empty array
        // for a part that isn't there, so a malformed line matches no path and gets no answer.
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        m_pending.remove(socket);
        methods << line.value(0);
        const QByteArray path = line.value(1);
        const bool isHead = line.value(0) == "HEAD";
        // Writes one complete response and closes the connection. Without an announced length, the
        // close is what tells the client that the body has ended.
        auto reply = [socket, isHead](const QByteArray& status, const QByteArray& body, const QByteArray& extra = {},
                                    bool announceLength = true) {
            // Every response sets a cookie, so that a later request would show it if the transport
            // kept cookies.
            QByteArray head = "HTTP/1.1 " + status + "\r\nConnection: close\r\nSet-Cookie: tracker=1\r\n" + extra;
            if (announceLength)
                head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            // A HEAD response announces the length of the body it would have had but must not
            // carry one.
            socket->write(head + "\r\n" + (isHead ? QByteArray() : body));
            // Closes only after the bytes already written have gone out, so the response isn't cut
            // short.
            socket->disconnectFromHost();
        };
        if (path == "/ok")
            reply("200 OK", "hello");
        else if (path == "/missing")
            reply("404 Not Found", "nope");
        else if (path == "/broken")
            reply("500 Internal Server Error", "");
        else if (path == "/big")
            reply("200 OK", QByteArray(5000, 'x'));
        else if (path == "/big-unannounced")
            reply("200 OK", QByteArray(5000, 'x'), {}, false);
        else if (path == "/redirect")
            reply("302 Found", "", "Location: /ok\r\n");
        else if (path == "/redirect-away") // the same server under another host name
            reply("302 Found", "", "Location: http://localhost:" + QByteArray::number(m_server.serverPort()) + "/ok\r\n");
        else if (path.startsWith("/chain/")) { // "/chain/<n>": n more hops, then "/ok"
            // Skips the seven characters of "/chain/". "/chain/3" leads to "/chain/2", "/chain/1"
            // and then "/ok": three redirects and four requests, with 302 for odd numbers and 301
            // for even ones. The body "moved" is there to be noticed if it reaches a sink.
            const int left = path.mid(7).toInt();
            const QByteArray next = left > 1 ? "/chain/" + QByteArray::number(left - 1) : QByteArray("/ok");
            reply(left % 2 ? "302 Found" : "301 Moved Permanently", "moved", "Location: " + next + "\r\n");
        } else if (path == "/loop-a")
            reply("307 Temporary Redirect", "", "Location: /loop-b\r\n");
        else if (path == "/loop-b")
            reply("308 Permanent Redirect", "", "Location: /loop-a\r\n");
        else if (path == "/encoded") { // gzip whenever the client accepts it, as most servers do
            const QByteArray head = request.toLower();
            const qsizetype accept = head.indexOf("accept-encoding:");
            const bool gzip = accept >= 0 && head.mid(accept, head.indexOf("\r\n", accept) - accept).contains("gzip");
            if (gzip)
                reply("200 OK", gzippedBody(), "Content-Encoding: gzip\r\n");
            else
                reply("200 OK", plainBody());
        } else if (path == "/always-encoded") // gzip even when asked not to
            reply("200 OK", gzippedBody(), "Content-Encoding: gzip\r\n");
        // "/silent": no answer at all.
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

struct Outcome {
    std::optional<TransportResult> result;
};

// Sends a request and turns the event loop until its callback has run. The 5 seconds are longer
// than the timeouts used in these requests, so the transport's own timeout is reported first.
TransportResult run(NetworkTransport& transport, HttpRequest request)
{
    // Shared with the callback, which may still run after the wait has been given up and this
    // function has returned.
    auto outcome = std::make_shared<Outcome>();
    transport.send(request, [outcome](TransportResult r) { outcome->result = std::move(r); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->result.has_value(); }, 5000));
    // If no callback came, a made-up network failure is returned, so the caller's checks fail
    // instead of reading an empty optional.
    return outcome->result.value_or(TransportResult(TransportFailure{TransportFailure::Kind::network, "no answer"}));
}

// A request with limits suited to small answers; the short timeout keeps the wait for "/silent"
// brief. Tests with larger bodies raise the cap.
HttpRequest request(const QUrl& url, const QByteArray& method = "GET", std::int64_t cap = 1024)
{
    HttpRequest r;
    r.url = url;
    r.method = method;
    r.maximumBytes = cap;
    r.timeout = std::chrono::milliseconds(500);
    return r;
}

TEST(NetworkTransportTest, StatusesBodiesAndRedirects)
{
    LocalServer server;
    NetworkTransport transport;

    struct Case {
        const char* path;
        int status;
        QByteArray body;
    };
    // A 404 or 500 is still an answer: it arrives as a result with its status and body, not as a
    // transport failure.
    for (const Case& c : {Case{"/ok", 200, "hello"}, Case{"/missing", 404, "nope"}, Case{"/broken", 500, ""}}) {
        const TransportResult result = run(transport, request(server.url(c.path)));
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        EXPECT_EQ(result->body, c.body) << c.path;
    }

    const TransportResult redirected = run(transport, request(server.url("/redirect")));
    ASSERT_TRUE(redirected) << int(redirected.error().kind) << redirected.error().detail.toStdString();
    EXPECT_EQ(redirected->status, 200);
    EXPECT_EQ(redirected->finalURL, server.url("/ok"));

    // The cap of 0 also shows that the announced length of 5 is not held against a HEAD request,
    // which brings no body.
    const TransportResult head = run(transport, request(server.url("/ok"), "HEAD", 0));
    ASSERT_TRUE(head) << int(head.error().kind) << head.error().detail.toStdString();
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.isEmpty());
    EXPECT_EQ(server.methods.last(), "HEAD");

    // Cookies the server set are never sent back.
    for (const QByteArray& head : server.requestHeads)
        EXPECT_FALSE(head.toLower().contains("cookie")) << head.toStdString();
}

TEST(NetworkTransportTest, ARedirectToAnotherHostIsNotFollowed)
{
    LocalServer server;
    NetworkTransport transport;
    const TransportResult result = run(transport, request(server.url("/redirect-away")));
    EXPECT_FALSE(result);
    // The server behind the other name never heard from the transport.
    EXPECT_EQ(server.requestHeads.size(), 1);
    for (const QByteArray& head : server.requestHeads)
        EXPECT_FALSE(head.toLower().contains("host: localhost")) << head.toStdString();
}

// Same-host chains are followed hop by hop up to a limit; a longer chain and a loop end
// with their own failure, and the sink never gets a redirect's body.
TEST(NetworkTransportTest, RedirectChainsAndLoops)
{
    LocalServer server;
    NetworkTransport transport;
    struct Case {
        QString path;
        std::optional<TransportFailure::Kind> failure;
    };
    // Ten redirects are the most that are followed: "/chain/10" reaches "/ok" with its eleventh
    // request, while "/chain/11" would need a twelfth. The loop has no end of its own and is
    // stopped by the same limit.
    for (const Case& c : {Case{"/chain/3", std::nullopt}, Case{"/chain/5", std::nullopt},
                          Case{"/chain/10", std::nullopt}, Case{"/chain/11", TransportFailure::Kind::tooManyRedirects},
                          Case{"/chain/49", TransportFailure::Kind::tooManyRedirects},
                          Case{"/loop-a", TransportFailure::Kind::tooManyRedirects}}) {
        SCOPED_TRACE(c.path.toStdString());
        // The cases share one server, so requests are counted from here.
        const qsizetype before = server.requestHeads.size();
        QByteArray stored;
        QBuffer sink(&stored);
        sink.open(QIODevice::WriteOnly);
        HttpRequest r = request(server.url(c.path), "GET", 1000);
        r.sink = &sink;
        const TransportResult result = run(transport, r);
        if (c.failure) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, *c.failure);
            // The first request and ten followed redirects; a longer chain must not cost more than
            // that.
            EXPECT_LE(server.requestHeads.size() - before, 11);
        } else {
            ASSERT_TRUE(result) << int(result.error().kind) << " " << result.error().detail.toStdString();
            EXPECT_EQ(result->status, 200);
            EXPECT_EQ(result->finalURL, server.url("/ok"));
            // An exact match: the "moved" of any hop on the way would show up in front of it.
            EXPECT_EQ(stored, "hello");
        }
    }
}

// A file system that is full fails the transfer with the system's own words.
TEST(NetworkTransportTest, AWriteThatFailsSaysWhy)
{
    LocalServer server;
    NetworkTransport transport;
    QFile full("/dev/full");
    // Unbuffered, so that a write reaches the device and fails at once instead of succeeding into
    // a buffer.
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        GTEST_SKIP() << "no /dev/full here";
    // The cap equals the body's size, so the failure can't come from the body being too large.
    HttpRequest r = request(server.url("/big"), "GET", 5000);
    r.sink = &full;
    const TransportResult result = run(transport, r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, TransportFailure::Kind::writeFailed);
    EXPECT_EQ(result.error().detail, "No space left on device");
}

TEST(NetworkTransportTest, ByteCapAndTimeout)
{
    LocalServer server;
    NetworkTransport transport;
    // The first path declares its 5000 bytes in the header, the second doesn't, so there the limit
    // can be noticed only by counting the bytes as they arrive.
    for (const char* path : {"/big", "/big-unannounced"}) {
        const TransportResult result = run(transport, request(server.url(path), "GET", 1000));
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().kind, TransportFailure::Kind::tooLarge) << path;
    }
    // The cap is inclusive: 5000 bytes under a cap of 5000 pass.
    const TransportResult enough = run(transport, request(server.url("/big"), "GET", 5000));
    ASSERT_TRUE(enough);
    EXPECT_EQ(enough->body.size(), 5000);

    const TransportResult silent = run(transport, request(server.url("/silent")));
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().kind, TransportFailure::Kind::timeout);
}

// Bodies are asked for and read as the server stores them: a package must arrive as the
// bytes that were signed, measured against its declared length. A server that encodes
// anyway is read as sent, never inflated into other bytes.
TEST(NetworkTransportTest, BodiesAreAskedForAndReadUnencoded)
{
    ASSERT_FALSE(gzippedBody().isEmpty()) << "gzip could not encode the test body";
    // With equal sizes, the length checks below could not tell the encoded body from the plain
    // one.
    ASSERT_NE(gzippedBody().size(), plainBody().size());
    LocalServer server;
    NetworkTransport transport;
    struct Case {
        const char* path;
        QByteArray expected; // what reaches the sink, and the request's byte cap
    };
    for (const Case& c : {Case{"/encoded", plainBody()}, Case{"/always-encoded", gzippedBody()}}) {
        SCOPED_TRACE(c.path);
        QByteArray stored;
        QBuffer sink(&stored);
        sink.open(QIODevice::WriteOnly);
        // The cap is exactly the expected size, so a single byte too many fails the transfer.
        HttpRequest r = request(server.url(c.path), "GET", c.expected.size());
        // These bodies are some 300 KiB, so they get more time than the half second meant for the
        // small ones.
        r.timeout = std::chrono::seconds(3);
        r.sink = &sink;
        const TransportResult result = run(transport, r);
        ASSERT_TRUE(result) << int(result.error().kind) << " " << result.error().detail.toStdString();
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(stored.size(), c.expected.size());
        EXPECT_TRUE(stored == c.expected);
        EXPECT_TRUE(server.requestHeads.last().toLower().contains("accept-encoding: identity\r\n"))
            << server.requestHeads.last().toStdString();
    }
}

TEST(NetworkTransportTest, SinkProgressAndCancel)
{
    LocalServer server;
    NetworkTransport transport;
    QByteArray stored;
    QBuffer sink(&stored);
    sink.open(QIODevice::WriteOnly);
    HttpRequest r = request(server.url("/big"), "GET", 5000);
    r.sink = &sink;
    std::int64_t lastReceived = 0;
    r.progress = [&](std::int64_t received, std::int64_t) { lastReceived = received; };
    const TransportResult result = run(transport, r);
    ASSERT_TRUE(result);
    // With a sink set, the bytes go there and the result's body stays empty.
    EXPECT_TRUE(result->body.isEmpty());
    EXPECT_EQ(stored, QByteArray(5000, 'x'));
    // The last report must cover the whole body, so that a progress display can reach its end.
    EXPECT_EQ(lastReceived, 5000);

    auto outcome = std::make_shared<Outcome>();
    auto cancel = transport.send(request(server.url("/silent"), "GET", 10), [outcome](TransportResult t) { outcome->result = t; });
    // Cancelled before the event loop has turned again. The callback must still run, with its own
    // kind of failure, so that a caller waiting for an outcome isn't left without one.
    cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->result.has_value(); }, 2000));
    ASSERT_FALSE(*outcome->result);
    EXPECT_EQ(outcome->result->error().kind, TransportFailure::Kind::cancelled);
}

} // namespace
