#pragma once

#include "UpdateBanner.h"
#include "UserDriver.h"

#include <QObject>
#include <QRect>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// What the controller needs of the update layer's updater (SoftwareUpdate::SoftwareUpdater;
// a fake in tests).
class UpdateBannerUpdater {
public:
    virtual ~UpdateBannerUpdater() = default;
    // None when it started; else why not.
    virtual std::optional<SoftwareUpdate::UpdateError> start() = 0;
    // A check the user started.
    virtual void checkForUpdates() = 0;
    virtual std::optional<QUrl> feedURL() const = 0;
};

// The user driver the update layer reports to: every callback goes to the layer's
// standard driver, except that an update found in the background goes to the in-window
// bar when the route rule allows it; the layer's reply is held until the user picks a
// button there. GUI thread only.
class UpdateBannerUserDriver : public QObject, public SoftwareUpdate::UserDriver {
    Q_OBJECT

public:
    struct Held {
        SoftwareUpdate::UpdateItem item;
        SoftwareUpdate::UserUpdateState state;
        SoftwareUpdate::ChoiceReply reply;
    };

    UpdateBannerUserDriver(UpdateBanner& banner, std::unique_ptr<SoftwareUpdate::UserDriver> standard);
    ~UpdateBannerUserDriver() override;

    const std::optional<Held>& held() const { return m_held; }
    std::optional<QRect> installFrame() const { return m_installFrame; }
    SoftwareUpdate::UserDriver& standard() const { return *m_standard; }

    // The offer the bar shows for an item in a state.
    static UpdateBannerOffer makeOffer(const SoftwareUpdate::UpdateItem& item, const SoftwareUpdate::UserUpdateState& state);
    // Answers the held reply with the user's choice.
    void resolve(UpdateBannerChoice choice);

    void showUpdateFound(const SoftwareUpdate::UpdateItem& item, const SoftwareUpdate::UserUpdateState& state,
                         SoftwareUpdate::ChoiceReply reply) override;
    void showUpdateInFocus() override;
    void dismissUpdateInstallation() override;
    void showUpdatePermissionRequest(const SoftwareUpdate::PermissionRequest& request,
                                     SoftwareUpdate::PermissionReply reply) override;
    void showUserInitiatedUpdateCheck(SoftwareUpdate::Cancellation cancel) override;
    void showUpdateReleaseNotes(const QByteArray& data) override;
    void showUpdateReleaseNotesFailedToDownload(const SoftwareUpdate::UpdateError& error) override;
    void showUpdateNotFound(const SoftwareUpdate::UpdateError& error, SoftwareUpdate::Acknowledgement acknowledge) override;
    void showUpdaterError(const SoftwareUpdate::UpdateError& error, SoftwareUpdate::Acknowledgement acknowledge) override;
    void showDownloadInitiated(SoftwareUpdate::Cancellation cancel) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override;
    void showDownloadDidReceiveData(std::uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double progress) override;
    void showReadyToInstallAndRelaunch(SoftwareUpdate::ChoiceReply reply) override;
    void showInstallingUpdate(bool applicationTerminated, bool handedOver,
                              SoftwareUpdate::RetryTermination retry) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, SoftwareUpdate::Acknowledgement acknowledge) override;
    void showUpdateNotInstalled(const QString& version, SoftwareUpdate::Acknowledgement acknowledge) override;
    void showOpeningInstaller() override;

private:
    void present(const SoftwareUpdate::UpdateItem& item, const SoftwareUpdate::UserUpdateState& state,
                 SoftwareUpdate::ChoiceReply reply);
    void centerOnInstallFrame();

    std::unique_ptr<SoftwareUpdate::UserDriver> m_standard;
    UpdateBanner& m_banner;
    std::optional<QRect> m_installFrame;
    std::optional<Held> m_held;
};

// Owns the update layer's updater and the banner's user driver, made once at launch.
class UpdateBannerController : public QObject {
    Q_OBJECT

public:
    using UpdaterFactory = std::function<std::unique_ptr<UpdateBannerUpdater>(SoftwareUpdate::UserDriver& driver)>;

    // Makes the driver (over `standard`), then the updater with it; starts it when asked.
    UpdateBannerController(bool startUpdater, const UpdaterFactory& makeUpdater, UpdateBanner& banner,
                           std::unique_ptr<SoftwareUpdate::UserDriver> standard, QObject* parent = nullptr);
    ~UpdateBannerController() override;

    // Starts the updater; a failure is logged once and changes nothing else.
    void start();
    // A check the user started: its result uses the standard windows.
    void checkForUpdates();
    std::optional<QUrl> feedURL() const { return m_updater->feedURL(); }

    UpdateBannerUserDriver& userDriver() const { return *m_userDriver; }
    UpdateBannerUpdater& updater() const { return *m_updater; }

private:
    std::unique_ptr<UpdateBannerUserDriver> m_userDriver;
    std::unique_ptr<UpdateBannerUpdater> m_updater;
    bool m_startFailureLogged = false;
};
