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

// The small pieces the Review step's panes are made of: colours by meaning, scanned
// crops, fill bars and the round answer buttons.
namespace ReviewStyle {

QColor color(ReviewTint tint, const QPalette& palette);

// A green check mark and a text, for a settled decision.
QWidget* settledLabel(const QString& text, QWidget* parent);

// The bytes of a stored crop as an image; none when absent or not decodable.
std::optional<QImage> decodedImage(const std::optional<QByteArray>& bytes);

} // namespace ReviewStyle

// A scanned crop drawn to fit its frame on white, clipped to a rounded rectangle with a
// 2-pixel border inside it. The frame is at most `maximum` and keeps the image's shape;
// a zero height lets the width alone decide. In a narrower pane it narrows with it, as
// far as `leastWidth`, still in the image's shape.
class CropView : public QWidget {
public:
    static constexpr int leastWidth = 120;

    CropView(QImage image, QSize maximum, QColor border, const QString& accessibleName, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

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
