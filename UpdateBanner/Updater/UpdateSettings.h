#pragma once

#include "HandOver.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

class QSettings;

namespace SoftwareUpdate {

// The updater's own settings, in the group "Updates" of the application's QSettings:
// "automaticChecks" (absent until the user answers the one-time question), "interval"
// (seconds between background checks, 86400 by default), "lastCheck" (UTC, ISO 8601),
// "skippedVersion", "pendingInstall" (the version handed to the installer at quit, until
// the user is told how it went), and the hand-over itself: "handedOverFolder" (the folder
// that holds the package), "handedOverVersion", "handedOverAt" (UTC, ISO 8601) and
// "installerProcess" and "installerStarted" (the installer's process, HandOver.h); and
// "earlierHandOvers", a list of the packages that later hand-overs replaced while their
// installers could still read them, each with "folder", and "installerProcess" and
// "installerStarted" or, for one whose installer wasn't recorded, "handedOverAt".
class UpdateSettings {
public:
    explicit UpdateSettings(QSettings& settings);

    std::optional<bool> automaticChecks() const;
    void setAutomaticChecks(bool on);

    std::chrono::seconds interval() const;
    void setInterval(std::chrono::seconds interval);

    std::optional<QDateTime> lastCheck() const;
    void setLastCheck(const QDateTime& when);

    std::optional<QString> skippedVersion() const;
    void setSkippedVersion(const QString& version);

    std::optional<QString> pendingInstall() const;
    void setPendingInstall(const std::optional<QString>& version);

    // A record without "handedOverVersion" (an older one) takes "pendingInstall" as its
    // version; one without a folder is none.
    std::optional<HandOverRecord> handOver() const;
    void setHandOver(const std::optional<HandOverRecord>& record);

    // An entry without a folder, or with neither a process nor a time, is left out.
    std::vector<EarlierPackage> earlierPackages() const;
    void setEarlierPackages(const std::vector<EarlierPackage>& packages);

    // Writes what is held to disk now: none when it got there, else why not, in the
    // system's words when they can be had ("No space left on device"), else empty text.
    std::optional<QString> save();

private:
    QSettings& m_settings;
};

} // namespace SoftwareUpdate
