/*
 * Shows the user each stage of an update by swapping windows: a new stage closes the ones it
 * replaces, then builds or reuses its own. The found, progress and message windows belong to one
 * session and replace each other, while the permission question stands apart and is left open by
 * them. Download, extraction and installation calls go through progressWindow(), so they share one
 * window for as long as it stays visible. The callbacks for the user's answers are passed on to
 * the windows, except where no window is shown and the driver answers by itself.
 */
#include "StandardUserDriver.h"

#include <QTimer>

namespace SoftwareUpdate {

namespace {

// A closed window is deleted later; forget it now so the next step makes a new one.
template <typename Window>
void closeQuietly(QPointer<Window>& window)
{
    if (Window* w = window.data()) {
        // Cleared before the call, so code that runs while the window closes already finds the
        // member null.
        window = nullptr;
        w->closeQuietly();
    }
}

// A window the user closed waits for its deletion: it counts as gone already.
template <typename Window>
Window* open(const QPointer<Window>& window)
{
    // Qt still reports a minimised or covered window as visible, so only a closed or hidden one is
    // treated as gone here.
    return window && window->isVisible() ? window.data() : nullptr;
}

} // namespace

StandardUserDriver::StandardUserDriver(QString appName, QString runningVersion, QObject* parent)
    : QObject(parent), m_appName(std::move(appName)), m_runningVersion(std::move(runningVersion))
{
}

StandardUserDriver::~StandardUserDriver()
{
    // The windows are created without this object as their parent, so they are closed by hand. The
    // permission window is not part of the session set and needs its own call.
    closeSessionWindows();
    closeQuietly(m_permission);
}

UpdaterWindow* StandardUserDriver::currentWindow() const
{
    // The order decides when two windows are open: with a progress window and the permission
    // question both visible, the progress window is returned. The casts give the list a single
    // element type.
    for (UpdaterWindow* window : {static_cast<UpdaterWindow*>(open(m_message)), static_cast<UpdaterWindow*>(open(m_progress)),
                                  static_cast<UpdaterWindow*>(open(m_found)), static_cast<UpdaterWindow*>(open(m_permission))}) {
        if (window)
            return window;
    }
    return nullptr;
}

void StandardUserDriver::present(UpdaterWindow* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}


// Leaves the permission window alone, so a question still waiting for its answer survives a new
// check or a dismissed update.
void StandardUserDriver::closeSessionWindows()
{
    closeQuietly(m_found);
    closeQuietly(m_progress);
    closeQuietly(m_message);
}

UpdateProgressWindow* StandardUserDriver::progressWindow()
{
    closeQuietly(m_found);
    closeQuietly(m_message);
    // A progress window the user closed is replaced at the next report. The new one knows nothing
    // of the length or bytes passed to the old one.
    if (!open(m_progress)) {
        m_progress = new UpdateProgressWindow(m_appName);
        // Only a new window is brought forward. This method runs for each piece of received data,
        // and activating the window every time would keep taking the focus from the user.
        present(m_progress);
    }
    return m_progress;
}

void StandardUserDriver::showMessage(const QString& title, const QString& message, Acknowledgement acknowledge)
{
    closeSessionWindows();
    m_message = new UpdateMessageWindow(title, message, acknowledge);
    present(m_message);
}

void StandardUserDriver::showUpdateFound(const UpdateItem& item, const UserUpdateState&, ChoiceReply reply)
{
    closeSessionWindows();
    m_found = new UpdateFoundWindow(m_appName, m_runningVersion, item, reply);
    present(m_found);
}

void StandardUserDriver::showUpdateInFocus()
{
    if (UpdaterWindow* window = currentWindow())
        present(window);
}

void StandardUserDriver::dismissUpdateInstallation()
{
    closeSessionWindows();
}

void StandardUserDriver::showUpdatePermissionRequest(const PermissionRequest& request, PermissionReply reply)
{
    closeQuietly(m_permission);
    m_permission = new UpdatePermissionWindow(request.appName, reply);
    present(m_permission);
}

void StandardUserDriver::showUserInitiatedUpdateCheck(Cancellation cancel)
{
    // progressWindow() alone would reuse a visible window; closing it first makes each check start
    // in a new one.
    closeSessionWindows();
    progressWindow()->showChecking(cancel);
}

void StandardUserDriver::showUpdateReleaseNotes(const QByteArray& data)
{
    // Notes may arrive after the user closed the window or the session moved on. They are then
    // dropped instead of opening a window again.
    if (UpdateFoundWindow* found = open(m_found))
        found->setReleaseNotes(data);
}

void StandardUserDriver::showUpdateReleaseNotesFailedToDownload(const UpdateError&)
{
    if (UpdateFoundWindow* found = open(m_found))
        found->setReleaseNotesFailed();
}

void StandardUserDriver::showUpdateNotFound(const UpdateError& error, Acknowledgement acknowledge)
{
    showMessage(updaterText(QStringLiteral("You’re up to date!")), error.message, acknowledge);
}

void StandardUserDriver::showUpdaterError(const UpdateError& error, Acknowledgement acknowledge)
{
    // An error with a key gets its text from that key and its arguments; one without a key shows
    // its message as it came.
    showMessage(updaterText(QStringLiteral("Update error")),
                error.key.isEmpty() ? error.message : updaterText(error.key, error.arguments), acknowledge);
}

void StandardUserDriver::showDownloadInitiated(Cancellation cancel)
{
    progressWindow()->showDownloading(cancel);
}

void StandardUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t length)
{
    progressWindow()->setExpectedLength(length);
}

void StandardUserDriver::showDownloadDidReceiveData(std::uint64_t length)
{
    progressWindow()->addReceived(length);
}

void StandardUserDriver::showDownloadDidStartExtractingUpdate()
{
    progressWindow()->showVerifying();
}

void StandardUserDriver::showExtractionReceivedProgress(double progress)
{
    progressWindow()->setVerifyProgress(progress);
}

void StandardUserDriver::showReadyToInstallAndRelaunch(ChoiceReply reply)
{
    progressWindow()->showReadyToInstall(reply);
}

void StandardUserDriver::showOpeningInstaller()
{
    progressWindow()->showOpeningInstaller();
}

void StandardUserDriver::showInstallingUpdate(bool applicationTerminated, bool handedOver, RetryTermination retry)
{
    progressWindow()->showInstalling(applicationTerminated, handedOver, retry);
}

void StandardUserDriver::showUpdateInstalledAndRelaunched(bool relaunched, Acknowledgement acknowledge)
{
    // Without a relaunch no window opens that could take the acknowledgement, so it is given at
    // once.
    if (!relaunched) {
        acknowledge();
        return;
    }
    showMessage(updaterText(QStringLiteral("%1 was updated"), {m_appName}),
                updaterText(QStringLiteral("You’re now running %1 %2."), {m_appName, m_runningVersion}), acknowledge);
}

void StandardUserDriver::showUpdateNotInstalled(const QString& version, Acknowledgement acknowledge)
{
    showMessage(updaterText(QStringLiteral("The update wasn’t installed")),
                updaterText(QStringLiteral("%1 %2 wasn’t installed, so you’re still running %3. You can check for updates again from the Help menu."),
                            {m_appName, version, m_runningVersion}),
                acknowledge);
}

} // namespace SoftwareUpdate
