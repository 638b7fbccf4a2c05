#include "SoftwareUpdater.h"

#include "DebianPackage.h"
#include "PackageSignature.h"
#include "ReleaseNotes.h"

#include "Support/Text.h"
#include "Support/WebAddress.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <mutex>

#include <unistd.h>

namespace SoftwareUpdate {

namespace {

constexpr std::chrono::seconds feedTimeout{30};
constexpr std::chrono::seconds downloadTimeout{60}; // without a byte for this long
// The schedule only looks at the clock: an hourly tick survives suspend and a clock
// change, and the first look waits until the application has settled.
constexpr std::chrono::hours scheduleTick{1};
constexpr std::chrono::seconds firstLook{30};
// Room left on the disk after the package is written: the temporary folder often shares
// a disk with the teacher's library, which must still be able to save.
constexpr std::int64_t spareBytes = 128 * 1024 * 1024;
// The private folder of a download, under the system's temporary folder.
const QString folderPrefix = QStringLiteral("ovelle-update-");

// An error whose text is in the layer's string tables: the message is its English text
// with %1… replaced by the arguments in one pass, so an argument is never read again.
UpdateError tableError(UpdateError::Kind kind, const QString& key, const QStringList& arguments = {})
{
    return UpdateError{kind, Text::substitute(key, arguments), key, arguments};
}

const UpdateError redirectedError{UpdateError::Kind::insecure,
                                  QStringLiteral("The update server sent the request on to another site, so it was refused.")};

const UpdateError unreachableError{
    UpdateError::Kind::network,
    QStringLiteral("The update server couldn’t be reached. Check your internet connection and try again.")};

// What the user is told of a download that couldn't be written: the system's reason.
UpdateError notSavedError(const QString& reason)
{
    if (reason.isEmpty())
        return {UpdateError::Kind::installer, QStringLiteral("The update couldn’t be saved on this computer.")};
    return tableError(UpdateError::Kind::installer, QStringLiteral("The update couldn’t be saved on this computer: %1."),
                      {reason});
}

UpdateError networkError(const TransportFailure& failure)
{
    switch (failure.kind) {
    case TransportFailure::Kind::timeout:
        return tableError(UpdateError::Kind::network, QStringLiteral("The update server took too long to answer."));
    case TransportFailure::Kind::tooLarge:
        return {UpdateError::Kind::badFeed, QStringLiteral("The update server sent more than expected.")};
    case TransportFailure::Kind::redirected:
        return redirectedError;
    case TransportFailure::Kind::insecureRedirect:
        return tableError(UpdateError::Kind::insecure,
                          QStringLiteral("The update server sent the request on to an address that isn’t secure, so it was refused."));
    case TransportFailure::Kind::tooManyRedirects:
        return tableError(UpdateError::Kind::network, QStringLiteral("The update server redirected the request too many times."));
    case TransportFailure::Kind::writeFailed:
        return notSavedError(failure.detail);
    case TransportFailure::Kind::cancelled:
    case TransportFailure::Kind::network:
        break;
    }
    return unreachableError;
}

UpdateError statusError(int status)
{
    return {UpdateError::Kind::network, QStringLiteral("The update server answered with status %1.").arg(status)};
}

const UpdateError insecureError{UpdateError::Kind::insecure,
                                QStringLiteral("The update server sent an address that isn’t secure (https).")};

// What an answer that did not come from where it was asked for gets.
UpdateError elsewhereError(const QUrl& answered)
{
    return answered.scheme() == u"https" ? redirectedError : insecureError;
}

const UpdateError sizeError{UpdateError::Kind::badPackage,
                            QStringLiteral("The downloaded update isn’t the expected size, so it was deleted.")};

// The folder of an earlier hand-over, named in the settings, if it is one: a folder made
// by this layer, directly in the temporary folder, owned by this user, not a link. A
// changed setting can never have anything else removed.
bool isHandedOverFolder(const QString& path)
{
    const QFileInfo info(path);
    static const QRegularExpression name(
        QRegularExpression::anchoredPattern(QStringLiteral("%1[A-Za-z0-9]{6}").arg(QRegularExpression::escape(folderPrefix))));
    return info.isAbsolute() && info.isDir() && !info.isSymLink() && name.match(info.fileName()).hasMatch()
        && info.ownerId() == ::getuid()
        && QFileInfo(info.absolutePath()).canonicalFilePath() == QFileInfo(QDir::tempPath()).canonicalFilePath();
}

// The desktop's handler for .deb files, started through the system's xdg-open so its
// exit status and its process are known; without xdg-open, whatever Qt's desktop services
// use (no process then).
void launchDesktopInstaller(const QString& packagePath, std::function<void(InstallerLaunch)> done)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    if (!opener.isEmpty()) {
        openPackage(opener, packagePath, openerWatch, std::move(done));
        return;
    }
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(packagePath));
    QTimer::singleShot(0, QCoreApplication::instance(), [opened, done = std::move(done)] {
        done(InstallerLaunch{opened ? InstallerLaunch::Outcome::started : InstallerLaunch::Outcome::notStarted, std::nullopt});
    });
}

