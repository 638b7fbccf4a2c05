#pragma once

#include "Clock.h"
#include "Configuration.h"
#include "HandOver.h"
#include "PackageOpener.h"
#include "Transport.h"
#include "UpdateItem.h"
#include "UpdateSettings.h"
#include "UserDriver.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QSettings;
class QTemporaryDir;

namespace SoftwareUpdate {

// The longest a feed check may take in all, however the server trickles its answer; it
// then fails as a server that took too long to answer. (The transport's own timeout only
// counts silence.) Release notes fetched for an offer get the same.
inline constexpr std::chrono::seconds feedDeadline{45};

// What the updater reaches outside itself; each has a working default.
struct UpdaterServices {
    Transport* transport = nullptr;  // required
    const Clock* clock = nullptr;    // the system clock when null
    QSettings* settings = nullptr;   // the application's QSettings when null
    // Hands a verified package file to the system's package installer and tells `done`,
    // once, on the GUI thread and never inside the call, what came of it. Default: the
    // desktop's handler for .deb files, through xdg-open, watched for openerWatch
    // (openPackage; its process is the one known).
    std::function<void(const QString& packagePath, std::function<void(InstallerLaunch)> done)> launchInstaller;
    // Whether the installer process of an earlier hand-over still runs. Default: /proc.
    std::function<bool(const ProcessIdentity&)> installerRunning;
    // Opens an https page in the browser (information-only items). Default: the desktop.
    std::function<void(const QUrl&)> openLink;
    // False while the application must not quit (a reading job runs). Default: true.
    std::function<bool()> canQuitNow;
    // The application's normal quit (saves are flushed on the way): true when the app is on
    // its way out, false when it declined and goes on running (a window that wouldn't close,
    // such as a question answered with staying). Default: quitApplication.
    std::function<bool()> quit;
    // Bytes free for this user in the file system of `folder`, or none when unknown.
    // Default: QStorageInfo.
    std::function<std::optional<std::int64_t>(const QString& folder)> freeSpace;
};

// What QCoreApplication::quit does on the GUI thread, with its answer kept: Qt closes every
// window first, and one that refuses to close cancels the quit, and this is false. False
// too outside the event loop, where there is nothing to quit.
bool quitApplication();

// The update layer: reads the feed on a daily schedule and when the user asks, offers
// the newest version above the running one through the user driver, downloads its
// package into a private folder, checks its length, its signature and the version it
// names, and, after checking it once more and recording the hand-over, hands it to the
// system's installer. A later launch (or the hourly look) removes what was handed over
// once it can no longer be needed, and says whether the update was installed.
// GUI-thread only; every user-driver callback is made on it.
class SoftwareUpdater : public QObject {
    Q_OBJECT

public:
    SoftwareUpdater(Configuration configuration, UserDriver& driver, UpdaterServices services,
                    QObject* parent = nullptr);
    ~SoftwareUpdater() override;

    // Starts the schedule (and asks the one-time question about automatic checks when it
    // was never answered). Without a feed, a key or a version it does not start and says
    // why; a later user check then gets the error callback.
    std::optional<UpdateError> start();
    bool isStarted() const { return m_started; }

    // A check the user started: its result always comes back through the driver, an
    // update found included even when that version was skipped. A background check under
    // way is taken over: its checking window shows, and its outcome is the user's. While
    // an update is being offered or handled, it brings that one forward instead.
    void checkForUpdates();
    // A background check, when automatic checks are on and the interval has passed since
    // the last one. The schedule calls it; tests call it with a moved clock.
    void checkInBackgroundIfDue();
    // Removes the package of an earlier hand-over once it can no longer be needed, and
    // tells the user once how it went (HandOver.h). Start and the hourly schedule call it.
    void settleHandOver();

    std::optional<QUrl> feedURL() const;
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    // True while a check, an offer, a download or an install is under way.
    bool sessionInProgress() const { return m_stage != Stage::idle; }

private:
    enum class Stage { idle, checking, offering, downloading, verifying, readyToInstall, installing };

    void check(bool userInitiated);
    void checkFinished(const TransportResult& result);
    // Shows the checking window with a Cancel that ends this check.
    void showChecking();
    // Sends a feed or notes request that gives up at feedDeadline as a time-out.
    std::function<void()> sendWithDeadline(const HttpRequest& request, std::function<void(TransportResult)> done);
    void offer(UpdateItem item, bool userInitiated);
    void fetchReleaseNotes(const QUrl& url);
    void answer(int choice);
    void download();
    void downloadFinished(const TransportResult& result);
    void verify();
    // Checks the downloaded package on a worker thread, so the windows keep answering: its
    // length and signature (for the offered version), and the version its control file
    // names. `done` gets the error to show, or none, on the GUI thread; progress goes to the
    // driver. Neither comes once the session has ended.
    void checkPackageAside(std::function<void(std::optional<UpdateError>)> done);
    void readyAnswer(int choice);
    // While a reading job runs, the window says the app is busy (and, once the package was
    // `handedOver`, that the installer has it), and this is true: the caller stops there.
    // Try Again calls `retry` again; Not Now, or closing the window, ends the session as
    // the Not Now of an update ready to install does.
    bool waitingForJobs(const char* name, void (SoftwareUpdater::*retry)(), bool handedOver);
    void install();
    // What the settings held of an earlier hand-over before this one was recorded.
    struct EarlierHandOver {
        std::optional<HandOverRecord> record;
        std::optional<QString> pendingInstall;
    };

    // Records the hand-over and gives the checked package to the installer.
    void handOver();
    void launchFinished(const InstallerLaunch& launch, HandOverRecord record, const EarlierHandOver& earlier);
    // Puts back what the settings held before this hand-over was recorded (nothing took it).
    void restoreHandOver(const EarlierHandOver& earlier);
    // An earlier hand-over that this one replaced: its package goes now, or, while an
    // installer may still read it (earlierPackageNeeded), is kept track of until it can't
    // (settleHandOver).
    void retireHandOver(const HandOverRecord& earlier, const HandOverRecord& record);
    // Removes the packages of earlier hand-overs that no installer can still be reading.
    void settleEarlierPackages();
    // Quits once no reading job runs; until then the user is told why and may try again.
    void quitForInstaller();
    void fail(UpdateError error);
    // Ends the session: replies go inert, the transfer stops, the package goes.
    void endSession();
    // Ends the session and tells the driver to close what shows it.
    void dismiss();
    bool secure(const QUrl& url) const;

    // Where work on other threads posts back to this updater (SoftwareUpdater.cpp).
    struct Mailbox;

    Configuration m_configuration;
    std::shared_ptr<Mailbox> m_mailbox;
    UserDriver& m_driver;
    UpdaterServices m_services;
    SystemClock m_systemClock;
    std::unique_ptr<QSettings> m_ownSettings;
    std::unique_ptr<UpdateSettings> m_settings;
    QTimer m_schedule;
    bool m_started = false;

    Stage m_stage = Stage::idle;
    quint64 m_session = 0; // bumps whenever a session ends, so late answers can tell
    std::optional<UpdateItem> m_item;
    UserUpdateState m_state; // from the check on: whether the user started it (or took it over)
    ChoiceReply m_reply;
    std::function<void()> m_cancelTransfer;
    std::function<void()> m_cancelNotes;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_packagePath;
    // The folders this run recorded as handed over. While the run goes on (a busy window
    // closed, a quit declined), only a version started later can tell whether they went in.
    QStringList m_handedOverHere;
};

} // namespace SoftwareUpdate
