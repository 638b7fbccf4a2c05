/*
 * Stores the updater's preferences and its records of packages handed to an installer, all under
 * one settings group. Values are checked when they are read, so a missing or damaged entry becomes
 * none or a default instead of an error. The setters only change what QSettings holds, which it
 * writes out in its own time; save() forces the write and tells whether it reached the disk. Times
 * are kept as ISO text in UTC, so they name the same moment after a change of time zone.
 */
#include "UpdateSettings.h"

#include "Support/FileWriting.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>

#include <stdlib.h>
#include <unistd.h>

namespace SoftwareUpdate {

namespace {

// Ends in a slash because it is put directly before a key: "Updates/" and "interval" give
// "Updates/interval". The list methods below reach the same place with beginGroup instead.
const QString group = QStringLiteral("Updates/");
// One day, used when no readable interval is stored.
constexpr std::chrono::seconds defaultInterval{86400};
// Never more often than hourly, whatever a hand-edited setting says.
constexpr std::chrono::seconds shortestInterval{3600};

std::optional<QString> text(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(group + key);
    // An empty text counts as missing, so callers never get an empty version, folder or time from
    // here.
    if (!value.isValid() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

// Only a reference is kept: the settings object must outlive this one.
UpdateSettings::UpdateSettings(QSettings& settings) : m_settings(settings) {}

std::optional<bool> UpdateSettings::automaticChecks() const
{
    const QVariant value = m_settings.value(group + QStringLiteral("automaticChecks"));
    // None means that no choice has been stored, which callers can tell apart from a stored "off".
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
    // Covers a missing value as well as text that is not a number. A number that is merely too
    // small is raised instead: 60 or -5 both give 3600 seconds.
    if (!ok)
        return defaultInterval;
    return std::max(std::chrono::seconds(seconds), shortestInterval);
}

void UpdateSettings::setInterval(std::chrono::seconds interval)
{
    // Stored as given; the hourly minimum is applied on reading, so a stored 60 comes back as
    // 3600.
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
    // This format has whole seconds only, so a time read back may be a fraction of a second
    // earlier than the one given.
    m_settings.setValue(group + QStringLiteral("lastCheck"), when.toUTC().toString(Qt::ISODate));
}

std::optional<QString> UpdateSettings::skippedVersion() const
{
    return text(m_settings, QStringLiteral("skippedVersion"));
}

void UpdateSettings::setSkippedVersion(const QString& version)
{
    // Storing an empty version has the effect of clearing it, since text() reads it back as none.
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

std::optional<HandOverRecord> UpdateSettings::handOver() const
{
    // The folder decides whether there is a record at all; without it the other keys are ignored.
    // The remaining fields may be missing one by one.
    const auto folder = text(m_settings, QStringLiteral("handedOverFolder"));
    if (!folder)
        return std::nullopt;
    HandOverRecord record;
    record.folder = *folder;
    // A record without its own version takes the pending install's, and an empty text if there is
    // none either.
    record.version = text(m_settings, QStringLiteral("handedOverVersion")).value_or(pendingInstall().value_or(QString()));
    if (const auto at = text(m_settings, QStringLiteral("handedOverAt"))) {
        if (const QDateTime when = QDateTime::fromString(*at, Qt::ISODate); when.isValid())
            record.at = when;
    }
    bool idOk = false;
    bool startOk = false;
    const qint64 id = m_settings.value(group + QStringLiteral("installerProcess")).toLongLong(&idOk);
    const quint64 started = m_settings.value(group + QStringLiteral("installerStarted")).toULongLong(&startOk);
    // Both numbers are needed: the system reuses process numbers, so only the start time tells the
    // installer from a later process with the same number. A half-stored pair leaves the installer
    // unset.
    if (idOk && startOk && id > 0)
        record.installer = ProcessIdentity{id, started};
    return record;
}

void UpdateSettings::setHandOver(const std::optional<HandOverRecord>& record)
{
    // A value that is absent removes its key, so nothing of an earlier record can mix with the new
    // one. Passing no record at all removes all five keys.
    const auto put = [this](const char* key, const std::optional<QVariant>& value) {
        if (value)
            m_settings.setValue(group + QLatin1String(key), *value);
        else
            m_settings.remove(group + QLatin1String(key));
    };
    const auto installer = record ? record->installer : std::nullopt;
    put("handedOverFolder", record ? std::optional<QVariant>(record->folder) : std::nullopt);
    put("handedOverVersion", record ? std::optional<QVariant>(record->version) : std::nullopt);
    put("handedOverAt", record && record->at ? std::optional<QVariant>(record->at->toUTC().toString(Qt::ISODate))
                                             : std::nullopt);
    put("installerProcess", installer ? std::optional<QVariant>(installer->id) : std::nullopt);
    put("installerStarted", installer ? std::optional<QVariant>(installer->started) : std::nullopt);
}

std::vector<EarlierPackage> UpdateSettings::earlierPackages() const
{
    std::vector<EarlierPackage> packages;
    // Inside the group and array, keys are relative: "folder" at index 0 is
    // "Updates/earlierHandOvers/1/folder", as QSettings counts entries from 1 in storage. Adding
    // the group prefix here would double it.
    m_settings.beginGroup(QStringLiteral("Updates"));
    const int count = m_settings.beginReadArray(QStringLiteral("earlierHandOvers"));
    for (int i = 0; i < count; ++i) {
        m_settings.setArrayIndex(i);
        bool idOk = false;
        bool startOk = false;
        EarlierPackage package{m_settings.value(QStringLiteral("folder")).toString(), std::nullopt, std::nullopt};
        const qint64 id = m_settings.value(QStringLiteral("installerProcess")).toLongLong(&idOk);
        const quint64 started = m_settings.value(QStringLiteral("installerStarted")).toULongLong(&startOk);
        // The installer's identity comes first; the time is read only when that identity is
        // unusable.
        if (idOk && startOk && id > 0)
            package.installer = ProcessIdentity{id, started};
        else if (const QDateTime at = QDateTime::fromString(m_settings.value(QStringLiteral("handedOverAt")).toString(),
                                                            Qt::ISODate);
                 at.isValid())
            package.at = at;
        // An entry is dropped when it has no folder, or has neither an installer nor a time.
        if (!package.folder.isEmpty() && (package.installer || package.at))
            packages.push_back(package);
    }
    // Closed in reverse order of opening, also when the list is empty. A group left open would
    // shift the keys of each later call on the shared settings object.
    m_settings.endArray();
    m_settings.endGroup();
    return packages;
}

void UpdateSettings::setEarlierPackages(const std::vector<EarlierPackage>& packages)
{
    m_settings.beginGroup(QStringLiteral("Updates"));
    // An array written shorter keeps its old entries past the end: the list goes first.
    m_settings.remove(QStringLiteral("earlierHandOvers"));
    // For an empty list the removal is enough, and no array is written.
    if (!packages.empty()) {
        m_settings.beginWriteArray(QStringLiteral("earlierHandOvers"), int(packages.size()));
        for (int i = 0; i < int(packages.size()); ++i) {
            m_settings.setArrayIndex(i);
            m_settings.setValue(QStringLiteral("folder"), packages[i].folder);
            // Stores one or the other, as the reader expects: a package with both keeps only its
            // installer and comes back without a time.
            if (const auto& installer = packages[i].installer) {
                m_settings.setValue(QStringLiteral("installerProcess"), installer->id);
                m_settings.setValue(QStringLiteral("installerStarted"), installer->started);
            } else if (const auto& at = packages[i].at) {
                m_settings.setValue(QStringLiteral("handedOverAt"), at->toUTC().toString(Qt::ISODate));
            }
        }
        m_settings.endArray();
    }
    m_settings.endGroup();
}

std::optional<QString> UpdateSettings::save()
{
    // Returns none on success. A failure gives the system's reason, or an empty text when none
    // could be found, so callers must test for a value and not for text.
    m_settings.sync();
    // Without a file name there is nothing to open a second time or probe beside, so the status is
    // the only evidence.
    if (m_settings.fileName().isEmpty())
        return m_settings.status() == QSettings::NoError ? std::nullopt : std::optional<QString>(QString());
    // QSettings keeps the first error it met for good: a second object over the same file
    // (Qt shares what they hold) tells whether everything held now is on disk.
    QSettings fresh(m_settings.fileName(), m_settings.format());
    fresh.sync();
    if (fresh.status() == QSettings::NoError)
        return std::nullopt;
    // QSettings gives no reason; writing a little beside the file the way it does finds one.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_settings.fileName()).absolutePath());
    // mkstemp replaces the six X characters in place, so the name needs a buffer of its own that
    // can be written.
    QByteArray probe = folder + "/.ovelle-settings-XXXXXX";
    const int descriptor = ::mkstemp(probe.data());
    if (descriptor < 0)
        return FileWriting::systemErrorText(errno);
    // Creating an empty file can succeed on a full disk, so some data is written too. The fsync
    // matters because some file systems report a lack of space only when data is flushed.
    std::optional<QString> reason = FileWriting::writeAll(descriptor, QByteArray(4096, '\n'));
    if (!reason && ::fsync(descriptor) != 0)
        reason = FileWriting::systemErrorText(errno);
    ::close(descriptor);
    ::unlink(probe.constData());
    // The probe tests the folder, not the settings file, which may be read-only by itself. The
    // existence test is needed because a missing file also counts as not writable.
    if (!reason && !QFileInfo(m_settings.fileName()).isWritable() && QFileInfo::exists(m_settings.fileName()))
        reason = FileWriting::systemErrorText(EACCES);
    return reason.value_or(QString());
}

} // namespace SoftwareUpdate
