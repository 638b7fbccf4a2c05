/*
 * Checks how scanned sheets become display text: the rows of a table, a footer line, and the
 * header for a single sheet. The tests build an ExamDocument by hand from an exam, sheets and
 * sometimes a roster, pass it to sheetRows, sheetsFooterText or sheetHeader, and compare the
 * strings that come back. Names come from matching a sheet's ID against the roster, points from
 * matching its marks against the key, and open counts from its unsettled flags. Some tests keep
 * editing one document or sheet step by step, so later expectations rest on the edits above them.
 */
#include "Screens/Grade/SheetHeader.h"
#include "Screens/Grade/SheetRows.h"

#include "OvelleKit/Library/LibraryFixtures.h"

#include <gtest/gtest.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to share the global
// namespace with QString; inside the unnamed namespace below it would not be picked up. With it, a
// failed comparison shows the text in quotes.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Two questions keyed A and B, worth 1 and 1.5.
Exam twoQuestions()
{
    // The uneven weights let a score tell which question was right: the first alone gives 1 of 2.5
    // (40%), the second alone 1.5 of 2.5 (60%), both 2.5 (100%).
    Exam exam = Exam::make(QUuid::createUuid(), QStringLiteral("Quiz"), Date{}, 2, 4, 4, Paper::letter, 3);
    exam.setKey(0, {0}, 1, false);
    exam.setKey(1, {1}, 1.5, false);
    return exam;
}

Roster roster()
{
    Roster r;
    // The second student has no first name, so the name tests also cover a name that must come out
    // without a comma: "Hale" beside "Grey, Ada".
    r.students = {{QStringLiteral("1001"), QStringLiteral("Ada"), QStringLiteral("Grey")},
                  {QStringLiteral("1002"), QString(), QStringLiteral("Hale")}};
    return r;
}

ReviewFlag openIDFlag()
{
    // With no question index and no resolution, the flag concerns the sheet's ID and counts as
    // open.
    return Fixtures::flag(FlagKind::studentID);
}

std::string dump(const SheetRow& row)
{
    // Puts the whole row on one line for failure messages, so a wrong name can be read beside the
    // ID and open count it came with.
    return (row.student + QStringLiteral(" | ") + row.studentID + QStringLiteral(" | ") + row.version
            + QStringLiteral(" | ") + row.score + QStringLiteral(" | ") + row.percent + QStringLiteral(" | open ")
            + QString::number(row.open) + (row.excluded ? QStringLiteral(" | left out") : QString()))
        .toStdString();
}

