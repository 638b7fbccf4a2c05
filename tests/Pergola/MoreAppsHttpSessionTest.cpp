/*
 * Runs the real MoreAppsHttpSession against a small server on the loopback address and checks what
 * comes back and what the server was asked. The server lives on the test's thread and needs its
 * event loop, while send blocks its caller, so sendFromWorker sends from a second thread and keeps
 * events running here until the answer is in. The handler given to LocalServer decides how each
 * request is answered, or that it isn't. The recorded request heads then show which requests,
 * headers and redirects really reached the server.
 */
#include "MoreAppsHttpSession.h"
#include "MoreAppsValidator.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace {

// A one-file HTTP server on 127.0.0.1 for the real transport. Each connection's request
// head is recorded, then handed with the socket to the test's handler, which answers.
class LocalServer {
public:
    using Handler = std::function<void(const QByteArray& head, QTcpSocket* socket)>;

    // Waits for a whole request head on each connection before calling the handler, so a handler
    // can rely on seeing the full request line and headers.
    explicit LocalServer(Handler handler) : m_handler(std::move(handler))
    {
        // No port is given, so the system picks a free one and tests don't collide; url() reads it
        // back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Shared by the slot's calls, because a head may arrive in several pieces. Each
                // connection has its own.
                auto head = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                    // Once the blank line has been seen the request is taken as complete. Without
                    // this check, later bytes would record the head and run the handler a second
                    // time.
                    if (head->contains("\r\n\r\n"))
                        return;
                    head->append(socket->readAll());
                    if (head->contains("\r\n\r\n")) {
                        m_heads.push_back(*head);
                        m_handler(*head, socket);
                    }
                });
            }
        });
    }

    QUrl url(const QString& path = QStringLiteral("/feed.json")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Filled by slots on the thread that made the server and read on that same thread, so it needs
    // no lock.
    const std::vector<QByteArray>& heads() const { return m_heads; }

private:
    QTcpServer m_server;
    Handler m_handler;
    std::vector<QByteArray> m_heads;
};

// extraHeaders goes in as it is, so each header line in it must end with its own line break;
// otherwise it would run into the Connection header.
QByteArray answer(int status, const QByteArray& reason, const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
}

// Sends on a worker thread (send blocks) while this thread keeps serving.
std::optional<MoreAppsResponse> sendFromWorker(MoreAppsHttpSession& session, MoreAppsRequest request,
                                               int* elapsedMs = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    auto future = std::async(std::launch::async, [&session, request] { return session.send(request); });
    // qWaitFor runs the event loop between checks, which is what lets LocalServer accept and
    // answer. A plain wait on the future would block the server as well.
    const bool done = QTest::qWaitFor([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                      15000);
    EXPECT_TRUE(done) << "the transport never answered";
    if (elapsedMs)
        *elapsedMs = int(timer.elapsed());
    // Also reached after a failed wait; it then blocks until send returns, so the worker never
    // outlives the session it refers to.
    return future.get();
}

MoreAppsRequest request(const QUrl& url, std::vector<MoreAppsHeader> headers = {})
{
    return MoreAppsRequest{url, std::move(headers), 5000};
}

// In milliseconds: 300 ends the silent server's exchange and 900 is the overall limit that ends
// the trickling one. The lower bounds of 250 and 850 in that test sit just below these, so they
// must change together.
constexpr MoreAppsHttpSession::Timeouts shortTimeouts{300, 900};
// For exchanges that are answered at once: a loaded machine must not turn them into
// time-outs, and they finish as soon as the answer is read.
constexpr MoreAppsHttpSession::Timeouts roomyTimeouts{5000, 5000};
// Must stay far above the size cap plus what the socket buffers can hold, or the server could
// finish writing before the client stops reading.
constexpr qsizetype huge = 4 * 1024 * 1024;

// Statuses such as 404 and 500 are still answers: they arrive with their body and headers and are
// not turned into an empty result.
TEST(MoreAppsHttpSession, PassesStatusesHeadersAndBodies)
{
    const struct {
        int status;
        QByteArray reason;
        QByteArray body;
    } cases[] = {
        {200, "OK", R"({"schema":1})"},
        {304, "Not Modified", ""},
        {404, "Not Found", "missing"},
        {500, "Internal Server Error", "down"},
        {201, "Created", "made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        LocalServer server([&](const QByteArray&, QTcpSocket* socket) {
            socket->write(answer(c.status, c.reason, c.body, "ETag: \"v7\"\r\nLast-Modified: Tue, 02 Jan 2024 10:00:00 GMT\r\n"));
            // Closes only after the pending bytes are written, so the answer isn't cut short.
            socket->disconnectFromHost();
        });
        MoreAppsHttpSession session(roomyTimeouts);
        const auto response = sendFromWorker(
            session, request(server.url(), {{"Accept", "application/json"}, {"If-None-Match", "\"v6\""}}));

        ASSERT_TRUE(response.has_value());
        EXPECT_TRUE(response->isHTTP);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body, c.body);
        EXPECT_EQ(response->url, server.url());
        // The names are asked for in a different case than the server sent, as header names ignore
        // case.
        EXPECT_EQ(response->header("etag"), QByteArray("\"v7\""));
        EXPECT_EQ(response->header("LAST-MODIFIED"), QByteArray("Tue, 02 Jan 2024 10:00:00 GMT"));
        ASSERT_EQ(server.heads().size(), 1u);
        // Lower-cased because the client may write header names in any case.
        const QByteArray head = server.heads().front().toLower();
        EXPECT_TRUE(head.startsWith("get /feed.json http/1.1\r\n")) << head.toStdString();
        EXPECT_TRUE(head.contains("\r\naccept: application/json\r\n")) << head.toStdString();
        EXPECT_TRUE(head.contains("\r\nif-none-match: \"v6\"\r\n")) << head.toStdString();
    }
}

