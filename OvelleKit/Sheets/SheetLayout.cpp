/*
 * Computes where the corner squares, boxes and bubbles of a sheet stand, from its question, choice
 * and ID digit counts and its paper. Nothing is cached: each result is worked out from the two
 * stored members, so calls may come in any order. Question positions run from questionRange()
 * through columnLayout() and rowLocation() to numberRect(), on which rowRect() and bubbleCenter()
 * build. The boxes at the top right hang from codeBox(), so moving it moves them and the header's
 * right end too.
 */
#include "SheetLayout.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

// The leading :: is needed, since inside the class pageSize names the member function.
SheetLayout::SheetLayout(const LayoutSignature& signature)
    : m_signature(signature)
    , m_pageSize(::pageSize(signature.paper))
{
}

SheetLayout::SheetLayout(const Exam& exam)
    : SheetLayout(exam.signature())
{
}

int SheetLayout::pageCount() const
{
    // Rounds up in whole numbers; no questions give 0 pages, which the PDF code tests for.
    return (m_signature.questionCount + questionsPerPage - 1) / questionsPerPage;
}

int SheetLayout::page(int ofQuestion)
{
    return ofQuestion / questionsPerPage + 1;
}

SheetLayout::QuestionRange SheetLayout::questionRange(int page) const
{
    // Only the end is capped. Page 3 of 150 questions gives begin 200 and end 150, which count()
    // reports as 0.
    return {(page - 1) * questionsPerPage, std::min(page * questionsPerPage, m_signature.questionCount)};
}

// --- corners ---------------------------------------------------------------------------

std::array<QPointF, 4> SheetLayout::cornerCenters() const
{
    const double w = m_pageSize.width(), h = m_pageSize.height();
    return {QPointF(cornerInset, cornerInset), QPointF(w - cornerInset, cornerInset),
            QPointF(w - cornerInset, h - cornerInset), QPointF(cornerInset, h - cornerInset)};
}

QRectF SheetLayout::cornerSquare(int index) const
{
    const QPointF c = cornerCenters()[static_cast<std::size_t>(index)];
    return {c.x() - cornerSize / 2, c.y() - cornerSize / 2, cornerSize, cornerSize};
}

QRectF SheetLayout::cornerFrame() const
{
    return {cornerInset, cornerInset, m_pageSize.width() - 2 * cornerInset, m_pageSize.height() - 2 * cornerInset};
}

// --- top right -------------------------------------------------------------------------

QRectF SheetLayout::codeBox() const
{
    return {m_pageSize.width() - margin - codeSize, margin, codeSize, codeSize};
}

QRectF SheetLayout::versionBox() const
{
    const QRectF code = codeBox();
    const double top = code.bottom() + spacing;
    // Two of the three spacings stay free above the grid: the box runs from 140 to 240, and the
    // first question row starts at 252.
    return {code.left(), top, codeSize, gridTop - code.bottom() - 3 * spacing};
}

std::optional<QRectF> SheetLayout::idBox() const
{
    if (m_signature.idDigits <= 0)
        return std::nullopt;
    // 15 points a digit plus the 6-point inset on both sides; 16 points clear of the code box.
    const double width = idColumnWidth * m_signature.idDigits + 2 * spacing;
    // Six digits on Letter give a width of 102, from x 360 to 462, with the code box at 478. The
    // ten digit rows end 169 points down, inside the height of 176.
    return QRectF(codeBox().left() - 16 - width, idTop, width, 176);
}

QPointF SheetLayout::idOrigin() const
{
    const auto box = idBox();
    return box ? box->topLeft() : QPointF(0, 0);
}

QRectF SheetLayout::idWriteInBox(int column) const
{
    const QPointF o = idOrigin();
    // The 1.5 centres the 12-point box in its 15-point column; its bottom, 29 points down, stays
    // clear of the bubble rows, which start at 34.
    return {o.x() + spacing + idColumnWidth * column + 1.5, o.y() + 14, 12, 15};
}

QPointF SheetLayout::idBubbleCenter(int column, int digit) const
{
    const QPointF o = idOrigin();
    return {o.x() + spacing + idColumnWidth * column + idColumnWidth / 2,
            o.y() + 34 + idRowHeight * digit + idRowHeight / 2};
}

