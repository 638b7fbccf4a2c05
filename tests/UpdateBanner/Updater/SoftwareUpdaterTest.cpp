#include "PackageSignature.h"
#include "ReleaseNotes.h"
#include "SoftwareUpdater.h"
#include "StandardUserDriver.h"
#include "TestSupport.h"
#include "UpdaterFakes.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace SoftwareUpdate;
using namespace SoftwareUpdate::Testing;

namespace {

const QUrl feedURL("https://updates.example.com/ovelle/feed.json");
const QUrl packageURL("https://updates.example.com/ovelle/ovelle_1.2.0_amd64.deb");
const QUrl notesURL("https://updates.example.com/ovelle/notes-1.2.html");
const QUrl infoURL("https://updates.example.com/ovelle/1.2");

class SoftwareUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        settings = std::make_unique<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat);
        keys = PackageSignature::generate();
        package = dummyPackage("1.2.0");
        ASSERT_FALSE(package.isEmpty()) << "dpkg-deb could not build the test package";
        signature = signFor(package, "1.2.0");
        transport.answers[packageURL] = {200, package, {}, {}};
        setFeed({item("1.2.0"), item("1.1.0"), item("1.0.0"), item("0.9")});
    }

    QByteArray signFor(QByteArray bytes, const QString& version) const
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return PackageSignature::sign(buffer, version, keys.secretKey).value_or(QByteArray());
    }

    // An item whose download is `packageURL`, declared with the given length and signature.
    static QByteArray packageItem(const QString& version, std::int64_t length, const QByteArray& signature,
                                  const QByteArray& extra = ", \"notes\": \"<p>Faster reading</p>\"")
    {
        return "{\"version\": \"" + version.toUtf8() + "\"" + extra + ", \"infoLink\": \"" + infoURL.toEncoded()
            + "\", \"download\": {\"url\": \"" + packageURL.toEncoded() + "\", \"length\": " + QByteArray::number(length)
            + ", \"signature\": \"" + signature.toBase64() + "\"}}";
    }

    QByteArray item(const QString& version) const
    {
        if (version == "1.2.0")
            return packageItem(version, package.size(), signature);
        return "{\"version\": \"" + version.toUtf8() + "\"}";
    }

    void setFeed(const QList<QByteArray>& items, int status = 200)
    {
        transport.answers[feedURL] = {status, "{\"items\": [" + items.join(',') + "]}", {}, {}};
    }

    SoftwareUpdater& updater(bool installed = true, QByteArray publicKey = {})
    {
        Configuration configuration;
        configuration.feedURL = feedURL;
        configuration.publicKey = publicKey.isEmpty() ? keys.publicKey : publicKey;
        configuration.appName = "Ovelle";
        configuration.runningVersion = "1.0.0";
        configuration.installedFromPackage = installed;
        UpdaterServices services;
        services.transport = &transport;
        services.clock = &clock;
        services.settings = settings.get();
        services.launchInstaller = [this](const QString& path, std::function<void(InstallerLaunch)> done) {
            QFile file(path);
            launched.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>"));
            launchedPaths.append(path);
            if (holdLaunch) {
                heldLaunch = std::move(done);
                return;
            }
            QTimer::singleShot(0, [launch = launch, done] { done(launch); });
        };
        services.installerRunning = [this](const ProcessIdentity& process) { return process == installer && installerRuns; };
        services.openLink = [this](const QUrl& url) { opened.append(url); };
        services.canQuitNow = [this] { return idle; };
        services.quit = [this] {
            ++quits;
            return !declineQuit;
        };
        services.freeSpace = [this](const QString&) { return freeSpace; };
        m_updater = std::make_unique<SoftwareUpdater>(configuration, windows ? *windows : driver, services);
        return *m_updater;
    }

    // Started, with automatic checks answered yes, and the start-up callbacks cleared.
    SoftwareUpdater& started(bool installed = true)
    {
        UpdateSettings(*settings).setAutomaticChecks(true);
        SoftwareUpdater& u = updater(installed);
        EXPECT_FALSE(u.start());
        QCoreApplication::processEvents();
        driver.calls.clear();
        return u;
    }

    // Waits until the driver has been called `name`.
    bool waitFor(const QString& name)
    {
        return QTest::qWaitFor([&] { return driver.calls.contains(name); }, 10000);
    }

    // Waits until the package was handed over and the app asked to quit, or an error came.
    bool waitForHandOver()
    {
        return QTest::qWaitFor([&] { return quits > 0 || driver.calls.contains("error"); }, 10000);
    }

    // Checks, finds the update, downloads it and installs it, as the teacher's two
    // Install clicks do; true once the package was handed over (or an error came).
    bool checkAndInstall(SoftwareUpdater& u)
    {
        u.checkForUpdates();
        if (!waitFor("updateFound"))
            return false;
        driver.reply(int(UpdateChoice::install));
        if (!waitFor("readyToInstall"))
            return false;
        driver.reply(int(UpdateChoice::install));
        return waitForHandOver();
    }

    void settle() { QTest::qWait(20); }

    // Waits until the standard windows show the step titled `title`.
    static bool titled(const StandardUserDriver& shown, const QString& title)
    {
        return QTest::qWaitFor([&] { return shown.currentWindow() && shown.currentWindow()->title() == title; }, 10000);
    }

    static void click(const StandardUserDriver& shown, const QString& text)
    {
        QPushButton* button = shown.currentWindow() ? shown.currentWindow()->button(text) : nullptr;
        ASSERT_NE(button, nullptr) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Removes a handed-over package and its folder, which the layer made read-only.
    static void removeHandedOver(const QString& packagePath)
    {
        QFile::setPermissions(packagePath, QFile::ReadOwner | QFile::WriteOwner);
        QDir(QFileInfo(packagePath).path()).removeRecursively();
    }

    // One case of a table begins with no updater, no settings and nothing launched.
    void startAfresh()
    {
        m_updater.reset();
        settings->clear();
        driver.calls.clear();
        launched.clear();
        launchedPaths.clear();
        quits = 0;
    }

    QTemporaryDir folder;
    std::unique_ptr<QSettings> settings;
    PackageSignature::KeyPair keys;
    QByteArray package;
    QByteArray signature;
    FakeTransport transport;
    FakeClock clock;
    RecordingDriver driver;
    QList<QByteArray> launched;
    QStringList launchedPaths;
    QList<QUrl> opened;
    ProcessIdentity installer{4242, 777}; // the process the stand-in installer runs in
    InstallerLaunch launch{InstallerLaunch::Outcome::started, installer}; // what the stand-in opener answers
    // While set, the stand-in opener keeps its answer in `heldLaunch`, as if still watched.
    bool holdLaunch = false;
    std::function<void(InstallerLaunch)> heldLaunch;
    UserDriver* windows = nullptr; // the driver the updater reports to, when not `driver`
    bool installerRuns = false;
    bool idle = true;
    int quits = 0;
    bool declineQuit = false; // the app goes on after a quit, as when a question is answered with staying
    std::optional<std::int64_t> freeSpace = std::int64_t(1) << 40;
    std::unique_ptr<SoftwareUpdater> m_updater;
};

TEST_F(SoftwareUpdaterTest, UserCheckOffersTheHighestNewerVersion)
{
    SoftwareUpdater& u = started();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    EXPECT_EQ(driver.calls, (QStringList{"userCheck", "updateFound"}));
    EXPECT_EQ(driver.item->version, "1.2.0");
    EXPECT_TRUE(driver.state.userInitiated);
    EXPECT_EQ(driver.state.stage, UpdateStage::notDownloaded);
    EXPECT_FALSE(driver.item->informationOnly());
    EXPECT_EQ(transport.requests.front().maximumBytes, maximumFeedBytes);
}

