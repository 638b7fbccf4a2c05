#pragma once

#include "Exam/Exam.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <array>
#include <optional>

// The one geometry of the printed answer sheet. Drawing prints at these positions and
// reading samples the straightened scan at the same positions, so nothing may drift.
// Every length is in page points (1/72 inch), origin at the top-left corner of the
// page, x to the right, y downward. A small value computed from a layout signature.
//
// The members have no failure results; their domain is what callers respect: pages 1
// to pageCount(), printed positions 0 to questionCount − 1, corner indexes 0 to 3,
// choices 0 to choiceCount − 1, ID columns 0 to idDigits − 1, digits 0 to 9.
class SheetLayout {
public:
    static constexpr double cornerInset = 36;   // corner-square centre from both nearest edges
    static constexpr double cornerSize = 18;    // side of a corner square
    static constexpr double margin = 54;        // page margin left and right, and above the code box
    static constexpr double gridTop = 252;      // top of the first question row
    static constexpr double rowHeight = 19;     // row pitch
    static constexpr int rowsPerColumn = 25;    // rows per column that decide the column count
    static constexpr int maxColumns = 4;
    static constexpr double numberWidth = 22;   // row start to the first bubble cell
    static constexpr double bubblePitch = 17;   // between neighbouring bubble centres
    static constexpr double spacing = 6;        // row widening (3 a side), code/version gap, ID inset
    static constexpr double codeSize = 80;      // side of the square code box
    static constexpr int codeQuietModules = 3;  // white modules around the code's symbol, inside the box
    static constexpr double idTop = 58;         // top of the ID box
    static constexpr double idColumnWidth = 15;
    static constexpr double idRowHeight = 13.5;
    static constexpr double idBubbleRadius = 5.2;
    // Positions on one sheet page (not a layout constant: it is the test's page size).
    static constexpr int questionsPerPage = Exam::questionsPerPage;

    // How one page's questions stand in columns.
    struct ColumnLayout {
        int columns = 1;    // 1 … 4
        int rows = 1;       // rows per column on that page (the last column may be shorter)
        double pitch = 0;   // between the starts of neighbouring columns
        double firstX = 0;  // row start of the first column
        friend bool operator==(const ColumnLayout&, const ColumnLayout&) = default;
    };

    // Where a printed position stands: its page's columns, its column and its row.
    struct RowLocation {
        ColumnLayout layout;
        int column = 0;
        int row = 0;
        friend bool operator==(const RowLocation&, const RowLocation&) = default;
    };

    // Printed positions begin ..< end.
    struct QuestionRange {
        int begin = 0;
        int end = 0;
        int count() const { return end > begin ? end - begin : 0; }
        bool contains(int position) const { return position >= begin && position < end; }
        friend bool operator==(const QuestionRange&, const QuestionRange&) = default;
    };

    explicit SheetLayout(const LayoutSignature& signature);
    explicit SheetLayout(const Exam& exam);

    const LayoutSignature& signature() const { return m_signature; }
    // 612 × 792 for US Letter, 595.28 × 841.89 for A4.
    QSizeF pageSize() const { return m_pageSize; }

    // --- counts
    // (questionCount + 99) / 100: 1 for up to 100 questions, 2 above.
    int pageCount() const;
    // The 1-based sheet page that holds a printed position.
    static int page(int ofQuestion);
    // (page − 1) × 100 ..< min(page × 100, questionCount).
    QuestionRange questionRange(int page) const;

    // --- corners
    // Top-left, top-right, bottom-right, bottom-left: 36 points in from both edges.
    std::array<QPointF, 4> cornerCenters() const;
    // The printed 18 × 18 square around corner `index` (0 … 3, as cornerCenters()).
    QRectF cornerSquare(int index) const;
    // The rectangle whose corners are the four centres: (36, 36, W − 72, H − 72).
    QRectF cornerFrame() const;

    // --- top right
    // The QR symbol's box: (W − 134, 54, 80, 80).
    QRectF codeBox() const;
    // Under the code box: (W − 134, 140, 80, 100); version letter, code or page, key badge.
    QRectF versionBox() const;
    // The student-ID grid's box, ending 16 points left of the code box; none without ID digits.
    std::optional<QRectF> idBox() const;
    // The 12 × 15 write-in box above ID column `column` (0-based, left to right).
    QRectF idWriteInBox(int column) const;
    // Centre of the bubble of `digit` (0 … 9, top to bottom) in ID column `column`.
    QPointF idBubbleCenter(int column, int digit) const;
    // The right end of the header texts and lines: 16 points left of the ID box, or of
    // the code box when there is no ID.
    double headerRight() const;
    // The handwritten name line's rectangle: (84, 80, max(40, headerRight − 84), 30).
    QRectF nameRect() const;

    // --- question grid
    ColumnLayout columnLayout(int page) const;
    RowLocation rowLocation(int question) const;
    // The 19 × 19 number cell at the row start; the number is right-aligned to its right edge.
    QRectF numberRect(int question) const;
    // The whole row (number and bubbles), widened by 3 points on each side.
    QRectF rowRect(int question) const;
    // Centre of a choice's bubble (choice 0 = A).
    QPointF bubbleCenter(int question, int choice) const;

    // --- straightened page (what reading samples)
    // Pixel size of the straightened page: (W − 72) × scale by (H − 72) × scale, each
    // rounded half away from zero. At 2.5: Letter 1350 × 1800, A4 1308 × 1925.
    QSize straightenedSize(double scale) const;
    // Page point to straightened pixel: ((x − 36) × scale, (y − 36) × scale). Pixel
    // (0, 0) is the top-left corner-square centre.
    static QPointF straightenedPoint(QPointF point, double scale);
    static QRectF straightenedRect(const QRectF& rect, double scale);

    friend bool operator==(const SheetLayout&, const SheetLayout&) = default;

private:
    // Top-left of the ID box, or (0, 0) without one (callers then never ask).
    QPointF idOrigin() const;

    LayoutSignature m_signature;
    QSizeF m_pageSize;
};

size_t qHash(const SheetLayout& layout, size_t seed = 0);
