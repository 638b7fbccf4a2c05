#pragma once

#include "Screens/Review/ReviewRules.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

// The small pieces the Review step's panes are made of: colours by meaning, labels for
// outside text, scanned crops, fill bars, the round answer buttons and the placeholder
// shown where there is nothing to show.
namespace ReviewStyle {

QColor color(ReviewTint tint, const QPalette& palette);

// A pane's title, scaled from the widget's own; the other roles are TextStyles'.
QFont titleFont(const QFont& base);     // a pane's title: larger, semibold

// A label for text that may come from outside (file names, names read from a sheet,
// notes): always plain text, so "<b>" shows as written.
QLabel* plainLabel(const QString& text, QWidget* parent, bool wrap = true);
// A tooltip that shows outside text as written (tooltips take "<…>" as markup).
QString plainToolTip(const QString& text);
// Text in the given colour (a label's window-text role).
void setTextColor(QWidget* widget, const QColor& color);
// A standard push button with room beside its words (the style's own hint leaves the
// text touching the frame).
QPushButton* pushButton(const QString& text, QWidget* parent);
// The filled accent look of a prominent button.
void makeProminent(QPushButton* button);
// A label holding a symbol drawn in one colour.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent);
// A green check mark and a text, for a settled decision.
QWidget* settledLabel(const QString& text, QWidget* parent);

// The bytes of a stored crop as an image; none when absent or not decodable.
std::optional<QImage> decodedImage(const std::optional<QByteArray>& bytes);

} // namespace ReviewStyle

// A scanned crop drawn to fit its frame on white, clipped to a rounded rectangle with a
// 2-pixel border inside it. The frame is at most `maximum` and keeps the image's shape;
// a zero height lets the width alone decide.
class CropView : public QWidget {
public:
    CropView(QImage image, QSize maximum, QColor border, const QString& accessibleName, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    mutable QImage m_scaled;
    QSize m_maximum;
    QColor m_border;
};

// One row per bubble: its letter, a bar as long as its fill and the fill in percent.
class FillBars : public QWidget {
public:
    FillBars(const std::vector<double>& fills, QWidget* parent);
};

// The round button of one answer choice: the letter on a filled circle, in the accent
// colour when it is the decision, with an orange ring on the darkest mark.
class ChoiceButton : public QAbstractButton {
public:
    ChoiceButton(int choice, bool selected, bool suggested, QWidget* parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    bool m_suggested;
};

// "Blank" on a capsule, filled with the accent colour when it is the decision.
class CapsuleButton : public QAbstractButton {
public:
    CapsuleButton(const QString& text, bool selected, QWidget* parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
};

// A push button of two lines: a name in semibold over a caption line; tinted purple
// when it is a likely match.
class SuggestionButton : public QPushButton {
public:
    SuggestionButton(const QString& name, const QString& caption, bool tinted, QWidget* parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QString m_caption;
};

// What an empty pane shows: a symbol, a short title, one sentence and, where there is
// one, a button.
class ContentPlaceholder : public QWidget {
public:
    ContentPlaceholder(const QString& symbol, QWidget* parent);

    void setTexts(const QString& title, const QString& description);
    // A button under the text; null when the placeholder has none.
    QPushButton* button() const { return m_button; }
    QPushButton* addButton(const QString& text);

    QString title() const;
    QString description() const;

private:
    QLabel* m_title;
    QLabel* m_description;
    QPushButton* m_button = nullptr;
    QVBoxLayout* m_column;
};