TEST_F(SoftwareUpdaterTest, BackgroundChecksRunDailyAndOnlyWhenAllowed)
{
    // Never answered: no background check at all.
    SoftwareUpdater& unanswered = updater();
    EXPECT_FALSE(unanswered.start());
    ASSERT_TRUE(waitFor("permission"));
    unanswered.checkInBackgroundIfDue();
    settle();
    EXPECT_TRUE(transport.requests.empty());

    driver.permission(true);
    EXPECT_EQ(UpdateSettings(*settings).automaticChecks(), true);
    unanswered.checkInBackgroundIfDue();
    ASSERT_TRUE(waitFor("updateFound"));
    EXPECT_FALSE(driver.state.userInitiated);
    EXPECT_FALSE(driver.calls.contains("userCheck"));
    driver.reply(int(UpdateChoice::dismiss));

    // Not again within the day; again once it has passed.
    clock.time = clock.time.addSecs(86400 - 60);
    unanswered.checkInBackgroundIfDue();
    settle();
    EXPECT_EQ(transport.requestsTo(feedURL), 1);
    clock.time = clock.time.addSecs(120);
    unanswered.checkInBackgroundIfDue();
    settle();
    EXPECT_EQ(transport.requestsTo(feedURL), 2);
}

TEST_F(SoftwareUpdaterTest, NothingNewer)
{
    setFeed({item("1.0.0"), item("1.0"), item("0.9")}); // the running version is never offered
    SoftwareUpdater& u = started();
    u.checkInBackgroundIfDue();
    settle();
    EXPECT_TRUE(driver.calls.isEmpty()); // a background check that finds nothing says nothing

    u.checkForUpdates();
    ASSERT_TRUE(waitFor("notFound"));
    EXPECT_EQ(driver.error->kind, UpdateError::Kind::noUpdate);
    EXPECT_EQ(driver.error->message, "Ovelle 1.0.0 is the newest version.");
}

TEST_F(SoftwareUpdaterTest, CheckErrorsReachOnlyAUserCheck)
{
    struct Case {
        const char* name;
        FakeTransport::Answer answer;
        UpdateError::Kind kind;
    };
    const std::vector<Case> cases = {
        {"server error", {500, "{}", {}, {}}, UpdateError::Kind::network},
        {"time-out", {0, {}, {}, TransportFailure::Kind::timeout}, UpdateError::Kind::network},
        {"no connection", {0, {}, {}, TransportFailure::Kind::network}, UpdateError::Kind::network},
        {"bad JSON", {200, "{\"items\": [", {}, {}}, UpdateError::Kind::badFeed},
        {"too large", {200, QByteArray(maximumFeedBytes + 1, ' '), {}, {}}, UpdateError::Kind::badFeed},
        {"redirected to http", {200, "{\"items\": []}", QUrl("http://updates.example.com/feed.json"), {}},
         UpdateError::Kind::insecure},
    };
    for (const Case& c : cases) {
        transport.answers[feedURL] = c.answer;
        driver.calls.clear();
        SoftwareUpdater& u = started();
        u.checkInBackgroundIfDue();
        settle();
        EXPECT_TRUE(driver.calls.isEmpty()) << c.name;

        u.checkForUpdates();
        ASSERT_TRUE(waitFor("error")) << c.name;
        EXPECT_EQ(driver.error->kind, c.kind) << c.name;
        EXPECT_FALSE(driver.calls.contains("updateFound")) << c.name;
        // Acknowledging closes what showed the check, and the next check can run.
        driver.acknowledge();
        EXPECT_EQ(driver.calls.last(), "dismiss") << c.name;
        EXPECT_FALSE(u.sessionInProgress()) << c.name;
    }
}

// Each way a transfer can fail is told as what happened, not as a lost connection.
TEST_F(SoftwareUpdaterTest, EachTransferFailureIsToldForWhatItIs)
{
    struct Case {
        const char* name;
        bool package; // the failure hits the download, else the feed
        TransportFailure::Kind failure;
        QString detail;
        UpdateError::Kind kind;
        QString message;
    };
    const std::vector<Case> cases = {
        {"no connection", false, TransportFailure::Kind::network, "Host not found", UpdateError::Kind::network,
         "The update server couldn’t be reached. Check your internet connection and try again."},
        {"another host", false, TransportFailure::Kind::redirected, "", UpdateError::Kind::insecure,
         "The update server sent the request on to another site, so it was refused."},
        {"https to http", false, TransportFailure::Kind::insecureRedirect, "", UpdateError::Kind::insecure,
         "The update server sent the request on to an address that isn’t secure, so it was refused."},
        {"too many redirects", false, TransportFailure::Kind::tooManyRedirects, "", UpdateError::Kind::network,
         "The update server redirected the request too many times."},
        {"package redirected in a loop", true, TransportFailure::Kind::tooManyRedirects, "", UpdateError::Kind::network,
         "The update server redirected the request too many times."},
        {"a full disk", true, TransportFailure::Kind::writeFailed, "No space left on device", UpdateError::Kind::installer,
         "The update couldn’t be saved on this computer: No space left on device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_updater.reset();
        transport = FakeTransport();
        transport.answers[packageURL] = {200, package, {}, {}};
        setFeed({item("1.2.0")});
        FakeTransport::Answer failed{0, {}, {}, c.failure, c.detail};
        transport.answers[c.package ? packageURL : feedURL] = failed;
        driver.calls.clear();
        SoftwareUpdater& u = started();
        u.checkForUpdates();
        if (c.package) {
            ASSERT_TRUE(waitFor("updateFound"));
            driver.reply(int(UpdateChoice::install));
        }
        ASSERT_TRUE(waitFor("error")) << driver.calls.join(' ').toStdString();
        EXPECT_EQ(driver.error->kind, c.kind);
        EXPECT_EQ(driver.error->message, c.message);
        for (const QString& file : transport.sinkFiles)
            EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).path())) << file.toStdString();
    }
}

// A feed that sends a byte now and then never trips the transport's inactivity timeout;
// the check's own deadline ends it, told as the slow answer it was (the server was
// reached), and the schedule goes on.
TEST_F(SoftwareUpdaterTest, AFeedThatTricklesFailsAtTheDeadline)
{
    transport.answers[feedURL].endless = true;
    SoftwareUpdater& u = started();
    u.checkForUpdates();
    EXPECT_EQ(driver.calls, QStringList{"userCheck"});
    clock.advance(feedDeadline - std::chrono::seconds(1));
    settle();
    EXPECT_EQ(driver.calls, QStringList{"userCheck"});
    EXPECT_TRUE(u.sessionInProgress());
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(waitFor("error"));
    EXPECT_EQ(driver.error->kind, UpdateError::Kind::network);
    EXPECT_EQ(driver.error->message, "The update server took too long to answer.");
    EXPECT_EQ(driver.error->key, "The update server took too long to answer."); // the windows show it translated
    EXPECT_EQ(transport.cancels, 1);
    EXPECT_FALSE(u.sessionInProgress());
    driver.acknowledge();

    // In the background it ends quietly, and the next day's check is not skipped.
    driver.calls.clear();
    clock.advance(std::chrono::hours(24));
    u.checkInBackgroundIfDue();
    EXPECT_EQ(transport.requestsTo(feedURL), 2);
    clock.advance(feedDeadline + std::chrono::seconds(1));
    settle();
    EXPECT_TRUE(driver.calls.isEmpty());
    EXPECT_FALSE(u.sessionInProgress());
    EXPECT_EQ(transport.cancels, 2);
    transport.answers[feedURL].endless = false;
    clock.advance(std::chrono::hours(24));
    u.checkInBackgroundIfDue();
    ASSERT_TRUE(waitFor("updateFound"));
    EXPECT_EQ(transport.requestsTo(feedURL), 3);
    EXPECT_EQ(clock.pending(), 0); // no deadline left behind
}