// What the check of a downloaded package needs, copied, so it can run on a worker thread.
struct PackageCheck {
    QString path;
    QString version; // the offered one, which the signature names
    QString displayVersion;
    std::int64_t length = 0;
    QByteArray signature;
    QByteArray publicKey;
    QString appName;
    QString runningVersion;
};

// The downloaded package's length and signature (for the offered version), and the
// version its control file names; the error to show, or none. Reentrant.
std::optional<UpdateError> checkPackage(const PackageCheck& package, const std::function<void(double)>& progress)
{
    QFile file(package.path);
    PackageSignature::Check check = PackageSignature::Check::unreadable;
    if (file.open(QIODevice::ReadOnly))
        check = PackageSignature::verify(file, package.version, package.length, package.signature, package.publicKey,
                                         progress);
    file.close();
    if (check == PackageSignature::Check::wrongLength)
        return sizeError;
    if (check != PackageSignature::Check::valid) {
        return UpdateError{UpdateError::Kind::badPackage,
                           QStringLiteral("The downloaded update isn’t signed by the maker of %1, so it was deleted.")
                               .arg(package.appName)};
    }
    // Signed for this version; the package must say so itself, and be newer than what runs.
    const std::optional<QString> inside = DebianPackage::version(package.path);
    const auto version = inside ? parseVersion(*inside) : std::nullopt;
    const auto offered = parseVersion(package.version);
    const auto running = parseVersion(package.runningVersion);
    if (!version || !offered || !running || compareVersions(*version, *offered) != 0
        || compareVersions(*version, *running) <= 0) {
        qWarning("Update layer: the package's version is %s, not the offered %s.",
                 qPrintable(inside.value_or(QStringLiteral("unreadable"))), qPrintable(package.version));
        return UpdateError{UpdateError::Kind::badPackage,
                           QStringLiteral("The downloaded update isn’t version %1 of %2, so it was deleted.")
                               .arg(package.displayVersion, package.appName)};
    }
    return std::nullopt;
}

} // namespace

// A worker posts its results here, and only while the updater lives: the updater closes
// it before it goes, and Qt drops what was posted to an object that has gone since.
struct SoftwareUpdater::Mailbox {
    explicit Mailbox(SoftwareUpdater* receiver) : receiver(receiver) {}

    template <typename Function>
    void post(Function&& function)
    {
        const std::lock_guard lock(mutex);
        if (receiver)
            QMetaObject::invokeMethod(receiver, std::forward<Function>(function), Qt::QueuedConnection);
    }

    void close()
    {
        const std::lock_guard lock(mutex);
        receiver = nullptr;
    }

    std::mutex mutex;
    SoftwareUpdater* receiver;
};

bool quitApplication()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread()->loopLevel() == 0)
        return false;
    // On Linux QCoreApplication::quit sends this same event through the platform, and
    // drops whether it was accepted.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(app, &quit);
    return quit.isAccepted();
}

