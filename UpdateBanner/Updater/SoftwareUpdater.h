#pragma once

#include "Clock.h"
#include "Configuration.h"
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

// What the updater reaches outside itself; each has a working default.
struct UpdaterServices {
    Transport* transport = nullptr;  // required
    const Clock* clock = nullptr;    // the system clock when null
    QSettings* settings = nullptr;   // the application's QSettings when null
    // Hands a verified package file to the system's package installer; false when
    // nothing took it. Default: the desktop's handler for .deb files.
    std::function<bool(const QString& packagePath)> launchInstaller;
    // Opens an https page in the browser (information-only items). Default: the desktop.
    std::function<void(const QUrl&)> openLink;
    // False while the application must not quit (a reading job runs). Default: true.
    std::function<bool()> canQuitNow;
    // The application's normal quit (saves are flushed on the way). Default: QCoreApplication::quit.
    std::function<void()> quit;
    // Bytes free for this user in the file system of `folder`, or none when unknown.
    // Default: QStorageInfo.
    std::function<std::optional<std::int64_t>(const QString& folder)> freeSpace;
};

// The update layer: reads the feed on a daily schedule and when the user asks, offers
// the newest version above the running one through the user driver, downloads its
// package into a private folder, checks its length, its signature and the version it
// names, and, after checking it once more, hands it to the system's installer. The next
// launch removes what was handed over and says whether the update was installed.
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
    // update found included even when that version was skipped. While an update is
    // being offered or handled, it brings that one forward instead.
    void checkForUpdates();
    // A background check, when automatic checks are on and the interval has passed since
    // the last one. The schedule calls it; tests call it with a moved clock.
    void checkInBackgroundIfDue();

    std::optional<QUrl> feedURL() const;
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    // True while a check, an offer, a download or an install is under way.
    bool sessionInProgress() const { return m_stage != Stage::idle; }

private:
    enum class Stage { idle, checking, offering, downloading, verifying, readyToInstall, installing };

    void check(bool userInitiated);
    void checkFinished(bool userInitiated, const TransportResult& result);
    void offer(UpdateItem item, bool userInitiated);
    void fetchReleaseNotes(const QUrl& url);
    void answer(int choice);
    void download();
    void downloadFinished(const TransportResult& result);
    void verify();
    // The downloaded package's length and signature (for the offered version), and the
    // version its control file names; the error to show, or none.
    std::optional<UpdateError> checkPackage(const std::function<void(double)>& progress) const;
    void readyAnswer(int choice);
    void install();
    void fail(UpdateError error);
    // Ends the session: replies go inert, the transfer stops, the package goes.
    void endSession();
    // Ends the session and tells the driver to close what shows it.
    void dismiss();
    bool secure(const QUrl& url) const;

    Configuration m_configuration;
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
    UserUpdateState m_state;
    ChoiceReply m_reply;
    std::function<void()> m_cancelTransfer;
    std::function<void()> m_cancelNotes;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_packagePath;
};

} // namespace SoftwareUpdate
