#pragma once

#include "UpdaterWindow.h"
#include "UserDriver.h"

#include <QObject>
#include <QPointer>

namespace SoftwareUpdate {

// The layer's own user interface: a window for each step (update found with its notes,
// check and download progress with Cancel, ready to install, up to date, errors, and the
// one-time question about automatic checks). Every window derives from UpdaterWindow.
class StandardUserDriver : public QObject, public UserDriver {
    Q_OBJECT

public:
    StandardUserDriver(QString appName, QString runningVersion, QObject* parent = nullptr);
    ~StandardUserDriver() override;

    void showUpdateFound(const UpdateItem& item, const UserUpdateState& state, ChoiceReply reply) override;
    void showUpdateInFocus() override;
    void dismissUpdateInstallation() override;
    void showUpdatePermissionRequest(const PermissionRequest& request, PermissionReply reply) override;
    void showUserInitiatedUpdateCheck(Cancellation cancel) override;
    void showUpdateReleaseNotes(const QByteArray& data) override;
    void showUpdateReleaseNotesFailedToDownload(const UpdateError& error) override;
    void showUpdateNotFound(const UpdateError& error, Acknowledgement acknowledge) override;
    void showUpdaterError(const UpdateError& error, Acknowledgement acknowledge) override;
    void showDownloadInitiated(Cancellation cancel) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override;
    void showDownloadDidReceiveData(std::uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double progress) override;
    void showReadyToInstallAndRelaunch(ChoiceReply reply) override;
    void showInstallingUpdate(bool applicationTerminated, bool handedOver, RetryTermination retry) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, Acknowledgement acknowledge) override;
    void showUpdateNotInstalled(const QString& version, Acknowledgement acknowledge) override;
    void showOpeningInstaller() override;

    // The window that shows the current step, if any (for tests and for bringing it forward).
    UpdaterWindow* currentWindow() const;

private:
    UpdateProgressWindow* progressWindow();
    void present(UpdaterWindow* window);
    void showMessage(const QString& title, const QString& message, Acknowledgement acknowledge);
    void closeSessionWindows();

    QString m_appName;
    QString m_runningVersion;
    QPointer<UpdateFoundWindow> m_found;
    QPointer<UpdateProgressWindow> m_progress;
    QPointer<UpdateMessageWindow> m_message;
    QPointer<UpdatePermissionWindow> m_permission;
};

} // namespace SoftwareUpdate
