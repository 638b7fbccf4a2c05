#include "ResultSlipsPDF.h"

#include "Reports/Gradebook.h"
#include "Reports/ReportKit.h"
#include "Sheets/SheetRenderer.h"
#include "Support/NumberText.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Reports {

namespace {

// Whether the slip's sheet was scored at all: something was possible and its version is
// one of the test's (a sheet of an unknown version has every counted question wrong but
// no misses listed, since its printed order is unknown).
bool wasScored(const ResultSlip& slip, const Exam& exam)
{
    const std::optional<int> version = Choices::index(slip.version);
    return slip.possible > 0 && version && *version < exam.versionCount();
}

// The details line: the title, then the ID, the version and the date, joined by " · ",
// within `width` points. Only the title gives way: a slip must say which version its
// student wrote, and when. It is cut with "…", and left out when not even a letter of it
// fits (four a page the title has about 30 of the 180 points beside a 10-digit ID, the
// version and the date). The other parts show whole, past `width` if need be, up to
// `hardWidth` (where the points text begins); only an ID too long for that (a typed one
// runs to 40 digits) is cut there, so the line never runs into the points.
QString detailsLine(const ResultSlip& slip, const QString& title, const QString& dateText, const TextStyle& style,
                    double width, double hardWidth)
{
    const QString separator = QStringLiteral(" · ");
    const auto measure = [&](const QString& text) { return SheetRenderer::textWidth(text, style.size, style.bold); };
    QStringList after;  // what follows the ID
    if (slip.showsVersion)
        after << QStringLiteral("Version ") + slip.version;
    after << dateText;
    QStringList fixed;
    if (!slip.studentID.isEmpty()) {
        fixed << fittedLine(QStringLiteral("ID ") + slip.studentID, style,
                            hardWidth - measure(separator + after.join(separator)));
    }
    fixed << after;
    const QString rest = fixed.join(separator);
    if (title.isEmpty())
        return rest;
    const double room = width - measure(separator + rest);
    const QString cut = room > 0 ? SheetRenderer::fitted(title, style.size, style.bold, room) : QString();
    if (cut.isEmpty() || cut == QStringLiteral("…"))
        return rest;
    return cut + separator + rest;
}

void drawCutLines(QPainter& painter)
{
    // 4 on, 4 off at width 0.5: Qt counts dashes in pen widths.
    QPen pen(gray(0.7), 0.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({8, 8});
    pen.setDashOffset(0);
    QPainterPath path;
    path.moveTo(306, 12);
    path.lineTo(306, 780);
    path.moveTo(12, 396);
    path.lineTo(600, 396);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void drawMisses(const std::vector<ResultSlip::Miss>& misses, bool onePerPage, const QRectF& rect, double s,
                double bodyTop, QPainter& painter)
{
    const int n = static_cast<int>(misses.size());
    const double x0 = rect.left();
    drawTextLine(painter,
                 QString::number(n) + (n == 1 ? QStringLiteral(" question") : QStringLiteral(" questions"))
                     + QStringLiteral(" to look at again"),
                 {11 * s, true, gray(0.15)}, x0, bodyTop);

    const MissGrid grid = slipMissGrid(onePerPage, rect);
    const int capacity = grid.columns * grid.rows;
    const int listed = n <= capacity ? n : capacity - 1;
    const double columnWidth = rect.width() / grid.columns;
    const double headerBaseline = bodyTop + 10 * s + grid.rowHeight - 4;

    const int usedColumns = std::min(grid.columns, (listed + grid.rows - 1) / grid.rows);
    const TextStyle header{7.5 * s + 0.5, true, gray(0.45)};
    for (int column = 0; column < usedColumns; ++column) {
        const double x = x0 + column * columnWidth;
        drawTextLine(painter, QStringLiteral("#"), header, x, headerBaseline);
        drawTextLine(painter, QStringLiteral("You"), header, x + 0.3 * columnWidth, headerBaseline);
        drawTextLine(painter, QStringLiteral("Answer"), header, x + 0.58 * columnWidth, headerBaseline);
    }

    // Places run down the first column, then the next.
    const auto place = [&](int m) {
        return QPointF(x0 + (m / grid.rows) * columnWidth, headerBaseline + (m % grid.rows + 1) * grid.rowHeight);
    };
    for (int m = 0; m < listed; ++m) {
        const ResultSlip::Miss& miss = misses[static_cast<std::size_t>(m)];
        const QPointF at = place(m);
        drawTextLine(painter, QString::number(miss.number) + QLatin1Char('.'), {10 * s, true, gray(0.2)}, at.x(),
                     at.y());
        if (miss.given)
            drawTextLine(painter, *miss.given, {10 * s, false, warningColor()}, at.x() + 0.3 * columnWidth, at.y());
        else
            drawTextLine(painter, QStringLiteral("blank"), {10 * s, false, gray(0.5)}, at.x() + 0.3 * columnWidth,
                         at.y());
        drawTextLine(painter, miss.correct, {10 * s, true, accentColor()}, at.x() + 0.58 * columnWidth, at.y());
    }
    if (listed < n) {
        const QPointF at = place(capacity - 1);
        drawTextLine(painter, QStringLiteral("+") + QString::number(n - listed) + QStringLiteral(" more"),
                     {9 * s, true, gray(0.4)}, at.x(), at.y());
    }
}

} // namespace

std::vector<QRectF> slipSlots(SlipLayout layout)
{
    if (layout == SlipLayout::onePerPage)
        return {QRectF(48, 48, 516, 676)};
    return {QRectF(24, 24, 258, 348), QRectF(330, 24, 258, 348), QRectF(24, 420, 258, 348),
            QRectF(330, 420, 258, 348)};
}

MissGrid slipMissGrid(bool onePerPage, const QRectF& rect)
{
    const int columns = onePerPage ? 3 : 2;
    const double rowHeight = onePerPage ? 17 : 13;
    const double reserved = onePerPage ? 118 : 92;
    const int rows = std::max(1, static_cast<int>(std::floor((rect.height() - reserved - 16) / rowHeight)));
    return {columns, rows, rowHeight};
}

void drawResultSlip(const ResultSlip& slip, const Exam& exam, const QString& dateText, bool onePerPage,
                    QPainter& painter, const QRectF& rect)
{
    const double s = onePerPage ? 1 : 0.8;
    const double x0 = rect.left();
    const double x1 = rect.right();
    const double y0 = rect.top();
    const double w = rect.width();

    painter.save();
    drawTextLine(painter, slip.name, {18 * s, true, gray(0.05)}, x0, y0 + 16 * s, Align::left, 0.62 * w);
    drawTextLine(painter, NumberText::fixed(slip.percent(), 1) + QLatin1Char('%'), {22 * s, true, accentColor()}, x1,
                 y0 + 16 * s + 2, Align::right);

    const QString points = Gradebook::numberText(slip.earned) + QStringLiteral(" of ")
                           + Gradebook::numberText(slip.possible) + QStringLiteral(" points");
    const TextStyle pointsStyle{9.5 * s, false, gray(0.3)};
    const TextStyle detailStyle{9 * s, false, gray(0.4)};
    const double pointsWidth = SheetRenderer::textWidth(points, pointsStyle.size, pointsStyle.bold);
    drawTextLine(painter, detailsLine(slip, exam.title, dateText, detailStyle, 0.7 * w, w - pointsWidth - 8 * s),
                 detailStyle, x0, y0 + 32 * s);
    drawTextLine(painter, points, pointsStyle, x1, y0 + 32 * s, Align::right);

    painter.setPen(QPen(gray(0.2), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawLine(QPointF(x0, y0 + 44 * s), QPointF(x1, y0 + 44 * s));

    const double bodyTop = y0 + 64 * s;
    if (!slip.misses.empty())
        drawMisses(slip.misses, onePerPage, rect, s, bodyTop, painter);
    else
        drawTextLine(painter,
                     wasScored(slip, exam) ? QStringLiteral("Every question right. Well done!")
                                           : QStringLiteral("No questions were scored."),
                     {12 * s, true, gray(0.15)}, x0, bodyTop);
    painter.restore();
}

std::optional<QByteArray> resultSlipsPDF(const Exam& exam, const std::vector<ResultSlip>& slips, SlipLayout layout,
                                         const QString& dateText)
{
    if (slips.empty())
        return std::nullopt;
    const bool onePerPage = layout == SlipLayout::onePerPage;
    const std::vector<QRectF> slots = slipSlots(layout);
    const int perPage = static_cast<int>(slots.size());
    const int slipCount = static_cast<int>(slips.size());
    const int pageCount = (slipCount + perPage - 1) / perPage;
    return makeReport(pageCount, exam.title + QStringLiteral(" Result Slips"), [&](int page, QPainter& painter) {
        if (!onePerPage)
            drawCutLines(painter);
        for (int j = 0; j < perPage; ++j) {
            const int index = page * perPage + j;
            if (index >= slipCount)
                break;
            drawResultSlip(slips[static_cast<std::size_t>(index)], exam, dateText, onePerPage, painter,
                           slots[static_cast<std::size_t>(j)]);
        }
        if (onePerPage)
            drawPageFooter(painter, page + 1, pageCount);
        return true;
    });
}

} // namespace Reports
