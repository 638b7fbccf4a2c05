/*
 * Holds the drawing steps that the report PDFs share: two colours, text lines placed by their
 * baseline, the page footer and the wrapper that makes the document. A text line is cut to its
 * width first, then measured, then drawn, so alignment goes by the text really shown. Reports pass
 * makeReport a callback that draws one page at a time.
 */
#include "ReportKit.h"

#include "Sheets/SheetRenderer.h"

#include <QPainter>

#include <algorithm>

namespace Reports {

QColor accentColor()
{
    return QColor::fromRgbF(0.15f, 0.39f, 0.82f, 1.0f);
}

QColor warningColor()
{
    return QColor::fromRgbF(0.72f, 0.29f, 0.02f, 1.0f);
}

QString fittedLine(const QString& text, const TextStyle& style, std::optional<double> maxWidth)
{
    if (!maxWidth)
        return text;
    const QString cut = SheetRenderer::fitted(text, style.size, style.bold, *maxWidth);
    // Qt gives an empty text when not even "…" fits; the line is then drawn whole.
    return cut.isEmpty() ? text : cut;
}

void drawTextLine(QPainter& painter, const QString& text, const TextStyle& style, double x, double baseline,
                  Align align, std::optional<double> maxWidth)
{
    const QString line = fittedLine(text, style, maxWidth);
    if (line.isEmpty())
        return;
    double left = x;
    if (align != Align::left) {
        const double width = SheetRenderer::textWidth(line, style.size, style.bold);
        left = align == Align::right ? x - width : x - width / 2;
    }
    SheetRenderer::drawText(painter, line, QPointF(left, baseline), style.size, style.bold, style.color);
}

QString pageFooterText(int page, int pageCount)
{
    return QStringLiteral("Ovelle · Page ") + QString::number(page) + QStringLiteral(" of ")
        + QString::number(pageCount);
}

void drawPageFooter(QPainter& painter, int page, int pageCount)
{
    drawTextLine(painter, pageFooterText(page, pageCount), {8, false, gray(0.5)}, pageWidth / 2, 764, Align::centre);
}

std::optional<QByteArray> makeReport(int pageCount, const QString& title, const PDFMaker::DrawPage& drawPage)
{
    return PDFMaker::makePDF(pageCount, title, pageWidth, pageHeight, [&](int index, QPainter& painter) {
        // Set inside the page callback, so the hints are on before each page's own drawing begins.
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        return drawPage(index, painter);
    });
}

} // namespace Reports
