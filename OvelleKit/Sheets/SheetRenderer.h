#pragma once

#include "Exam/Exam.h"

#include <QColor>
#include <QPointF>
#include <QString>

#include <optional>

class QPainter;

// What is pre-printed on one sheet: a student's name and ID, or the answer-key marks.
struct SheetFill {
    QString name;       // printed on the name line (may be empty)
    QString studentID;  // its digits are pre-bubbled in the ID grid (may be empty)
    bool isKey = false; // the answer-key sheet

    // Name "ANSWER KEY", no ID, isKey.
    static SheetFill answerKey();

    friend bool operator==(const SheetFill&, const SheetFill&) = default;
};

size_t qHash(const SheetFill& fill, size_t seed = 0);

// Draws the printed answer sheet. The only source of what is printed: the sheets PDF,
// the print preview, printing and the scan simulator all draw through it, at the
// positions of SheetLayout.
namespace SheetRenderer {

// Draws page `page` (from 1) of version `version` (0 = A) of the exam, with an optional
// fill (none: a blank student sheet). The painter's user space must be the page in
// points, origin top left, y down (a 72-dpi QPdfWriter page as it comes, or any device
// with a transform onto that space); text is sized in user-space units, so it comes out
// in page points whatever the device's resolution. The painter's state is unchanged
// afterwards. Safe on any thread, one painter per thread.
//
// Returns false, and draws nothing, when the page's sheet code cannot be made: the
// QR symbol fails, or the identity would not read back from its own payload (a stored
// test outside the sheet limits, a version outside A to D, a page outside the test).
// A sheet without a readable code must never be printed.
[[nodiscard]] bool drawPage(const Exam& exam, int version, int page, const std::optional<SheetFill>& fill,
                            QPainter& painter);

// Whether drawPage can make the sheet code of that page (and so draw it): the checks
// drawPage makes before it draws anything. A printer asks this of every page before it
// starts a job, so a job never stops half sent.
bool hasSheetCode(const Exam& exam, int version, int page, bool isKey);

// Draws a text in Helvetica (Nimbus Sans, its metric twin) or Helvetica-Bold at `size`
// points with the left end of its baseline at `baseline`, in the painter's user space
// (page points). The painter's state is unchanged afterwards.
void drawText(QPainter& painter, const QString& text, QPointF baseline, double size, bool bold,
              const QColor& color);

// A gray level of the drawing conventions, 0 black to 1 white, opaque unless told.
QColor gray(double level, double opacity = 1);

// The typographic width in points of a text at `size` points, as the 72-dpi PDF writer
// lays it out.
double textWidth(const QString& text, double size, bool bold);

// The text cut at its end to `width` points with "…" when it is wider; unchanged otherwise.
QString fitted(const QString& text, double size, bool bold, double width);

} // namespace SheetRenderer
