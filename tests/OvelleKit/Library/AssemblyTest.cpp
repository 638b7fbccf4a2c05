/*
 * Feeds hand-built scan pages to Assembly::assemble and checks how they become numbered sheets,
 * issues and stored pictures. Pages go in as a list in scan order, with an exam, a roster and the
 * existing sheets. A first page opens a sheet, a matching second page completes it, and a page
 * that fits nowhere comes back as an issue. Later tests call flagNote, readIDString and
 * finishSheet directly to pin down wording and edge values. The page, row and exam builders come
 * from the shared fixtures, and the tests keep no state between them.
 */
#include "Library/Assembly.h"

#include "LibraryFixtures.h"

#include <gtest/gtest.h>

#include <set>

using Fixtures::cleanRow;
using Fixtures::page;
using Fixtures::problemPage;
using Fixtures::row;

namespace {

// Tests compare this text whole, so a change to the wording of the missing-page flag has to be
// made here too.
const QString missingPage2 =
    QStringLiteral("Page 2 wasn't in the scan. Accept it with those answers blank, or leave the sheet out.");

// Every picture a sheet or issue refers to is in the map, and the map holds no other.
void expectPicturesMatch(const AssemblyResult& result)
{
    // One set takes the ids of both sheets and issues, so a picture shared between a sheet and an
    // issue fails just like one used twice within a sheet.
    std::set<QUuid> referred;
    for (const ScannedSheet& sheet : result.sheets)
        for (const QUuid& image : sheet.pageImages)
            EXPECT_TRUE(referred.insert(image).second) << "a picture used twice";
    for (const ScanIssue& issue : result.issues)
        if (issue.image) {
            EXPECT_TRUE(referred.insert(*issue.image).second) << "a picture used twice";
        }
    std::set<QUuid> stored;
    for (const auto& [id, bytes] : result.images)
        stored.insert(id);
    // Comparing whole sets catches both errors: an id that points to no stored bytes, and stored
    // bytes that nothing points to.
    EXPECT_EQ(referred, stored);
}

// Gives failure messages a readable list of flags, each as its kind plus "@" and the position,
// such as "@130". A flag for the whole sheet has no position and shows its kind alone.
std::string describeFlags(const ScannedSheet& sheet)
{
    std::string text;
    for (const ReviewFlag& f : sheet.flags)
        text += rawValue(f.kind).toStdString() + (f.position ? "@" + std::to_string(*f.position) : "") + " ";
    return text;
}

TEST(Assembly, NoPagesGiveNothing)
{
    // One existing sheet is passed in, so the empty result also shows that existing sheets are not
    // handed back.
    const AssemblyResult result = Assembly::assemble({}, Fixtures::exam(20), {}, {Fixtures::sheet(1, "1")});
    EXPECT_TRUE(result.sheets.empty());
    EXPECT_TRUE(result.issues.empty());
    EXPECT_TRUE(result.images.empty());
}

TEST(Assembly, TwoPagesOfOneStudentMakeOneSheet)
{
    const Exam exam = Fixtures::exam(150, 4, 4);
    // Position 130 counts from 0 over the whole test, not within page 2. The 0.3 on B is strong
    // enough to be named as a light mark, while the 0.1 on C is not.
    const QuestionRead faint{130, row({0, 0.3, 0.1, 0})};
    const AssemblyResult result =
        Assembly::assemble({page(exam, 0, 1, 1, {}, "0042"), page(exam, 0, 2, 2, {faint})}, exam, {}, {});
    // ASSERT ends the test here on a wrong count; with EXPECT the test would go on and index
    // sheets[0] out of range.
    ASSERT_EQ(result.sheets.size(), 1u);
    EXPECT_TRUE(result.issues.empty());
    const ScannedSheet& sheet = result.sheets[0];
    EXPECT_EQ(sheet.number, 1);
    EXPECT_EQ(sheet.source, QStringLiteral("scan.pdf"));
    EXPECT_EQ(sheet.sourcePages, (std::vector<int>{1, 2}));
    EXPECT_EQ(sheet.version, 0);
    ASSERT_EQ(sheet.pageImages.size(), 2u);
    EXPECT_EQ(result.images.at(sheet.pageImages[0]), QByteArray("jpeg-page-1"));
    EXPECT_EQ(result.images.at(sheet.pageImages[1]), QByteArray("jpeg-page-2"));
    expectPicturesMatch(result);
    // Both pages share one list: page 1 fills indexes 0 to 99 and page 2 fills 100 to 149, so a
    // read's position is also its index here.
    ASSERT_EQ(sheet.marks.size(), 150u);
    EXPECT_EQ(sheet.marks[0], cleanRow(0));
    EXPECT_EQ(sheet.marks[149], cleanRow(0));
    EXPECT_EQ(sheet.marks[130], faint.mark);
    // The ID was given on page 1 alone; adding page 2 must not blank it, and the leading zeros
    // must survive.
    EXPECT_EQ(sheet.readID, QStringLiteral("0042"));
    EXPECT_EQ(sheet.idColumns, Fixtures::idColumns("0042"));
    EXPECT_EQ(sheet.idCrop, QByteArray("id-crop"));
    EXPECT_EQ(sheet.nameCrop, QByteArray("name-crop"));
    ASSERT_TRUE(sheet.name.has_value());
    EXPECT_EQ(sheet.name->text, QStringLiteral("Ada Grey"));
    EXPECT_FALSE(sheet.excluded);
    EXPECT_FALSE(sheet.rescanned.has_value());
    // 700,000,000 seconds after the start of 2001 falls in early 2023, so a current clock passes
    // and a time left at zero fails.
    EXPECT_GT(sheet.gradedAt.secondsSince2001, 700000000);
    // Only the faint row on page 2 is flagged: no missing page, a clean ID, no roster.
    ASSERT_EQ(sheet.flags.size(), 1u) << describeFlags(sheet);
    const ReviewFlag& flag = sheet.flags[0];
    EXPECT_EQ(flag.kind, FlagKind::faint);
    EXPECT_EQ(flag.position, 130);
    EXPECT_EQ(flag.crop, QByteArray("crop-130"));
    EXPECT_EQ(flag.fills, faint.mark.fills);
    // Suggestions are choice indexes from 0, so 1 is B, the same letter the note names.
    EXPECT_EQ(flag.suggestion, 1);
    EXPECT_EQ(flag.note, QStringLiteral("Only a light mark on B."));
    EXPECT_TRUE(flag.isOpen());
    EXPECT_FALSE(flag.id.isNull());
}

TEST(Assembly, FirstPageAloneGetsTrailingMissingPageFlag)
{
    const Exam exam = Fixtures::exam(150, 3, 2);
    // B at 0.6 and C at 0.7 both count as marked. The darkest comes first in the note and is the
    // one suggested, hence "C and B" and suggestion 2.
    const QuestionRead twoMarks{7, row({0.1, 0.6, 0.7})};
    const QuestionRead blank{3, row({0, 0, 0})};
    // Blank ID: the student-ID flag comes first, then the rows in page order, the page last.
    const AssemblyResult result = Assembly::assemble({page(exam, 0, 1, 1, {blank, twoMarks})}, exam, {}, {});
    ASSERT_EQ(result.sheets.size(), 1u);
    const ScannedSheet& sheet = result.sheets[0];
    ASSERT_EQ(sheet.flags.size(), 4u) << describeFlags(sheet);
    EXPECT_EQ(sheet.flags[0].kind, FlagKind::studentID);
    EXPECT_EQ(sheet.flags[0].note, QStringLiteral("No student ID is filled in."));
    EXPECT_EQ(sheet.flags[1].position, 3);
    EXPECT_EQ(sheet.flags[1].note, QStringLiteral("No bubble is filled."));
    // A blank row has no mark to prefer, so it must offer no suggestion; index 0 would wrongly
    // propose A.
    EXPECT_EQ(sheet.flags[1].suggestion, std::nullopt);
    EXPECT_EQ(sheet.flags[2].position, 7);
    EXPECT_EQ(sheet.flags[2].kind, FlagKind::double_);
    EXPECT_EQ(sheet.flags[2].note, QStringLiteral("C and B are both marked."));
    EXPECT_EQ(sheet.flags[2].suggestion, 2);
    const ReviewFlag& last = sheet.flags[3];
    EXPECT_EQ(last.kind, FlagKind::missingPage);
    EXPECT_EQ(last.note, missingPage2);
    EXPECT_FALSE(last.position.has_value());
    EXPECT_FALSE(last.crop.has_value());
    EXPECT_TRUE(last.fills.empty());
    EXPECT_FALSE(last.suggestion.has_value());
    EXPECT_TRUE(last.isOpen());
    // The list keeps its full 150 rows although page 2 never came. Rows 100 to 149 are empty reads
    // of three choices, so they count as blank answers and can still be indexed.
    ASSERT_EQ(sheet.marks.size(), 150u);
    for (int p = 100; p < 150; ++p)
        EXPECT_EQ(sheet.marks[static_cast<std::size_t>(p)], MarkRead::empty(3)) << p;
    EXPECT_EQ(sheet.sourcePages, std::vector<int>{1});
    EXPECT_EQ(sheet.pageImages.size(), 1u);
}

TEST(Assembly, OnePageTestsNeverMissAPage)
{
    // 100 is the largest count that fits on one page, so it is the edge where a missing-page flag
    // could wrongly appear. Both scanned pages are first pages, so each starts its own sheet.
    for (int questions : {1, 40, 100}) {
        const Exam exam = Fixtures::exam(questions);
        const AssemblyResult result =
            Assembly::assemble({page(exam, 0, 1, 1, {}, "1234"), page(exam, 0, 1, 2, {}, "5678")}, exam, {}, {});
        ASSERT_EQ(result.sheets.size(), 2u);
        for (const ScannedSheet& sheet : result.sheets) {
            EXPECT_TRUE(sheet.flags.empty()) << questions << ": " << describeFlags(sheet);
            EXPECT_EQ(sheet.marks.size(), static_cast<std::size_t>(questions));
        }
    }
}

TEST(Assembly, GroupingOfPages)
{
    // The numbers passed to page() are the version, the printed page number and the place in the
    // scan: page(exam, 0, 2, 3) is page 2 of the first version, scanned third.
    const Exam exam = Fixtures::exam(150, 4, 4, 2);
    // The orphans in this table are all printed page 2, so only the place in the scan varies.
    const auto orphanOf = [](int sourcePage) { return std::pair{sourcePage, 2}; };
    // At most one sheet is pending at a time. In the first case B1 closes A's sheet with page 2
    // missing. A2 then meets B's pending sheet, whose version differs, and becomes an orphan
    // instead of going back to A. Unreadable pages, by contrast, leave the pending sheet open.
    struct Case {
        const char* what;
        std::vector<PageOutcome> pages;
        std::vector<std::vector<int>> sheetPages;   // sourcePages of each sheet
        std::vector<bool> missing;                  // each sheet ends in a missing-page flag
        std::vector<std::pair<int, int>> orphans;   // sourcePage, orphanPage
        int problems;
    } cases[] = {
        {"A1 B1 A2: A's second page comes after B's first",
         {page(exam, 0, 1, 1, {}, "1111"), page(exam, 1, 1, 2, {}, "2222"), page(exam, 0, 2, 3)},
         {{1}, {2}}, {true, true}, {orphanOf(3)}, 0},
        {"p1, unreadable page, p2",
         {page(exam, 0, 1, 1, {}, "1111"), problemPage(2, PageProblem::noMarks()), page(exam, 0, 2, 3)},
         {{1, 3}}, {false}, {}, 1},
        {"a leading page 2", {page(exam, 0, 2, 1), page(exam, 0, 1, 2, {}, "1111"), page(exam, 0, 2, 3)},
         {{2, 3}}, {false}, {orphanOf(1)}, 0},
        {"a repeated page 2",
         {page(exam, 0, 1, 1, {}, "1111"), page(exam, 0, 2, 2), page(exam, 0, 2, 3)}, {{1, 2}}, {false},
         {orphanOf(3)}, 0},
        {"a page 2 of another version", {page(exam, 0, 1, 1, {}, "1111"), page(exam, 1, 2, 2)}, {{1}}, {true},
         {orphanOf(2)}, 0},
        {"two whole students", {page(exam, 0, 1, 1, {}, "1111"), page(exam, 0, 2, 2), page(exam, 1, 1, 3, {}, "2222"),
                                page(exam, 1, 2, 4)},
         {{1, 2}, {3, 4}}, {false, false}, {}, 0},
        {"problem pages between two students",
         {problemPage(1, PageProblem::noCode()), page(exam, 0, 1, 2, {}, "1111"),
          problemPage(3, PageProblem::otherExam("ABCDEF12")), page(exam, 1, 1, 4, {}, "2222"), page(exam, 1, 2, 5)},
         {{2}, {4, 5}}, {true, false}, {}, 2},
    };
    for (const Case& c : cases) {
        // Adds the case name to the failures below, since the checks themselves don't say which
        // row of the table they belong to.
        SCOPED_TRACE(c.what);
        const AssemblyResult result = Assembly::assemble(c.pages, exam, {}, {});
        // The loop indexes sheetPages and missing by sheet, so the counts must agree before it
        // starts.
        ASSERT_EQ(result.sheets.size(), c.sheetPages.size());
        for (std::size_t i = 0; i < result.sheets.size(); ++i) {
            const ScannedSheet& sheet = result.sheets[i];
            EXPECT_EQ(sheet.number, static_cast<int>(i) + 1);
            EXPECT_EQ(sheet.sourcePages, c.sheetPages[i]);
            EXPECT_EQ(sheet.pageImages.size(), c.sheetPages[i].size());
            const bool endsMissing = !sheet.flags.empty() && sheet.flags.back().kind == FlagKind::missingPage;
            EXPECT_EQ(endsMissing, c.missing[i]) << describeFlags(sheet);
            // The IDs in the table are clean and distinct and the roster is empty, so a missing
            // page is the one thing that can raise a flag here.
            EXPECT_EQ(sheet.flags.size(), c.missing[i] ? 1u : 0u) << describeFlags(sheet);
        }
        std::vector<std::pair<int, int>> orphans;
        int problems = 0;
        int previousPage = 0;
        for (const ScanIssue& issue : result.issues) {
            // Unequal booleans mean one is set and the other is not: an issue is either a problem
            // page or an orphan, never both or neither.
            EXPECT_NE(issue.problem.has_value(), issue.orphanPage.has_value()) << "exactly one of the two";
            // Scan pages start at 1, so 0 is below the first. The strict comparison also fails if
            // one page yields two issues.
            EXPECT_GT(issue.sourcePage, previousPage) << "issues in page order";
            previousPage = issue.sourcePage;
            EXPECT_FALSE(issue.dismissed);
            EXPECT_TRUE(issue.image.has_value());
            EXPECT_EQ(issue.source, QStringLiteral("scan.pdf"));
            if (issue.orphanPage)
                orphans.emplace_back(issue.sourcePage, *issue.orphanPage);
            else
                ++problems;
        }
        EXPECT_EQ(orphans, c.orphans);
        EXPECT_EQ(problems, c.problems);
        expectPicturesMatch(result);
        // Together with the picture check above, equal counts prove that no page was dropped or
        // used twice: each ended up in a sheet or in an issue.
        EXPECT_EQ(result.images.size(), c.pages.size()) << "every page here has a preview";
    }
}

TEST(Assembly, OrphanPagesKeepTheirReadsAndFlagsOutOfSheets)
{
    const Exam exam = Fixtures::exam(150);
    // Two marks would normally raise a flag, so if the orphan leaked into the sheet it would show
    // both in the marks and in the flags.
    const QuestionRead onOrphan{120, row({0.6, 0.7, 0, 0})};
    const QuestionRead onRealPage2{140, row({0, 0, 0, 0})};
    const AssemblyResult result = Assembly::assemble(
        {page(exam, 0, 1, 1, {}, "1111"), page(exam, 0, 2, 2, {onRealPage2}), page(exam, 0, 2, 3, {onOrphan})}, exam,
        {}, {});
    ASSERT_EQ(result.sheets.size(), 1u);
    const ScannedSheet& sheet = result.sheets[0];
    EXPECT_EQ(sheet.marks[120], cleanRow(0)) << "the orphan's reads are not placed";
    ASSERT_EQ(sheet.flags.size(), 1u) << describeFlags(sheet);
    EXPECT_EQ(sheet.flags[0].position, 140);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].title(), QStringLiteral("Page 2 without page 1"));
}