double SheetLayout::headerRight() const
{
    const auto box = idBox();
    return (box ? box->left() : codeBox().left()) - 16;
}

QRectF SheetLayout::nameRect() const
{
    // The floor of 40 keeps the width positive when a wide ID box pushes headerRight() far to the
    // left.
    return {84, 80, std::max(40.0, headerRight() - 84), 30};
}

// --- question grid ---------------------------------------------------------------------

SheetLayout::ColumnLayout SheetLayout::columnLayout(int page) const
{
    const QuestionRange range = questionRange(page);
    // A page with no or one question is laid out as one question.
    const int n = std::max(range.end - range.begin, 1);
    // Since n is at least 1, so is the column count, and the divisions by it below are defined. 60
    // questions give 3 columns of 20 rows.
    const int columns = std::min((n + rowsPerColumn - 1) / rowsPerColumn, maxColumns);
    // Balanced rows: 26 questions give two columns of 13, not 25 and 1.
    const int rows = (n + columns - 1) / columns;
    const double rowWidth = m_signature.choiceCount * bubblePitch + numberWidth;
    const double usable = m_pageSize.width() - 2 * margin;
    // Columns share the width between the margins, with a gap of 14 to 44 points.
    const double pitch = std::max(rowWidth + 14, std::min(rowWidth + 44, usable / columns));
    // Centres the columns as one block, the last adding only its row width. On Letter, 5 choices
    // in 4 columns give a row width of 107, a pitch of 126 and a block of 485, so the first column
    // starts at 63.5.
    const double firstX = (usable - (rowWidth + (columns - 1) * pitch)) / 2 + margin;
    return {columns, rows, pitch, firstX};
}

SheetLayout::RowLocation SheetLayout::rowLocation(int question) const
{
    const ColumnLayout layout = columnLayout(page(question));
    // In a 150-question test, position 130 is index 30 of page 2, whose 50 questions stand in 2
    // columns of 25: column 1, row 5.
    const int index = question % questionsPerPage;
    // Columns fill top to bottom, then left to right.
    return {layout, index / layout.rows, index % layout.rows};
}

QRectF SheetLayout::numberRect(int question) const
{
    const RowLocation at = rowLocation(question);
    return {at.layout.firstX + at.column * at.layout.pitch, gridTop + at.row * rowHeight, 19, 19};
}

QRectF SheetLayout::rowRect(int question) const
{
    const QPointF origin = numberRect(question).topLeft();
    // The height is the full row pitch, so neighbouring rows touch without a gap.
    return {origin.x() - spacing / 2, origin.y(), m_signature.choiceCount * bubblePitch + numberWidth + spacing,
            rowHeight};
}

QPointF SheetLayout::bubbleCenter(int question, int choice) const
{
    const QPointF origin = numberRect(question).topLeft();
    // The half pitch leads to the middle of the bubble's cell: choice 0 lies 30.5 points right of
    // the row start.
    return {origin.x() + numberWidth + (choice + 0.5) * bubblePitch, origin.y() + rowHeight / 2};
}

// --- straightened page -----------------------------------------------------------------

QSize SheetLayout::straightenedSize(double scale) const
{
    // std::lround rounds halves away from zero, as the pixel size is defined.
    return {static_cast<int>(std::lround((m_pageSize.width() - 2 * cornerInset) * scale)),
            static_cast<int>(std::lround((m_pageSize.height() - 2 * cornerInset) * scale))};
}

QPointF SheetLayout::straightenedPoint(QPointF point, double scale)
{
    // Points outside the corner centres come out negative: the page's own corner at scale 2.5 is
    // (-90, -90).
    return {(point.x() - cornerInset) * scale, (point.y() - cornerInset) * scale};
}

QRectF SheetLayout::straightenedRect(const QRectF& rect, double scale)
{
    // The inset shifts only the position; a width or height is just scaled.
    return {(rect.x() - cornerInset) * scale, (rect.y() - cornerInset) * scale, rect.width() * scale,
            rect.height() * scale};
}

size_t qHash(const SheetLayout& layout, size_t seed)
{
    const LayoutSignature& s = layout.signature();
    return qHashMulti(seed, s.questionCount, s.choiceCount, s.idDigits, static_cast<int>(s.paper),
                      layout.pageSize().width(), layout.pageSize().height());
}
