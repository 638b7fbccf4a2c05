#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

class QSettings;

namespace SoftwareUpdate {

// The updater's own settings, in the group "Updates" of the application's QSettings:
// "automaticChecks" (absent until the user answers the one-time question), "interval"
// (seconds between background checks, 86400 by default), "lastCheck" (UTC, ISO 8601),
// "skippedVersion", "pendingInstall" (the version handed to the installer at quit) and
// "handedOverFolder" (the folder that held it, removed at the next launch).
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

    std::optional<QString> handedOverFolder() const;
    void setHandedOverFolder(const std::optional<QString>& path);

private:
    QSettings& m_settings;
};

} // namespace SoftwareUpdate