SoftwareUpdater::SoftwareUpdater(Configuration configuration, UserDriver& driver, UpdaterServices services,
                                 QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_mailbox(std::make_shared<Mailbox>(this))
    , m_driver(driver)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.transport);
    if (!m_services.clock)
        m_services.clock = &m_systemClock;
    if (!m_services.settings) {
        m_ownSettings = std::make_unique<QSettings>();
        m_services.settings = m_ownSettings.get();
    }
    if (!m_services.launchInstaller)
        m_services.launchInstaller = &launchDesktopInstaller;
    if (!m_services.installerRunning)
        m_services.installerRunning = [](const ProcessIdentity& process) { return isRunning(process); };
    if (!m_services.openLink)
        m_services.openLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!m_services.canQuitNow)
        m_services.canQuitNow = [] { return true; };
    if (!m_services.quit)
        m_services.quit = &quitApplication;
    if (!m_services.freeSpace) {
        m_services.freeSpace = [](const QString& folder) -> std::optional<std::int64_t> {
            const QStorageInfo storage(folder);
            if (!storage.isValid() || !storage.isReady())
                return std::nullopt;
            return std::int64_t(storage.bytesAvailable());
        };
    }
    m_settings = std::make_unique<UpdateSettings>(*m_services.settings);

    m_schedule.setInterval(scheduleTick);
    connect(&m_schedule, &QTimer::timeout, this, [this] {
        settleHandOver();
        checkInBackgroundIfDue();
    });
}

SoftwareUpdater::~SoftwareUpdater()
{
    m_mailbox->close();
    endSession();
}

std::optional<UpdateError> SoftwareUpdater::start()
{
    if (m_started)
        return std::nullopt;
    if (auto problem = m_configuration.problem()) {
        qInfo("Update layer not started: %s", qPrintable(problem->message));
        return problem;
    }
    m_started = true;

    settleHandOver();

    if (!m_settings->automaticChecks()) {
        QTimer::singleShot(0, this, [this] {
            m_driver.showUpdatePermissionRequest(
                PermissionRequest{m_configuration.appName},
                PermissionReply("automatic-check permission", [this, guard = QPointer(this)](bool on) {
                    if (guard)
                        setAutomaticallyChecksForUpdates(on);
                }));
        });
    }
    m_schedule.start();
    QTimer::singleShot(firstLook, this, &SoftwareUpdater::checkInBackgroundIfDue);
    return std::nullopt;
}

std::optional<QUrl> SoftwareUpdater::feedURL() const
{
    if (m_configuration.feedURL.isEmpty())
        return std::nullopt;
    return m_configuration.feedURL;
}

void SoftwareUpdater::settleHandOver()
{
    settleEarlierPackages();
    const std::optional<HandOverRecord> record = m_settings->handOver();
    const std::optional<QString> pending = m_settings->pendingInstall();
    if (!record && !pending)
        return;
    // A package this run handed over (the quit waits for a reading job, or didn't happen)
    // is judged at a later launch: only a version started since can say whether it went in.
    if (record && m_handedOverHere.contains(record->folder))
        return;
    const QString version = record ? record->version : *pending;
    const bool installerRunning = record && record->installer && m_services.installerRunning(*record->installer);
    const HandOverVerdict verdict = judgeHandOver(version, record ? record->at : std::nullopt,
                                                  m_configuration.runningVersion, m_services.clock->now(), installerRunning);
    if (record && verdict.removeFolder) {
        m_settings->setHandOver(std::nullopt);
        if (isHandedOverFolder(record->folder))
            QDir(record->folder).removeRecursively();
        else if (QFileInfo::exists(record->folder))
            qWarning("Update layer: %s is not a folder of this layer, so it is left alone.", qPrintable(record->folder));
    }
    if (!pending || verdict.report == HandOverVerdict::Report::wait)
        return;
    // Said at most once: the setting goes before anything is shown.
    m_settings->setPendingInstall(std::nullopt);
    const QString shown = plainLine(*pending, maximumShownVersion);
    QTimer::singleShot(0, this, [this, shown, report = verdict.report] {
        if (report == HandOverVerdict::Report::installed)
            m_driver.showUpdateInstalledAndRelaunched(true, Acknowledgement("installed acknowledgement", {}));
        else if (report == HandOverVerdict::Report::notInstalled)
            m_driver.showUpdateNotInstalled(shown, Acknowledgement("not-installed acknowledgement", {}));
    });
}

bool SoftwareUpdater::automaticallyChecksForUpdates() const
{
    return m_settings->automaticChecks().value_or(false);
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    m_settings->setAutomaticChecks(on);
}

bool SoftwareUpdater::secure(const QUrl& url) const
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

