/*
 * Arranges items in a grid whose column count follows the available width. arrange() does the
 * measuring without moving anything, and both heightForWidth() and setGeometry() use it, so the
 * height promised to the parent agrees with the rows placed later. Items that report themselves
 * empty, such as hidden widgets, are left out of the measurements but stay in m_items and in
 * count(). The last computed height is cached for one width until invalidate() clears it.
 */
#include "Look/AdaptiveGridLayout.h"

#include <QWidget>

#include <algorithm>

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int horizontalSpacing, int verticalSpacing,
                                       QWidget* parent)
    : QLayout(parent)
    , m_minimumColumnWidth(minimumColumnWidth)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    // The layout owns its items, so it deletes them here; a widget item does not delete its
    // widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

int AdaptiveGridLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations AdaptiveGridLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

bool AdaptiveGridLayout::hasHeightForWidth() const
{
    return true;
}

int AdaptiveGridLayout::widestItem(const QList<QLayoutItem*>& items) const
{
    int widest = 0;
    for (QLayoutItem* item : items)
        widest = std::max(widest, item->sizeHint().width());
    return widest;
}

int AdaptiveGridLayout::columnsForWidth(int width) const
{
    QList<QLayoutItem*> visible;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            visible.append(item);
    const int column = std::max(m_minimumColumnWidth, widestItem(visible));
    // n columns need n widths but n - 1 gaps, hence the extra spacing on top. For width 500,
    // column 150 and spacing 10, 510 / 160 gives 3, which take 470. The divisor must stay above
    // zero. arrange() repeats this formula, so change both together.
    return std::max(1, (width + m_horizontalSpacing) / (column + m_horizontalSpacing));
}

AdaptiveGridLayout::Grid AdaptiveGridLayout::arrange(int width) const
{
    Grid grid;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            grid.items.append(item);
    const int column = std::max(m_minimumColumnWidth, widestItem(grid.items));
    grid.columns = std::max(1, (width + m_horizontalSpacing) / (column + m_horizontalSpacing));
    // With the numbers from columnsForWidth(), each cell gets (500 - 20) / 3 = 160. At width 100
    // the single column keeps its 150 and runs past the edge, as cells do not shrink below the
    // column width.
    grid.cellWidth = std::max(column, (width - (grid.columns - 1) * m_horizontalSpacing) / grid.columns);
    for (qsizetype first = 0; first < grid.items.size(); first += grid.columns) {
        int rowHeight = 0;
        for (qsizetype i = first; i < std::min(first + grid.columns, grid.items.size()); ++i)
            rowHeight = std::max(rowHeight, grid.items.at(i)->sizeHint().height());
        grid.rowHeights.append(rowHeight);
        grid.height += rowHeight;
    }
    if (grid.rowHeights.size() > 1)
        grid.height += static_cast<int>(grid.rowHeights.size() - 1) * m_verticalSpacing;
    return grid;
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    if (width != m_cachedWidth) {
        const QMargins margins = contentsMargins();
        m_cachedHeight = arrange(width - margins.left() - margins.right()).height + margins.top() + margins.bottom();
        m_cachedWidth = width;
    }
    return m_cachedHeight;
}

QSize AdaptiveGridLayout::minimumSize() const
{
    QList<QLayoutItem*> visible;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            visible.append(item);
    const QMargins margins = contentsMargins();
    // The height is margins only, because the rows' height depends on the width and comes from
    // heightForWidth().
    return QSize(std::max(m_minimumColumnWidth, widestItem(visible)) + margins.left() + margins.right(),
                 margins.top() + margins.bottom());
}

QSize AdaptiveGridLayout::sizeHint() const
{
    const QSize minimum = minimumSize();
    // At the minimum width just one column fits, so this is the height of all visible items
    // stacked.
    return QSize(minimum.width(), heightForWidth(minimum.width()));
}

void AdaptiveGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const Grid grid = arrange(area.width());
    int y = area.top();
    for (qsizetype row = 0; row < grid.rowHeights.size(); ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            const qsizetype index = row * grid.columns + column;
            if (index >= grid.items.size())
                break;
            QLayoutItem* item = grid.items.at(index);
            const QSize hint = item->sizeHint();
            const int x = area.left() + column * (grid.cellWidth + m_horizontalSpacing);
            // The width is the item's own preferred one, which leaves any free space at the right
            // of the cell; the height is that of the tallest item in the row.
            item->setGeometry(QRect(x, y, std::min(hint.width(), grid.cellWidth), grid.rowHeights.at(row)));
        }
        y += grid.rowHeights.at(row) + m_verticalSpacing;
    }
}

void AdaptiveGridLayout::invalidate()
{
    m_cachedWidth = -1;
    QLayout::invalidate();
}
