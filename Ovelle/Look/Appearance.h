#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;
class QPushButton;
class QWidget;

// One look on every machine: the Fusion style, a light palette of our own and the few
// colours and fonts the screens share. Set once in main(); the screens read the colours
// here rather than picking their own.
namespace Appearance {

// Fusion and the app palette on the application.
void apply(QApplication& app);

// The palette apply() sets.
QPalette palette();

// The accent (selection, prominent buttons, help symbols).
QColor accent();
// Text of lesser weight: captions, descriptions, help texts.
QColor secondaryText(const QPalette& palette);
// Counts and notes that ask for attention (the sidebar's "<n> to review", a warning).
QColor attention();
// Text that says all is well ("Complete", a settled item): a green that stays readable.
QColor good();
// Text that says something is wrong (an error under a field).
QColor problem();

// `base` scaled by `factor` (1.0 keeps its size), optionally bold.
QFont scaledFont(const QFont& base, qreal factor, QFont::Weight weight = QFont::Normal);

// The prominent look of a window's main action: filled with the accent colour.
void makeProminent(QPushButton* button);
// The prominent look of a pane's main action (the Grade and Review steps): filled with
// the accent colour inside a border that darkens with keyboard focus.
void makeProminentWithFocusRing(QPushButton* button);
// A standard push button with room beside its words (the style's own hint leaves the
// text touching the frame).
QPushButton* pushButton(const QString& text, QWidget* parent);

// The look of a segmented control: a joined row of checkable QToolButtons whose first
// and last carry the property "segment" = "first" / "last" ("only" for a lone one).
QString segmentedStyleSheet();

// Makes `label`-like widgets show text in the secondary colour, taken from the
// application's palette whatever colour the widget showed before.
void setSecondary(QWidget* widget);

// Lays out `page` as a place with nothing in it yet: the symbol large in the secondary
// colour, the title in bold, the description wrapped below it, then `actions`, in one
// column `width` wide, centred a little above the middle. The page's accessible name
// and description are the two texts.
void layOutEmptyState(QWidget* page, const QString& symbol, const QString& title, const QString& description,
                      QWidget* actions, int width);

} // namespace Appearance
