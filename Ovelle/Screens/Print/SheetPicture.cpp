/*
 * Draws a live picture of one answer-sheet page in a widget. setSheet stores what to draw and asks
 * for a repaint; paintEvent then fits the page with pageRect, lays the shadow and lets
 * SheetRenderer draw in page points through pageTransform. When the renderer reports that it
 * didn't draw, paintRefusal puts a framed message in the page's place. m_printable is worked out
 * in setSheet for callers to read, while painting goes by the renderer's own answer.
 */
#include "Screens/Print/SheetPicture.h"

#include "Screens/Print/PrintRules.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

namespace {

// Padding left and right of the page, and the room above and below it that the shadow
// (radius 10, 3 down) needs.
constexpr qreal sidePadding = 30;
constexpr qreal verticalRoom = 14;
// The shadow: black at 18 % where it meets the page, fading over 10 pixels, 3 pixels down.
constexpr qreal shadowOpacity = 0.18;
constexpr int shadowRadius = 10;
constexpr qreal shadowDrop = 3;

} // namespace

SheetPicture::SheetPicture(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sheetPicture"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(PrintRules::previewAccessibleName(0));
}

void SheetPicture::setSheet(const Exam& exam, int version, int page, const std::optional<SheetFill>& fill)
{
    if (exam == m_exam && version == m_version && page == m_page && fill == m_fill)
        return;
    m_exam = exam;
    m_version = version;
    m_page = page;
    m_fill = fill;
    // No fill counts as not being the key. This must follow the assignments above, since it reads
    // the new members.
    m_printable = SheetRenderer::hasSheetCode(m_exam, m_version, m_page, m_fill && m_fill->isKey);
    update();
}

QRectF SheetPicture::pageRect(const QSizeF& size, Paper paper)
{
    // A widget of 520 × 640 leaves room for 460 × 612. US Letter, 612 × 792 points, is then held
    // by the width: 460 × 595.3, with its corner at (30, 22.4). The max stops a tiny widget from
    // giving a negative size.
    const QSizeF room(std::max(0.0, size.width() - 2 * sidePadding), std::max(0.0, size.height() - 2 * verticalRoom));
    const QSizeF fitted = pageSize(paper).scaled(room, Qt::KeepAspectRatio);
    return QRectF(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);
}

QTransform SheetPicture::pageTransform(const QRectF& rect, Paper paper)
{
    const QSizeF points = pageSize(paper);
    QTransform transform;
    // QTransform applies the later call first: a point is scaled, then moved. The other order
    // would scale the offset as well.
    transform.translate(rect.left(), rect.top());
    transform.scale(rect.width() / points.width(), rect.height() / points.height());
    return transform;
}

QSize SheetPicture::sizeHint() const
{
    return {520, 640};
}

QSize SheetPicture::minimumSizeHint() const
{
    return {200, 240};
}

void SheetPicture::paintEvent(QPaintEvent*)
{
    const QRectF page = pageRect();
    // A widget no wider than its padding has no room for a page.
    if (page.width() < 1 || page.height() < 1)
        return;
    QPainter painter(this);
    paintShadow(painter, page);
    painter.save();
    // True adds the page transform to the one the painter holds instead of replacing it.
    painter.setTransform(pageTransform(page, m_exam.paper), true);
    const bool drawn = SheetRenderer::drawPage(m_exam, m_version, m_page, m_fill, painter);
    // Back to widget pixels, which paintRefusal works in.
    painter.restore();
    if (!drawn)
        paintRefusal(painter, page);
}

void SheetPicture::paintShadow(QPainter& painter, const QRectF& page) const
{
    // Layers grown one pixel at a time, each faint: where n layers overlap the shadow is
    // 1 − (1 − a)ⁿ dark, so it fades evenly from the page's edge outwards.
    const qreal layer = 1 - std::pow(1 - shadowOpacity, 1.0 / shadowRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // Here a is about 0.02. At the edge all ten layers overlap and give 0.18; between 5 and 6
    // pixels out only five do, about 0.09.
    painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(layer)));
    const QRectF dropped = page.translated(0, shadowDrop);
    for (int grow = shadowRadius; grow >= 1; --grow)
        painter.drawRoundedRect(dropped.adjusted(-grow, -grow, grow, grow), grow, grow);
    painter.restore();
}

void SheetPicture::paintRefusal(QPainter& painter, const QRectF& page) const
{
    painter.save();
    painter.fillRect(page, palette().color(QPalette::Base));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    // Half a pixel inwards keeps the 1-pixel line inside the page.
    painter.drawRect(page.adjusted(0.5, 0.5, -0.5, -0.5));

    const QRectF text = page.adjusted(page.width() * 0.12, 0, -page.width() * 0.12, 0);
    QTextOption wrapped(Qt::AlignHCenter | Qt::AlignVCenter);
    wrapped.setWrapMode(QTextOption::WordWrap);
    QFont heading = font();
    heading.setBold(true);
    painter.setFont(heading);
    painter.setPen(palette().color(QPalette::WindowText));
    const QString title = QStringLiteral("This sheet can\u2019t be printed");
    // Measured first, so the title can end 4 above the page's centre however many lines it wraps
    // to.
    const QRectF titleBox = painter.boundingRect(text, title, wrapped);
    painter.drawText(QRectF(text.left(), page.center().y() - titleBox.height() - 4, text.width(), titleBox.height()),
                     title, wrapped);
    painter.setFont(font());
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.62f);
    painter.setPen(secondary);
    const QString detail = QStringLiteral("Its sheet code can\u2019t be made from this test\u2019s settings. Check the "
                                          "number of questions, choices and ID digits on the Test step.");
    // Starts the detail at the top of its box, 4 below the centre; centred, it would drift away
    // from the title.
    wrapped.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    painter.drawText(QRectF(text.left(), page.center().y() + 4, text.width(), page.bottom() - page.center().y() - 8),
                     detail, wrapped);
    painter.restore();
}
