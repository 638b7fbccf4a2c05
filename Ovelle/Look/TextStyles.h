#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

// The app's text styles, as ratios of the application's body font so they follow the
// desktop's size: one size per style on every screen. Every label made here shows plain
// text, so names and quiz texts from outside never render as markup.
namespace TextStyles {

QFont headline(const QFont& body);   // a box's or section's title: body size, semibold
QFont callout(const QFont& body);    // notices, short lines: a little smaller than body
QFont caption(const QFont& body);    // notes under controls, small labels
QFont title2(const QFont& body);     // a panel's title, bold
// A content title (the test's title, a version's letter); bold where it heads something.
QFont title3(const QFont& body, QFont::Weight weight = QFont::Normal);
QFont monospace(const QFont& body);  // fixed-width text at the callout size (a version's key)
QFont paneTitle(const QFont& body);         // a Review pane's title: larger, semibold
QFont placeholderTitle(const QFont& body);  // the title of a place with nothing in it yet, bold
QFont largeTitle(const QFont& body);        // the Grade step's title, a sheet's student, the key check's
QFont helpTitle(const QFont& body);         // the help window's title, bold
// Small headings over lists: the sidebar's "Tests", the Review list's sections, the
// starter browser's groups. Three sizes a hair apart, each as its list has always shown it.
QFont sidebarHeading(const QFont& body);
QFont listHeading(const QFont& body);
QFont groupHeading(const QFont& body);
QFont figureLabel(const QFont& body);  // the name over a big figure (the Results cards)
QFont figure(const QFont& body);       // a big figure (the Results cards' values)
QFont scoreFigure(const QFont& body);  // a sheet's percentage in the Grade step: 30 px, bold
QFont choiceLetter(const QFont& body); // the letter on a round answer button, bold
QFont capsuleText(const QFont& body);  // the word on a capsule button, semibold
QFont footnote(const QFont& body);     // a little smaller than a caption (what a key row was)

// Shows a widget's text in a colour of its own (a status, a warning, an error).
void setColor(QWidget* widget, const QColor& color);

// A label that shows its text as plain text, never as markup: text that may come from
// outside (file names, names read from a sheet, notes) shows "<b>" as written. Wrapped
// at its width when `wrap`.
QLabel* plainLabel(const QString& text, QWidget* parent, bool wrap = false);
// A tooltip that shows outside words (a title, a name, a file name) as written, spaces
// and line breaks included; empty for an empty text (no tooltip). Every tooltip and
// tooltip role that carries such words goes through it: Qt has no plain format for
// tooltips, and reads one that looks like markup as rich text.
QString plainToolTip(const QString& text);
// A group's heading.
QLabel* headlineLabel(const QString& text, QWidget* parent);
// A note in the caption font and the secondary colour, wrapped to its width and never
// cut short.
QLabel* captionLabel(const QString& text, QWidget* parent);

// A symbol in front of a wrapped note: the note label is returned through `text`.
// Without a colour the note is in the secondary colour, else both are in `color`.
QWidget* symbolNote(const QString& symbol, const QString& note, QWidget* parent, QLabel** text = nullptr,
                    const QColor& color = QColor());

// The teacher's words (a title, a name, a file name) made fit for the text of an action,
// a menu item or a button, where "&" marks a shortcut letter: every "&" shows as written.
QString actionText(const QString& words);

// Outside words in a window's title: Qt reads "[*]" there as the place of the
// unsaved-changes mark and hides it, so each one is doubled to show as written.
QString windowTitleText(const QString& words);

// Sets a label's text only when it differs (so a repaint and a screen reader's notice
// come only with a real change).
void setText(QLabel* label, const QString& text);
// Shows or hides a widget only when that changes something.
void setShown(QWidget* widget, bool shown);

} // namespace TextStyles