TEST(SheetRows, NamesIDsScoresAndCounts)
{
    struct Case {
        const char* what;
        bool withRoster;
        QString readID;
        std::vector<ReviewFlag> flags;
        bool excluded;
        QString student;
        QString studentID;
        // Flags still to be settled. A resolved flag adds nothing, and a left-out sheet gives 0
        // even when it carries an unresolved one.
        int open;
    };
    // The leading-zero case finds 1001 on the roster from a read 01001, so matching is not a plain
    // string comparison, yet the ID column keeps the zero. An open ID flag gives "Unknown", while
    // an unflagged ID that the roster lacks gives "Not on roster". Once the flag is settled to a
    // student, the chosen 1002 replaces the read 10?1 and also decides the name.
    const std::vector<Case> cases{
        {"no roster: named by number", false, QStringLiteral("1001"), {}, false, QStringLiteral("Sheet 1"),
         QStringLiteral("1001"), 0},
        {"no roster, no ID bubbles", false, QString(), {}, false, QStringLiteral("Sheet 1"), QStringLiteral("\u2014"), 0},
        {"on the roster, leading zero", true, QStringLiteral("01001"), {}, false, QStringLiteral("Grey, Ada"),
         QStringLiteral("01001"), 0},
        {"on the roster without a first name", true, QStringLiteral("1002"), {}, false, QStringLiteral("Hale"),
         QStringLiteral("1002"), 0},
        {"an ID not on the roster", true, QStringLiteral("9999"), {}, false, QStringLiteral("Not on roster"),
         QStringLiteral("9999"), 0},
        {"open ID flag with a read ID", true, QStringLiteral("10?1"), {openIDFlag()}, false, QStringLiteral("Unknown"),
         QStringLiteral("10?1"), 1},
        {"open ID flag, nothing read", true, QString(), {openIDFlag()}, false, QStringLiteral("Unknown"),
         QStringLiteral("\u2014"), 1},
        {"ID flag settled to a student", true, QStringLiteral("10?1"),
         {Fixtures::flag(FlagKind::studentID, std::nullopt, Resolution::makeStudent(QStringLiteral("1002")))}, false,
         QStringLiteral("Hale"), QStringLiteral("1002"), 0},
        {"two open marks", true, QStringLiteral("1001"),
         {Fixtures::flag(FlagKind::blank, 0), Fixtures::flag(FlagKind::double_, 1)}, false, QStringLiteral("Grey, Ada"),
         QStringLiteral("1001"), 2},
        {"left out: no open count", true, QStringLiteral("1001"), {Fixtures::flag(FlagKind::blank, 0)}, true,
         QStringLiteral("Grey, Ada"), QStringLiteral("1001"), 0},
    };
    for (const Case& c : cases) {
        // A new document for each case keeps the roster of one from leaking into the next; without
        // this the cases with no roster would depend on their place in the list.
        ExamDocument document;
        document.exam = twoQuestions();
        if (c.withRoster)
            document.roster = roster();
        ScannedSheet sheet = Fixtures::sheet(1, c.readID, c.flags, c.excluded);
        sheet.marks = {Fixtures::cleanRow(0), Fixtures::cleanRow(2)};  // right, wrong
        document.sheets = {sheet};
        const std::vector<SheetRow> rows = sheetRows(document);
        // Stops the test before rows[0] is read, which would be undefined on an empty result.
        ASSERT_EQ(rows.size(), 1u) << c.what;
        const SheetRow& row = rows[0];
        EXPECT_EQ(row.student, c.student) << c.what << ": " << dump(row);
        EXPECT_EQ(row.studentID, c.studentID) << c.what << ": " << dump(row);
        EXPECT_EQ(row.open, c.open) << c.what << ": " << dump(row);
        EXPECT_EQ(row.excluded, c.excluded) << c.what;
        EXPECT_EQ(row.id, sheet.id) << c.what;
        EXPECT_EQ(row.version, QStringLiteral("A")) << c.what;
        // The same in every case, since neither open flags nor leaving a sheet out changes the
        // points: even with both questions flagged, the first still earns its 1 of 2.5.
        EXPECT_EQ(row.score, QStringLiteral("1 / 2.5")) << c.what;
        EXPECT_EQ(row.percent, QStringLiteral("40%")) << c.what;
    }
}

