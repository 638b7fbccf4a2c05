#pragma once

#include "Exam/Exam.h"
#include "Screens/Test/BuilderRules.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class AdaptiveGridLayout;
class QMenu;

// One choice of a key row: the letter in a 22 px circle, filled with the accent colour
// when the choice is accepted. Checkable for accessibility ("Question 3, B", checked),
// but a click never checks it by itself: it reports the click with the modifiers held
// during it, and the row shows what the stored key then says.
class ChoiceBubble : public QAbstractButton {
    Q_OBJECT

public:
    ChoiceBubble(int question, int choice, QWidget* parent);

    QSize sizeHint() const override;

Q_SIGNALS:
    void clickedWith(int choice, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void nextCheckState() override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    int m_choice;
    Qt::KeyboardModifiers m_clickModifiers;
};

// One question of the key: its number (struck through when dropped), a bubble per
// choice, "×<points>" when the points are not 1 and "dropped". Right-click anywhere on the
// row opens the Points, drop and clear menu. The row keeps a copy of the key for display
// only; every edit is handed on and applied to the stored key.
class KeyRow : public QWidget {
    Q_OBJECT

public:
    KeyRow(int question, QWidget* parent);

    // Shows the key in place; nothing is repainted when nothing changed.
    void setKey(const QuestionKey& key, int choices);
    int question() const { return m_question; }
    const QuestionKey& key() const { return m_key; }
    ChoiceBubble* bubble(int choice) const;
    // The trailing text as shown: "×0.5", "dropped", both, or empty.
    QString trailingText() const;
    // The context menu for the row as it is now (the caller owns it).
    QMenu* makeMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void edited(int question, const BuilderRules::KeyEdit& edit);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refreshAccessibility();

    int m_question;
    QuestionKey m_key;
    int m_choices = 0;
    std::vector<ChoiceBubble*> m_bubbles;
};

// One row per question, in adaptive columns at least 196 px wide and 14 px apart, filled
// row by row. Rows are made once and reused: a change of the count shows or hides rows,
// a change of a key updates its row alone.
class KeyGrid : public QWidget {
    Q_OBJECT

public:
    explicit KeyGrid(QWidget* parent = nullptr);

    void setExam(const Exam& exam);
    // The rows shown (one per question).
    int rowCount() const { return m_shown; }
    KeyRow* row(int question) const;

Q_SIGNALS:
    void edited(int question, const BuilderRules::KeyEdit& edit);

private:
    AdaptiveGridLayout* m_layout;
    std::vector<KeyRow*> m_rows;
    int m_shown = 0;
};