TEST(Assembly, PageWithoutCodeOrProblemBecomesAnIssue)
{
    // The reader always names a reason, but a page that arrives without one must still
    // reach Review, never vanish.
    const Exam exam = Fixtures::exam(150);
    // Neither a code nor a problem is set, which leaves the page in no known state. It must fall
    // back to the no-code problem and keep its own source, place and picture.
    PageOutcome bare;
    bare.source = QStringLiteral("phone scan");
    bare.sourcePage = 2;
    bare.preview = QByteArray("bare-preview");
    const AssemblyResult result =
        Assembly::assemble({page(exam, 0, 1, 1, {}, "1111"), bare, page(exam, 0, 2, 3)}, exam, {}, {});
    ASSERT_EQ(result.issues.size(), 1u);
    const ScanIssue& issue = result.issues[0];
    EXPECT_EQ(issue.problem, PageProblem::noCode());
    EXPECT_FALSE(issue.orphanPage.has_value());
    EXPECT_EQ(issue.source, QStringLiteral("phone scan"));
    EXPECT_EQ(issue.sourcePage, 2);
    ASSERT_TRUE(issue.image.has_value());
    EXPECT_EQ(result.images.at(*issue.image), QByteArray("bare-preview"));
    // And, like any problem page, it leaves the pending sheet pending.
    ASSERT_EQ(result.sheets.size(), 1u);
    EXPECT_EQ(result.sheets[0].sourcePages, (std::vector<int>{1, 3}));
    expectPicturesMatch(result);
}