TEST(SheetRows, SortedByNumberWithPrintfPercentages)
{
    // Eight questions keyed A: the first worth 33, the others 1, so 40 are possible.
    ExamDocument document;
    document.exam = Exam::make(QUuid::createUuid(), QStringLiteral("Quiz"), Date{}, 8, 4, 0, Paper::letter, 3);
    for (int q = 0; q < 8; ++q)
        document.exam.setKey(q, {0}, q == 0 ? 33 : 1, false);
    // The sheets go in as 3, 1, 2, so rows in insertion order would fail the number checks below.
    ScannedSheet third = Fixtures::sheet(3, QString());
    third.marks.assign(8, Fixtures::cleanRow(0));
    third.marks[0] = Fixtures::cleanRow(1);  // misses the first question
    ScannedSheet first = Fixtures::sheet(1, QString());
    first.marks.assign(8, Fixtures::cleanRow(0));
    ScannedSheet second = Fixtures::sheet(2, QString());
    // Versions count from 0, so 2 is shown as "C". The possible points stay at 40 although nothing
    // can be earned.
    second.version = 2;  // a version the test doesn't have: nothing scores
    document.sheets = {third, first, second};

    std::vector<SheetRow> rows = sheetRows(document);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[1].number, 2);
    EXPECT_EQ(rows[2].number, 3);
    EXPECT_EQ(rows[0].percent, QStringLiteral("100%"));
    EXPECT_EQ(rows[1].score, QStringLiteral("0 / 40"));
    EXPECT_EQ(rows[1].version, QStringLiteral("C"));
    // Seven questions worth 1 each; the missed first one takes its 33 with it.
    EXPECT_EQ(rows[2].score, QStringLiteral("7 / 40"));

    // 29 of 40 is 72.5%: printf keeps the even 72 where rounding half up gives 73.
    document.exam.setKey(0, {0}, 11, false);
    // The total stays 40: 11 + 23 + six times 1. Sheet 3 still misses only the first question, so
    // it earns 40 − 11 = 29.
    document.exam.setKey(1, {0}, 23, false);
    // Index 2 is sheet 3 because the rows are sorted, although that sheet comes first in
    // document.sheets.
    EXPECT_EQ(sheetRows(document)[2].percent, QStringLiteral("72%"));

    // Nothing counted: 0 possible gives 0%, not a division by zero.
    for (int q = 0; q < 8; ++q)
        document.exam.setKey(q, {}, 1, false);
    for (const SheetRow& row : sheetRows(document)) {
        EXPECT_EQ(row.percent, QStringLiteral("0%"));
        EXPECT_EQ(row.score, QStringLiteral("0 / 0"));
    }
}

TEST(SheetRows, PointsFollowTheLocale)
{
    ExamDocument document;
    document.exam = twoQuestions();
    ScannedSheet sheet = Fixtures::sheet(1, QString());
    sheet.marks = {Fixtures::cleanRow(2), Fixtures::cleanRow(1)};
    document.sheets = {sheet};
    // Takes a copy of the row, because the vector is a temporary; a reference to its element would
    // dangle after this statement.
    const SheetRow row = sheetRows(document, QLocale(QLocale::German, QLocale::Germany))[0];
    EXPECT_EQ(row.score, QStringLiteral("1,5 / 2,5"));
    // The percentage is printf's, not the locale's.
    EXPECT_EQ(row.percent, QStringLiteral("60%"));
}

TEST(SheetRows, FooterCountsGradedSheetsAndUnreadPages)
{
    // Gives each issue its own id, so the footer cases differ only in how many issues are
    // dismissed.
    const auto issue = [](bool dismissed) {
        ScanIssue i;
        i.id = QUuid::createUuid();
        i.dismissed = dismissed;
        return i;
    };
    struct Case {
        std::vector<bool> excluded;  // one sheet per entry
        std::vector<bool> dismissed; // one issue per entry
        QString expected;
    };
    // Left-out sheets and dismissed issues are not counted. The part about unread pages disappears
    // when its count is 0, while the sheet count stays and takes the plural for 0.
    const std::vector<Case> cases{
        {{false, true}, {false}, QStringLiteral("1 sheet graded \u00B7 1 page not read")},
        {{false, false, false}, {}, QStringLiteral("3 sheets graded")},
        {{true, true}, {true}, QStringLiteral("0 sheets graded")},
        {{}, {false, false, true}, QStringLiteral("0 sheets graded \u00B7 2 pages not read")},
    };
    for (const Case& c : cases) {
        ExamDocument document;
        document.exam = twoQuestions();
        // Numbers run from 1 within a case, so no two sheets of a document share one.
        int number = 1;
        for (bool excluded : c.excluded)
            document.sheets.push_back(Fixtures::sheet(number++, QString(), {}, excluded));
        for (bool dismissed : c.dismissed)
            document.issues.push_back(issue(dismissed));
        EXPECT_EQ(sheetsFooterText(document), c.expected);
    }
}

