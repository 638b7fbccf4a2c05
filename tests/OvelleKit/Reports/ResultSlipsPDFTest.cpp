/*
 * Renders result slips to PDF, reads the pages back as positioned words and pixels, and compares
 * them with coordinates worked out here in points on a 612 by 792 page, y growing downwards. Most
 * tests build ResultSlip values by hand, so score, misses and ID can be set apart from one
 * another; NothingMissedOrNothingScored goes through Reports::resultSlip, so there the real
 * scoring decides the text. Expected positions start from a slot given by slipSlots plus offsets
 * multiplied by a scale, 1 for one slip a page and 0.8 for four. MissGrid pins the slots and grids
 * as literal numbers, which the other tests then rely on.
 */
#include "Reports/ResultSlipsPDF.h"

#include "ReportPDFSupport.h"
#include "Reports/ReportKit.h"
#include "ReportsFixtures.h"

#include <gtest/gtest.h>

using namespace ReportsFixtures;
using namespace ReportTest;
using Reports::SlipLayout;

namespace {

// Handed to the renderer as finished text, so the details line must end with exactly these
// characters.
const QString date = QStringLiteral("Mar 5, 2026");

// Questions 1 to 4 are keyed with choices 0 to 3. The fixture's title shows up in the expectations
// below as "Cells".
Exam fourQuestions(int versions = 1)
{
    Exam exam = makeExam({0, 1, 2, 3});
    exam.setVersionCount(versions);
    return exam;
}

// A slip with n misses numbered 1 … n: odd ones answered B, even ones left blank, all keyed A.
ResultSlip slip(const QString& name, int misses = 0, double earned = 4, double possible = 4)
{
    // Points are taken as given and not worked out from the misses, so a slip can list 94 misses
    // and still read 0 of 4 points.
    ResultSlip s;
    s.name = name;
    s.version = QStringLiteral("A");
    s.earned = earned;
    s.possible = possible;
    for (int i = 1; i <= misses; ++i)
        s.misses.push_back({i, i % 2 ? std::optional<QString>(QStringLiteral("B")) : std::nullopt, QStringLiteral("A")});
    return s;
}

std::vector<ResultSlip> slips(int count)
{
    std::vector<ResultSlip> all;
    for (int i = 1; i <= count; ++i)
        all.push_back(slip(QStringLiteral("Student ") + QString::number(i)));
    return all;
}

// Turns the word's four edges into the origin and size that QRectF takes, so that the ink helpers
// can look at the pixels under the word.
QRectF box(const Word& word)
{
    return QRectF(word.xMin, word.yMin, word.xMax - word.xMin, word.yMax - word.yMin);
}

// Whether the dashed cut lines are drawn: 4 points on and 4 off from each line's start,
// at x 306 from y 12 and at y 396 from x 12.
void expectCutLines(const QImage& image, bool drawn)
{
    // Looks half a point to either side of the line's axis and takes the darker sample, so a thin
    // line counts whichever side its ink falls on. Below 250 is inked, which lets a faint line
    // count and leaves white out.
    const auto inked = [&](QPointF a, QPointF b) {
        return std::min(pixel(image, a).red(), pixel(image, b).red()) < 250;
    };
    // The pattern repeats every 8 points and each sample sits in the middle of a dash: 12 + 95 × 8
    // = 772, so 774 is 2 points into that dash. Sampling so far down shows up a small error in the
    // dash length, which adds up over 95 repeats.
    for (double along : {14.0, 22.0, 398.0, 774.0}) {  // on: 12–16, 20–24, 396–400, 772–776
        EXPECT_EQ(inked(QPointF(305.5, along), QPointF(306.5, along)), drawn) << "vertical, on at " << along;
        // Four points on from mid-dash is mid-gap, such as 26 in the gap from 24 to 28. It must be
        // white with or without cut lines, so this check does not depend on drawn.
        EXPECT_FALSE(inked(QPointF(305.5, along + 4), QPointF(306.5, along + 4))) << "vertical, off at " << along + 4;
        // The page is 612 wide, so the sample at 774 exists just for the vertical line; the
        // horizontal one is tested at 14, 22 and 398.
        if (along < 590) {
            EXPECT_EQ(inked(QPointF(along, 395.5), QPointF(along, 396.5)), drawn) << "horizontal, on at " << along;
            EXPECT_FALSE(inked(QPointF(along + 4, 395.5), QPointF(along + 4, 396.5)))
                << "horizontal, off at " << along + 4;
        }
    }
    // Nothing past the lines' ends.
    EXPECT_FALSE(inked(QPointF(305.5, 10.5), QPointF(306.5, 10.5)));
    EXPECT_FALSE(inked(QPointF(600.5, 395.5), QPointF(600.5, 396.5)));
}

TEST(ResultSlipsPDF, PagesFootersAndCutLines)
{
    // Five slips four to a page: two pages, the second with one slip top left, cut lines
    // on both, no footer.
    {
        Exam a4 = fourQuestions();
        // The slots and cut lines are laid out for a letter page, so the exam's own paper size
        // must not change the page.
        a4.paper = Paper::a4;
        const auto pdf = Reports::resultSlipsPDF(a4, slips(5), SlipLayout::fourPerPage, date);
        // Has to be an assertion that stops the test, because the next line dereferences the
        // result.
        ASSERT_TRUE(pdf);
        const ReportPDF file(*pdf);
        const auto info = file.info();
        EXPECT_EQ(info.at(QStringLiteral("Pages")), QStringLiteral("2"));
        EXPECT_EQ(info.at(QStringLiteral("Title")), QStringLiteral("Cells Result Slips"));
        EXPECT_EQ(info.at(QStringLiteral("Creator")), QStringLiteral("Ovelle"));
        EXPECT_EQ(info.at(QStringLiteral("Page size")), QStringLiteral("612 x 792 pts (letter)")) << "even on A4";
        // Names fill top left, top right, bottom left, bottom right.
        const QPointF corners[] = {{24, 24}, {330, 24}, {24, 420}, {330, 420}};
        for (int i = 1; i <= 5; ++i) {
            const int page = i <= 4 ? 1 : 2;
            const auto name = file.only(page, QStringLiteral("Student ") + QString::number(i));
            ASSERT_TRUE(name) << i;
            // The slot index starts again on each page: slip 5 gives (5 − 1) % 4 = 0, the top left
            // corner of page 2.
            const QPointF corner = corners[(i - 1) % 4];
            EXPECT_NEAR(name->xMin, corner.x(), 0.05) << i;
            // 16 scaled by 0.8 is 12.8, so the names in the upper row have their baseline at 36.8
            // and those in the lower row at 432.8.
            EXPECT_NEAR(name->baseline(), corner.y() + 16 * 0.8, 0.2) << i;
        }
        for (int page = 1; page <= 2; ++page) {
            EXPECT_FALSE(file.text(page).contains(QStringLiteral("Page"))) << page;
            expectCutLines(file.image(page), true);
        }
        // The slips differ just in the student's number, so they hold equally many words and page
        // 1 has four times as many as page 2. A word printed outside the slips, such as a footer,
        // would upset the ratio.
        EXPECT_EQ(file.words(2).size(), file.words(1).size() / 4) << "one slip on page 2";
    }
    // Three slips one to a page: footers Page 1 of 3 to Page 3 of 3, no cut lines.
    {
        const auto pdf = Reports::resultSlipsPDF(fourQuestions(), slips(3), SlipLayout::onePerPage, date);
        ASSERT_TRUE(pdf);
        const ReportPDF file(*pdf);
        ASSERT_EQ(file.pages(), 3);
        for (int page = 1; page <= 3; ++page) {
            // The total comes from the number of slips, so adding a slip to the list above means
            // changing "of 3" as well.
            const auto footer = file.only(page, QStringLiteral("Ovelle · Page ") + QString::number(page) + " of 3");
            ASSERT_TRUE(footer) << page;
            // Half the page width, 612 / 2. The baseline at 764 lies below the slot, which ends at
            // 48 + 676 = 724, so the footer cannot run into a full miss list.
            EXPECT_NEAR(footer->centre(), 306, 0.05);
            EXPECT_NEAR(footer->baseline(), 764, 0.2);
            // Slips keep the order of the list, so slip n is on page n.
            EXPECT_TRUE(file.only(page, QStringLiteral("Student ") + QString::number(page)));
        }
        expectCutLines(file.image(1), false);
    }
    // No slips, no document.
    EXPECT_FALSE(Reports::resultSlipsPDF(fourQuestions(), {}, SlipLayout::onePerPage, date));
    EXPECT_FALSE(Reports::resultSlipsPDF(fourQuestions(), {}, SlipLayout::fourPerPage, date));
}

TEST(ResultSlipsPDF, MissGrid)
{
    // Four-up, a quarter page is 306 by 396, and a margin of 24 on each side leaves 258 by 348.
    // Left slots end at 282 and right ones begin at 330, so the cut line at 306 runs midway
    // between them; the one at 396 lies midway between 372 and 420 in the same way.
    const auto slots = [](SlipLayout layout) { return Reports::slipSlots(layout); };
    EXPECT_EQ(slots(SlipLayout::onePerPage), (std::vector<QRectF>{QRectF(48, 48, 516, 676)}));
    EXPECT_EQ(slots(SlipLayout::fourPerPage),
              (std::vector<QRectF>{QRectF(24, 24, 258, 348), QRectF(330, 24, 258, 348), QRectF(24, 420, 258, 348),
                                   QRectF(330, 420, 258, 348)}));
    // The values are columns, rows and row height. 3 × 31 gives 93 places one-up and 2 × 18 gives
    // 36 four-up, the limits that MissListsAndOverflow tests from both sides.
    EXPECT_EQ(Reports::slipMissGrid(true, QRectF(48, 48, 516, 676)), (Reports::MissGrid{3, 31, 17}));
    EXPECT_EQ(Reports::slipMissGrid(false, QRectF(24, 24, 258, 348)), (Reports::MissGrid{2, 18, 13}));
    // Placing a miss divides its index by the row count, as the loop in the next test does, so a
    // slot too low for the list must still give one row and not zero.
    EXPECT_EQ(Reports::slipMissGrid(true, QRectF(0, 0, 300, 100)), (Reports::MissGrid{3, 1, 17})) << "at least a row";
}

// How many misses are listed, where the overflow line goes, and which columns get headers.
TEST(ResultSlipsPDF, MissListsAndOverflow)
{
    // When the misses outnumber the places, the last place goes to the overflow line and not to a
    // miss. One-up, 94 misses against 93 places list 92 and end with "+2 more"; four-up, 40
    // against 36 list 35 and end with "+5 more". The heading still gives the full count.
    struct Case {
        SlipLayout layout;
        int misses;
        QString heading;
        int listed;                      // the last listed miss's number
        int columns;                     // columns with headers
        std::optional<QString> overflow; // "+n more"
        // The overflow line stands where the last place would be. One-up that is index 92: column
        // 92 / 31 = 2 and row 92 % 31 = 30, so x is 392 and the baseline 135 + 31 × 17 = 662.
        QPointF overflowAt;              // its column start and baseline
    };
    // One-up: header baseline 48 + 64 + 10 + 17 − 4 = 135, rows 17 apart, columns 172 wide.
    // Four-up (top left): 24 + 51.2 + 8 + 13 − 4 = 92.2, rows 13 apart, columns 129 wide.
    const Case cases[] = {
        {SlipLayout::onePerPage, 1, "1 question to look at again", 1, 1, std::nullopt, {}},
        {SlipLayout::onePerPage, 10, "10 questions to look at again", 10, 1, std::nullopt, {}},
        {SlipLayout::onePerPage, 93, "93 questions to look at again", 93, 3, std::nullopt, {}},
        {SlipLayout::onePerPage, 94, "94 questions to look at again", 92, 3, "+2 more", {48 + 2 * 172, 135 + 31 * 17}},
        {SlipLayout::fourPerPage, 36, "36 questions to look at again", 36, 2, std::nullopt, {}},
        {SlipLayout::fourPerPage, 40, "40 questions to look at again", 35, 2, "+5 more", {24 + 129, 92.2 + 18 * 13}},
    };
    for (const Case& c : cases) {
        // The miss counts differ from case to case, so the number alone tells which one failed.
        SCOPED_TRACE(c.misses);
        const bool onePerPage = c.layout == SlipLayout::onePerPage;
        const auto pdf =
            Reports::resultSlipsPDF(fourQuestions(), {slip(QStringLiteral("Ada Grey"), c.misses, 0)}, c.layout, date);
        ASSERT_TRUE(pdf);
        const ReportPDF file(*pdf);
        const double s = onePerPage ? 1 : 0.8;
        const QRectF slot = Reports::slipSlots(c.layout).front();
        const Reports::MissGrid grid = Reports::slipMissGrid(onePerPage, slot);
        const double columnWidth = slot.width() / grid.columns;
        // The row height and the final 4 are added unscaled: the four-up rows are 13 apart, which
        // is not 0.8 of 17.
        const double headerBaseline = slot.top() + 64 * s + 10 * s + grid.rowHeight - 4;

        const auto heading = file.only(1, c.heading);
        ASSERT_TRUE(heading);
        EXPECT_NEAR(heading->xMin, slot.left(), 0.05);
        EXPECT_NEAR(heading->baseline(), slot.top() + 64 * s, 0.2);

        // Headers go just over columns in use. Ten misses fit in the first column, so one "#" is
        // expected although the grid has three columns.
        const auto hashes = file.find(1, QStringLiteral("#"));
        EXPECT_EQ(static_cast<int>(hashes.size()), c.columns);
        EXPECT_EQ(static_cast<int>(file.find(1, QStringLiteral("You")).size()), c.columns);
        for (const Word& hash : hashes)
            EXPECT_NEAR(hash.baseline(), headerBaseline, 0.2);

        // Every listed miss at its place, down the first column, then the next.
        for (int m = 0; m < c.listed; ++m) {
            const QString number = QString::number(m + 1) + QLatin1Char('.');
            const auto found = file.only(1, number);
            ASSERT_TRUE(found) << number.toStdString();
            // Integer division picks the column and the remainder the row. One-up, index 31 is
            // question 32: column 1 at x 48 + 172 = 220, row 0 on baseline 135 + 17 = 152.
            EXPECT_NEAR(found->xMin, slot.left() + (m / grid.rows) * columnWidth, 0.05) << m;
            EXPECT_NEAR(found->baseline(), headerBaseline + (m % grid.rows + 1) * grid.rowHeight, 0.2) << m;
        }
        // With 94 misses, "93." must be absent because the overflow line has taken its place.
        // Where everything fits, this looks for a number that is not on the slip.
        EXPECT_TRUE(file.find(1, QString::number(c.listed + 1) + QLatin1Char('.')).empty());
        // Searches for the bare word so that an overflow line with a wrong count would be found as
        // well.
        const auto more = file.find(1, QStringLiteral("more"));
        if (c.overflow) {
            const auto line = file.only(1, *c.overflow);
            ASSERT_TRUE(line);
            EXPECT_NEAR(line->xMin, c.overflowAt.x(), 0.05);
            EXPECT_NEAR(line->baseline(), c.overflowAt.y(), 0.2);
        } else {
            EXPECT_TRUE(more.empty());
        }
    }
}

// The top of a slip, one-up and four-up: name, score, details, points and rule.
TEST(ResultSlipsPDF, SlipHeader)
{
    Exam exam = fourQuestions(2);
    ResultSlip ada = slip(QStringLiteral("Ada Grey"), 1, 7.5, 10);
    ada.studentID = QStringLiteral("0042");
    ada.version = QStringLiteral("B");
    // The version is printed because of this flag, not because a version is set: slip() gives Bo
    // version A, yet Bo's expected details line has no version. A slip without a student ID leaves
    // out the ID part in the same way.
    ada.showsVersion = true;
    ResultSlip bo = slip(QStringLiteral("Bo Lind"), 0, 2.25, 3);
    // Nothing possible must come out as 0.0%, not as the result of dividing by zero.
    ResultSlip nothing = slip(QStringLiteral("Student 77"), 0, 0, 0);
    nothing.studentID = QStringLiteral("77");

    struct Case {
        SlipLayout layout;
        // Also the slip's index in the four-up list built below, so the order of that list and
        // these numbers have to change together.
        int slot;  // of the first page
        const ResultSlip* slip;
        // Points drop trailing zeros, as in 7.5, 2.25 and 0, while the percentage keeps one
        // decimal.
        QString score, details, points;
    } cases[] = {
        {SlipLayout::onePerPage, 0, &ada, "75.0%", "Cells · ID 0042 · Version B · Mar 5, 2026", "7.5 of 10 points"},
        {SlipLayout::fourPerPage, 1, &bo, "75.0%", "Cells · Mar 5, 2026", "2.25 of 3 points"},
        {SlipLayout::fourPerPage, 2, &nothing, "0.0%", "Cells · ID 77 · Mar 5, 2026", "0 of 0 points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slip->name.toStdString());
        std::vector<ResultSlip> list;
        if (c.layout == SlipLayout::fourPerPage)
            list = {ada, bo, nothing};
        else
            list = {*c.slip};
        const auto pdf = Reports::resultSlipsPDF(exam, list, c.layout, date);
        ASSERT_TRUE(pdf);
        const ReportPDF file(*pdf);
        const QRectF slot = Reports::slipSlots(c.layout)[static_cast<std::size_t>(c.slot)];
        const double s = c.layout == SlipLayout::onePerPage ? 1 : 0.8;

        const auto name = file.only(1, c.slip->name);
        ASSERT_TRUE(name);
        EXPECT_NEAR(name->xMin, slot.left(), 0.05);
        EXPECT_NEAR(name->baseline(), slot.top() + 16 * s, 0.2);
        // The height of the word's box stands for its font size: about 24.8 one-up and 19.8
        // four-up.
        EXPECT_NEAR(name->yMax - name->yMin, 18 * s * 1.377, 0.1) << "Helvetica-Bold 18s";

        // Ada and Bo both score 75.0% on the four-up page, so the text alone is not enough. The
        // right edge tells them apart: 282 for Ada's slot and 588 for Bo's.
        const auto score = file.find(1, c.score);
        const auto inSlot = std::find_if(score.begin(), score.end(),
                                         [&](const Word& w) { return std::abs(w.xMax - slot.right()) < 0.05; });
        ASSERT_NE(inSlot, score.end());
        // The score sits 2 points below the name's baseline, and those 2 points are not scaled: 66
        // one-up, 38.8 in the top row four-up.
        EXPECT_NEAR(inSlot->baseline(), slot.top() + 16 * s + 2, 0.2);

        const auto details = file.only(1, c.details);
        ASSERT_TRUE(details) << file.text(1).toStdString();
        EXPECT_NEAR(details->xMin, slot.left(), 0.05);
        EXPECT_NEAR(details->baseline(), slot.top() + 32 * s, 0.2);

        const auto points = file.only(1, c.points);
        ASSERT_TRUE(points);
        EXPECT_NEAR(points->xMax, slot.right(), 0.05);
        EXPECT_NEAR(points->baseline(), slot.top() + 32 * s, 0.2);

        // The rule: width 1 at the top + 44s, gray 0.2, from the slot's left to its right.
        const QImage image = file.image(1);
        const double rule = slot.top() + 44 * s;
        const auto darkness = [&](double x, double y) { return pixel(image, QPointF(x, y)).red(); };
        for (double x : {slot.left() + 0.5, slot.center().x(), slot.right() - 0.5}) {
            // Gray 0.2 is 51 of 255. A rule shared evenly between two rows of pixels would read
            // (255 + 51) / 2 = 153, so 160 still accepts it, whichever side is darker.
            EXPECT_LT(std::min(darkness(x, rule - 0.5), darkness(x, rule + 0.5)), 160) << x;
            // Pure white 2.5 points above and below keeps the rule from being drawn thicker; the
            // two checks after the loop do the same for its ends.
            EXPECT_EQ(darkness(x, rule - 2.5), 255) << x;
            EXPECT_EQ(darkness(x, rule + 2.5), 255) << x;
        }
        EXPECT_EQ(darkness(slot.left() - 1.5, rule), 255);
        EXPECT_EQ(darkness(slot.right() + 1.5, rule), 255);
        EXPECT_TRUE(inkedWith(inkIn(image, box(*inSlot)), Reports::accentColor())) << inkName(image, box(*inSlot));
    }
}

// A name wider than 0.62 of the slot and a title wider than 0.7 of it are cut with "…".
TEST(ResultSlipsPDF, LongNamesAndTitlesAreCut)
{
    Exam exam = fourQuestions();
    exam.title = QStringLiteral("Unit 7 review: forces, motion, energy and momentum");
    const ResultSlip long1 = slip(QStringLiteral("Maximiliana Alexandrovna Konstantinopoulou-Whitfield"));
    for (SlipLayout layout : Reports::allSlipLayouts()) {
        const auto pdf = Reports::resultSlipsPDF(exam, {long1}, layout, date);
        ASSERT_TRUE(pdf);
        const ReportPDF file(*pdf);
        const QRectF slot = Reports::slipSlots(layout).front();
        const double s = layout == SlipLayout::onePerPage ? 1 : 0.8;
        // Where the text is cut depends on font widths, so the cut is found by its baseline and
        // the "…" and not by its wording. On the details line this is the end of the title, with
        // the date still to follow.
        const auto endOfLine = [&](double baseline) -> std::optional<Word> {
            for (const Word& w : file.words(1))
                if (std::abs(w.baseline() - baseline) < 0.3 && w.text.endsWith(QStringLiteral("…")))
                    return w;
            return std::nullopt;
        };
        const auto name = endOfLine(slot.top() + 16 * s);
        ASSERT_TRUE(name) << "name not cut, layout " << Reports::rawValue(layout);
        EXPECT_LE(name->xMax, slot.left() + 0.62 * slot.width() + 0.05);
        // The lower bound keeps the name from being cut too early: four-up it must end between 24
        // + 159.96 − 16 = 167.96 and 183.96.
        EXPECT_GT(name->xMax, slot.left() + 0.62 * slot.width() - 20 * s);
        const auto details = endOfLine(slot.top() + 32 * s);
        if (layout == SlipLayout::fourPerPage) {
            ASSERT_TRUE(details) << "details not cut";
            EXPECT_LE(details->xMax, slot.left() + 0.7 * slot.width() + 0.05);
        } else {
            EXPECT_FALSE(details) << "a 516-point slot has room for the details";
        }
    }
}

// A slip a student takes home says which version they wrote and when: only the title
// gives way on the details line. Four a page the line is at most 0.7 of the slot wide,
// the title cut with "…", or left out when no room is left for it; the ID, the version and
// the date show whole. One a page the same rule, with room to spare. Only an ID too long
// to leave room for the points (a 40-digit typed one) is cut, where the points begin.
TEST(ResultSlipsPDF, OnlyTheTitleGivesWayOnTheDetailsLine)
{
    const QString title27 = QStringLiteral("Bio & Chem \"Final\" Period 2");
    // The case names below quote these lengths, so the test stops if an edited title no longer has
    // them.
    ASSERT_EQ(title27.size(), 27);
    // Eleven copies of 14 characters make 154, enough to take 150 from.
    const QString title150 = QStringLiteral("Unit 7 review ").repeated(11).left(150);
    ASSERT_EQ(title150.size(), 150);
    const auto withID = [](const QString& id, const QString& version) {
        ResultSlip made = slip(QStringLiteral("Ada Grey"), 1, 3, 4);
        made.studentID = id;
        made.version = version;
        made.showsVersion = true;
        return made;
    };
    const ResultSlip eight = withID(QStringLiteral("01234567"), QStringLiteral("B"));
    const ResultSlip ten = withID(QStringLiteral("0123456789"), QStringLiteral("D"));
    const ResultSlip twenty = withID(QStringLiteral("01234567890123456789"), QStringLiteral("C"));
    const ResultSlip forty = withID(QStringLiteral("0123456789").repeated(4), QStringLiteral("A"));
    const QString sep = QStringLiteral(" \u00B7 ");

    // What is left of the title: all of it, a beginning that ends in "…", or nothing, in which
    // case its separator goes too.
    enum class Shown { whole, cut, none };
    const struct Case {
        const char* name;
        SlipLayout layout;
        QString title;
        const ResultSlip* slip;
        Shown title_;
        // False for the 40-digit ID alone, which has to be cut even after the title is gone.
        bool idWhole;
    } cases[] = {
        {"four a page, 27 characters", SlipLayout::fourPerPage, title27, &eight, Shown::cut, true},
        {"four a page, 150 characters", SlipLayout::fourPerPage, title150, &eight, Shown::cut, true},
        {"four a page, a 10-digit ID", SlipLayout::fourPerPage, title27, &ten, Shown::cut, true},
        {"four a page, a short title", SlipLayout::fourPerPage, QStringLiteral("Quiz 3"), &eight, Shown::whole, true},
        {"four a page, a 20-character ID", SlipLayout::fourPerPage, title27, &twenty, Shown::none, true},
        {"four a page, a 40-digit ID", SlipLayout::fourPerPage, title27, &forty, Shown::none, false},
        {"one a page, 27 characters", SlipLayout::onePerPage, title27, &eight, Shown::whole, true},
        {"one a page, 150 characters", SlipLayout::onePerPage, title150, &ten, Shown::cut, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exam exam = fourQuestions(4);
        exam.title = c.title;
        // The second copy fills the slot to the right four-up, so another details line shares the
        // baseline. The line under test must be picked out by x as well as by height.
        const auto pdf = Reports::resultSlipsPDF(exam, {*c.slip, *c.slip}, c.layout, date);
        ASSERT_TRUE(pdf);
        const ReportPDF file(*pdf);
        const QRectF slot = Reports::slipSlots(c.layout).front();
        const double s = c.layout == SlipLayout::onePerPage ? 1 : 0.8;

        // The details line: the words on its baseline in the slot, left of the points text.
        const auto points = file.find(1, QStringLiteral("3 of 4 points"));
        ASSERT_FALSE(points.empty());
        // Relies on the first match being the left slip's points; the right slip's would let that
        // slip's words into the line.
        const double pointsLeft = points.front().xMin;
        QStringList words;
        double right = 0;
        for (const Word& w : file.words(1))
            if (std::abs(w.baseline() - (slot.top() + 32 * s)) < 0.3 && w.xMin >= slot.left() - 0.5
                && w.xMax <= pointsLeft) {
                words << w.text;
                right = std::max(right, w.xMax);
            }
        // Joining with single spaces loses the original spacing, which is why the title is
        // simplified before it is compared further down.
        const QString line = words.join(QLatin1Char(' '));
        const QString after = QStringLiteral("Version ") + c.slip->version + sep + date;
        ASSERT_TRUE(line.endsWith(after)) << line.toStdString();
        const QString id = QStringLiteral("ID ") + c.slip->studentID;
        // The line is taken apart from its right end, where the text is known. "Quiz 3 · ID
        // 01234567 · Version B · Mar 5, 2026" first loses the version and date, then the ID and
        // its separator, leaving the title and the separator after it.
        QString before = line.chopped(after.size());
        if (c.idWhole) {
            ASSERT_TRUE(before.endsWith(id + sep)) << line.toStdString();
            before.chop(id.size() + sep.size());
        } else {
            // Searches from the right, so an "ID " inside a title would not be mistaken for the
            // label.
            const qsizetype at = before.lastIndexOf(QStringLiteral("ID "));
            ASSERT_GE(at, 0) << line.toStdString();
            const QString cutID = before.mid(at).chopped(sep.size());
            EXPECT_TRUE(cutID.endsWith(QStringLiteral("\u2026"))) << cutID.toStdString();
            // Without its "…", the cut ID must be an unbroken beginning of the full one: digits
            // may go missing at the end and nowhere else.
            EXPECT_TRUE(id.startsWith(cutID.chopped(1))) << cutID.toStdString();
            before = before.left(at);
        }
        const QString titleShown = before.trimmed();
        switch (c.title_) {
        case Shown::whole:
            EXPECT_EQ(titleShown.toStdString(), (c.title + QStringLiteral(" \u00B7")).toStdString());
            break;
        case Shown::cut: {
            ASSERT_TRUE(titleShown.endsWith(QStringLiteral("\u2026 \u00B7"))) << line.toStdString();
            // Three characters go: the "…", the space and the dot. Trimming covers a cut that fell
            // just after a space.
            const QString kept = titleShown.chopped(3).trimmed();
            EXPECT_GE(kept.size(), 3) << "the title keeps some of its words";
            EXPECT_TRUE(c.title.simplified().startsWith(kept)) << titleShown.toStdString();
            break;
        }
        case Shown::none:
            EXPECT_TRUE(titleShown.isEmpty()) << line.toStdString();
            break;
        }
        // With no title left to shorten, the ID, version and date may run past 0.7 of the slot, so
        // those cases are held just to the gap before the points.
        if (c.title_ != Shown::none) {
            EXPECT_LE(right, slot.left() + 0.7 * slot.width() + 0.05);
        }
        EXPECT_LT(right, pointsLeft - 4 * s) << "apart from the points";
    }
}

// The body of a slip without misses: well done only when something was scored.
TEST(ResultSlipsPDF, NothingMissedOrNothingScored)
{
    Exam two = fourQuestions(2);
    Exam unkeyed = makeExam({std::nullopt, std::nullopt});
    Exam dropped = makeExam({0});
    // The question keeps its key, but the last argument drops it, so it adds nothing to the points
    // possible.
    dropped.setKey(0, {0}, 1, true);
    const ScannedSheet allRight = makeSheet(1, {0, 1, 2, 3}, 0);
    // Asks the exam for its key in version B's order and marks the first accepted choice at each
    // position, so the sheet is right however version B is shuffled. Taking begin() needs a
    // non-empty set, which holds because all four questions are keyed.
    const ScannedSheet printedAsB = [&] {
        ScannedSheet sheet = allRight;
        const std::vector<std::set<int>> key = two.keyForVersion(1);
        sheet.version = 1;
        sheet.marks.clear();
        for (const std::set<int>& accepted : key)
            sheet.marks.push_back(markRead(*accepted.begin()));
        return sheet;
    }();
    ScannedSheet versionC = allRight;
    // Versions count from 0, so a two-version test has just 0 and 1.
    versionC.version = 2;  // a version the two-version test does not have
    ScannedSheet versionOutside = allRight;
    versionOutside.version = 7;

    const QString wellDone = QStringLiteral("Every question right. Well done!");
    const QString noneScored = QStringLiteral("No questions were scored.");
    struct Case {
        const char* name;
        Exam exam;
        ScannedSheet sheet;
        QString body;
        QString score;
    };
    const std::vector<Case> cases = {
        {"all right", two, allRight, wellDone, "100.0%"},
        {"all right on version B", two, printedAsB, wellDone, "100.0%"},
        {"no keyed question", unkeyed, makeSheet(1, {0, 1}), noneScored, "0.0%"},
        {"every question dropped", dropped, makeSheet(1, {0}), noneScored, "0.0%"},
        {"version C on a two-version test", two, versionC, noneScored, "0.0%"},
        {"a version outside A to E", two, versionOutside, noneScored, "0.0%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultSlip s = Reports::resultSlip(c.sheet, c.exam, QStringLiteral("Sheet 1"), QString());
        // An empty miss list does not by itself mean a perfect sheet: the four cases that expect
        // noneScored have one too. The body text must therefore depend on whether anything was
        // scored.
        ASSERT_TRUE(s.misses.empty());
        for (SlipLayout layout : Reports::allSlipLayouts()) {
            const auto pdf = Reports::resultSlipsPDF(c.exam, {s}, layout, date);
            ASSERT_TRUE(pdf);
            const ReportPDF file(*pdf);
            const QRectF slot = Reports::slipSlots(layout).front();
            const double scale = layout == SlipLayout::onePerPage ? 1 : 0.8;
            const auto body = file.only(1, c.body);
            ASSERT_TRUE(body) << file.text(1).toStdString();
            EXPECT_NEAR(body->xMin, slot.left(), 0.05);
            // The same baseline as the "questions to look at again" heading: 112 one-up and 75.2
            // in the top left slot four-up.
            EXPECT_NEAR(body->baseline(), slot.top() + 64 * scale, 0.2);
            // The same face and size either way: Helvetica-Bold 12s.
            EXPECT_NEAR((body->yMax - body->yMin) / scale, 12 * 1.377, 0.05);
            const QString other = c.body == wellDone ? noneScored : wellDone;
            // Simplifying turns line breaks into spaces, so the wrong message is found even if the
            // page text splits it.
            EXPECT_FALSE(file.text(1).simplified().contains(other));
            EXPECT_TRUE(file.only(1, c.score));
            const QImage image = file.image(1);
            EXPECT_TRUE(inkedWith(inkIn(image, box(*body)), Reports::gray(0))) << inkName(image, box(*body));
        }
    }
}

// The cells of a miss: number, the student's letter in the warning colour or "blank" in
// gray, the accepted letters in the accent colour; headers over the column.
TEST(ResultSlipsPDF, MissCells)
{
    ResultSlip s = slip(QStringLiteral("Ada Grey"), 0, 1, 4);
    // Question 17 is not among the exam's four, yet it takes the second row: rows follow the place
    // in this list, and the number is just printed.
    s.misses = {{3, QStringLiteral("B"), QStringLiteral("A/C")}, {17, std::nullopt, QStringLiteral("D")}};
    const auto pdf = Reports::resultSlipsPDF(fourQuestions(), {s}, SlipLayout::onePerPage, date);
    ASSERT_TRUE(pdf);
    const ReportPDF file(*pdf);
    const QString text = file.text(1);
    EXPECT_TRUE(text.contains(QStringLiteral("2 questions to look at again")));
    // Column 172 wide: "You" at 0.3, "Answer" at 0.58 of it; header baseline 135, rows 152 and 169.
    const double you = 48 + 0.3 * 172, answer = 48 + 0.58 * 172;
    struct Cell {
        QString text;
        double x, baseline;
        QColor ink;
    } cells[] = {
        {"#", 48, 135, Reports::gray(0)},
        {"You", you, 135, Reports::gray(0)},
        {"Answer", answer, 135, Reports::gray(0)},
        {"3.", 48, 152, Reports::gray(0)},
        {"B", you, 152, Reports::warningColor()},
        {"A/C", answer, 152, Reports::accentColor()},
        {"17.", 48, 169, Reports::gray(0)},
        {"blank", you, 169, Reports::gray(0)},
        {"D", answer, 169, Reports::accentColor()},
    };
    const QImage image = file.image(1);
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.text.toStdString());
        const auto found = file.find(1, cell.text);
        // Short texts such as "B" or "D" may occur more than once on the page, so the match is
        // chosen by position before its colour is tested.
        const auto at = std::find_if(found.begin(), found.end(), [&](const Word& w) {
            return std::abs(w.xMin - cell.x) < 0.05 && std::abs(w.baseline() - cell.baseline) < 0.2;
        });
        ASSERT_NE(at, found.end());
        EXPECT_TRUE(inkedWith(inkIn(image, box(*at)), cell.ink)) << inkName(image, box(*at));
    }
    EXPECT_EQ(file.find(1, QStringLiteral("1 of 4 points")).size(), 1u);
}

} // namespace