TEST(Assembly, AnIssueKeepsItsPagesBlackAndWhiteNote)
{
    // Its picture is a JPEG that no longer shows the page was drawn in two levels; the
    // issue says so. A page the PDF notes as 1-bit but drawn with grays is not noted:
    // a name read from it is read as from gray.
    const Exam exam = Fixtures::exam(20);
    PageOutcome twoLevels = problemPage(1, PageProblem::noMarks(), true);
    twoLevels.twoLevels = true;
    twoLevels.blackAndWhite = true;
    PageOutcome drawnScaled = problemPage(2, PageProblem::noMarks(), true);
    drawnScaled.blackAndWhite = true;
    const AssemblyResult result =
        Assembly::assemble({twoLevels, drawnScaled, problemPage(3, PageProblem::noMarks(), true)}, exam, {}, {});
    ASSERT_EQ(result.issues.size(), 3u);
    // The issue's blackAndWhite is not a plain copy of the page's field of the same name. The
    // second page has that field set too, but without twoLevels it comes out false.
    EXPECT_TRUE(result.issues[0].blackAndWhite);
    EXPECT_FALSE(result.issues[1].blackAndWhite);
    EXPECT_FALSE(result.issues[2].blackAndWhite);
}

TEST(Assembly, PagesWithoutPreviewHaveNoPicture)
{
    const Exam exam = Fixtures::exam(20);
    PageOutcome first = page(exam, 0, 1, 2, {}, "1111");
    // Covers the sheet path; the problem page below, built without a preview, covers the issue
    // path.
    first.preview.reset();
    const AssemblyResult result =
        Assembly::assemble({problemPage(1, PageProblem::noCode(), false), first}, exam, {}, {});
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_FALSE(result.issues[0].image.has_value());
    ASSERT_EQ(result.sheets.size(), 1u);
    // The list stays empty rather than holding a null id, so its length counts pictures and not
    // pages.
    EXPECT_TRUE(result.sheets[0].pageImages.empty());
    EXPECT_TRUE(result.images.empty());
}