// "Check for Updates" while a background check is under way shows its checking window and
// gets the outcome, as if the user had started it.
TEST_F(SoftwareUpdaterTest, AUserCheckTakesOverARunningBackgroundCheck)
{
    transport.answers[feedURL].endless = true;
    SoftwareUpdater& u = started();
    u.checkInBackgroundIfDue();
    u.checkForUpdates();
    EXPECT_EQ(driver.calls, QStringList{"userCheck"});
    EXPECT_EQ(transport.requestsTo(feedURL), 1); // the same request goes on
    clock.advance(feedDeadline + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor("error"));
    EXPECT_EQ(driver.error->message, "The update server took too long to answer.");
    driver.acknowledge();

    // Taken over, a skipped version is shown too, in the standard way of a user's check.
    transport.answers[feedURL].endless = false;
    UpdateSettings(*settings).setSkippedVersion("1.2.0");
    driver.calls.clear();
    clock.advance(std::chrono::hours(24));
    u.checkInBackgroundIfDue();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    EXPECT_EQ(driver.calls, (QStringList{"userCheck", "updateFound"}));
    EXPECT_TRUE(driver.state.userInitiated);
    EXPECT_EQ(driver.item->version, "1.2.0");
    EXPECT_EQ(transport.requestsTo(feedURL), 2);

    // Cancelling the taken-over check ends it.
    driver.reply(int(UpdateChoice::dismiss));
    transport.answers[feedURL].endless = true;
    driver.calls.clear();
    clock.advance(std::chrono::hours(24));
    u.checkInBackgroundIfDue();
    u.checkForUpdates();
    driver.cancel();
    EXPECT_EQ(driver.calls, (QStringList{"userCheck", "dismiss"}));
    EXPECT_FALSE(u.sessionInProgress());
}

TEST_F(SoftwareUpdaterTest, SkippedVersionIsLeftOutOnlyInTheBackground)
{
    SoftwareUpdater& u = started();
    u.checkInBackgroundIfDue();
    ASSERT_TRUE(waitFor("updateFound"));
    driver.reply(int(UpdateChoice::skip));
    EXPECT_EQ(UpdateSettings(*settings).skippedVersion(), "1.2.0");
    EXPECT_EQ(driver.calls.last(), "dismiss");

    driver.calls.clear();
    clock.time = clock.time.addDays(2);
    u.checkInBackgroundIfDue();
    settle();
    EXPECT_EQ(transport.requestsTo(feedURL), 2);
    EXPECT_FALSE(driver.calls.contains("updateFound"));

    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    EXPECT_EQ(driver.item->version, "1.2.0");

    // A version above the skipped one shows in the background again.
    driver.reply(int(UpdateChoice::dismiss));
    setFeed({item("1.3"), item("1.2.0")});
    driver.calls.clear();
    clock.time = clock.time.addDays(2);
    u.checkInBackgroundIfDue();
    ASSERT_TRUE(waitFor("updateFound"));
    EXPECT_EQ(driver.item->version, "1.3");
}

TEST_F(SoftwareUpdaterTest, RepliesCountOnceAndANewCheckMakesTheOldOneInert)
{
    SoftwareUpdater& u = started();
    u.checkInBackgroundIfDue();
    ASSERT_TRUE(waitFor("updateFound"));
    ChoiceReply first = driver.reply;

    // A day later the offer is still unanswered: a new check replaces it.
    clock.time = clock.time.addDays(1);
    driver.calls.clear();
    u.checkInBackgroundIfDue();
    ASSERT_TRUE(waitFor("updateFound"));
    EXPECT_EQ(driver.calls, (QStringList{"dismiss", "updateFound"}));
    first(int(UpdateChoice::install));
    settle();
    EXPECT_EQ(transport.requestsTo(packageURL), 0);

    // The live reply, answered twice: only the first answer counts.
    driver.reply(int(UpdateChoice::dismiss));
    driver.reply(int(UpdateChoice::install));
    settle();
    EXPECT_EQ(transport.requestsTo(packageURL), 0);
    EXPECT_EQ(driver.calls.count("dismiss"), 2);
}

TEST_F(SoftwareUpdaterTest, UserCheckDuringAnOfferBringsItForward)
{
    SoftwareUpdater& u = started();
    u.checkInBackgroundIfDue();
    ASSERT_TRUE(waitFor("updateFound"));
    u.checkForUpdates();
    EXPECT_EQ(driver.calls.last(), "inFocus");
    EXPECT_EQ(transport.requestsTo(feedURL), 1);
}

TEST_F(SoftwareUpdaterTest, InstallChecksThePackageAndHandsItToTheInstaller)
{
    SoftwareUpdater& u = started();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(waitFor("readyToInstall"));
    EXPECT_EQ(driver.calls, (QStringList{"userCheck", "updateFound", "downloadStarted", "expectedLength", "data",
                                         "extracting", "extractionProgress", "readyToInstall"}));
    EXPECT_EQ(driver.expectedLength, std::uint64_t(package.size()));
    EXPECT_EQ(driver.received, std::uint64_t(package.size()));
    EXPECT_DOUBLE_EQ(driver.extraction, 1.0);
    ASSERT_EQ(transport.sinkFiles.size(), 1);
    const QFileInfo packageFile(transport.sinkFiles.front());
    EXPECT_EQ(packageFile.fileName(), "ovelle_1.2.0.deb");
    EXPECT_EQ(QFileInfo(packageFile.path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_TRUE(launched.isEmpty());

    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(waitForHandOver());
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched.front(), package);
    EXPECT_EQ(driver.applicationTerminated, true);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(UpdateSettings(*settings).pendingInstall(), "1.2.0");
    // The installer reads the package after we quit: it stays.
    EXPECT_TRUE(QFile::exists(launchedPaths.front()));
    QFile::remove(launchedPaths.front());
    QDir().rmdir(QFileInfo(launchedPaths.front()).path());
}

// What the opener answers decides the hand-over: only a package that something took is
// recorded and followed by a quit. An opener that failed leaves the app running, the
// package deleted and nothing recorded, and says so.
TEST_F(SoftwareUpdaterTest, TheOpenersAnswerDecidesTheHandOver)
{
    using Outcome = InstallerLaunch::Outcome;
    struct Case {
        const char* name;
        InstallerLaunch launch;
        QString error; // empty: handed over
    };
    const std::vector<Case> cases = {
        {"still running at the end of the watch", {Outcome::started, installer}, {}},
        {"ended with success", {Outcome::started, std::nullopt}, {}},
        {"ended with a failure status", {Outcome::notOpened, std::nullopt},
         "The update couldn’t be opened in the system’s package installer."},
        {"couldn't be run", {Outcome::notStarted, std::nullopt}, "The system’s package installer couldn’t be opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        launch = c.launch;
        SoftwareUpdater& u = started();
        ASSERT_TRUE(checkAndInstall(u));
        ASSERT_EQ(launched.size(), 1);
        EXPECT_EQ(launched.front(), package);
        const QString handedOver = QFileInfo(launchedPaths.front()).path();
        const std::optional<HandOverRecord> record = UpdateSettings(*settings).handOver();
        if (c.error.isEmpty()) {
            EXPECT_EQ(quits, 1);
            EXPECT_EQ(driver.applicationTerminated, true);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->folder, handedOver);
            EXPECT_EQ(record->installer, c.launch.process);
            EXPECT_EQ(UpdateSettings(*settings).pendingInstall(), "1.2.0");
            EXPECT_TRUE(QFile::exists(launchedPaths.front()));
            QFile::setPermissions(launchedPaths.front(), QFile::ReadOwner | QFile::WriteOwner);
            QDir(handedOver).removeRecursively();
        } else {
            EXPECT_EQ(quits, 0);
            EXPECT_FALSE(driver.calls.contains("installing"));
            EXPECT_EQ(driver.error->kind, UpdateError::Kind::installer);
            EXPECT_EQ(driver.error->message, c.error);
            EXPECT_FALSE(record);
            EXPECT_FALSE(UpdateSettings(*settings).pendingInstall());
            EXPECT_FALSE(QFileInfo::exists(handedOver));
            EXPECT_FALSE(u.sessionInProgress());
        }
    }
}

// An Install whose opener fails leaves an earlier hand-over as it was: its record, the
// version still to be told, and its package, whose installer may still read it. A later
// launch removes the package once it can no longer be needed and says how it went.
TEST_F(SoftwareUpdaterTest, AFailedOpenerKeepsAnEarlierHandOver)
{
    for (const bool earlierInstallerRuns : {true, false}) {
        SCOPED_TRACE(earlierInstallerRuns ? "its installer still runs" : "its installer has ended");
        startAfresh();
        // 1.1.0, handed over half an hour ago.
        QTemporaryDir earlierFolder(QDir::tempPath() + "/ovelle-update-XXXXXX");
        ASSERT_TRUE(earlierFolder.isValid());
        const QString earlierPackage = earlierFolder.filePath("ovelle_1.1.0.deb");
        TestSupport::writeFile(earlierFolder.path().toStdString(), "ovelle_1.1.0.deb", "1.1.0");
        const HandOverRecord earlier{earlierFolder.path(), "1.1.0", clock.time.addSecs(-30 * 60), installer};
        UpdateSettings(*settings).setHandOver(earlier);
        UpdateSettings(*settings).setPendingInstall(QString("1.1.0"));
        installerRuns = earlierInstallerRuns;
        launch = {InstallerLaunch::Outcome::notOpened, std::nullopt};

        SoftwareUpdater& u = started();
        ASSERT_TRUE(checkAndInstall(u));
        ASSERT_EQ(launched.size(), 1);
        EXPECT_EQ(driver.error->message, "The update couldn’t be opened in the system’s package installer.");
        EXPECT_EQ(quits, 0);
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(launchedPaths.front()).path()));
        // On the disk, not only in memory.
        QSettings stored(settings->fileName(), QSettings::IniFormat);
        EXPECT_EQ(UpdateSettings(stored).handOver(), earlier);
        EXPECT_EQ(UpdateSettings(stored).pendingInstall(), "1.1.0");
        EXPECT_TRUE(QFile::exists(earlierPackage));

        // An hour on, its installer gone: the package goes, and the teacher hears of it once.
        installerRuns = false;
        clock.advance(handOverLifetime);
        m_updater.reset();
        driver.calls.clear();
        EXPECT_FALSE(updater().start());
        ASSERT_TRUE(waitFor("notInstalled"));
        EXPECT_EQ(driver.notInstalledVersion, "1.1.0");
        EXPECT_FALSE(QFileInfo::exists(earlierFolder.path()));
        EXPECT_FALSE(UpdateSettings(*settings).handOver());
        EXPECT_FALSE(UpdateSettings(*settings).pendingInstall());
    }
}

