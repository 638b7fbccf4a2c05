/*
 * Gathers the update layer's settings from build macros and the running application, then judges
 * whether they suffice to start. fromBuild() reports no errors itself: problem() does, returning
 * the first fault it meets. Set the application's name and version before calling fromBuild(),
 * which copies them at that moment.
 */
#include "Configuration.h"

#include "PackageSignature.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifndef OVELLE_UPDATE_FEED_URL
#define OVELLE_UPDATE_FEED_URL ""
#endif
#ifndef OVELLE_UPDATE_PUBLIC_KEY
#define OVELLE_UPDATE_PUBLIC_KEY ""
#endif
#ifndef OVELLE_INSTALLED_EXECUTABLE
#define OVELLE_INSTALLED_EXECUTABLE ""
#endif

namespace SoftwareUpdate {

Configuration Configuration::fromBuild()
{
    Configuration configuration;
    configuration.feedURL = QUrl(QStringLiteral(OVELLE_UPDATE_FEED_URL));
    // A key that cannot be decoded becomes an empty one, which problem() then rejects by its
    // length.
    configuration.publicKey = PackageSignature::publicKeyFromBase64(QStringLiteral(OVELLE_UPDATE_PUBLIC_KEY))
                                  .value_or(QByteArray());
    configuration.appName = QCoreApplication::applicationName();
    configuration.runningVersion = QCoreApplication::applicationVersion();
    const QString installed = QStringLiteral(OVELLE_INSTALLED_EXECUTABLE);
    // Canonical paths resolve symbolic links, so starting through a link still counts. A packaged
    // path that does not exist resolves to nothing and cannot match.
    configuration.installedFromPackage = !installed.isEmpty()
        && QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath() == QFileInfo(installed).canonicalFilePath();
    return configuration;
}

std::optional<UpdateError> Configuration::problem() const
{
    const QString off = QStringLiteral("Updates are turned off in this build of %1.").arg(appName);
    // Tested before the https check, which an empty address would also fail, with a misleading
    // message.
    if (feedURL.isEmpty())
        return UpdateError{UpdateError::Kind::notConfigured, off + QStringLiteral(" It has no update feed.")};
    if (!feedURL.isValid() || feedURL.scheme() != u"https" || feedURL.host().isEmpty())
        return UpdateError{UpdateError::Kind::insecure, off + QStringLiteral(" Its update feed is not an https address.")};
    if (publicKey.size() != PackageSignature::publicKeyBytes)
        return UpdateError{UpdateError::Kind::notConfigured, off + QStringLiteral(" It has no key to check updates with.")};
    if (!parseVersion(runningVersion))
        return UpdateError{UpdateError::Kind::notConfigured, off + QStringLiteral(" It has no version number.")};
    return std::nullopt;
}

} // namespace SoftwareUpdate
