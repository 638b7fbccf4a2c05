#pragma once

#include <QLayout>
#include <QList>

// Lays its widgets out in as many columns as fit, filled row by row (1, 2, 3 across, then
// 4, 5, 6), each widget at the leading edge of its cell at its preferred size. A column is
// at least `minimumColumnWidth` wide, and never narrower than the widest widget, so no
// cell clips its widget; the columns share what is left. Hidden widgets take no cell, so
// a list can keep spare rows hidden instead of deleting and remaking them.
class AdaptiveGridLayout : public QLayout {
public:
    AdaptiveGridLayout(int minimumColumnWidth, int horizontalSpacing, int verticalSpacing,
                       QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    // The number of columns at a width (at least 1).
    int columnsForWidth(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    // The visible items, the width of their cells and their row heights at a width.
    struct Grid {
        QList<QLayoutItem*> items;
        int columns = 1;
        int cellWidth = 0;
        QList<int> rowHeights;
        int height = 0;
    };
    Grid arrange(int width) const;
    int widestItem(const QList<QLayoutItem*>& items) const;

    QList<QLayoutItem*> m_items;
    int m_minimumColumnWidth;
    int m_horizontalSpacing;
    int m_verticalSpacing;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};