// The update windows don't hold the app's own, so a reading job can start while the
// opener is watched. The update's quit would cancel it: the app stays until the job is
// done and the user tries again, and the package, which the installer has, is not handed
// over a second time.
TEST_F(SoftwareUpdaterTest, AJobStartedWhileTheOpenerIsWatchedIsNotCancelled)
{
    holdLaunch = true;
    SoftwareUpdater& u = started();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(waitFor("readyToInstall"));
    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(heldLaunch); }, 10000));

    idle = false; // a scan dropped on the window
    std::exchange(heldLaunch, nullptr)(InstallerLaunch{InstallerLaunch::Outcome::started, installer});
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(driver.applicationTerminated, false);
    EXPECT_EQ(driver.handedOver, true); // the busy window says the installer has the package
    // Handed over all the same: recorded with its installer, the package kept for it.
    const std::optional<HandOverRecord> record = UpdateSettings(*settings).handOver();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->installer, installer);
    EXPECT_EQ(UpdateSettings(*settings).pendingInstall(), "1.2.0");
    ASSERT_EQ(launchedPaths.size(), 1);
    EXPECT_TRUE(QFile::exists(launchedPaths.front()));

    // Still reading, hours on: trying again waits again, and the hourly look leaves the
    // package alone and says nothing, since the version running can't tell how it went.
    clock.advance(2 * handOverLifetime);
    u.settleHandOver();
    settle();
    EXPECT_TRUE(QFile::exists(launchedPaths.front()));
    EXPECT_FALSE(driver.calls.contains("notInstalled"));
    EXPECT_EQ(UpdateSettings(*settings).pendingInstall(), "1.2.0");
    driver.retry(true);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(driver.applicationTerminated, false);
    // The job is done.
    idle = true;
    driver.retry(true);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(driver.applicationTerminated, true);
    settle();
    EXPECT_EQ(launched.size(), 1);
    EXPECT_FALSE(driver.calls.contains("error"));
    EXPECT_TRUE(QFile::exists(launchedPaths.front()));
    QFile::setPermissions(launchedPaths.front(), QFile::ReadOwner | QFile::WriteOwner);
    QDir(QFileInfo(launchedPaths.front()).path()).removeRecursively();
}

// For the whole opener watch the standard window says that the installer is being
// opened, with a moving bar, not that the download is being checked.
TEST_F(SoftwareUpdaterTest, TheWindowSaysTheInstallerIsBeingOpenedWhileTheOpenerIsWatched)
{
    holdLaunch = true;
    StandardUserDriver shown("Ovelle", "1.0.0");
    windows = &shown;
    SoftwareUpdater& u = started();
    u.checkForUpdates();
    ASSERT_TRUE(titled(shown, "A new version of Ovelle is available."));
    click(shown, "Install Update");
    ASSERT_TRUE(titled(shown, "Ready to install"));
    click(shown, "Install and Quit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(heldLaunch); }, 10000));

    auto* window = qobject_cast<UpdateProgressWindow*>(shown.currentWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), "Opening the installer…");
    EXPECT_EQ(window->message(), "Ovelle is opening the update in the system’s software installer.");
    EXPECT_TRUE(window->buttons().isEmpty());
    EXPECT_EQ(window->progressBar()->maximum(), 0); // a moving bar
    TestSupport::saveShot(window, "update-opening-installer.png");

    std::exchange(heldLaunch, nullptr)(InstallerLaunch{InstallerLaunch::Outcome::started, installer});
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(shown.currentWindow()->title(), "Installing update…");
    m_updater.reset();
    removeHandedOver(launchedPaths.front());
}

