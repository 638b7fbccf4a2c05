/*
 * Checks what a command to look for updates leads to. Updater first probes the feed with a HEAD
 * request, and the answer either starts the layer's own check or raises one of two alerts.
 * UpdaterRig replaces the network, the layer and the alert window with fakes that record what
 * reaches them, so a test sets an answer, runs the command and reads the counts. The probe
 * finishes on the event loop, so its results are read only after checking() has gone back to
 * false.
 */
#include "Shell/Updater.h"

#include "../../UpdateBanner/BannerFakes.h"
#include "../../UpdateBanner/Updater/UpdaterFakes.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace BannerTesting;
using SoftwareUpdate::Testing::FakeTransport;
using SoftwareUpdate::Testing::RecordingDriver;

namespace {

const QUrl feed(QStringLiteral("https://updates.example.com/ovelle/feed.json"));

// An Updater over a fake layer and transport, recording its alerts.
struct UpdaterRig {
    FakeBanner f;
    FakeTransport transport;
    // Not owned: the factory below gives the FakeUpdater away and keeps this pointer for the tests
    // to read.
    FakeUpdater* layer = nullptr;
    QStringList alerts; // "title|message"
    // Declared last, so the fakes, layer and alerts it refers to exist before it is built and
    // outlive it. A layer declared after it would be reset to null if the factory had already run.
    Updater updater;

    explicit UpdaterRig(std::optional<QUrl> feedURL = feed)
        : updater(std::make_unique<UpdateBannerController>(
                      true,
                      [this, feedURL](SoftwareUpdate::UserDriver&) {
                          auto made = std::make_unique<FakeUpdater>();
                          made->feed = feedURL;
                          layer = made.get();
                          return made;
                      },
                      f.banner, std::make_unique<RecordingDriver>()),
                  transport, [this](const QString& title, const QString& message) { alerts << title + "|" + message; })
    {
    }

    void runCheck()
    {
        updater.checkForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(!updater.checking(), 2000);
    }
};

// The name and version in this text are the ones NameAndVersion sets, so a test that expects it
// needs one alive.
const QString upToDate = QStringLiteral(
    "You\u2019re up to date|Ovelle 1.4 is the newest version. Ovelle checks for updates on its own and will let you "
    "know when there\u2019s a new one.");
const QString couldNotCheck = QStringLiteral(
    "Couldn\u2019t check for updates|Check your internet connection and try again. Ovelle also checks on its own "
    "about once a day.");

// Sets the process-wide name and version for one test, then puts the old ones back so later tests
// don't see them.
struct NameAndVersion {
    NameAndVersion()
        : display(QGuiApplication::applicationDisplayName()), version(QCoreApplication::applicationVersion())
    {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Ovelle"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4"));
    }
    ~NameAndVersion()
    {
        QGuiApplication::setApplicationDisplayName(display);
        QCoreApplication::setApplicationVersion(version);
    }
    QString display, version;
};

} // namespace

TEST(UpdaterTest, TheProbeDecidesBetweenTheLayerAndTheTwoAlerts)
{
    NameAndVersion names;
    using Failure = SoftwareUpdate::TransportFailure::Kind;
    struct Case {
        const char* name;
        int status;
        std::optional<Failure> failure;
        std::optional<QString> alert; // none: the layer's own check ran
    };
    // 405 and 501 go to the layer like a 2xx: they say the server won't do HEAD, not that the feed
    // is absent. 404 and 410 do say that, and count as up to date. A failed transport has no
    // status, hence 0.
    const std::vector<Case> cases = {
        {"200", 200, {}, {}},
        {"204", 204, {}, {}},
        {"299", 299, {}, {}},
        {"405", 405, {}, {}},
        {"501", 501, {}, {}},
        {"404", 404, {}, upToDate},
        {"410", 410, {}, upToDate},
        {"403", 403, {}, couldNotCheck},
        {"500", 500, {}, couldNotCheck},
        {"timeout", 0, Failure::timeout, couldNotCheck},
        {"no network", 0, Failure::network, couldNotCheck},
    };
    for (const Case& c : cases) {
        UpdaterRig r;
        r.transport.answers[feed] = FakeTransport::Answer{c.status, {}, {}, c.failure};
        r.runCheck();
        ASSERT_EQ(r.transport.requests.size(), 1u) << c.name;
        const SoftwareUpdate::HttpRequest& sent = r.transport.requests.front();
        EXPECT_EQ(sent.method, QByteArray("HEAD")) << c.name;
        EXPECT_EQ(sent.timeout, std::chrono::seconds(15)) << c.name;
        // Exactly one of the two happens. For 204 the layer checks once and no alert is recorded;
        // for 404 it checks 0 times and upToDate is the single alert.
        EXPECT_EQ(r.layer->checks, c.alert ? 0 : 1) << c.name;
        EXPECT_EQ(r.alerts, c.alert ? QStringList{*c.alert} : QStringList{}) << c.name;
    }
}

TEST(UpdaterTest, TwoQuickCommandsSendOneRequest)
{
    UpdaterRig r;
    r.transport.answers[feed] = FakeTransport::Answer{200, {}, {}, {}};
    r.updater.checkForUpdates();
    r.updater.checkForUpdates();
    // The probe is still out, so the second command was dropped, not queued: one request and one
    // layer check follow.
    EXPECT_TRUE(r.updater.checking());
    QTRY_VERIFY_WITH_TIMEOUT(!r.updater.checking(), 2000);
    EXPECT_EQ(r.transport.requests.size(), 1u);
    EXPECT_EQ(r.layer->checks, 1);

    // Once finished, the command works again.
    r.runCheck();
    EXPECT_EQ(r.transport.requests.size(), 2u);
}

TEST(UpdaterTest, NoFeedChecksAtOnceAndAPlainFeedIsNeverAsked)
{
    UpdaterRig none(std::nullopt);
    none.updater.checkForUpdates();
    // With no feed there is nothing to probe, so the layer has been asked by the time the call
    // returns.
    EXPECT_FALSE(none.updater.checking());
    EXPECT_EQ(none.layer->checks, 1);
    EXPECT_TRUE(none.transport.requests.empty());

    NameAndVersion names;
    // Plain http is turned down before anything is sent, and the user gets the same alert as for a
    // failed connection.
    UpdaterRig plain(QUrl(QStringLiteral("http://updates.example.com/feed.json")));
    plain.runCheck();
    EXPECT_TRUE(plain.transport.requests.empty());
    EXPECT_EQ(plain.layer->checks, 0);
    EXPECT_EQ(plain.alerts, QStringList{couldNotCheck});
}
