#include "DesktopIdentity.h"

#include "AppIdentity.h"

#include <QGuiApplication>

void applyDesktopIdentity()
{
    QGuiApplication::setApplicationName(QString::fromUtf8(AppIdentity::name));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(AppIdentity::displayName));
    QGuiApplication::setApplicationVersion(QString::fromUtf8(AppIdentity::version));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(AppIdentity::appId));
    QGuiApplication::setWindowIcon(appIcon());
}

QIcon appIcon()
{
    // With no icon theme at all (Xvfb, CI, a bare window manager) fromTheme answers a
    // null icon, so the fallback is always passed.
    static const QIcon bundled(QStringLiteral(":/icons/ovelle.svg"));
    return QIcon::fromTheme(QString::fromUtf8(AppIdentity::appId), bundled);
}