// Closing the busy window is a choice, as Not Now is: the session ends, with the package
// gone before the hand-over and kept for the installer after it, its record as it was.
// Check for Updates answers, and the schedule goes on. A quit the app declines (a
// question answered with staying) ends the same way.
TEST_F(SoftwareUpdaterTest, ClosingTheBusyWindowIsANotNow)
{
    enum class Road { busyBeforeTheHandOver, busyAfterTheHandOver, quitDeclined };
    struct Case {
        const char* name;
        Road road;
        bool handedOver;
        QString busyTitle;  // what the busy window says
        QString busyMessage;
    };
    const std::vector<Case> cases = {
        {"busy before the hand-over", Road::busyBeforeTheHandOver, false, "Ovelle is busy",
         "Ovelle can’t quit while it is reading a scan. Try again when the job is done."},
        {"busy after the hand-over", Road::busyAfterTheHandOver, true, "The installer is open",
         "The update is open in the system’s software installer, which can finish once Ovelle quits. Ovelle can’t "
         "quit while it is reading a scan: try again when the job is done."},
        {"a quit the app declines", Road::quitDeclined, true, {}, {}},
    };
    auto run = [&](const Case& c, StandardUserDriver& shown) {
        SoftwareUpdater& u = started();
        u.checkForUpdates();
        ASSERT_TRUE(titled(shown, "A new version of Ovelle is available."));
        click(shown, "Install Update");
        ASSERT_TRUE(titled(shown, "Ready to install"));
        ASSERT_EQ(transport.sinkFiles.size(), 1);
        const QString package = transport.sinkFiles.front();
        switch (c.road) {
        case Road::busyBeforeTheHandOver:
            idle = false; // a scan dropped on the window
            click(shown, "Install and Quit");
            break;
        case Road::busyAfterTheHandOver:
            holdLaunch = true;
            click(shown, "Install and Quit");
            ASSERT_TRUE(QTest::qWaitFor([&] { return bool(heldLaunch); }, 10000));
            idle = false; // a scan dropped while the opener was watched
            std::exchange(heldLaunch, nullptr)(launch);
            break;
        case Road::quitDeclined:
            declineQuit = true;
            click(shown, "Install and Quit");
            ASSERT_TRUE(QTest::qWaitFor([&] { return quits > 0; }, 10000));
            break;
        }
        if (c.road != Road::quitDeclined) {
            ASSERT_TRUE(titled(shown, c.busyTitle));
            EXPECT_EQ(shown.currentWindow()->message(), c.busyMessage);
            QStringList buttons;
            for (const QPushButton* button : shown.currentWindow()->buttons())
                buttons << button->text();
            EXPECT_EQ(buttons, (QStringList{"Not Now", "Try Again"}));
            QCoreApplication::processEvents(); // laid out for the picture
            TestSupport::saveShot(shown.currentWindow(), QStringLiteral("update-busy-%1.png").arg(int(c.road)));
            QTest::keyClick(shown.currentWindow(), Qt::Key_Escape);
        }

        // Nothing of the update shows, and nothing holds the next one up.
        EXPECT_EQ(shown.currentWindow(), nullptr);
        EXPECT_FALSE(u.sessionInProgress());
        EXPECT_EQ(quits, c.road == Road::quitDeclined ? 1 : 0);
        EXPECT_EQ(launched.size(), c.handedOver ? 1 : 0);
        EXPECT_EQ(QFile::exists(package), c.handedOver);
        const std::optional<HandOverRecord> record = UpdateSettings(*settings).handOver();
        ASSERT_EQ(record.has_value(), c.handedOver);
        if (c.handedOver) {
            EXPECT_EQ(record->folder, QFileInfo(package).path());
            EXPECT_EQ(record->installer, installer);
            // Hours on, the run that handed it over still can't tell whether it went in.
            clock.advance(2 * handOverLifetime);
            u.settleHandOver();
            settle();
            EXPECT_TRUE(QFile::exists(package));
            EXPECT_EQ(UpdateSettings(*settings).pendingInstall(), "1.2.0");
            EXPECT_EQ(shown.currentWindow(), nullptr);
        }

        // Check for Updates answers: the update is there to install again.
        idle = true;
        u.checkForUpdates();
        ASSERT_TRUE(titled(shown, "A new version of Ovelle is available."));
        TestSupport::saveShot(shown.currentWindow(), QStringLiteral("update-after-busy-%1.png").arg(int(c.road)));
        click(shown, "Remind Me Later");
        // And the schedule goes on: a day on, the background check asks the feed again.
        const int asked = transport.requestsTo(feedURL);
        clock.advance(std::chrono::hours(24));
        u.checkInBackgroundIfDue();
        EXPECT_EQ(transport.requestsTo(feedURL), asked + 1);
        EXPECT_TRUE(titled(shown, "A new version of Ovelle is available."));
        if (c.handedOver)
            removeHandedOver(package);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        transport.sinkFiles.clear();
        idle = true;
        holdLaunch = false;
        declineQuit = false;
        StandardUserDriver shown("Ovelle", "1.0.0");
        windows = &shown;
        run(c, shown);
        m_updater.reset();
        windows = nullptr;
    }
}

// "Opening the installer…" comes once the hand-over is on the disk: a settings file that
// can't be written shows its error alone (AHandOverThatCannotBeRecordedDoesNotHappen).
TEST_F(SoftwareUpdaterTest, TheInstallerIsSaidToOpenOnlyOnceTheHandOverIsRecorded)
{
    std::optional<HandOverRecord> storedWhenShown;
    driver.onCall = [&](const QString& name) {
        if (name != "openingInstaller")
            return;
        QSettings stored(settings->fileName(), QSettings::IniFormat);
        storedWhenShown = UpdateSettings(stored).handOver();
    };
    SoftwareUpdater& u = started();
    ASSERT_TRUE(checkAndInstall(u));
    ASSERT_EQ(launchedPaths.size(), 1);
    ASSERT_TRUE(storedWhenShown);
    EXPECT_EQ(storedWhenShown->folder, QFileInfo(launchedPaths.front()).path());
    removeHandedOver(launchedPaths.front());
}

// A hand-over made while an earlier package may still be read replaces the earlier record.
// The earlier package stays as a launch would keep it: while the installer the app started
// for it still runs, or, when none was recorded (the opener handed the package on and
// ended), for an hour after it was handed over. Then it goes, whether this run sees it
// (the app went on after the first hand-over) or a later launch does.
TEST_F(SoftwareUpdaterTest, AnEarlierPackageStaysWhileAnInstallerMayReadIt)
{
    const ProcessIdentity first{4242, 777};
    const ProcessIdentity second{4343, 888};
    struct Case {
        const char* what;
        bool sameRun;
        bool recorded;  // the first hand-over's installer was recorded
    };
    const Case cases[] = {
        {"its installer recorded, seen by the run that replaced it", true, true},
        {"its installer recorded, seen by a later launch", false, true},
        {"its installer not recorded, seen by the run that replaced it", true, false},
        {"its installer not recorded, seen by a later launch", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        installer = first;
        installerRuns = true;
        launch = {InstallerLaunch::Outcome::started, c.recorded ? std::optional(first) : std::nullopt};
        declineQuit = c.sameRun;
        // Each look: the hourly one of this run, or a launch.
        auto look = [&]() -> SoftwareUpdater& {
            if (c.sameRun) {
                m_updater->settleHandOver();
                return *m_updater;
            }
            m_updater.reset();
            return started();
        };
        SoftwareUpdater& u = started();
        ASSERT_TRUE(checkAndInstall(u));
        const QDateTime firstAt = clock.time;
        clock.advance(std::chrono::minutes(1));
        SoftwareUpdater& again = look();
        driver.calls.clear();
        quits = 0;
        launch = {InstallerLaunch::Outcome::started, second};
        ASSERT_TRUE(checkAndInstall(again));
        ASSERT_EQ(launchedPaths.size(), 2);
        const QString earlier = QFileInfo(launchedPaths[0]).path();
        const QString later = QFileInfo(launchedPaths[1]).path();
        ASSERT_NE(earlier, later);
        EXPECT_EQ(UpdateSettings(*settings).handOver()->folder, later);
        EXPECT_TRUE(QFile::exists(launchedPaths[0]));
        // Kept track of on the disk, for a later launch.
        QSettings stored(settings->fileName(), QSettings::IniFormat);
        const EarlierPackage kept = c.recorded ? EarlierPackage{earlier, first, std::nullopt}
                                               : EarlierPackage{earlier, std::nullopt, firstAt};
        EXPECT_EQ(UpdateSettings(stored).earlierPackages(), std::vector<EarlierPackage>{kept});

        if (c.recorded) {
            // Hours on, its installer still running: kept.
            clock.advance(3 * handOverLifetime);
            look();
            EXPECT_TRUE(QFile::exists(launchedPaths[0]));
            // Its installer has ended: the package goes, once.
            installerRuns = false;
        } else {
            // Within the hour of its hand-over: kept, as a launch keeps such a package.
            installerRuns = false;
            clock.advance(handOverLifetime - std::chrono::minutes(3));
            look();
            EXPECT_TRUE(QFile::exists(launchedPaths[0]));
            // The hour is over.
            clock.advance(std::chrono::minutes(3));
        }
        look();
        EXPECT_FALSE(QFileInfo::exists(earlier));
        EXPECT_TRUE(UpdateSettings(*settings).earlierPackages().empty());
        if (c.sameRun) {
            EXPECT_TRUE(QFile::exists(launchedPaths[1])); // the run that handed it over leaves it
        }
        removeHandedOver(launchedPaths[1]);
        declineQuit = false;
    }
}

// A large package is checked off the window's thread, after the download and again at
// Install, and the result is the one any package gets. Checked on the window's thread,
// 64 MiB held every window still for 0.3 s and 255 MiB for 0.6 s (1 s and more on slower
// disks); off it, the loop waited 27 ms at most.
//
// The window may wait 100 ms at most for a turn of its event loop. A loaded machine
// stretches the check and the waits alike, so the bound grows with the check's own time,
// to a third of it: a check on the window's thread holds the loop for all of that time
// and can never meet it, however fast or slow the machine. 128 MiB take 0.3 to 0.45 s to
// check here, well over 100 ms; the loop waited 10 to 26 ms at most, and 19 ms with six
// busy loops sharing the test's two cores, which stretched the check to 1.5 s.
TEST_F(SoftwareUpdaterTest, ALargePackageIsCheckedWhileTheWindowsKeepAnswering)
{
    constexpr qsizetype size = 128 * 1024 * 1024;
    const QByteArray large = dummyPackage("1.2.0", size);
    ASSERT_GT(large.size(), size) << "dpkg-deb could not build the large package";
    package = large;
    signature = signFor(large, "1.2.0");
    transport.answers[packageURL] = {200, large, {}, {}};
    setFeed({item("1.2.0")});
    SoftwareUpdater& u = started();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));

    // What a window needs to answer: turns of the event loop, noted on the driver's clock.
    std::vector<qint64> turns;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] { turns.push_back(driver.sinceMade.nsecsElapsed()); });
    // Holds the longest wait for a turn, between the two callbacks that frame a check,
    // against the bound (times in nanoseconds on the driver's clock).
    auto waitsDuring = [&](const char* check, const QString& first, const QString& last) {
        const qint64 began = driver.lastCalledNs.value(first);
        const qint64 ended = driver.lastCalledNs.value(last);
        qint64 longest = 0;
        qint64 previous = began;
        for (const qint64 turn : turns) {
            if (turn > began && turn < ended) {
                longest = std::max(longest, turn - previous);
                previous = turn;
            }
        }
        longest = std::max(longest, ended - previous);
        const qint64 took = ended - began;
        std::printf("The %s check of a %lld MiB package took %.0f ms; the event loop waited %.1f ms at most.\n", check,
                    qlonglong(large.size() >> 20), double(took) / 1e6, double(longest) / 1e6);
        const qint64 allowed = std::max<qint64>(100'000'000, took / 3);
        EXPECT_LT(longest, allowed) << check << " check: the event loop waited " << longest / 1'000'000
                                    << " ms of a check that took " << took / 1'000'000 << " ms";
    };

    ticker.start();
    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(waitFor("readyToInstall")) << driver.calls.join(' ').toStdString();
    ticker.stop();
    waitsDuring("first", "extracting", "readyToInstall");
    EXPECT_DOUBLE_EQ(driver.extraction, 1.0);

    // Checked again at Install, the same way, and handed over whole.
    turns.clear();
    ticker.start();
    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(waitForHandOver());
    ticker.stop();
    EXPECT_FALSE(driver.calls.contains("error"));
    waitsDuring("second", "extracting", "openingInstaller");
    ASSERT_EQ(launched.size(), 1);
    EXPECT_TRUE(launched.front() == large);
    launched.clear();
    QFile::setPermissions(launchedPaths.front(), QFile::ReadOwner | QFile::WriteOwner);
    QDir(QFileInfo(launchedPaths.front()).path()).removeRecursively();
}

