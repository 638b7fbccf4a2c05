/*
 * Pins the geometry of the answer sheet to numbers worked out by hand, in points from the top left
 * of the page. A layout depends on nothing but the signature: question count, choices, ID digits
 * and paper. The tests go from the page and its corner squares through the header boxes to the
 * question columns and single bubbles, then to the page as scaled after straightening. Question
 * positions count from 0 and pages from 1. A changed constant in the layout moves printed marks,
 * so it should show up here as a failed number.
 */
#include "Sheets/SheetLayout.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

// An absolute tolerance in points: sums with 595.28 or 841.89 aren't exact in binary, so exact
// comparison would fail on rounding alone.
constexpr double tolerance = 1e-9;

SheetLayout layout(int questions, int choices = 4, int digits = 6, Paper paper = Paper::letter)
{
    return SheetLayout(LayoutSignature{questions, choices, digits, paper});
}

// Shows the whole rectangle when one part is off. std::to_string gives six decimals, so a
// difference below that fails the check but doesn't show in the text.
std::string describe(const QRectF& r)
{
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + ", "
        + std::to_string(r.height()) + ")";
}

void expectRect(const QRectF& actual, const QRectF& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what << " " << describe(actual);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what << " " << describe(actual);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance) << what << " " << describe(actual);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance) << what << " " << describe(actual);
}

void expectPoint(QPointF actual, QPointF expected, const std::string& what)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what;
}

TEST(SheetLayout, PageSizesAndCounts)
{
    EXPECT_EQ(layout(30).pageSize(), QSizeF(612, 792));
    EXPECT_EQ(layout(30, 4, 6, Paper::a4).pageSize(), QSizeF(595.28, 841.89));

    // Ranges are half open: {100, 150} holds positions 100 to 149, hence count() is 100 for {0,
    // 100} and position 100 isn't in it. The second range is left empty for one-page rows and
    // isn't compared there.
    struct Case {
        int questions, pages;
        SheetLayout::QuestionRange first, second;
    } cases[] = {
        {1, 1, {0, 1}, {}},
        {30, 1, {0, 30}, {}},
        {100, 1, {0, 100}, {}},
        {101, 2, {0, 100}, {100, 101}},
        {150, 2, {0, 100}, {100, 150}},
        {200, 2, {0, 100}, {100, 200}},
    };
    for (const Case& c : cases) {
        const SheetLayout l = layout(c.questions);
        EXPECT_EQ(l.pageCount(), c.pages) << c.questions;
        EXPECT_EQ(l.questionRange(1), c.first) << c.questions;
        if (c.pages == 2) {
            EXPECT_EQ(l.questionRange(2), c.second) << c.questions;
        }
    }
    EXPECT_EQ(layout(100).questionRange(1).count(), 100);
    EXPECT_FALSE(layout(100).questionRange(1).contains(100));
    EXPECT_TRUE(layout(101).questionRange(2).contains(100));

    // The page follows from the position alone, 100 to a page: 99 is still on page 1, 100 opens
    // page 2. No layout object is needed.
    for (auto [position, page] : {std::pair{0, 1}, {99, 1}, {100, 2}, {199, 2}})
        EXPECT_EQ(SheetLayout::page(position), page) << position;
}

TEST(SheetLayout, Corners)
{
    const SheetLayout letter = layout(30);
    // The corners run clockwise from the top left, and callers index them in this order. Centres
    // lie 36 points in from the page edges: 612 − 36 = 576 and 792 − 36 = 756. Each square reaches
    // 9 points to either side, so the first starts at 27. The frame joins the centres, not the
    // outer edges: 576 − 36 = 540 wide.
    const QRectF squares[] = {{27, 27, 18, 18}, {567, 27, 18, 18}, {567, 747, 18, 18}, {27, 747, 18, 18}};
    const QPointF centres[] = {{36, 36}, {576, 36}, {576, 756}, {36, 756}};
    for (int i = 0; i < 4; ++i) {
        expectRect(letter.cornerSquare(i), squares[i], "letter square " + std::to_string(i));
        expectPoint(letter.cornerCenters()[static_cast<std::size_t>(i)], centres[i], "letter centre");
    }
    expectRect(letter.cornerFrame(), {36, 36, 540, 720}, "letter frame");

    const SheetLayout a4 = layout(30, 4, 6, Paper::a4);
    expectPoint(a4.cornerCenters()[2], {559.28, 805.89}, "a4 bottom right");
    expectRect(a4.cornerSquare(3), {27, 796.89, 18, 18}, "a4 bottom left square");
    expectRect(a4.cornerFrame(), {36, 36, 523.28, 769.89}, "a4 frame");
}

