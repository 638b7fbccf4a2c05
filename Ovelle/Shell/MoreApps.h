#pragma once

#include "MoreAppsConfig.h"
#include "MoreAppsListView.h"

#include <QWidget>

// The application's side of the more-apps list: its configuration, the view that shows
// the list with it, and the one small window that the Help menu's "More Apps…" item
// opens (its title: moreMacAppsMenuTitle()).

// The more-apps list as Ovelle shows it.
class MoreAppsView : public QWidget {
    Q_OBJECT

public:
    // `options` carries the host's symbol lookup and link opener; the defaults are the
    // module's own.
    explicit MoreAppsView(QWidget* parent = nullptr, MoreAppsViewOptions options = MoreAppsViewOptions{});

    // Ovelle's configuration, made once: slug and UTM source "ovelle", a direct build,
    // its desktop application id, and no network (the list shows the run's shared start,
    // the cached feed or the built-in copy).
    static const MoreAppsConfig& config();
};

// Opens the more-apps window, or brings it forward: made once per process (440 × 400,
// fixed, title and close buttons only), centred the first time, hidden on close and
// shown again where it was left; raised and activated at every call.
void showMoreAppsWindow();

namespace MoreApps {

// The window if it has been made, else null.
QWidget* existingWindow();

// A footer naming the maker with a "More Apps…" button that opens the window. No screen
// places it yet.
QWidget* makeFooter(QWidget* parent = nullptr);

} // namespace MoreApps
