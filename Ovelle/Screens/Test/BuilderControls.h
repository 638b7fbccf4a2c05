#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// One box of the Test step: a title row (the title, and optionally a widget at its
// trailing end) over a rounded panel that holds the content column.
class BuilderBox : public QWidget {
public:
    BuilderBox(const QString& title, int spacing, QWidget* parent = nullptr);

    // The column inside the panel, 8 px from its edges.
    QVBoxLayout* content() const { return m_content; }
    // Puts a widget at the trailing end of the title row.
    void setTrailing(QWidget* widget);
    QLabel* titleLabel() const { return m_title; }

private:
    QLabel* m_title;
    QHBoxLayout* m_header;
    QVBoxLayout* m_content;
};

// "−" and "+" beside a value: each click is one step, and a button is disabled at its
// end of the range, so a step never asks for a value out of range.
class StepButtons : public QWidget {
    Q_OBJECT

public:
    StepButtons(const QString& lessName, const QString& moreName, QWidget* parent = nullptr);

    void setValue(int value, int minimum, int maximum);
    QToolButton* lessButton() const { return m_less; }
    QToolButton* moreButton() const { return m_more; }

Q_SIGNALS:
    void stepped(int delta);

private:
    QToolButton* m_less;
    QToolButton* m_more;
};

// One line of text that is shortened with "…" when its space is narrower than the text,
// instead of widening the whole column; the full text is its tooltip and accessible name.
class ElidingLabel : public QWidget {
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