TEST(SheetLayout, TopRightBoxes)
{
    const SheetLayout letter = layout(30);
    // Both boxes hang from the right edge: 612 − 54 − 80 = 478 on Letter, 595.28 − 54 − 80 =
    // 461.28 on A4. Vertical positions are the same on both papers.
    expectRect(letter.codeBox(), {478, 54, 80, 80}, "code box");
    expectRect(letter.versionBox(), {478, 140, 80, 100}, "version box");
    const SheetLayout a4 = layout(30, 4, 6, Paper::a4);
    expectRect(a4.codeBox(), {461.28, 54, 80, 80}, "a4 code box");
    expectRect(a4.versionBox(), {461.28, 140, 80, 100}, "a4 version box");

    // ID boxes, headerRight and the name line, as worked out for US Letter.
    struct Case {
        // The ID box grows to the left from a fixed right edge at 462, 16 points before the code
        // box. Its width is 15 per digit plus 12: 6 digits give 102, so it starts at 360.
        // headerRight stays another 16 points clear of it, at 344, and the name line fills 84 to
        // there, 260 wide. With 0 digits there is no box, and the header reaches 462.
        int digits;
        std::optional<QRectF> idBox;
        double headerRight;
        QRectF nameRect;
    } cases[] = {
        {6, QRectF(360, 58, 102, 176), 344, {84, 80, 260, 30}},
        {10, QRectF(300, 58, 162, 176), 284, {84, 80, 200, 30}},
        {1, QRectF(435, 58, 27, 176), 419, {84, 80, 335, 30}},
        {0, std::nullopt, 462, {84, 80, 378, 30}},
    };
    for (const Case& c : cases) {
        const SheetLayout l = layout(30, 4, c.digits);
        const std::string what = std::to_string(c.digits) + " digits";
        // Must stop the test on a mismatch, since the next step dereferences both optionals.
        ASSERT_EQ(l.idBox().has_value(), c.idBox.has_value()) << what;
        if (c.idBox)
            expectRect(*l.idBox(), *c.idBox, what);
        EXPECT_NEAR(l.headerRight(), c.headerRight, tolerance) << what;
        expectRect(l.nameRect(), c.nameRect, what);
    }
}

TEST(SheetLayout, IDColumnsAndBubbles)
{
    // Vertically: write-in boxes 72 to 87, bubble centres 98.75, 112.25, … 220.25.
    const SheetLayout l = layout(30, 4, 6);
    // Columns are 15 apart after 6 points of padding, with a 12-point box centred in each: 360 + 6
    // + 1.5 = 367.5, and column 5 is 75 further on. The bubbles share the box's centre line,
    // 373.5, and step down by 13.5: 98.75 + 9 × 13.5 = 220.25.
    expectRect(l.idWriteInBox(0), {367.5, 72, 12, 15}, "write-in 0");
    expectRect(l.idWriteInBox(5), {442.5, 72, 12, 15}, "write-in 5");
    expectPoint(l.idBubbleCenter(0, 0), {373.5, 98.75}, "column 0 digit 0");
    expectPoint(l.idBubbleCenter(0, 1), {373.5, 112.25}, "column 0 digit 1");
    expectPoint(l.idBubbleCenter(5, 9), {448.5, 220.25}, "column 5 digit 9");
    // The bubbles stay inside the box with room for their radius.
    const QRectF box = *l.idBox();
    EXPECT_NEAR(l.idBubbleCenter(0, 0).y() - box.top(), 40.75, tolerance);
    EXPECT_NEAR(l.idBubbleCenter(0, 9).y() - box.top(), 162.25, tolerance);
    EXPECT_LT(l.idBubbleCenter(5, 9).x() + SheetLayout::idBubbleRadius, box.right());
    EXPECT_LT(l.idBubbleCenter(5, 9).y() + SheetLayout::idBubbleRadius, box.bottom());
}

