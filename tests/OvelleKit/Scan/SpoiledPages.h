#pragma once

#include "ReadingFixtures.h"

#include <QPainter>
#include <QPen>

#include <string>
#include <vector>

// Pages as teachers hand them in, spoiled near a corner square: punched for a binder
// (the holes black under a dark scanner lid), stapled across a square, or with a pencil
// stroke running out of one. Drawn on the printed page in page points, before the
// copier turns, shifts and grains it.
namespace Spoiled {

enum class Spoil {
    holesAndStaple,  // three binder holes and a staple across the top-left square
    holeAndStroke,   // the upper binder hole and a pencil stroke out of the top-left square
    stapleOnly,      // a staple across the top-left square
};

inline std::string name(Spoil spoil)
{
    switch (spoil) {
    case Spoil::holesAndStaple: return "holes and staple";
    case Spoil::holeAndStroke: return "hole and stroke";
    case Spoil::stapleOnly: return "staple";
    }
    return "?";
}

// Binder holes: black discs 18 points across, centred 27 points from the left edge, at
// mid-height and 306 points above and below it.
inline void drawHoles(QPainter& painter, QSizeF page, bool all)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(12, 12, 12));
    const double middle = page.height() / 2;
    const std::vector<double> heights = all ? std::vector<double>{middle - 306, middle, middle + 306}
                                            : std::vector<double>{middle - 306};
    for (const double y : heights)
        painter.drawEllipse(QPointF(27, y), 9, 9);
}

// A staple: a dark line 2 points wide across the top-left square, out past both sides.
inline void drawStaple(QPainter& painter)
{
    painter.setPen(QPen(QColor(35, 35, 35), 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(20, 50), QPointF(52, 24));
}

// A pencil stroke from the top-left square's right edge out into the header.
inline void drawStroke(QPainter& painter)
{
    painter.setPen(QPen(QColor(95, 95, 95), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(44.5, 40), QPointF(150, 66));
}

// Page `page` of the sheet, spoiled, then scanned by a copier at `dpi` and turned by
// `rotation` degrees (on top of the copier's own slight turn).
inline GrayImage scan(const Exam& exam, const SimulatedSheet& sheet, int page, Spoil spoil, double rotation,
                      std::uint64_t seed, double dpi)
{
    const SheetLayout layout(exam);
    const GrayImage printed = ScanSimulator::renderPage(exam, sheet, page, Reading::clean(), dpi);
    const GrayImage spoiled = Reading::paintedOver(printed, [&](QPainter& painter) {
        painter.scale(dpi / 72, dpi / 72);
        if (spoil != Spoil::stapleOnly)
            drawHoles(painter, layout.pageSize(), spoil == Spoil::holesAndStaple);
        if (spoil == Spoil::holeAndStroke)
            drawStroke(painter);
        else
            drawStaple(painter);
    });
    SplitMix64 random(seed * 977 + std::uint64_t(page));
    return ScanSimulator::distort(spoiled, Reading::copier(seed, rotation), random, layout.pageSize(), dpi);
}

// How a set of spoiled pages came out.
struct Count {
    int pages = 0;
    int readClean = 0;   // read, every clean row as drawn (doubtful marks sent to Review)
    int readFlagged = 0; // read, but some clean row sent to Review too
    int setAside = 0;    // not read: a page that couldn't be graded
    int misreadRows = 0; // rows read as a choice that was not drawn, unflagged
    std::string dump;
    std::string asideLabels;

    void add(const PageRead& read, const Reading::Tally& tally, const std::string& label)
    {
        ++pages;
        if (read.problem) {
            ++setAside;
            asideLabels += "  " + label + "\n";
            return;
        }
        misreadRows += tally.misread;
        if (tally.misread)
            dump += label + "\n" + tally.dump;
        if (tally.cleanFlagged > 0)
            ++readFlagged;
        else if (tally.misread == 0)
            ++readClean;
    }
};

} // namespace Spoiled
