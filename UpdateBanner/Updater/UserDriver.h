#pragma once

#include "OneShot.h"
#include "UpdateItem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace SoftwareUpdate {

// Why a check, a download or an install did not go through; `message` is for the user.
struct UpdateError {
    enum class Kind {
        notConfigured,  // this build has no feed or no key: updates are off
        network,        // no connection, a time-out, an HTTP error status
        insecure,       // an address that is not https
        badFeed,        // the feed could not be read
        badPackage,     // the download's length or signature did not check out
        installer,      // the package could not be handed to the system's installer
        noUpdate,       // nothing newer (for the no-update callback)
    };
    Kind kind = Kind::network;
    QString message;
    // The message as a text of the layer's string tables and what goes into it, so the
    // windows can show it in the application's language; empty: `message` as it stands.
    QString key;
    QStringList arguments;

    friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

// The one-time question about automatic checks.
struct PermissionRequest {
    QString appName;
};

// What the update layer shows the user, one callback per step. Every callback is called
// on the GUI thread. Replies, acknowledgements and cancellations are one-shot: the first
// call counts, a second is ignored and logged, and a reply whose offer has ended (a new
// check started, the installation was dismissed) does nothing.
class UserDriver {
public:
    virtual ~UserDriver() = default;

    // 1. An update was found; answer with UpdateChoice values (skip 0, install 1, dismiss 2).
    virtual void showUpdateFound(const UpdateItem& item, const UserUpdateState& state, ChoiceReply reply) = 0;
    // 2. Bring the offered update forward (a second user check while one is open).
    virtual void showUpdateInFocus() = 0;
    // 3. The offer ended: close whatever shows it.
    virtual void dismissUpdateInstallation() = 0;
    // 4. Ask once whether to check automatically.
    virtual void showUpdatePermissionRequest(const PermissionRequest& request, PermissionReply reply) = 0;
    // 5. A check the user started is under way.
    virtual void showUserInitiatedUpdateCheck(Cancellation cancel) = 0;
    // 6. The release notes behind the item's link arrived (plain bytes, at most 256 KiB).
    virtual void showUpdateReleaseNotes(const QByteArray& data) = 0;
    // 7. They could not be fetched.
    virtual void showUpdateReleaseNotesFailedToDownload(const UpdateError& error) = 0;
    // 8. A check the user started found nothing newer.
    virtual void showUpdateNotFound(const UpdateError& error, Acknowledgement acknowledge) = 0;
    // 9. A check the user started, a download or an install failed.
    virtual void showUpdaterError(const UpdateError& error, Acknowledgement acknowledge) = 0;
    // 10. The package download started.
    virtual void showDownloadInitiated(Cancellation cancel) = 0;
    // 11. Its expected length in bytes.
    virtual void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) = 0;
    // 12. More bytes arrived (this many since the last report).
    virtual void showDownloadDidReceiveData(std::uint64_t length) = 0;
    // 13. Checking the downloaded package started (its length and signature).
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    // 14. Checking progress, 0 to 1.
    virtual void showExtractionReceivedProgress(double progress) = 0;
    // 15. The checked package is ready; answer install (1) or dismiss (2).
    virtual void showReadyToInstallAndRelaunch(ChoiceReply reply) = 0;
    // 16. Install and Quit goes on: `applicationTerminated` true means the package is with
    //     the installer and the application is quitting; false means the application is busy
    //     (a reading job) and did not quit, `handedOver` saying whether the installer has
    //     the package already (it is open, and can finish once the application quits):
    //     `retry(true)` tries again, and `retry(false)` (Not Now, or the window closed)
    //     leaves it for now.
    virtual void showInstallingUpdate(bool applicationTerminated, bool handedOver, RetryTermination retry) = 0;
    // 17. At the launch after an install: the new version is running.
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, Acknowledgement acknowledge) = 0;
    // 18. At the launch after a package of `version` was handed to the installer, when
    //     that version is not the one running: the update was not installed. Said once.
    virtual void showUpdateNotInstalled(const QString& version, Acknowledgement acknowledge) = 0;
    // 19. Between 15 and 16: the checked package is being opened in the system's installer,
    //     and the opener is watched (PackageOpener.h) until the installer counts as started
    //     (16) or the opening failed (9).
    virtual void showOpeningInstaller() = 0;
};

} // namespace SoftwareUpdate
