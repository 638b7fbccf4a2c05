/*
 * Routes the update layer's callbacks to the in-window bar or to the standard driver. A found
 * update passes through present(), which picks the route; on the bar route the reply waits in
 * m_held until the bar's callback hands a choice to resolve(), which answers it or passes it to
 * the standard driver. Choosing install also records m_installFrame, by which later steps place
 * the standard windows. dismissUpdateInstallation() clears both fields. The controller builds the
 * driver before the updater that reports to it, and drops them in the opposite order.
 */
#include "UpdateBannerController.h"

#include "UpdateBannerLogic.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

using namespace SoftwareUpdate;

namespace {

using UpdateBannerLogic::assertGuiThread;

// The switch has no default, so a stage outside the three listed also ends as notDownloaded.
UpdateBannerStage stageOf(const UserUpdateState& state)
{
    switch (state.stage) {
    case UpdateStage::downloaded:
        return UpdateBannerStage::downloaded;
    case UpdateStage::installing:
        return UpdateBannerStage::installing;
    case UpdateStage::notDownloaded:
        break;
    }
    return UpdateBannerStage::notDownloaded;
}

} // namespace

// ---- The user driver ---------------------------------------------------------------------

UpdateBannerUserDriver::UpdateBannerUserDriver(UpdateBanner& banner, std::unique_ptr<UserDriver> standard)
    : m_standard(std::move(standard)), m_banner(banner)
{
    Q_ASSERT(m_standard);
}

UpdateBannerUserDriver::~UpdateBannerUserDriver() = default;

UpdateBannerOffer UpdateBannerUserDriver::makeOffer(const UpdateItem& item, const UserUpdateState& state)
{
    UpdateBannerOffer offer;
    offer.appName = UpdateBanner::appDisplayName();
    // An item without a display version shows its plain one: an empty displayVersion with version
    // "412" offers "412".
    offer.version = item.displayVersion.isEmpty() ? item.version : item.displayVersion;
    offer.currentVersion = UpdateBanner::runningVersion();
    offer.notes = UpdateBannerLogic::plainNotes(item.notes, item.notesFormat);
    offer.notesURL = item.releaseNotesLink ? item.releaseNotesLink : item.fullReleaseNotesLink;
    offer.stage = stageOf(state);
    return offer;
}

void UpdateBannerUserDriver::present(const UpdateItem& item, const UserUpdateState& state, ChoiceReply reply)
{
    // A banner that does not attach to windows counts as having one, and the host is not asked.
    const bool hasWindow = !m_banner.attachesToWindows() || m_banner.host().hasEligibleWindow();
    const UpdateBannerRoute route = UpdateBannerLogic::route(state.userInitiated, item.critical, item.informationOnly(),
                                                             hasWindow);
    if (route == UpdateBannerRoute::standard) {
        if (!state.userInitiated)
            m_banner.setDockBadge();
        m_standard->showUpdateFound(item, state, std::move(reply));
        return;
    }
    // A reply held from an earlier offer is dropped unanswered: the layer has moved on.
    m_held = Held{item, state, std::move(reply)};
    // The callback can run long after this call, so it holds a QPointer and does nothing once the
    // driver is gone. m_held is filled first, so a choice made inside show() would still find its
    // reply.
    m_banner.show(makeOffer(item, state), [driver = QPointer(this)](UpdateBannerChoice choice) {
        if (driver)
            driver->resolve(choice);
    });
}

void UpdateBannerUserDriver::resolve(UpdateBannerChoice choice)
{
    if (!m_held)
        return;
    // The reply is moved out and m_held emptied before anything is called: answering may lead the
    // layer straight back into this driver, where a new offer would otherwise overwrite the reply
    // in use.
    Held held = std::move(*m_held);
    m_held.reset();
    switch (choice) {
    case UpdateBannerChoice::install:
        // Saved before the reply runs, because showDownloadInitiated() may follow at once and
        // reads it. The other choices clear it, so no window is placed by an older frame.
        m_installFrame = m_banner.lastFrame();
        held.reply(int(UpdateChoice::install));
        break;
    case UpdateBannerChoice::later:
        m_installFrame.reset();
        held.reply(int(UpdateChoice::dismiss));
        break;
    case UpdateBannerChoice::skip:
        m_installFrame.reset();
        held.reply(int(UpdateChoice::skip));
        break;
    case UpdateBannerChoice::showFullWindow:
        m_installFrame.reset();
        // Nothing is answered here: the standard driver takes over the reply. Focus is asked for
        // second, once it has the offer.
        m_standard->showUpdateFound(held.item, held.state, std::move(held.reply));
        m_standard->showUpdateInFocus();
        break;
    }
}

void UpdateBannerUserDriver::centerOnInstallFrame()
{
    if (m_installFrame)
        m_banner.host().centerUpdaterWindows(*m_installFrame);
}

void UpdateBannerUserDriver::showUpdateFound(const UpdateItem& item, const UserUpdateState& state, ChoiceReply reply)
{
    assertGuiThread();
    present(item, state, std::move(reply));
}

void UpdateBannerUserDriver::showUpdateInFocus()
{
    assertGuiThread();
    // The standard driver has not been given a held offer, so the banner gets showFullWindow
    // instead; when that choice reaches resolve(), the reply moves over and focus is asked for.
    if (m_held)
        m_banner.dismiss(UpdateBannerChoice::showFullWindow);
    else
        m_standard->showUpdateInFocus();
}

