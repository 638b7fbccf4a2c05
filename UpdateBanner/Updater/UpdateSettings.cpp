#include "UpdateSettings.h"

#include <QSettings>

namespace SoftwareUpdate {

namespace {

const QString group = QStringLiteral("Updates/");
constexpr std::chrono::seconds defaultInterval{86400};
// Never more often than hourly, whatever a hand-edited setting says.
constexpr std::chrono::seconds shortestInterval{3600};

std::optional<QString> text(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(group + key);
    if (!value.isValid() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

UpdateSettings::UpdateSettings(QSettings& settings) : m_settings(settings) {}

std::optional<bool> UpdateSettings::automaticChecks() const
{
    const QVariant value = m_settings.value(group + QStringLiteral("automaticChecks"));
    if (!value.isValid())
        return std::nullopt;
    return value.toBool();
}

void UpdateSettings::setAutomaticChecks(bool on)
{
    m_settings.setValue(group + QStringLiteral("automaticChecks"), on);
}

std::chrono::seconds UpdateSettings::interval() const
{
    bool ok = false;
    const qlonglong seconds = m_settings.value(group + QStringLiteral("interval")).toLongLong(&ok);
    if (!ok)
        return defaultInterval;
    return std::max(std::chrono::seconds(seconds), shortestInterval);
}

void UpdateSettings::setInterval(std::chrono::seconds interval)
{
    m_settings.setValue(group + QStringLiteral("interval"), qlonglong(interval.count()));
}

std::optional<QDateTime> UpdateSettings::lastCheck() const
{
    const auto value = text(m_settings, QStringLiteral("lastCheck"));
    if (!value)
        return std::nullopt;
    const QDateTime when = QDateTime::fromString(*value, Qt::ISODate);
    if (!when.isValid())
        return std::nullopt;
    return when;
}

void UpdateSettings::setLastCheck(const QDateTime& when)
{
    m_settings.setValue(group + QStringLiteral("lastCheck"), when.toUTC().toString(Qt::ISODate));
}

std::optional<QString> UpdateSettings::skippedVersion() const
{
    return text(m_settings, QStringLiteral("skippedVersion"));
}

void UpdateSettings::setSkippedVersion(const QString& version)
{
    m_settings.setValue(group + QStringLiteral("skippedVersion"), version);
}

std::optional<QString> UpdateSettings::pendingInstall() const
{
    return text(m_settings, QStringLiteral("pendingInstall"));
}

void UpdateSettings::setPendingInstall(const std::optional<QString>& version)
{
    if (version)
        m_settings.setValue(group + QStringLiteral("pendingInstall"), *version);
    else
        m_settings.remove(group + QStringLiteral("pendingInstall"));
}

std::optional<QString> UpdateSettings::handedOverFolder() const
{
    return text(m_settings, QStringLiteral("handedOverFolder"));
}

void UpdateSettings::setHandedOverFolder(const std::optional<QString>& path)
{
    if (path)
        m_settings.setValue(group + QStringLiteral("handedOverFolder"), *path);
    else
        m_settings.remove(group + QStringLiteral("handedOverFolder"));
}

} // namespace SoftwareUpdate
