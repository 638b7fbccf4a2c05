#pragma once

#include "UserDriver.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace SoftwareUpdate {

// What the update layer needs to run. Without a feed or a key it does not start, so a
// development build or CI never touches the network.
struct Configuration {
    QUrl feedURL;            // https only
    QByteArray publicKey;    // 32-byte Ed25519 key that signs the packages
    QString appName;         // for messages and the package's file name
    QString runningVersion;  // dotted numbers
    // Running from the installed package: only then can an update replace it; elsewhere
    // (the build tree, `make run`) every item is information only.
    bool installedFromPackage = false;

    // Feed, key and packaged path from the build settings; name and version from
    // QCoreApplication.
    static Configuration fromBuild();

    // Why the layer cannot start, or none.
    std::optional<UpdateError> problem() const;
};

} // namespace SoftwareUpdate
