#pragma once

#include "MoreAppsHosts.h"

#include <QString>

#include <optional>

// Which application shows the list, and what it may do.
struct MoreAppsConfig {
    // The slug of the application showing the list: its own entry is left out.
    QString thisApp;
    // The UTM source written into links to the maker's site; `thisApp` when none is given.
    QString utmSource;
    // True for a build sold by the maker directly, false for an App Store build.
    bool isDirect = true;
    // The showing application's own id: an entry with the same bundleId is left out.
    std::optional<QString> bundleID;
    // Whether MoreAppsList::refresh may ask the network.
    bool allowsNetwork = false;
    // The hosts links may point at (the build's own unless a test passes others).
    MoreAppsHosts hosts = MoreAppsHosts::standard();

    MoreAppsConfig(QString thisApp, std::optional<QString> utmSource, bool isDirect, std::optional<QString> bundleID,
                   bool allowsNetwork, MoreAppsHosts hosts = MoreAppsHosts::standard());

    friend bool operator==(const MoreAppsConfig&, const MoreAppsConfig&) = default;
};

// Whether this process may use the network for the list, from its sandbox's permissions.
namespace MoreAppsNetwork {

// True unless the process is sandboxed and lacks network access.
bool isAllowed(bool sandboxed, bool networkClient);

// The rule applied to a Flatpak's "/.flatpak-info" (at `path`): no file means not
// sandboxed; a file whose [Context] "shared=" list holds "network" means network access;
// a file that exists but cannot be read gives false.
bool isAllowedForFlatpakInfo(const QString& path);

// The rule for the running process ("/.flatpak-info"), worked out once and fixed after.
// A host that leaves the decision to the sandbox passes this as `allowsNetwork`.
bool isAllowed();

} // namespace MoreAppsNetwork