void SoftwareUpdater::checkPackageAside(std::function<void(std::optional<UpdateError>)> done)
{
    const PackageDownload& download = *m_item->download;
    PackageCheck package{m_packagePath,
                         m_item->version,
                         m_item->displayVersion,
                         download.length,
                         download.signature,
                         m_configuration.publicKey,
                         m_configuration.appName,
                         m_configuration.runningVersion};
    const quint64 session = m_session;
    // Read on the window's thread, a package of the largest size held every window still
    // for 0.6 to 1.3 s, once after the download and again at Install.
    QThreadPool::globalInstance()->start([this, package = std::move(package), mailbox = m_mailbox, session,
                                          done = std::move(done)]() mutable {
        // A step of the bar per thousandth at most, not one per chunk read.
        int shown = -1;
        const std::optional<UpdateError> problem = checkPackage(package, [&](double fraction) {
            const int step = int(fraction * 1000);
            if (step == shown)
                return;
            shown = step;
            mailbox->post([this, session, fraction] {
                if (m_session == session)
                    m_driver.showExtractionReceivedProgress(fraction);
            });
        });
        mailbox->post([this, session, problem, done = std::move(done)] {
            if (m_session == session)
                done(problem);
        });
    });
}

void SoftwareUpdater::checkForUpdates()
{
    if (!m_started) {
        const UpdateError error = m_configuration.problem().value_or(
            UpdateError{UpdateError::Kind::notConfigured, QStringLiteral("Updates haven’t started yet.")});
        m_driver.showUpdaterError(error, Acknowledgement("error acknowledgement", {}));
        return;
    }
    if (m_stage == Stage::checking && !m_state.userInitiated) {
        // The background check under way becomes the user's: the same request goes on,
        // with the checking window and the outcome a user's check gets.
        m_state.userInitiated = true;
        showChecking();
        return;
    }
    if (m_stage != Stage::idle) {
        m_driver.showUpdateInFocus();
        return;
    }
    check(true);
}

void SoftwareUpdater::checkInBackgroundIfDue()
{
    if (!m_started || !automaticallyChecksForUpdates())
        return;
    // An offer left waiting is replaced by a fresh check; anything further along is left
    // to finish.
    if (m_stage != Stage::idle && m_stage != Stage::offering)
        return;
    const QDateTime now = m_services.clock->now();
    if (const auto last = m_settings->lastCheck()) {
        const QDateTime due = last->addSecs(m_settings->interval().count());
        // A last check in the future (a clock set back) counts as due.
        if (now < due && *last <= now)
            return;
    }
    if (m_stage == Stage::offering)
        dismiss();
    check(false);
}

void SoftwareUpdater::showChecking()
{
    const quint64 session = m_session;
    m_driver.showUserInitiatedUpdateCheck(Cancellation("check cancellation", [this, session, guard = QPointer(this)] {
        if (guard && m_session == session && m_stage == Stage::checking)
            dismiss();
    }));
}

std::function<void()> SoftwareUpdater::sendWithDeadline(const HttpRequest& request,
                                                        std::function<void(TransportResult)> done)
{
    // Whichever comes first, the answer or the deadline, reports; the other is called off.
    // Both forget the other once over, so nothing keeps the transfer alive.
    struct Race {
        std::function<void()> cancelTransfer;
        std::function<void()> cancelDeadline;
        bool over = false;
    };
    auto race = std::make_shared<Race>();
    race->cancelTransfer = m_services.transport->send(request, [race, done](TransportResult result) {
        if (std::exchange(race->over, true))
            return;
        if (auto cancel = std::exchange(race->cancelDeadline, nullptr))
            cancel();
        race->cancelTransfer = nullptr;
        done(std::move(result));
    });
    race->cancelDeadline = m_services.clock->after(feedDeadline, [race, done] {
        if (std::exchange(race->over, true))
            return;
        race->cancelDeadline = nullptr;
        if (auto cancel = std::exchange(race->cancelTransfer, nullptr))
            cancel();
        // The server answered, only too slowly: not a connection that failed.
        done(TransportFailure{TransportFailure::Kind::timeout, QStringLiteral("No whole answer within the deadline.")});
    });
    return [race] {
        // The transfer's own answer (cancelled) then ends the race as usual.
        if (auto cancel = std::exchange(race->cancelDeadline, nullptr))
            cancel();
        if (auto cancel = race->cancelTransfer)
            cancel();
    };
}