TEST(MoreAppsHttpSession, KeepsNoCookiesAndFollowsRedirectsOnTheSameScheme)
{
    LocalServer server([](const QByteArray& head, QTcpSocket* socket) {
        if (head.startsWith("GET /old "))
            socket->write(answer(302, "Found", "", "Location: /feed.json\r\nSet-Cookie: visitor=1; Path=/\r\n"));
        else
            socket->write(answer(200, "OK", "{}", "Set-Cookie: visitor=2; Path=/\r\n"));
        socket->disconnectFromHost();
    });
    MoreAppsHttpSession session(roomyTimeouts);
    const auto first = sendFromWorker(session, request(server.url(QStringLiteral("/old"))));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->url, server.url()); // where it ended
    const auto second = sendFromWorker(session, request(server.url()));
    ASSERT_TRUE(second.has_value());

    // One request for /old, one for the redirect's target and one for the second send. A kept
    // cookie would show up in the second or third head.
    ASSERT_EQ(server.heads().size(), 3u);
    for (const QByteArray& head : server.heads())
        EXPECT_FALSE(head.toLower().contains("\r\ncookie:")) << head.toStdString();
}

// Each redirect is judged before it is followed: another host is never asked at all, a
// chain on the same host is followed up to a limit, and a loop ends at once.
TEST(MoreAppsHttpSession, JudgesEveryRedirectBeforeFollowingIt)
{
    const struct {
        const char* label;
        QByteArray start;
        bool answered;
        // How many requests the server must see, the first included. /chain/5 asks for 5 down to
        // 0, which makes six. /chain/20 stops after ten redirects, so eleven. The loop asks for
        // /loop and /loop2 and ends when it is pointed back to /loop.
        size_t requests;
    } cases[] = {
        {"to another host", "/away", false, 1},
        {"a chain of five on the same host", "/chain/5", true, 6},
        {"a chain of twenty", "/chain/20", false, 11},
        {"a loop", "/loop", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The handler needs the port, which is known only once the server listens. It is captured
        // by reference and filled in before the first request is sent.
        quint16 port = 0;
        LocalServer server([&port](const QByteArray& head, QTcpSocket* socket) {
            const QByteArray path = head.split(' ').value(1);
            if (path == "/away") // the same server under another name
                socket->write(answer(302, "Found", "", "Location: http://localhost:" + QByteArray::number(port) + "/feed.json\r\n"));
            else if (path.startsWith("/chain/") && path.mid(7).toInt() > 0)
                socket->write(answer(301, "Moved", "", "Location: /chain/" + QByteArray::number(path.mid(7).toInt() - 1) + "\r\n"));
            else if (path == "/loop")
                socket->write(answer(307, "Again", "", "Location: /loop2\r\n"));
            else if (path == "/loop2")
                socket->write(answer(308, "Back", "", "Location: /loop\r\n"));
            else
                socket->write(answer(200, "OK", R"({"schema":1})"));
            socket->disconnectFromHost();
        });
        port = quint16(server.url().port());
        MoreAppsHttpSession session(roomyTimeouts);
        const auto response = sendFromWorker(session, request(server.url(QString::fromLatin1(c.start))));
        EXPECT_EQ(response.has_value(), c.answered);
        if (response) {
            EXPECT_EQ(response->status, 200);
            EXPECT_EQ(response->body, R"({"schema":1})");
            // Only the chain of five gets an answer, so this is the one possible end address.
            EXPECT_EQ(response->url, server.url(QStringLiteral("/chain/0")));
        }
        EXPECT_EQ(server.heads().size(), c.requests);
        // localhost can lead to this very server, so a followed /away redirect would be recorded
        // here with that host name.
        for (const QByteArray& head : server.heads())
            EXPECT_FALSE(head.toLower().contains("host: localhost")) << head.toStdString();
    }
}

// Offers a body far larger than the cap and checks that the session returns early with a cut body,
// whether or not the length was announced.
TEST(MoreAppsHttpSession, StopsReadingPastTheSizeCap)
{
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with a Content-Length" : "without one");
        // Counts the bytes handed to the socket. It is shared with the slots so they can go on
        // adding to it after send has returned.
        auto written = std::make_shared<qsizetype>(0);
        LocalServer server([&, written](const QByteArray&, QTcpSocket* socket) {
            socket->write("HTTP/1.1 200 OK\r\n" + (withLength ? "Content-Length: " + QByteArray::number(huge) + "\r\n" : QByteArray())
                          + "Connection: close\r\n\r\n");
            // Write in slices as the client takes them, so the server notices when it stops.
            auto feed = [socket, written] {
                if (*written >= huge || socket->state() != QAbstractSocket::ConnectedState)
                    return;
                // Keeps at most about 256 KiB queued, so the count follows what the client takes
                // instead of jumping to the full size at once.
                if (socket->bytesToWrite() < 256 * 1024) {
                    socket->write(QByteArray(64 * 1024, ' '));
                    *written += 64 * 1024;
                }
            };
            // Each write that drains asks for the next slice; the direct call below starts the
            // cycle.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
            feed();
        });
        // Long time-outs: the answer must come from the cap, not from a time-out.
        MoreAppsHttpSession session(MoreAppsHttpSession::Timeouts{5000, 5000});
        int elapsed = 0;
        const auto response = sendFromWorker(session, request(server.url()), &elapsed);

        ASSERT_TRUE(response.has_value());
        // Half of the 5000 ms time-outs, so an answer that came from a time-out can't pass.
        EXPECT_LT(elapsed, 2500);
        EXPECT_EQ(response->status, 200);
        // The one byte past the cap is what lets the validator tell a body that is too large from
        // one that just fits.
        EXPECT_EQ(response->body.size(), MoreAppsValidator::maxBytes + 1);
        EXPECT_EQ(MoreAppsValidator::decode(response->body, 200).error(), MoreAppsError::tooLarge());
        // Gives the server time to notice the closed connection, or to keep writing if the client
        // were still reading, before the count is checked.
        QTest::qWait(100);
        EXPECT_LT(*written, huge) << "the whole body was sent";
    }
}