TEST(Assembly, ReadsOutsideTheTestAreNotPlacedButTheirFlagsStay)
{
    const Exam exam = Fixtures::exam(40);
    // With 40 questions the valid positions are 0 to 39, so 45 is past the end and -1 is before
    // the start. Neither may write into marks. The row at 45 is blank and raises a flag; the row
    // at -1 is clean and raises none.
    const QuestionRead beyond{45, row({0, 0, 0, 0})};
    const QuestionRead negative{-1, cleanRow(2)};
    const AssemblyResult result = Assembly::assemble({page(exam, 0, 1, 1, {beyond, negative}, "1111")}, exam, {}, {});
    ASSERT_EQ(result.sheets.size(), 1u);
    const ScannedSheet& sheet = result.sheets[0];
    EXPECT_EQ(sheet.marks.size(), 40u);
    ASSERT_EQ(sheet.flags.size(), 1u);
    EXPECT_EQ(sheet.flags[0].position, 45);
    // The surviving flag still points at 45, so working out the effective marks must not grow the
    // list or reach past its end.
    EXPECT_EQ(sheet.effectiveMarks().size(), 40u);
}

TEST(Assembly, NumbersFollowTheHighestExistingNumber)
{
    const Exam exam = Fixtures::exam(20);
    const std::vector<PageOutcome> twoStudents{page(exam, 0, 1, 1, {}, "0001"), page(exam, 0, 1, 2, {}, "0002")};
    std::vector<ScannedSheet> existing;
    // These IDs run from 101 to 1012 and so can't clash with 0001 and 0002. The 12th sheet is left
    // out of grading but still holds its number.
    for (int n = 1; n <= 12; ++n)
        existing.push_back(Fixtures::sheet(n, QStringLiteral("10%1").arg(n), {}, n == 12));
    struct Case {
        const char* what;
        std::vector<ScannedSheet> existing;
        int first;
    } cases[] = {
        {"after 1 to 12, the 12th left out", existing, 13},
        {"no existing sheets", {}, 1},
        {"numbers of deleted sheets below the highest are not reused",
         {Fixtures::sheet(3, "3"), Fixtures::sheet(9, "9"), Fixtures::sheet(5, "5")}, 10},
    };
    // The next number is the highest plus one. For sheets 3, 9 and 5 that is 10; going by the last
    // sheet would give 6 and going by the count would give 4, which could later collide.
    for (const Case& c : cases) {
        const AssemblyResult result = Assembly::assemble(twoStudents, exam, {}, c.existing);
        ASSERT_EQ(result.sheets.size(), 2u) << c.what;
        EXPECT_EQ(result.sheets[0].number, c.first) << c.what;
        EXPECT_EQ(result.sheets[1].number, c.first + 1) << c.what;
    }
}