void SoftwareUpdater::check(bool userInitiated)
{
    m_stage = Stage::checking;
    m_state = UserUpdateState{UpdateStage::notDownloaded, userInitiated};
    m_settings->setLastCheck(m_services.clock->now());
    const quint64 session = m_session;
    if (userInitiated) {
        showChecking();
        if (m_session != session)
            return;
    }
    HttpRequest request;
    request.url = m_configuration.feedURL;
    request.maximumBytes = maximumFeedBytes;
    request.timeout = feedTimeout;
    m_cancelTransfer = sendWithDeadline(request, [this, session, guard = QPointer(this)](TransportResult result) {
        if (!guard || m_session != session || m_stage != Stage::checking)
            return;
        m_cancelTransfer = nullptr;
        checkFinished(result);
    });
}

void SoftwareUpdater::checkFinished(const TransportResult& result)
{
    const bool userInitiated = m_state.userInitiated;
    std::optional<UpdateError> error;
    std::optional<UpdateItem> item;
    if (!result)
        error = networkError(result.error());
    else if (!WebAddress::staysOnHttpsHost(m_configuration.feedURL, result->finalURL))
        error = elsewhereError(result->finalURL);
    else if (result->status < 200 || result->status > 299)
        error = statusError(result->status);
    else if (const auto items = parseFeed(result->body); !items)
        error = UpdateError{UpdateError::Kind::badFeed, QStringLiteral("The update feed couldn’t be read.")};
    else
        item = bestItem(*items, m_configuration.runningVersion, m_settings->skippedVersion(), userInitiated);

    if (error) {
        if (userInitiated) {
            fail(*error);
        } else {
            // Nobody asked: a background check that fails only leaves a line in the log.
            qWarning("Background update check failed: %s", qPrintable(error->message));
            endSession();
        }
        return;
    }
    if (!item) {
        endSession();
        if (userInitiated) {
            m_driver.showUpdateNotFound(
                UpdateError{UpdateError::Kind::noUpdate,
                            QStringLiteral("%1 %2 is the newest version.").arg(m_configuration.appName, m_configuration.runningVersion)},
                Acknowledgement("no-update acknowledgement", {}));
        }
        return;
    }
    offer(std::move(*item), userInitiated);
}

void SoftwareUpdater::offer(UpdateItem item, bool userInitiated)
{
    // Outside the installed package nothing can be replaced: the offer becomes a page to read.
    if (!m_configuration.installedFromPackage)
        item.download.reset();
    m_stage = Stage::offering;
    m_item = item;
    m_state = UserUpdateState{UpdateStage::notDownloaded, userInitiated};
    const quint64 session = m_session;
    m_reply = ChoiceReply("update-found reply", [this, session, guard = QPointer(this)](int choice) {
        if (guard && m_session == session && m_stage == Stage::offering)
            answer(choice);
    });
    m_driver.showUpdateFound(item, m_state, m_reply);
    if (m_session == session && m_stage == Stage::offering && (!item.notes || item.notes->isEmpty())
        && item.releaseNotesLink)
        fetchReleaseNotes(*item.releaseNotesLink);
}

void SoftwareUpdater::fetchReleaseNotes(const QUrl& url)
{
    HttpRequest request;
    request.url = url;
    request.maximumBytes = maximumNotesBytes;
    request.timeout = feedTimeout;
    const quint64 session = m_session;
    m_cancelNotes = sendWithDeadline(request, [this, url, session, guard = QPointer(this)](TransportResult result) {
        if (!guard || m_session != session)
            return;
        m_cancelNotes = nullptr;
        const bool fromThere = result && WebAddress::staysOnHttpsHost(url, result->finalURL);
        if (fromThere && result->status >= 200 && result->status <= 299) {
            m_driver.showUpdateReleaseNotes(result->body);
            return;
        }
        const UpdateError error = !result ? networkError(result.error())
            : !fromThere                  ? elsewhereError(result->finalURL)
                                          : statusError(result->status);
        m_driver.showUpdateReleaseNotesFailedToDownload(error);
    });
}

void SoftwareUpdater::answer(int choice)
{
    const UpdateItem item = *m_item;
    switch (choice) {
    case int(UpdateChoice::skip):
        m_settings->setSkippedVersion(item.version);
        dismiss();
        return;
    case int(UpdateChoice::install):
        if (item.informationOnly()) {
            if (const auto page = item.infoPage(); page && secure(*page))
                m_services.openLink(*page);
            dismiss();
            return;
        }
        download();
        return;
    case int(UpdateChoice::dismiss):
        dismiss();
        return;
    default:
        qWarning("Update layer: unknown answer %d, taken as dismiss.", choice);
        dismiss();
        return;
    }
}

