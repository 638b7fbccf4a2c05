/*
 * Tells whether a handed-over package is still needed and what to report about it. A process is
 * pinned by its number plus the start time read from /proc, so a reused number doesn't match. The
 * judging functions take the time and the installer's state as arguments and read neither
 * themselves; both age checks go through handedOverLately.
 */
#include "HandOver.h"

#include "UpdateItem.h"

#include <QFile>

namespace SoftwareUpdate {

std::optional<ProcessIdentity> identifyProcess(qint64 id)
{
    if (id <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.read(4096);
    // "<id> (<name>) <state> <ppid> …": the name may hold spaces and parentheses, so the
    // fields are counted after the last ")". The start time is field 22.
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // Skipping ") " makes fields[0] the state, which is field 3, so field 22 sits at index 22 - 3
    // = 19 and at least 20 entries are needed.
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    bool ok = false;
    const quint64 started = fields[19].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ProcessIdentity{id, started};
}

bool isRunning(const ProcessIdentity& process)
{
    // An ended process yields no identity, and an empty optional never equals a value, so the
    // answer is then false.
    return identifyProcess(process.id) == process;
}

bool handedOverLately(const std::optional<QDateTime>& handedAt, const QDateTime& now)
{
    const qint64 lifetime = std::chrono::seconds(handOverLifetime).count();
    // With a lifetime of 3600 seconds, a hand-over 3599 seconds away in either direction is late
    // enough to count, and one 3600 seconds away is not.
    return handedAt && std::abs(handedAt->secsTo(now)) < lifetime;
}

bool earlierPackageNeeded(const EarlierPackage& package, const QDateTime& now, bool installerRunning)
{
    return package.installer ? installerRunning : handedOverLately(package.at, now);
}

HandOverVerdict judgeHandOver(const QString& handedVersion, const std::optional<QDateTime>& handedAt,
                              const QString& runningVersion, const QDateTime& now, bool installerRunning)
{
    using Report = HandOverVerdict::Report;
    const auto handed = parseVersion(handedVersion);
    const auto running = parseVersion(runningVersion);
    // A version that doesn't parse on either side never counts as installed.
    const bool installed = handed && running && compareVersions(*running, *handed) >= 0;
    const bool fresh = handedOverLately(handedAt, now);

    HandOverVerdict verdict;
    if (installed)
        verdict.report = Report::installed;
    else if (fresh || installerRunning)
        verdict.report = Report::wait;
    else
        verdict.report = handed ? Report::notInstalled : Report::nothing;
    // A running installer keeps the folder even when the report is already "installed".
    verdict.removeFolder = !installerRunning && (installed || !fresh);
    return verdict;
}

} // namespace SoftwareUpdate
