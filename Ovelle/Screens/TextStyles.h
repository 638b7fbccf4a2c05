#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

// The few text styles the Print step and the starter-quiz browser share, as ratios of
// the application's body font: a group's headline, the callout and caption sizes of
// notes, and the two title sizes. Every label made here shows plain text, so names and
// quiz texts from outside never render as markup.
namespace TextStyles {

QFont headline(const QFont& body);   // body size, semibold
QFont callout(const QFont& body);    // a little smaller than body
QFont caption(const QFont& body);    // notes under controls
QFont title2(const QFont& body);     // a panel's title, bold
QFont title3(const QFont& body);     // a content title, bold

// A label that shows its text as plain text, never as markup.
QLabel* plainLabel(const QString& text, QWidget* parent);
// A group's heading.
QLabel* headlineLabel(const QString& text, QWidget* parent);
// A note in the caption font and the secondary colour, wrapped to its width and never
// cut short.
QLabel* captionLabel(const QString& text, QWidget* parent);

// A symbol in front of a wrapped note: the note label is returned through `text`.
// Without a colour the note is in the secondary colour, else both are in `color`.
QWidget* symbolNote(const QString& symbol, const QString& note, QWidget* parent, QLabel** text = nullptr,
                    const QColor& color = QColor());

// Sets a label's text only when it differs (so a repaint and a screen reader's notice
// come only with a real change).
void setText(QLabel* label, const QString& text);
// Shows or hides a widget only when that changes something.
void setShown(QWidget* widget, bool shown);

} // namespace TextStyles