void SoftwareUpdater::download()
{
    const PackageDownload package = *m_item->download;
    if (!secure(package.url)) {
        fail(insecureError);
        return;
    }
    // Refused before a byte is written: a made-up length would otherwise fill the disk
    // before the size check could fail.
    if (package.length > maximumPackageBytes) {
        fail({UpdateError::Kind::badFeed,
              QStringLiteral("The update is larger than any update of %1 should be, so it wasn’t downloaded.")
                  .arg(m_configuration.appName)});
        return;
    }
    const std::optional<std::int64_t> free = m_services.freeSpace(QDir::tempPath());
    if (free && *free < package.length + spareBytes) {
        fail({UpdateError::Kind::installer,
              QStringLiteral("There isn’t enough free space on this computer to download the update.")});
        return;
    }
    m_stage = Stage::downloading;
    // A private folder (mode 0700) that only this user can read or change between the
    // check and the hand-over.
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + folderPrefix + QStringLiteral("XXXXXX"));
    if (!m_folder->isValid()) {
        fail(notSavedError(m_folder->errorString()));
        return;
    }
    QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The version was checked to be dotted numbers, so the name is safe as a file name.
    m_packagePath = m_folder->filePath(QStringLiteral("%1_%2.deb").arg(m_configuration.appName.toLower(), m_item->version));
    auto file = std::make_shared<QFile>(m_packagePath);
    // Unbuffered: a write that fails (a full disk) fails at once, with the system's reason,
    // never later in a flush whose error nobody reads.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        fail(notSavedError(file->errorString()));
        return;
    }

    const quint64 session = m_session;
    m_driver.showDownloadInitiated(Cancellation("download cancellation", [this, session, guard = QPointer(this)] {
        if (guard && m_session == session && m_stage == Stage::downloading)
            dismiss();
    }));
    if (m_session != session)
        return;
    m_driver.showDownloadDidReceiveExpectedContentLength(std::uint64_t(package.length));
    if (m_session != session)
        return;

    HttpRequest request;
    request.url = package.url;
    request.maximumBytes = package.length;
    request.timeout = downloadTimeout;
    request.sink = file.get();
    auto reported = std::make_shared<std::int64_t>(0);
    request.progress = [this, session, reported, guard = QPointer(this)](std::int64_t received, std::int64_t) {
        if (!guard || m_session != session || received <= *reported)
            return;
        const std::int64_t delta = received - *reported;
        *reported = received;
        m_driver.showDownloadDidReceiveData(std::uint64_t(delta));
    };
    m_cancelTransfer = m_services.transport->send(
        request, [this, session, file, guard = QPointer(this)](TransportResult result) {
            file->close();
            if (!guard || m_session != session || m_stage != Stage::downloading)
                return;
            m_cancelTransfer = nullptr;
            downloadFinished(result);
        });
}

void SoftwareUpdater::downloadFinished(const TransportResult& result)
{
    if (!result) {
        fail(result.error().kind == TransportFailure::Kind::tooLarge ? sizeError : networkError(result.error()));
        return;
    }
    if (!WebAddress::staysOnHttpsHost(m_item->download->url, result->finalURL)) {
        fail(elsewhereError(result->finalURL));
        return;
    }
    if (result->status != 200) {
        fail(statusError(result->status));
        return;
    }
    verify();
}

void SoftwareUpdater::verify()
{
    m_stage = Stage::verifying;
    const quint64 session = m_session;
    m_driver.showDownloadDidStartExtractingUpdate();
    if (m_session != session)
        return;
    checkPackageAside([this, session](std::optional<UpdateError> problem) {
        if (m_session != session || m_stage != Stage::verifying)
            return;
        if (problem) {
            fail(*problem);
            return;
        }
        // The answer may take days: from here on the package is only read. It is checked
        // again right before the installer gets it.
        QFile::setPermissions(m_packagePath, QFile::ReadOwner);
        m_stage = Stage::readyToInstall;
        m_state.stage = UpdateStage::downloaded;
        m_reply = ChoiceReply("ready-to-install reply", [this, session, guard = QPointer(this)](int choice) {
            if (guard && m_session == session && m_stage == Stage::readyToInstall)
                readyAnswer(choice);
        });
        m_driver.showReadyToInstallAndRelaunch(m_reply);
    });
}

