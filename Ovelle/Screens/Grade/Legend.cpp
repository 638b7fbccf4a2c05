/*
 * Draws one row of outlined circles, each followed by its word, at a fixed size taken from the
 * widget's font. The size hint and the paint routine walk the same item list with the same spacing
 * constants, so a change to one must be matched in the other. A font change makes the layout
 * measure again.
 */
#include "Screens/Grade/Legend.h"

#include "Look/MarkColors.h"
#include "Look/TextStyles.h"

#include <QEvent>
#include <QPainter>

#include <array>

namespace {

struct Item {
    QColor colour;
    QString text;
};

std::array<Item, 3> items()
{
    return {Item{MarkColors::right(), QStringLiteral("Right")}, Item{MarkColors::wrong(), QStringLiteral("Wrong")},
            Item{MarkColors::review(), QStringLiteral("To review")}};
}

constexpr int circle = 10;
constexpr int circleToText = 4;
constexpr int between = 10;

} // namespace

Legend::Legend(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("legend"));
    setFont(TextStyles::caption(font()));
    setAccessibleName(QStringLiteral("Right, Wrong, To review"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Legend::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = 0;
    for (const Item& item : items())
        width += circle + circleToText + metrics.horizontalAdvance(item.text);
    // Three items have two gaps between them, so this factor must follow the length of the list.
    width += 2 * between;
    // The 2 extra points cover the 1 point left free before the first circle and the 1 point by
    // which the last text box exceeds its measured width.
    return {width + 2, std::max(circle, metrics.height()) + 2};
}

void Legend::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const QColor textColour = palette().color(QPalette::PlaceholderText);
    const double middle = height() / 2.0;
    double x = 1;
    for (const Item& item : items()) {
        // A 2-point line inside a 10-point circle: the path runs 1 point in.
        painter.setPen(QPen(item.colour, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(x + 1, middle - circle / 2.0 + 1, circle - 2, circle - 2));
        x += circle + circleToText;
        const int textWidth = metrics.horizontalAdvance(item.text);
        painter.setPen(textColour);
        painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, item.text);
        x += textWidth + between;
    }
}

void Legend::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
