#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

// What is left of a package handed to the system's installer at quit, and when it may go:
// the installer reads the package after this app has quit, possibly after it was opened
// again, so the package stays until it can no longer be needed.
namespace SoftwareUpdate {

// How long a hand-over is kept at least, unless the running version shows it went in.
inline constexpr std::chrono::hours handOverLifetime{1};

// A process, told apart from a later one that reuses its number by the time it started
// (clock ticks after boot, field 22 of /proc/<id>/stat).
struct ProcessIdentity {
    qint64 id = 0;
    quint64 started = 0;

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// The identity of a running process, or none when there is no such process (or it is a
// zombie, or /proc can't be read).
std::optional<ProcessIdentity> identifyProcess(qint64 id);
// Whether that same process still runs.
bool isRunning(const ProcessIdentity& process);

// A package handed to the installer: its private folder, its version, when, and the
// process the app started for the installer, when known.
struct HandOverRecord {
    QString folder;
    QString version;
    std::optional<QDateTime> at;
    std::optional<ProcessIdentity> installer;

    friend bool operator==(const HandOverRecord&, const HandOverRecord&) = default;
};

// The package of an earlier hand-over that a newer one replaced while an installer could
// still read it: it stays while the installer the app started for it still runs, or, when
// none was recorded (the opener ended, having handed the package on), for
// handOverLifetime after it was handed over, as a launch keeps such a package.
struct EarlierPackage {
    QString folder;
    std::optional<ProcessIdentity> installer;
    std::optional<QDateTime> at;  // when it was handed over; kept for one without an installer

    friend bool operator==(const EarlierPackage&, const EarlierPackage&) = default;
};

// Whether a hand-over made `handedAt` is younger than handOverLifetime at `now`; a time
// an hour or more ahead of `now` counts as old, and so does none.
bool handedOverLately(const std::optional<QDateTime>& handedAt, const QDateTime& now);

// Whether an earlier package may still be read at `now`, `installerRunning` telling
// whether its recorded installer still runs.
bool earlierPackageNeeded(const EarlierPackage& package, const QDateTime& now, bool installerRunning);

struct HandOverVerdict {
    enum class Report {
        wait,         // the installer may still be at work: nothing is said yet
        installed,    // the running version is the handed-over one or newer
        notInstalled, // an hour has passed, the installer is gone, the old version runs
        nothing,      // the record names no version: there is nothing true to say
    };
    Report report = Report::wait;
    bool removeFolder = false;
};

// What a launch, or the hourly look, does with a hand-over of `handedVersion` made at
// `handedAt` (none for a record without a time), with `runningVersion` running at `now`.
// The folder goes when the new version runs or the hand-over is an hour old or more
// (either way, a time an hour or more ahead of `now` counts as old), and never while the
// installer the app started still runs.
HandOverVerdict judgeHandOver(const QString& handedVersion, const std::optional<QDateTime>& handedAt,
                              const QString& runningVersion, const QDateTime& now, bool installerRunning);

} // namespace SoftwareUpdate