TEST(SheetRows, ReviewCellTexts)
{
    // Zero has its own word instead of "0 to review".
    EXPECT_EQ(reviewCellText(0), QStringLiteral("Done"));
    EXPECT_EQ(reviewCellText(2), QStringLiteral("2 to review"));
}

TEST(SheetHeader, NameDetailsAndScore)
{
    ExamDocument document;
    document.exam = twoQuestions();
    document.roster = roster();
    // The sheet is never added to document.sheets: sheetHeader takes the exam and roster from the
    // document and everything about the sheet from its second argument.
    ScannedSheet sheet = Fixtures::sheet(4, QStringLiteral("1001"));
    sheet.marks = {Fixtures::cleanRow(0), Fixtures::cleanRow(1)};
    // The tags must come back unchanged in the details, so sheetHeader does no escaping; a view
    // that interprets rich text has to deal with that itself.
    sheet.source = QStringLiteral("<b>class</b>.pdf");
    sheet.sourcePages = {7, 8};

    SheetHeader header = sheetHeader(document, sheet);
    // The header puts the first name first, unlike the table's "Grey, Ada".
    EXPECT_EQ(header.name, QStringLiteral("Ada Grey"));
    EXPECT_EQ(header.details, QStringLiteral("ID 1001 \u00B7 Version A \u00B7 <b>class</b>.pdf p.\u00A07, 8"));
    EXPECT_EQ(header.percent, QStringLiteral("100%"));
    EXPECT_EQ(header.points, QStringLiteral("2.5 of 2.5"));

    // Not on the roster: the number, never the table's fallbacks.
    sheet.readID = QStringLiteral("10?1");
    sheet.flags = {openIDFlag(), Fixtures::flag(FlagKind::blank, 1)};
    header = sheetHeader(document, sheet);
    EXPECT_EQ(header.name, QStringLiteral("Sheet 4"));
    EXPECT_TRUE(header.details.startsWith(QStringLiteral("ID 10?1 \u00B7 "))) << header.details.toStdString();
    // Open flags add "so far" but take no points away, even though the second question is flagged.
    EXPECT_EQ(header.points, QStringLiteral("2.5 of 2.5 so far"));

    // An empty ID reads "none" here, where the table shows a dash.
    sheet.readID.clear();
    EXPECT_TRUE(sheetHeader(document, sheet).details.startsWith(QStringLiteral("ID none \u00B7 ")));

    sheet.excluded = true;
    header = sheetHeader(document, sheet);
    // The percentage gives way to the words, while the points remain. The two flags set earlier
    // are still on the sheet, so this also shows that leaving it out silences them.
    EXPECT_EQ(header.percent, QStringLiteral("Left out"));
    EXPECT_EQ(header.points, QStringLiteral("2.5 of 2.5"));  // no open flags on a left-out sheet

    // A rescan adds its date in the locale's short form.
    sheet.rescanned = Date::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(9, 5), Qt::LocalTime));
    // The locale is passed in so that the order of month and day does not depend on the machine.
    // The check looks for a substring and leaves whatever follows the minutes open.
    const QString details = sheetHeader(document, sheet, QLocale(QLocale::English, QLocale::UnitedStates)).details;
    EXPECT_TRUE(details.contains(QStringLiteral(" p.\u00A07, 8 \u00B7 Rescanned 3/4/26 9:05"))) << details.toStdString();
}

TEST(SheetHeader, ReviewButtonTitles)
{
    // The noun follows the count; the number is shown even for a single mark.
    EXPECT_EQ(reviewMarksTitle(1), QStringLiteral("Review 1 Mark"));
    EXPECT_EQ(reviewMarksTitle(3), QStringLiteral("Review 3 Marks"));
}

} // namespace
