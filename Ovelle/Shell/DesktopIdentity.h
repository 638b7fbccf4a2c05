#pragma once

#include <QIcon>

// The application's name, version, launcher entry and icon, as the desktop sees them.
// The values come from the build (AppIdentity.h); this is the one place that hands them
// to Qt.

// Sets the application and display names, the version (read back by the About box and
// the update check through QCoreApplication::applicationVersion), the desktop file name
// (the Wayland app id that ties windows to the launcher entry) and the window icon.
// Call once, right after the QApplication is made.
void applyDesktopIdentity();

// The app icon: the installed theme's icon of that name when there is one, else the
// SVG compiled into the binary, so a build-tree run, CI and a desktop without the
// installed icons still show it. Never null.
QIcon appIcon();