TEST(Assembly, DuplicateIDsAreCaughtAgainstTheWholeClass)
{
    const Exam exam = Fixtures::exam(20);
    // The same first page scanned twice.
    AssemblyResult twice =
        Assembly::assemble({page(exam, 0, 1, 1, {}, "0042"), page(exam, 0, 1, 2, {}, "0042")}, exam, {}, {});
    ASSERT_EQ(twice.sheets.size(), 2u);
    // Only the later sheet is flagged. The first was clean when it was made and stays so, and the
    // note on the second leads back to it.
    EXPECT_TRUE(twice.sheets[0].flags.empty());
    ASSERT_EQ(twice.sheets[1].flags.size(), 1u);
    EXPECT_EQ(twice.sheets[1].flags[0].note, QStringLiteral("ID 0042 is also on sheet 1."));

    // A new sheet whose ID an existing sheet holds names that sheet; the existing one is
    // neither changed nor returned.
    const std::vector<ScannedSheet> existing{Fixtures::sheet(4, "0042"), Fixtures::sheet(5, "0043")};
    // The columns read blank, 4, 2, blank, which gives the ID 42. It still matches the existing
    // 0042, so leading zeros don't count when IDs are compared, but the note shows the ID as read.
    const AssemblyResult again = Assembly::assemble({page(exam, 0, 1, 1, {}, " 42 ")}, exam, {}, existing);
    ASSERT_EQ(again.sheets.size(), 1u);
    EXPECT_EQ(again.sheets[0].number, 6);
    ASSERT_EQ(again.sheets[0].flags.size(), 1u);
    EXPECT_EQ(again.sheets[0].flags[0].note, QStringLiteral("ID 42 is also on sheet 4."));
    EXPECT_TRUE(existing[0].flags.empty());

    // With a roster that has the student, the same holds.
    const Roster roster{{{"42", "Ada", "Grey"}}, std::nullopt};
    const AssemblyResult rostered = Assembly::assemble({page(exam, 0, 1, 1, {}, "0042")}, exam, roster, existing);
    ASSERT_EQ(rostered.sheets[0].flags.size(), 1u);
    EXPECT_EQ(rostered.sheets[0].flags[0].note, QStringLiteral("ID 0042 is also on sheet 4."));
}