TEST_F(SoftwareUpdaterTest, ABadPackageNeverReachesTheInstallerAndIsDeleted)
{
    QByteArray tampered = package;
    tampered[10] = 'X';
    struct Case {
        const char* name;
        QByteArray body;
    };
    for (const Case& c : {Case{"tampered", tampered}, Case{"short", package.left(package.size() - 1)},
                          Case{"long", package + "x"}}) {
        transport.answers[packageURL] = {200, c.body, {}, {}};
        transport.sinkFiles.clear();
        driver.calls.clear();
        SoftwareUpdater& u = started();
        u.checkForUpdates();
        ASSERT_TRUE(waitFor("updateFound")) << c.name;
        driver.reply(int(UpdateChoice::install));
        ASSERT_TRUE(waitFor("error")) << c.name;
        EXPECT_EQ(driver.error->kind, UpdateError::Kind::badPackage) << c.name;
        EXPECT_FALSE(driver.calls.contains("readyToInstall")) << c.name;
        EXPECT_TRUE(launched.isEmpty()) << c.name;
        EXPECT_EQ(quits, 0);
        ASSERT_EQ(transport.sinkFiles.size(), 1) << c.name;
        EXPECT_FALSE(QFile::exists(transport.sinkFiles.front())) << c.name;
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(transport.sinkFiles.front()).path())) << c.name;
    }
}

TEST_F(SoftwareUpdaterTest, APackageSignedWithAnotherKeyIsRefused)
{
    updater(true, PackageSignature::generate().publicKey);
    UpdateSettings(*settings).setAutomaticChecks(true);
    ASSERT_FALSE(m_updater->start());
    m_updater->checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(waitFor("error"));
    EXPECT_EQ(driver.error->message, "The downloaded update isn’t signed by the maker of Ovelle, so it was deleted.");
    EXPECT_TRUE(launched.isEmpty());
}

// Someone who controls the feed or the network path, with packages the maker really
// signed: nothing they do gets a package to the installer that is not the offered
// version, and no later update stays hidden.
TEST_F(SoftwareUpdaterTest, AHostileFeedOrNetworkGetsNothingWrongInstalled)
{
    const QString elsewhere = "https://mirror.example.net";
    const QByteArray older = dummyPackage("0.9.0");
    ASSERT_FALSE(older.isEmpty());
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool background;
        std::optional<QString> offered;         // none: nothing is offered
        std::optional<UpdateError::Kind> error; // none: the package reaches the installer
        bool downloaded;                        // the package was asked for
        QString notesCall = {};                 // the release-notes callback expected, if any
    };
    const std::vector<Case> cases = {
        {"a high version offered with an older signed package",
         [&] {
             transport.answers[packageURL] = {200, older, {}, {}};
             setFeed({packageItem("9.9.9", older.size(), signFor(older, "0.9.0"))});
         },
         false, "9.9.9", UpdateError::Kind::badPackage, true},
        {"signed for the offered version but another version inside",
         [&] {
             transport.answers[packageURL] = {200, older, {}, {}};
             setFeed({packageItem("9.9.9", older.size(), signFor(older, "9.9.9"))});
         },
         false, "9.9.9", UpdateError::Kind::badPackage, true},
        {"the feed redirected to another host",
         [&] { transport.answers[feedURL].finalURL = QUrl(elsewhere + "/ovelle/feed.json"); },
         false, std::nullopt, UpdateError::Kind::insecure, false},
        {"the package redirected to another host",
         [&] { transport.answers[packageURL].finalURL = QUrl(elsewhere + "/ovelle_1.2.0_amd64.deb"); },
         false, "1.2.0", UpdateError::Kind::insecure, true},
        {"the release notes redirected to another host",
         [&] {
             setFeed({packageItem("1.2.0", package.size(), signature,
                                  ", \"releaseNotesLink\": \"" + notesURL.toEncoded() + "\"")});
             transport.answers[notesURL] = {200, "<p>Notes from elsewhere</p>", QUrl(elsewhere + "/notes.html"), {}};
         },
         false, "1.2.0", std::nullopt, true, "releaseNotesFailed"},
        {"a skipped version far above every real one",
         [&] { UpdateSettings(*settings).setSkippedVersion("2147483647"); },
         true, "1.2.0", std::nullopt, true},
        {"a declared length far above any update",
         [&] { setFeed({packageItem("1.2.0", std::int64_t(1'000'000'000'000), signature)}); },
         false, "1.2.0", UpdateError::Kind::badFeed, false},
        {"less free space than the package needs",
         [&] { freeSpace = package.size() - 1; },
         false, "1.2.0", UpdateError::Kind::installer, false},
    };
    // A row that fails an ASSERT ends only itself.
    auto run = [&](const Case& c) {
        m_updater.reset();
        settings->clear();
        transport = FakeTransport();
        transport.answers[packageURL] = {200, package, {}, {}};
        setFeed({item("1.2.0"), item("1.1.0")});
        launched.clear();
        launchedPaths.clear();
        quits = 0;
        freeSpace = std::int64_t(1) << 40;
        c.arrange();
        SoftwareUpdater& u = started();
        auto waitForAny = [&](const QStringList& names) {
            return QTest::qWaitFor(
                [&] { return std::any_of(names.begin(), names.end(), [&](const QString& n) { return driver.calls.contains(n); }); },
                2000);
        };

        c.background ? u.checkInBackgroundIfDue() : u.checkForUpdates();
        ASSERT_TRUE(waitForAny({"updateFound", "error"})) << driver.calls.join(' ').toStdString();
        EXPECT_EQ(driver.calls.contains("updateFound") ? std::optional(driver.item->version) : std::nullopt, c.offered);
        if (driver.calls.contains("updateFound")) {
            if (!c.notesCall.isEmpty()) {
                ASSERT_TRUE(waitForAny({"releaseNotes", "releaseNotesFailed"}));
                EXPECT_TRUE(driver.calls.contains(c.notesCall)) << driver.calls.join(' ').toStdString();
            }
            driver.reply(int(UpdateChoice::install));
            ASSERT_TRUE(waitForAny({"readyToInstall", "error"})) << driver.calls.join(' ').toStdString();
            if (driver.calls.contains("readyToInstall")) {
                driver.reply(int(UpdateChoice::install));
                ASSERT_TRUE(waitForHandOver());
            }
        }

        EXPECT_EQ(driver.calls.contains("error") ? std::optional(driver.error->kind) : std::nullopt, c.error)
            << (driver.error ? driver.error->message.toStdString() : "");
        EXPECT_EQ(transport.requestsTo(packageURL) > 0, c.downloaded);
        EXPECT_EQ(launched.size(), c.error ? 0 : 1);
        if (c.error) {
            // Whatever was written is gone.
            for (const QString& file : transport.sinkFiles)
                EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).path())) << file.toStdString();
        } else if (!launchedPaths.isEmpty()) {
            QFile::setPermissions(launchedPaths.front(), QFile::ReadOwner | QFile::WriteOwner);
            QDir(QFileInfo(launchedPaths.front()).path()).removeRecursively();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
        driver.calls.clear();
        driver.error.reset();
    }
}

