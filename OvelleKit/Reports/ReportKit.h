#pragma once

#include "Sheets/PDFMaker.h"
#include "Sheets/SheetRenderer.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <optional>

class QPainter;

// The drawing conventions shared by the report documents (item analysis, answer keys,
// result slips): US Letter pages in points, origin top left, y down; text lines in
// Helvetica set through the sheet renderer's text code; gray levels; the two report
// colours; the page footer.
namespace Reports {

// Every report page is US Letter, whatever paper the test is printed on.
constexpr double pageWidth = 612;
constexpr double pageHeight = 792;

// The report blue: sRGB 0.15, 0.39, 0.82, opaque.
QColor accentColor();
// The report orange: sRGB 0.72, 0.29, 0.02, opaque.
QColor warningColor();
// An opaque gray from 0 (black) to 1 (white): the sheets' own.
using SheetRenderer::gray;

// How a text line sits on its x: starting there, ending there, or centred on it.
enum class Align { left, right, centre };

// The face, size (points) and colour of a text line.
struct TextStyle {
    double size = 12;
    bool bold = false;  // Helvetica-Bold, else Helvetica
    QColor color = Qt::black;

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// The text as a line of at most `maxWidth` points: cut at its end with "…" when wider.
// Should the cut leave nothing (a width narrower than "…" itself) the whole text is kept.
QString fittedLine(const QString& text, const TextStyle& style, std::optional<double> maxWidth = std::nullopt);

// Draws one text line with its baseline at `baseline`, placed by `align` on `x`, cut to
// `maxWidth` first when one is given; the width that places it is the drawn line's
// typographic width. The painter's state is unchanged afterwards.
void drawTextLine(QPainter& painter, const QString& text, const TextStyle& style, double x, double baseline,
                  Align align = Align::left, std::optional<double> maxWidth = std::nullopt);

// "Ovelle · Page <page> of <pageCount>", page from 1.
QString pageFooterText(int page, int pageCount);
// The page footer in Helvetica 8, gray 0.5, centred on x 306, baseline 764.
void drawPageFooter(QPainter& painter, int page, int pageCount);

// A report document: `pageCount` US Letter pages drawn by the callback, titled `title`,
// creator "Ovelle". None when the PDF writer fails.
std::optional<QByteArray> makeReport(int pageCount, const QString& title, const PDFMaker::DrawPage& drawPage);

} // namespace Reports
