#pragma once

#include <QString>

class QWidget;

// The picture commands of ovelle-screens, each writing PNG files into a folder; 0 when
// every picture was made.
namespace Shots {

// The key-check sheet before and after settling, and a 200-question key scrolled to its
// middle (KeyCheckShots.cpp).
int keyCheck(const QString& folder);

// Every step of the main window over fixed content (StepShots.cpp).
int steps(const QString& folder);

// Lets pending events run, then writes what `widget` shows to `path` and prints the path.
void save(QWidget* widget, const QString& path);

} // namespace Shots