TEST(Assembly, FlagNotes)
{
    // A fill of 0.2 or more gets its letter named and 0.19 does not. Double marks are listed
    // darkest first and equal fills keep letter order. With fewer than two letters to name, the
    // note turns general. Letters end at E, so a sixth bubble shows as "?".
    struct Case {
        MarkFlag kind;
        std::vector<double> fills;
        const char* note;
    } cases[] = {
        {MarkFlag::double_, {0.1, 0.6, 0.7, 0.0}, "C and B are both marked."},
        {MarkFlag::double_, {0.6, 0.1, 0.9}, "C and A are both marked."},
        {MarkFlag::double_, {0.6, 0.6, 0.6, 0.0, 0.1}, "A, B and C are all marked."},
        {MarkFlag::double_, {0.5, 0.9, 0.2, 0.7}, "B, D, A and C are all marked."},
        {MarkFlag::double_, {0.3, 0.4, 0.5, 0.6, 0.7}, "E, D, C, B and A are all marked."},
        {MarkFlag::double_, {0.1, 0.1}, "More than one bubble is marked."},
        {MarkFlag::double_, {0.2, 0.0, 0.0, 0.0, 0.0, 0.9}, "? and A are both marked."},
        {MarkFlag::faint, {0.0, 0.3, 0.1}, "Only a light mark on B."},
        {MarkFlag::faint, {0.4, 0.3}, "Only a light mark on A and B."},
        {MarkFlag::faint, {0.19, 0.0}, "Only a light mark."},
        {MarkFlag::faint, {0.2, 0.0}, "Only a light mark on A."},
        {MarkFlag::blank, {0.0, 0.0, 0.0}, "No bubble is filled."},
        {MarkFlag::blank, {0.9, 0.0, 0.0}, "No bubble is filled."},
    };
    for (const Case& c : cases) {
        // The mark is filled in by hand, so its fills may disagree with its flag. A blank with a
        // fill of 0.9 shows that the wording follows the kind.
        MarkRead mark;
        mark.fills = c.fills;
        mark.flag = c.kind;
        EXPECT_EQ(Assembly::flagNote(c.kind, mark), QString::fromUtf8(c.note));
    }

    // A row read in a shadow names the shadow and what to do, not the letters its fills
    // would give: "A and B are both marked." or "Only a light mark on C." would not be so.
    const MarkRead shaded = MarkReading::inShadow(MarkReading::read({0.7, 0.6, 0.3, 0.0}));
    // The shadow outranks the kind, so both kinds must give the same text.
    for (const MarkFlag kind : {MarkFlag::faint, MarkFlag::double_})
        EXPECT_EQ(Assembly::flagNote(kind, shaded),
                  QString::fromUtf8("A shadow across the sheet hides whether this question is marked. Take the photo "
                                    "again in even light, or choose the answer from the picture."));
}