// The version meant for users reaches messages as the windows show it: one short line.
TEST_F(SoftwareUpdaterTest, MessagesNameTheVersionInItsShortForm)
{
    const QByteArray older = dummyPackage("0.9.0");
    ASSERT_FALSE(older.isEmpty());
    transport.answers[packageURL] = {200, older, {}, {}};
    const QByteArray longVersion = QByteArray(100000, '9') + "\\n\\u202E";
    setFeed({packageItem("9.9.9", older.size(), signFor(older, "9.9.9"), ", \"displayVersion\": \"" + longVersion + "\"")});
    SoftwareUpdater& u = started();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    EXPECT_LE(driver.item->displayVersion.size(), maximumShownVersion + 1);
    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(waitFor("error"));
    EXPECT_EQ(driver.error->kind, UpdateError::Kind::badPackage);
    EXPECT_EQ(driver.error->message, "The downloaded update isn’t version " + QString(maximumShownVersion, u'9')
                                         + "\u2026 of Ovelle, so it was deleted.");
}

TEST_F(SoftwareUpdaterTest, InstallWaitsForABusyApplication)
{
    SoftwareUpdater& u = started();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(waitFor("readyToInstall"));
    idle = false;
    driver.reply(int(UpdateChoice::install));
    EXPECT_EQ(driver.applicationTerminated, false);
    EXPECT_EQ(driver.handedOver, false);
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(quits, 0);

    idle = true;
    driver.retry(true);
    ASSERT_TRUE(waitForHandOver());
    EXPECT_EQ(launched.size(), 1);
    EXPECT_EQ(driver.applicationTerminated, true);
    EXPECT_EQ(quits, 1);
    QFile::remove(launchedPaths.front());
    QDir().rmdir(QFileInfo(launchedPaths.front()).path());
}

TEST_F(SoftwareUpdaterTest, CancellingTheDownloadRemovesIt)
{
    SoftwareUpdater& u = started();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    driver.reply(int(UpdateChoice::install));
    ASSERT_EQ(driver.calls.last(), "expectedLength");
    driver.cancel();
    EXPECT_EQ(driver.calls.last(), "dismiss");
    settle();
    EXPECT_FALSE(driver.calls.contains("extracting"));
    ASSERT_EQ(transport.sinkFiles.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(transport.sinkFiles.front()).path()));
    EXPECT_FALSE(u.sessionInProgress());
}

TEST_F(SoftwareUpdaterTest, OutsideTheInstalledPackageEveryItemIsInformationOnly)
{
    SoftwareUpdater& u = started(false);
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    EXPECT_TRUE(driver.item->informationOnly());
    driver.reply(int(UpdateChoice::install));
    EXPECT_EQ(opened, QList<QUrl>{infoURL});
    EXPECT_EQ(transport.requestsTo(packageURL), 0);
    EXPECT_EQ(driver.calls.last(), "dismiss");
}

TEST_F(SoftwareUpdaterTest, ReleaseNotesAreFetchedWhenTheItemHasNoneInline)
{
    setFeed({"{\"version\": \"1.5\", \"releaseNotesLink\": \"" + notesURL.toEncoded() + "\"}"});
    transport.answers[notesURL] = {200, "<p>Notes</p>", {}, {}};
    SoftwareUpdater& u = started();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("releaseNotes"));
    EXPECT_EQ(driver.releaseNotes, "<p>Notes</p>");
    EXPECT_EQ(transport.requests.back().maximumBytes, maximumNotesBytes);

    driver.reply(int(UpdateChoice::dismiss));
    transport.answers[notesURL] = {403, {}, {}, {}};
    driver.calls.clear();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("releaseNotesFailed"));
    EXPECT_EQ(driver.notesError->message, "The update server answered with status 403.");

    // Notes that trickle in end at the deadline, as a slow server, not an unreachable one.
    driver.reply(int(UpdateChoice::dismiss));
    transport.answers[notesURL].endless = true;
    driver.calls.clear();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    clock.advance(feedDeadline - std::chrono::seconds(1));
    settle();
    EXPECT_FALSE(driver.calls.contains("releaseNotesFailed"));
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(waitFor("releaseNotesFailed"));
    EXPECT_EQ(driver.notesError->kind, UpdateError::Kind::network);
    EXPECT_EQ(driver.notesError->message, "The update server took too long to answer.");
    EXPECT_EQ(transport.cancels, 1);
}

TEST_F(SoftwareUpdaterTest, WithoutFeedOrKeyTheLayerDoesNotStart)
{
    struct Case {
        const char* name;
        QUrl feed;
        QByteArray key;
        UpdateError::Kind kind;
    };
    for (const Case& c : {Case{"no feed", QUrl(), keys.publicKey, UpdateError::Kind::notConfigured},
                          Case{"http feed", QUrl("http://updates.example.com/feed.json"), keys.publicKey,
                               UpdateError::Kind::insecure},
                          Case{"no key", feedURL, QByteArray(), UpdateError::Kind::notConfigured}}) {
        Configuration configuration{c.feed, c.key, "Ovelle", "1.0.0", true};
        UpdaterServices services;
        services.transport = &transport;
        services.settings = settings.get();
        SoftwareUpdater u(configuration, driver, services);
        const auto problem = u.start();
        ASSERT_TRUE(problem) << c.name;
        EXPECT_EQ(problem->kind, c.kind) << c.name;
        driver.calls.clear();
        u.checkForUpdates();
        EXPECT_EQ(driver.calls, QStringList{"error"}) << c.name;
        EXPECT_EQ(driver.error->kind, c.kind) << c.name;
    }
    settle();
    EXPECT_TRUE(transport.requests.empty());
}

TEST_F(SoftwareUpdaterTest, TheLaunchAfterAnInstallSaysSo)
{
    UpdateSettings(*settings).setPendingInstall(QString("1.0.0"));
    started();
    updater();
    UpdateSettings(*settings).setPendingInstall(QString("1.0.0"));
    EXPECT_FALSE(m_updater->start());
    ASSERT_TRUE(waitFor("installed"));
    EXPECT_FALSE(UpdateSettings(*settings).pendingInstall());
}