void SoftwareUpdater::readyAnswer(int choice)
{
    if (choice == int(UpdateChoice::install)) {
        m_stage = Stage::installing;
        m_state.stage = UpdateStage::installing;
        install();
        return;
    }
    if (choice == int(UpdateChoice::skip))
        m_settings->setSkippedVersion(m_item->version);
    dismiss();
}

bool SoftwareUpdater::waitingForJobs(const char* name, void (SoftwareUpdater::*retry)(), bool handedOver)
{
    if (m_services.canQuitNow())
        return false;
    const quint64 session = m_session;
    m_driver.showInstallingUpdate(false, handedOver, RetryTermination(name, [this, session, retry, guard = QPointer(this)](bool again) {
        if (!guard || m_session != session || m_stage != Stage::installing)
            return;
        if (again)
            (this->*retry)();
        else
            dismiss();
    }));
    return true;
}

void SoftwareUpdater::install()
{
    // Quitting in the middle of a reading job would lose it: wait, and let the user retry.
    if (waitingForJobs("install retry", &SoftwareUpdater::install, false))
        return;
    // The package is checked once more, as the installer will get it; the window says so
    // meanwhile.
    const quint64 session = m_session;
    m_driver.showDownloadDidStartExtractingUpdate();
    if (m_session != session)
        return;
    checkPackageAside([this, session](std::optional<UpdateError> problem) {
        if (m_session != session || m_stage != Stage::installing)
            return;
        if (problem) {
            fail(*problem);
            return;
        }
        handOver();
    });
}

void SoftwareUpdater::handOver()
{
    // A reading job may have started while the package was checked.
    if (!m_services.canQuitNow()) {
        install();
        return;
    }
    // The record comes first: without it, the package would stay in the temporary folder
    // for good, and the next launch couldn't tell whether the update went in.
    const EarlierHandOver earlier{m_settings->handOver(), m_settings->pendingInstall()};
    HandOverRecord record{m_folder->path(), m_item->version, m_services.clock->now(), std::nullopt};
    m_settings->setHandOver(record);
    m_settings->setPendingInstall(m_item->version);
    if (const std::optional<QString> unsaved = m_settings->save()) {
        m_settings->setHandOver(earlier.record);
        m_settings->setPendingInstall(earlier.pendingInstall);
        fail(unsaved->isEmpty()
                 ? tableError(UpdateError::Kind::installer,
                              QStringLiteral("The update wasn’t handed to the installer, because %1’s settings couldn’t be saved."),
                              {m_configuration.appName})
                 : tableError(UpdateError::Kind::installer,
                              QStringLiteral("The update wasn’t handed to the installer, because %1’s settings couldn’t be saved: %2."),
                              {m_configuration.appName, *unsaved}));
        return;
    }
    // Recorded: the opener is watched for a while, and the window says so meanwhile.
    const quint64 session = m_session;
    m_driver.showOpeningInstaller();
    if (m_session != session) {
        // The session took its package with it: the record mustn't name it.
        restoreHandOver(earlier);
        return;
    }
    m_handedOverHere.append(record.folder);
    // The installer may read the package while its opener is still watched, or after this
    // app has gone: it stays unless the opener says nothing took it.
    m_folder->setAutoRemove(false);
    m_services.launchInstaller(m_packagePath, [this, session, record, earlier, guard = QPointer(this)](InstallerLaunch launch) {
        if (guard && m_session == session && m_stage == Stage::installing)
            launchFinished(launch, record, earlier);
    });
}

void SoftwareUpdater::launchFinished(const InstallerLaunch& launch, HandOverRecord record, const EarlierHandOver& earlier)
{
    if (launch.outcome != InstallerLaunch::Outcome::started) {
        // Nothing took this package: an earlier hand-over is still the one to follow (its
        // installer may still run), so its record comes back as it was.
        restoreHandOver(earlier);
        m_folder->setAutoRemove(true);
        fail(launch.outcome == InstallerLaunch::Outcome::notOpened
                 ? tableError(UpdateError::Kind::installer,
                              QStringLiteral("The update couldn’t be opened in the system’s package installer."))
                 : UpdateError{UpdateError::Kind::installer, QStringLiteral("The system’s package installer couldn’t be opened.")});
        return;
    }
    // Kept until it can no longer be needed (settleHandOver), and never while the
    // installer's process runs.
    if (launch.process) {
        record.installer = launch.process;
        m_settings->setHandOver(record);
    }
    // An earlier hand-over still kept (the app was opened again within the hour, or this run
    // didn't quit) gives way to this one, now that it was taken.
    if (earlier.record)
        retireHandOver(*earlier.record, record);
    // Unsaved, the process is lost, and the hour still keeps this package; an earlier one
    // kept for its installer would be left behind.
    if ((launch.process || earlier.record) && m_settings->save().has_value())
        qWarning("Update layer: the installer's process or an earlier package couldn't be recorded.");
    quitForInstaller();
}

