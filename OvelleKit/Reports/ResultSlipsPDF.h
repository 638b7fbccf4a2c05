#pragma once

#include "Exam/Exam.h"
#include "Reports/ResultSlip.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

// Result slips drawn for printing: one a page with the page footer, or four a page with
// dashed cut lines and no footer. US Letter pages in points, origin top left.
namespace Reports {

// The list of missed questions on a slip: `columns` × `rows` places, `rowHeight` points apart.
struct MissGrid {
    int columns = 1;
    int rows = 1;
    double rowHeight = 17;

    friend bool operator==(const MissGrid&, const MissGrid&) = default;
};

// The slot rectangles of a page, in filling order: (48, 48, 516, 676) one-up; four-up
// top left, top right, bottom left, bottom right, each 258 × 348.
std::vector<QRectF> slipSlots(SlipLayout layout);

// The result slips' PDF bytes, titled "<test title> Result Slips", the slips in the
// order given. `dateText` is the date as the reader's locale writes it (abbreviated, no
// time): the engine formats no dates. None when there are no slips or the PDF writer fails.
std::optional<QByteArray> resultSlipsPDF(const Exam& exam, const std::vector<ResultSlip>& slips, SlipLayout layout,
                                         const QString& dateText);

// Draws one slip into a slot rectangle of a page: its name, score, details, rule and the
// misses (or the line that says there are none). The painter's state is unchanged.
//
// A slip without misses says "Every question right. Well done!" only when something was
// scored on a version of this test; when nothing counted (nothing possible) or the
// sheet's version is not among the test's, it says "No questions were scored." instead.
void drawResultSlip(const ResultSlip& slip, const Exam& exam, const QString& dateText, bool onePerPage,
                    QPainter& painter, const QRectF& rect);

// The miss list's grid for a slot: 3 columns of 17-point rows one-up, 2 columns of 13-point
// rows four-up; as many rows as fit below the heading (at least 1): 31 one-up, 18 four-up.
MissGrid slipMissGrid(bool onePerPage, const QRectF& rect);

} // namespace Reports