// Column layouts worked out for each paper; positions and pitches in points.
TEST(SheetLayout, ColumnLayouts)
{
    // A column holds at most 25 questions; rows are then shared out evenly, rounded up. With g =
    // 17 per choice + 22, the pitch is the page width less 108, divided by the columns, but at
    // most g + 44. The block is centred. For 75 questions with 5 choices, g is 107 and 504 / 3 =
    // 168 is capped at 151; firstX is (612 − 2 × 151 − 107) / 2 = 101.5.
    struct Case {
        Paper paper;
        int questions, choices, page;
        int columns, rows;
        double pitch, firstX;
    } cases[] = {
        {Paper::letter, 100, 5, 1, 4, 25, 126, 63.5},
        {Paper::letter, 100, 4, 1, 4, 25, 126, 72},
        {Paper::letter, 100, 2, 1, 4, 25, 100, 128},  // pitch capped at g + 44
        {Paper::letter, 75, 5, 1, 3, 25, 151, 101.5},
        {Paper::letter, 50, 3, 1, 2, 25, 117, 211},
        {Paper::letter, 30, 4, 1, 2, 15, 134, 194},
        {Paper::letter, 26, 4, 1, 2, 13, 134, 194},   // balanced, not 25 + 1
        {Paper::letter, 101, 4, 1, 4, 25, 126, 72},
        {Paper::letter, 101, 4, 2, 1, 1, 134, 261},   // page 2 holds position 100 alone, centred
        {Paper::letter, 1, 4, 1, 1, 1, 134, 261},
        {Paper::letter, 200, 5, 2, 4, 25, 126, 63.5},
        {Paper::a4, 100, 5, 1, 4, 25, 121.82, 61.41},
        {Paper::a4, 30, 4, 1, 2, 15, 134, 185.64},
    };
    for (const Case& c : cases) {
        const SheetLayout l = layout(c.questions, c.choices, 6, c.paper);
        const SheetLayout::ColumnLayout got = l.columnLayout(c.page);
        const std::string what = (c.paper == Paper::a4 ? "A4 " : "Letter ") + std::to_string(c.questions) + "q "
            + std::to_string(c.choices) + "c page " + std::to_string(c.page);
        EXPECT_EQ(got.columns, c.columns) << what;
        EXPECT_EQ(got.rows, c.rows) << what;
        EXPECT_NEAR(got.pitch, c.pitch, 1e-9) << what;
        EXPECT_NEAR(got.firstX, c.firstX, 1e-9) << what;
    }
}

