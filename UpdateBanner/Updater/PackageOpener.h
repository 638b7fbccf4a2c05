#pragma once

#include "HandOver.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace SoftwareUpdate {

// What handing a package to the system's installer came to.
struct InstallerLaunch {
    enum class Outcome {
        started,    // something took the package: the opener still runs, or ended with success
        notStarted, // the opener couldn't be run at all
        notOpened,  // the opener ended at once with a failure status: nothing took the package
    };
    Outcome outcome = Outcome::notStarted;
    // The opener's process, when it still ran at the end of the watch.
    std::optional<ProcessIdentity> process;

    friend bool operator==(const InstallerLaunch&, const InstallerLaunch&) = default;
};

// How long the desktop's opener is watched for its exit status before it counts as
// started (see PackageOpener.cpp for why this long).
extern const std::chrono::milliseconds openerWatch;

// Runs the program `opener` (an absolute path) with the package's absolute path as its one
// argument: no shell, input from /dev/null, in a session of its own so it outlives the app.
// Watches it for up to `watch`, without blocking: `done` is called once, on the calling
// (GUI) thread and never inside this call, with
//  - notStarted when the program can't be run;
//  - notOpened when it ends within `watch` with a failure status or by a signal;
//  - started when it ends with success, or still runs once `watch` is over (then with its
//    process, which is collected whenever it ends, so it never lingers as a zombie).
void openPackage(const QString& opener, const QString& packagePath, std::chrono::milliseconds watch,
                 std::function<void(InstallerLaunch)> done);

} // namespace SoftwareUpdate
