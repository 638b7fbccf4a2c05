#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <vector>

class QSettings;
class QWidget;

// A window's size and place kept across launches in the settings, as a desktop app
// keeps them: the size and position it had when shown normally, and whether it was
// maximised. It comes back on a screen that is there now, whole, and never below its
// minimum size.
namespace WindowPlacement {

// Where a window last at `saved` (its normal geometry without the frame, in desktop
// pixels) comes back, given the frame the desktop drew around it and the available
// geometry of each screen, the primary first: on the screen it overlaps most (the
// primary, centred, when it overlaps none), no larger than that screen and no smaller
// than `minimum`, moved so that it lies wholly on it, frame included. A window larger
// than the screen even at its minimum keeps its top-left corner on the screen. Without
// screens the saved rectangle comes back as it is, grown to `minimum`. An empty `saved`
// gives an empty rectangle: nothing to restore.
QRect fit(const QRect& saved, const QMargins& frame, const std::vector<QRect>& screens, const QSize& minimum);

// Writes the window's placement to `settings` under "MainWindow/".
void save(const QWidget& window, QSettings& settings);

// Gives the window its saved placement, fitted to the screens there are now; call it
// before the window is shown. False, and the window untouched, when nothing (or nothing
// usable) was saved.
bool restore(QWidget& window, const QSettings& settings);

// Restores the window's placement from the application's settings now, and saves it
// whenever the window closes, the application quits or the session ends.
void keep(QWidget& window);

} // namespace WindowPlacement