TEST(SheetLayout, QuestionPositions)
{
    const SheetLayout l = layout(101, 4);
    // Columns fill top to bottom, then left to right.
    struct Case {
        // Rows are 19 points high from 252 down, so row 24 starts at 252 + 24 × 19 = 708. Position
        // 100 starts again at column 0, row 0, since column and row count within its own page, and
        // its x of 261 comes from that page's single centred column.
        int question, column, row;
        QRectF number;
    } cases[] = {
        {0, 0, 0, {72, 252, 19, 19}},
        {24, 0, 24, {72, 708, 19, 19}},
        {25, 1, 0, {198, 252, 19, 19}},
        {99, 3, 24, {450, 708, 19, 19}},
        {100, 0, 0, {261, 252, 19, 19}},
    };
    for (const Case& c : cases) {
        const std::string what = "position " + std::to_string(c.question);
        const SheetLayout::RowLocation at = l.rowLocation(c.question);
        EXPECT_EQ(at.column, c.column) << what;
        EXPECT_EQ(at.row, c.row) << what;
        EXPECT_EQ(at.layout, l.columnLayout(SheetLayout::page(c.question))) << what;
        expectRect(l.numberRect(c.question), c.number, what);
    }
    // The row reaches 3 points past the number on the left and past the last choice on the right,
    // hence 69 and the extra 6. Bubble A lies at 72 + 22 + 8.5 = 102.5, and each further choice
    // adds 17.
    expectRect(l.rowRect(0), {69, 252, 4 * 17 + 22 + 6, 19}, "row 0");
    expectPoint(l.bubbleCenter(0, 0), {102.5, 261.5}, "A of 1");
    expectPoint(l.bubbleCenter(0, 3), {153.5, 261.5}, "D of 1");
    expectPoint(l.bubbleCenter(100, 1), {308.5, 261.5}, "B of 101");

    // The last column of an unbalanced page is shorter: 26 questions, rows of 13.
    const SheetLayout odd = layout(27, 5);
    // 27 questions in two columns give 14 rows, rounded up from 13.5. Position 26 is then 26 − 14
    // = 12 rows down the second column, which holds 13.
    EXPECT_EQ(odd.rowLocation(26).column, 1);
    EXPECT_EQ(odd.rowLocation(26).row, 12);
    EXPECT_EQ(odd.columnLayout(1).rows, 14);
}

TEST(SheetLayout, StraightenedPage)
{
    // The straightened image covers the corner frame, not the full page: 540 × 2.5 = 1350 by 720 ×
    // 2.5 = 1800.
    EXPECT_EQ(layout(30).straightenedSize(2.5), QSize(1350, 1800));
    // 1308.2 rounds down, 1924.725 up.
    EXPECT_EQ(layout(30, 4, 6, Paper::a4).straightenedSize(2.5), QSize(1308, 1925));
    EXPECT_EQ(layout(30).straightenedSize(1), QSize(540, 720));
    // Halves go away from zero (not to even): 540 × 0.375 = 202.5.
    EXPECT_EQ(layout(30).straightenedSize(0.375), QSize(203, 270));

    // Points lose the 36-point offset of the top left centre before scaling: (102.5 − 36) × 2.5 =
    // 166.25. The offset is the same on both papers, so no layout is needed. A rectangle's size is
    // scaled without the offset.
    expectPoint(SheetLayout::straightenedPoint({36, 36}, 2.5), {0, 0}, "top-left centre");
    expectPoint(SheetLayout::straightenedPoint({576, 756}, 2.5), {1350, 1800}, "bottom-right centre");
    expectPoint(SheetLayout::straightenedPoint({102.5, 261.5}, 2.5), {166.25, 563.75}, "a bubble");
    expectRect(SheetLayout::straightenedRect({69, 252, 96, 19}, 2.5), {82.5, 540, 240, 47.5}, "a row");
}

TEST(SheetLayout, EqualityFollowsSignatureAndPage)
{
    EXPECT_EQ(layout(30, 4, 6), layout(30, 4, 6));
    // One signature field changes in each line, so a comparison that skips a field fails on its
    // own line.
    EXPECT_NE(layout(30, 4, 6), layout(31, 4, 6));
    EXPECT_NE(layout(30, 4, 6), layout(30, 5, 6));
    EXPECT_NE(layout(30, 4, 6), layout(30, 4, 7));
    EXPECT_NE(layout(30, 4, 6), layout(30, 4, 6, Paper::a4));
    // Equal layouts must hash alike to work as QHash keys. Different ones may collide, so that
    // isn't tested.
    EXPECT_EQ(qHash(layout(30, 4, 6)), qHash(layout(30, 4, 6)));

    // The random ID and the title must not matter: only the four signature values reach the
    // layout.
    Exam exam = Exam::make(QUuid::createUuid(), QStringLiteral("T"), Date{0}, 42, 3, 7, Paper::a4, 1);
    EXPECT_EQ(SheetLayout(exam), layout(42, 3, 7, Paper::a4));
}

} // namespace