// The other side of the limit: with exactly maxBytes nothing is cut and no extra byte appears.
TEST(MoreAppsHttpSession, ABodyOfExactlyTheCapIsKept)
{
    const QByteArray body(MoreAppsValidator::maxBytes, 'x');
    LocalServer server([&](const QByteArray&, QTcpSocket* socket) {
        socket->write(answer(200, "OK", body));
        socket->disconnectFromHost();
    });
    MoreAppsHttpSession session(roomyTimeouts);
    const auto response = sendFromWorker(session, request(server.url()));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->body, body);
}

TEST(MoreAppsHttpSession, GivesNothingWithoutAnAnswer)
{
    // A server that never answers (the transfer time-out), one that trickles a byte every
    // 100 ms forever (only the overall time-out ends it), one that closes mid-body, and a
    // closed port.
    const struct {
        const char* label;
        LocalServer::Handler handler;
        // The lower bound proves that the expected time-out ended the exchange, not some earlier
        // error. The cut-off case has 0 because it needs no time-out.
        int atLeastMs;
        int atMostMs;
    } cases[] = {
        {"silent", [](const QByteArray&, QTcpSocket*) {}, 250, 3000},
        {"trickling",
         [](const QByteArray&, QTcpSocket* socket) {
             // At one byte every 100 ms the promised 100000 bytes can't arrive in time, yet the
             // steady trickle keeps the connection from looking idle.
             socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
             // The socket owns the timer, so the trickle ends when the socket is destroyed.
             auto* timer = new QTimer(socket);
             QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
             timer->start(100);
         },
         850, 4000},
        {"cut off",
         [](const QByteArray&, QTcpSocket* socket) {
             // Closing after a few of the promised bytes must give no response at all, not a
             // partial body.
             socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{\"schema\":");
             socket->disconnectFromHost();
         },
         0, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LocalServer server(c.handler);
        MoreAppsHttpSession session(shortTimeouts);
        int elapsed = 0;
        const auto response = sendFromWorker(session, request(server.url()), &elapsed);
        EXPECT_FALSE(response.has_value());
        EXPECT_GE(elapsed, c.atLeastMs);
        EXPECT_LE(elapsed, c.atMostMs);
    }

    QUrl closed;
    {
        // Borrows a free port and gives it up at the end of the block, so the address is well
        // formed but nothing listens there.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closed = QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(probe.serverPort()));
    }
    MoreAppsHttpSession session(shortTimeouts);
    EXPECT_FALSE(sendFromWorker(session, request(closed)).has_value());
}

TEST(MoreAppsHttpSession, StoppingAnswersEveryWaitingCaller)
{
    LocalServer server([](const QByteArray&, QTcpSocket*) {});
    // Both time-outs are far longer than the waits below, so only stop() can release the caller in
    // time.
    MoreAppsHttpSession session(MoreAppsHttpSession::Timeouts{20000, 20000});
    auto future = std::async(std::launch::async, [&] { return session.send(request(server.url())); });
    // The recorded head proves that the request is under way; stopping earlier might only test a
    // send that had not begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.heads().empty(); }, 5000));
    session.stop();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(future.get().has_value());
    // After stop() the session stays stopped: a new send also comes back without a response.
    EXPECT_FALSE(session.send(request(server.url())).has_value());
}

} // namespace
