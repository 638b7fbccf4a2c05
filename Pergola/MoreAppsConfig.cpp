/*
 * Stores the configuration values it is given, and separately works out whether the process may
 * use the network, from the file Flatpak places in its sandboxes.
 */
#include "MoreAppsConfig.h"

#include <QFile>
#include <QFileInfo>

// `thisApp` is copied, not moved, because it is also the fallback for an absent `utmSource`.
MoreAppsConfig::MoreAppsConfig(QString thisApp, std::optional<QString> utmSource, bool isDirect,
                               std::optional<QString> bundleID, bool allowsNetwork, MoreAppsHosts hosts)
    : thisApp(thisApp)
    , utmSource(utmSource.value_or(thisApp))
    , isDirect(isDirect)
    , bundleID(std::move(bundleID))
    , allowsNetwork(allowsNetwork)
    , hosts(std::move(hosts))
{
}

namespace MoreAppsNetwork {

bool isAllowed(bool sandboxed, bool networkClient)
{
    return !sandboxed || networkClient;
}

bool isAllowedForFlatpakInfo(const QString& path)
{
    // No such file means no sandbox, hence allowed; one that exists but can't be read in full
    // counts as a refusal.
    if (!QFileInfo::exists(path))
        return isAllowed(false, false);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // A key file: "[Context]" then "shared=network;ipc;". Read by hand: QSettings would
    // take the ";" for the start of a comment.
    bool inContext = false;
    bool networkClient = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inContext = line == "[Context]";
            continue;
        }
        if (!inContext || !line.startsWith("shared="))
            continue;
        // "shared=" is 7 characters: "shared=network;ipc;" splits into "network", "ipc" and an
        // empty entry, and only a whole entry matches.
        const QList<QByteArray> shared = line.mid(7).split(';');
        networkClient = shared.contains(QByteArray("network"));
    }
    if (file.error() != QFileDevice::NoError)
        return false;
    return isAllowed(true, networkClient);
}

bool isAllowed()
{
    // Read once, at the first call; later calls reuse that answer.
    static const bool allowed = isAllowedForFlatpakInfo(QStringLiteral("/.flatpak-info"));
    return allowed;
}

} // namespace MoreAppsNetwork