void UpdateBannerUserDriver::dismissUpdateInstallation()
{
    assertGuiThread();
    if (m_held) {
        // The layer is ending the offer itself, so the reply is not answered. disarm() must
        // precede reset(), which destroys the reply, and m_held is empty before withdraw(), so a
        // choice raised there would do nothing in resolve().
        m_held->reply.disarm();
        m_held.reset();
        m_banner.withdraw();
    }
    m_installFrame.reset();
    m_banner.clearDockBadge();
    m_standard->dismissUpdateInstallation();
}

void UpdateBannerUserDriver::showUpdatePermissionRequest(const PermissionRequest& request, PermissionReply reply)
{
    assertGuiThread();
    m_standard->showUpdatePermissionRequest(request, std::move(reply));
}

void UpdateBannerUserDriver::showUserInitiatedUpdateCheck(Cancellation cancel)
{
    assertGuiThread();
    m_standard->showUserInitiatedUpdateCheck(std::move(cancel));
}

void UpdateBannerUserDriver::showUpdateReleaseNotes(const QByteArray& data)
{
    assertGuiThread();
    m_standard->showUpdateReleaseNotes(data);
}

void UpdateBannerUserDriver::showUpdateReleaseNotesFailedToDownload(const UpdateError& error)
{
    assertGuiThread();
    m_standard->showUpdateReleaseNotesFailedToDownload(error);
}

void UpdateBannerUserDriver::showUpdateNotFound(const UpdateError& error, Acknowledgement acknowledge)
{
    assertGuiThread();
    m_standard->showUpdateNotFound(error, std::move(acknowledge));
}

void UpdateBannerUserDriver::showUpdaterError(const UpdateError& error, Acknowledgement acknowledge)
{
    assertGuiThread();
    m_standard->showUpdaterError(error, std::move(acknowledge));
}

void UpdateBannerUserDriver::showDownloadInitiated(Cancellation cancel)
{
    assertGuiThread();
    m_standard->showDownloadInitiated(std::move(cancel));
    // Centring moves only windows that are already visible, so it follows the standard driver's
    // call.
    centerOnInstallFrame();
}

void UpdateBannerUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t length)
{
    assertGuiThread();
    m_standard->showDownloadDidReceiveExpectedContentLength(length);
}

void UpdateBannerUserDriver::showDownloadDidReceiveData(std::uint64_t length)
{
    assertGuiThread();
    // Progress calls do not centre again; otherwise a window the user had moved would jump back
    // with each chunk of data.
    m_standard->showDownloadDidReceiveData(length);
}

void UpdateBannerUserDriver::showDownloadDidStartExtractingUpdate()
{
    assertGuiThread();
    m_standard->showDownloadDidStartExtractingUpdate();
    // Centring depends on the window's size at that moment: one that grew from 300 to 400 wide
    // with its left edge fixed would be 50 off, so this step centres again.
    centerOnInstallFrame();
}

void UpdateBannerUserDriver::showExtractionReceivedProgress(double progress)
{
    assertGuiThread();
    m_standard->showExtractionReceivedProgress(progress);
}

void UpdateBannerUserDriver::showReadyToInstallAndRelaunch(ChoiceReply reply)
{
    assertGuiThread();
    m_standard->showReadyToInstallAndRelaunch(std::move(reply));
    centerOnInstallFrame();
}

void UpdateBannerUserDriver::showOpeningInstaller()
{
    assertGuiThread();
    m_standard->showOpeningInstaller();
    centerOnInstallFrame();
}

void UpdateBannerUserDriver::showInstallingUpdate(bool applicationTerminated, bool handedOver, RetryTermination retry)
{
    assertGuiThread();
    m_standard->showInstallingUpdate(applicationTerminated, handedOver, std::move(retry));
}

void UpdateBannerUserDriver::showUpdateInstalledAndRelaunched(bool relaunched, Acknowledgement acknowledge)
{
    assertGuiThread();
    m_standard->showUpdateInstalledAndRelaunched(relaunched, std::move(acknowledge));
}

void UpdateBannerUserDriver::showUpdateNotInstalled(const QString& version, Acknowledgement acknowledge)
{
    assertGuiThread();
    m_standard->showUpdateNotInstalled(version, std::move(acknowledge));
}

// ---- The controller ----------------------------------------------------------------------

UpdateBannerController::UpdateBannerController(bool startUpdater, const UpdaterFactory& makeUpdater,
                                               UpdateBanner& banner, std::unique_ptr<UserDriver> standard,
                                               QObject* parent)
    : QObject(parent)
    , m_userDriver(std::make_unique<UpdateBannerUserDriver>(banner, std::move(standard)))
    , m_updater(makeUpdater(*m_userDriver))
{
    // m_userDriver is declared before m_updater, so the driver existed when the factory received a
    // reference to it.
    Q_ASSERT(m_updater);
    if (startUpdater)
        start();
}

UpdateBannerController::~UpdateBannerController()
{
    // The updater reports to the driver: it goes first.
    m_updater.reset();
}

void UpdateBannerController::start()
{
    assertGuiThread();
    // The updater is asked to start on each call, even after a failure; the flag mutes only the
    // later warnings and is not reset by a success.
    if (const auto problem = m_updater->start(); problem && !m_startFailureLogged) {
        m_startFailureLogged = true;
        qWarning("UpdateBannerController: the updater failed to start: %s", qPrintable(problem->message));
    }
}

void UpdateBannerController::checkForUpdates()
{
    assertGuiThread();
    m_updater->checkForUpdates();
}