void SoftwareUpdater::restoreHandOver(const EarlierHandOver& earlier)
{
    m_settings->setHandOver(earlier.record);
    m_settings->setPendingInstall(earlier.pendingInstall);
    if (m_settings->save().has_value())
        qWarning("Update layer: the earlier hand-over couldn't be recorded again.");
}

void SoftwareUpdater::retireHandOver(const HandOverRecord& earlier, const HandOverRecord& record)
{
    if (earlier.folder == record.folder || !isHandedOverFolder(earlier.folder))
        return;
    const EarlierPackage package{earlier.folder, earlier.installer,
                                 earlier.installer ? std::nullopt : earlier.at};
    const bool installerRunning = package.installer && m_services.installerRunning(*package.installer);
    if (earlierPackageNeeded(package, m_services.clock->now(), installerRunning)) {
        std::vector<EarlierPackage> packages = m_settings->earlierPackages();
        packages.push_back(package);
        m_settings->setEarlierPackages(packages);
        return;
    }
    QDir(earlier.folder).removeRecursively();
}

void SoftwareUpdater::settleEarlierPackages()
{
    const std::vector<EarlierPackage> packages = m_settings->earlierPackages();
    std::vector<EarlierPackage> kept;
    for (const EarlierPackage& package : packages) {
        if (!isHandedOverFolder(package.folder)) {
            if (QFileInfo::exists(package.folder))
                qWarning("Update layer: %s is not a folder of this layer, so it is left alone.", qPrintable(package.folder));
            continue;
        }
        // A folder that wouldn't go whole is tried again at the next look.
        const bool installerRunning = package.installer && m_services.installerRunning(*package.installer);
        if (earlierPackageNeeded(package, m_services.clock->now(), installerRunning)
            || !QDir(package.folder).removeRecursively())
            kept.push_back(package);
    }
    if (kept.size() != packages.size())
        m_settings->setEarlierPackages(kept);
}

void SoftwareUpdater::quitForInstaller()
{
    // The opener was watched for up to two seconds, and the update windows don't hold the
    // app's own: a reading job may have started meanwhile, and quitting would cancel it.
    // The installer has the package already; the quit waits for the user, as an install
    // does before the hand-over.
    if (waitingForJobs("quit retry", &SoftwareUpdater::quitForInstaller, true))
        return;
    const quint64 session = m_session;
    m_driver.showInstallingUpdate(true, true, RetryTermination());
    if (m_services.quit())
        return;
    // The app goes on (a question before quitting was answered with staying): as after a
    // Not Now, the session ends, and the package stays for the installer, which has it.
    if (m_session == session && m_stage == Stage::installing)
        dismiss();
}

void SoftwareUpdater::fail(UpdateError error)
{
    qWarning("Update failed: %s", qPrintable(error.message));
    endSession();
    const quint64 session = m_session;
    m_driver.showUpdaterError(error, Acknowledgement("error acknowledgement", [this, session, guard = QPointer(this)] {
        // Closes what showed the update, unless a newer session has begun since.
        if (guard && m_session == session && m_stage == Stage::idle)
            m_driver.dismissUpdateInstallation();
    }));
}

void SoftwareUpdater::endSession()
{
    ++m_session;
    m_reply.disarm();
    m_reply = ChoiceReply();
    if (auto cancel = std::exchange(m_cancelTransfer, nullptr))
        cancel();
    if (auto cancel = std::exchange(m_cancelNotes, nullptr))
        cancel();
    // Removes the package, unless it was handed to the installer (auto-remove off).
    m_folder.reset();
    m_packagePath.clear();
    m_item.reset();
    m_stage = Stage::idle;
    m_state = UserUpdateState();
}

void SoftwareUpdater::dismiss()
{
    endSession();
    m_driver.dismissUpdateInstallation();
}

} // namespace SoftwareUpdate