TEST(Assembly, ReadIDString)
{
    struct Case {
        std::string columns;  // digit, ' ' blank, '?' two marks
        const char* id;
    } cases[] = {
        {"04  ", "04"}, {" 1?2", "1?2"}, {"1 2", "1?2"}, {"    ", ""}, {"", ""}, {"  007", "007"},
        {"?   ", "?"},  {"1  2 ", "1??2"}, {"9876543210", "9876543210"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Assembly::readIDString(Fixtures::idColumns(c.columns)), QString::fromLatin1(c.id))
            << "[" << c.columns << "]";
    // A faint column is unclear, like two marks.
    EXPECT_EQ(Assembly::readIDString({cleanRow(1, 10), row({0, 0, 0.3, 0, 0, 0, 0, 0, 0, 0}), cleanRow(3, 10)}),
              QStringLiteral("1?3"));
}

TEST(Assembly, FinishSheet)
{
    std::vector<ScannedSheet> finished{Fixtures::sheet(1, "1")};
    // The arguments are the sheet, the printed pages it has, the question count and the list it is
    // appended to. 200 questions need page 2, so this sheet is flagged.
    Assembly::finishSheet(Fixtures::sheet(2, "2"), {1}, 200, finished);
    // 101 and 100 sit on either side of the page limit: the first needs both pages and has them,
    // the second needs page 1 alone.
    Assembly::finishSheet(Fixtures::sheet(3, "3"), {1, 2}, 101, finished);
    Assembly::finishSheet(Fixtures::sheet(4, "4"), {1}, 100, finished);
    // A stray page number never stands in for the page that is missing.
    Assembly::finishSheet(Fixtures::sheet(5, "5"), {1, 3}, 150, finished);
    ASSERT_EQ(finished.size(), 5u);
    EXPECT_EQ(finished[1].number, 2);
    ASSERT_EQ(finished[1].flags.size(), 1u);
    EXPECT_EQ(finished[1].flags[0].note, missingPage2);
    EXPECT_TRUE(finished[2].flags.empty());
    EXPECT_TRUE(finished[3].flags.empty());
    ASSERT_EQ(finished[4].flags.size(), 1u);
    EXPECT_EQ(finished[4].flags[0].note, missingPage2);
}

TEST(Assembly, DamagedCountsDoNotCrash)
{
    Exam exam = Fixtures::exam(20);
    // The page below is built from a healthy exam, so only assemble meets the damaged counts.
    // Turned into an unsigned size, -5 would be an enormous allocation; it has to end as no rows,
    // with the sheet still made.
    exam.questionCount = -5;
    exam.choiceCount = 1 << 30;
    const AssemblyResult result = Assembly::assemble({page(Fixtures::exam(20), 0, 1, 1, {}, "1")}, exam, {}, {});
    ASSERT_EQ(result.sheets.size(), 1u);
    EXPECT_TRUE(result.sheets[0].marks.empty());
    // choiceCount is still 1 << 30, so both counts are now over a billion. The number of rows must
    // be capped before anything is allocated.
    exam.questionCount = 1 << 30;
    const AssemblyResult huge = Assembly::assemble({page(Fixtures::exam(20), 0, 1, 1, {}, "1")}, exam, {}, {});
    ASSERT_EQ(huge.sheets.size(), 1u);
    EXPECT_LE(huge.sheets[0].marks.size(), static_cast<std::size_t>(Exam::maxQuestions));
}

} // namespace
