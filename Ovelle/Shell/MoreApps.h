#pragma once

#include "MoreAppsConfig.h"

class QWidget;

// The application's side of the more-apps list: its configuration and its one small
// window, which the Help menu's "More Apps…" item opens (title: moreMacAppsMenuTitle()).

namespace MoreApps {

// Ovelle's configuration: slug and UTM source "ovelle", a direct build, its desktop
// application id, and no network (the list shows the run's shared start, the cached
// feed or the built-in copy).
const MoreAppsConfig& config();

// The window if it has been made, else null.
QWidget* existingWindow();

// A footer naming the maker with a "More Apps…" button that opens the window. No screen
// places it yet.
QWidget* makeFooter(QWidget* parent = nullptr);

} // namespace MoreApps

// Opens the more-apps window, or brings it forward: made once per process (440 × 400,
// fixed, title and close buttons only), centred the first time, hidden on close and
// shown again where it was left; raised and activated at every call.
void showMoreAppsWindow();