// The package waits behind the last question for as long as the user likes: it is made
// read-only once checked, checked again right before the installer gets it, and its folder
// goes at the next launch, which says so when that version is not the one running.
TEST_F(SoftwareUpdaterTest, TheHandOverIsCheckedAgainAndClearedAtTheNextLaunch)
{
    SoftwareUpdater& u = started();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(waitFor("readyToInstall"));
    ASSERT_EQ(transport.sinkFiles.size(), 1);
    const QString changed = transport.sinkFiles.front();
    // (The mode bits: the user's own flags say nothing when the tests run as root.)
    EXPECT_EQ(QFileInfo(changed).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther), 0);

    // Changed while the question waited: it never reaches the installer.
    QFile::setPermissions(changed, QFile::ReadOwner | QFile::WriteOwner);
    {
        QFile file(changed);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(file.size() - 1);
        file.write("!");
    }
    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(waitFor("error"));
    EXPECT_EQ(driver.error->kind, UpdateError::Kind::badPackage);
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(changed).path()));

    // A good hand-over; the next launch still runs 1.0.0.
    driver.calls.clear();
    transport.sinkFiles.clear();
    ASSERT_TRUE(checkAndInstall(u));
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched.front(), package);
    const QString handedOver = QFileInfo(launchedPaths.front()).path();
    EXPECT_TRUE(QFileInfo::exists(launchedPaths.front()));

    // An hour later, with the installer long gone.
    m_updater.reset();
    driver.calls.clear();
    clock.advance(handOverLifetime);
    EXPECT_FALSE(updater().start());
    ASSERT_TRUE(waitFor("notInstalled"));
    EXPECT_EQ(driver.notInstalledVersion, "1.2.0");
    EXPECT_FALSE(driver.calls.contains("installed"));
    EXPECT_FALSE(QFileInfo::exists(handedOver));

    // Said once; and a folder named by a changed setting is never removed.
    settings->setValue("Updates/handedOverFolder", folder.path());
    m_updater.reset();
    driver.calls.clear();
    EXPECT_FALSE(updater().start());
    settle();
    EXPECT_FALSE(driver.calls.contains("notInstalled"));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("settings.ini")));
}

// Opening the app again soon after the hand-over leaves the package for the installer,
// which may not have read it yet; it goes, and the outcome is told, once it can no longer
// be needed: when the new version runs, or an hour on once the installer has ended.
TEST_F(SoftwareUpdaterTest, TheHandedOverPackageStaysWhileTheInstallerMayNeedIt)
{
    auto handOver = [&] {
        driver.calls.clear();
        launched.clear();
        launchedPaths.clear();
        SoftwareUpdater& u = started();
        u.checkForUpdates();
        EXPECT_TRUE(waitFor("updateFound"));
        driver.reply(int(UpdateChoice::install));
        EXPECT_TRUE(waitFor("readyToInstall"));
        driver.reply(int(UpdateChoice::install));
        EXPECT_TRUE(waitForHandOver());
        EXPECT_EQ(quits, 1);
        quits = 0;
        return launchedPaths.value(0);
    };
    auto relaunch = [&](const QString& running) -> SoftwareUpdater& {
        m_updater.reset();
        driver.calls.clear();
        Configuration configuration{feedURL, keys.publicKey, "Ovelle", running, true};
        UpdaterServices services;
        services.transport = &transport;
        services.clock = &clock;
        services.settings = settings.get();
        services.installerRunning = [this](const ProcessIdentity& process) { return process == installer && installerRuns; };
        m_updater = std::make_unique<SoftwareUpdater>(configuration, driver, services);
        EXPECT_FALSE(m_updater->start());
        settle();
        return *m_updater;
    };

    // Opened again a second later on the old version, the installer still running.
    const QString first = handOver();
    ASSERT_FALSE(first.isEmpty());
    installerRuns = true;
    clock.advance(std::chrono::seconds(1));
    SoftwareUpdater& again = relaunch("1.0.0");
    EXPECT_FALSE(driver.calls.contains("notInstalled"));
    QFile stillThere(first);
    ASSERT_TRUE(stillThere.open(QIODevice::ReadOnly)) << "the installer can still read the package";
    EXPECT_EQ(stillThere.readAll(), package);
    stillThere.close();

    // Hours on, the installer still running: kept.
    clock.advance(std::chrono::hours(3));
    again.settleHandOver();
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_FALSE(driver.calls.contains("notInstalled"));

    // The installer ended: the package goes, and the user hears that it wasn't installed.
    installerRuns = false;
    again.settleHandOver();
    settle();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first).path()));
    EXPECT_EQ(driver.calls, QStringList{"notInstalled"});
    EXPECT_EQ(driver.notInstalledVersion, "1.2.0");
    EXPECT_FALSE(UpdateSettings(*settings).handOver());
    again.settleHandOver();
    settle();
    EXPECT_EQ(driver.calls.count("notInstalled"), 1); // said once

    // Opened at once on the new version: installed, and the package goes.
    const QString second = handOver();
    ASSERT_FALSE(second.isEmpty());
    clock.advance(std::chrono::seconds(1));
    relaunch("1.2.0");
    EXPECT_EQ(driver.calls, QStringList{"installed"});
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(second).path()));

    // Handed over again within the hour of a first hand-over: the newer one takes its place.
    const QString third = handOver();
    clock.advance(std::chrono::seconds(1));
    const QString fourth = handOver();
    ASSERT_NE(third, fourth);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(third).path()));
    EXPECT_TRUE(QFile::exists(fourth));
    EXPECT_EQ(UpdateSettings(*settings).handOver()->folder, QFileInfo(fourth).path());
    // The run that handed it over leaves it to a later launch.
    clock.advance(handOverLifetime);
    m_updater->settleHandOver();
    EXPECT_TRUE(QFile::exists(fourth));
    relaunch("1.0.0");
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(fourth).path()));
    EXPECT_EQ(driver.calls, QStringList{"notInstalled"});
}

// Without its record, a package handed over would stay in the temporary folder for good
// and the next launch could not tell whether it went in: no record, no hand-over.
TEST_F(SoftwareUpdaterTest, AHandOverThatCannotBeRecordedDoesNotHappen)
{
    QDir(folder.path()).mkdir("config");
    settings = std::make_unique<QSettings>(folder.filePath("config/settings.ini"), QSettings::IniFormat);
    SoftwareUpdater& u = started();
    u.checkForUpdates();
    ASSERT_TRUE(waitFor("updateFound"));
    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(waitFor("readyToInstall"));
    ASSERT_EQ(transport.sinkFiles.size(), 1);
    settings->sync();
    ASSERT_EQ(settings->status(), QSettings::NoError);

    // The settings' folder can no longer be written (a regular file where it was, which
    // stops root as well as anyone).
    ASSERT_TRUE(QDir(folder.filePath("config")).removeRecursively());
    QFile blocker(folder.filePath("config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    driver.reply(int(UpdateChoice::install));
    ASSERT_TRUE(waitFor("error"));
    EXPECT_EQ(driver.error->kind, UpdateError::Kind::installer);
    EXPECT_EQ(driver.error->message,
              "The update wasn’t handed to the installer, because Ovelle’s settings couldn’t be saved: Not a directory.");
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_FALSE(driver.calls.contains("openingInstaller")); // not even for a moment
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(transport.sinkFiles.front()).path()));
    EXPECT_FALSE(UpdateSettings(*settings).handOver());
    EXPECT_FALSE(UpdateSettings(*settings).pendingInstall());
    EXPECT_FALSE(u.sessionInProgress());
}

// The app's own quit reports a quit it declined: a window that won't close (a question
// answered with staying) cancels it, and the app goes on.
TEST(QuitApplication, AWindowThatWontCloseDeclinesTheQuit)
{
    struct Staying : QWidget {
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    };
    Staying window;
    window.show();
    std::optional<bool> quitting;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        quitting = quitApplication();
        loop.quit();
    });
    loop.exec();
    EXPECT_EQ(quitting, false);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(SoftwareUpdaterTest, SettingsLiveInTheUpdatesGroup)
{
    UpdateSettings values(*settings);
    EXPECT_FALSE(values.automaticChecks());
    EXPECT_EQ(values.interval(), std::chrono::seconds(86400));
    values.setAutomaticChecks(false);
    values.setSkippedVersion("1.2");
    values.setLastCheck(clock.time);
    settings->sync();
    QSettings raw(folder.filePath("settings.ini"), QSettings::IniFormat);
    EXPECT_EQ(raw.value("Updates/automaticChecks").toBool(), false);
    EXPECT_EQ(raw.value("Updates/skippedVersion").toString(), "1.2");
    EXPECT_EQ(values.lastCheck(), clock.time);
}

} // namespace
