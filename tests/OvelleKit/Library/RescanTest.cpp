/*
 * Checks replacing one graded sheet with a new scan of it, along two paths: Rescan::replace on a
 * full document, and the helpers carryDecisions and studentChangeNote on single sheets. The
 * helpers below build page outcomes, let Assembly::assemble turn them into flagged sheets, and the
 * tests then settle flags by hand before rescanning. A replacement is judged by the returned
 * document, the pictures to store and delete, and a summary of counts and scores. The input
 * document stays as the baseline, so unchanged sheets can be compared whole.
 */
#include "Library/Rescan.h"

#include "Library/Assembly.h"
#include "LibraryFixtures.h"

#include <gtest/gtest.h>

#include <set>

using Fixtures::page;
using Fixtures::problemPage;
using Fixtures::row;

namespace {

// Names are derived from the ID, so "1001" gives "First 1001" and "Last", and two students differ
// in more than their ID.
Roster roster(std::vector<QString> ids)
{
    Roster r;
    for (const QString& id : ids)
        r.students.push_back({id, QStringLiteral("First ") + id, QStringLiteral("Last")});
    return r;
}

// A graded class: one sheet per ID, numbered from 1, as a first grading run leaves it.
// `rows` go onto every sheet.
ExamDocument classDocument(const std::vector<std::string>& ids, const Exam& exam, const Roster& roster = {},
                           std::vector<QuestionRead> rows = {})
{
    ExamDocument document;
    document.exam = exam;
    document.roster = roster;
    // A fixed time, so that a result whose modified time equals the rescan's stamp must have got
    // it from the replacement.
    document.modified = Date{700000000};
    std::vector<PageOutcome> pages;
    for (std::size_t i = 0; i < ids.size(); ++i)
        pages.push_back(page(exam, 0, 1, static_cast<int>(i) + 1, rows, ids[i]));
    // Assembly gets the same roster as the document, so ID flags for unclear, unlisted or repeated
    // IDs are already on the sheets. Just the sheets are taken from its result; the document's
    // issues stay empty.
    document.sheets = Assembly::assemble(pages, exam, roster, {}).sheets;
    return document;
}

// Ten questions make the scores easy to trace: one wrong answer costs ten percent.
Exam tenQuestions()
{
    return Fixtures::exam(10, 4, 6);
}

// A page of the new scan; its picture's bytes say that it is new.
PageOutcome scanOf(const Exam& exam, const std::string& id, std::vector<QuestionRead> rows = {}, int sourcePage = 1,
                   int version = 0, int sheetPage = 1)
{
    // The order of the arguments differs from page(): here the source page comes before version
    // and sheet page, because most tests vary that one alone. Swapping them still compiles, since
    // they are all ints.
    PageOutcome outcome = page(exam, version, sheetPage, sourcePage, std::move(rows), id);
    // The source page is part of the bytes, so a test can tell which scanned page a stored picture
    // came from: source page 3 gives "new-scan-3".
    outcome.preview = QByteArray("new-scan-") + QByteArray::number(sourcePage);
    return outcome;
}

PageOutcome keyPage(const Exam& exam, int sourcePage)
{
    PageOutcome outcome = page(exam, 0, 1, sourcePage);
    // The last argument is what sets this page apart from a student's page 1 of version 0. The
    // identity that page() filled in is overwritten, and no student ID is passed.
    outcome.identity = SheetIdentity::of(exam, 0, 1, true);
    outcome.preview = QByteArray("key-page");
    return outcome;
}

// Returns the first flag at that question, or null. Flags without a position, such as student ID
// flags, never match, because an empty optional is unequal to every int. The pointer goes into the
// sheet's own flags, so it lasts only as long as that vector is left alone.
const ReviewFlag* flagAt(const ScannedSheet& sheet, int position)
{
    for (const ReviewFlag& f : sheet.flags)
        if (f.position == position)
            return &f;
    return nullptr;
}

// Finds the flag by kind because it has no position to search for. Null means that nothing about
// the student's ID was questioned, which several tests assert.
const ReviewFlag* studentIDFlag(const ScannedSheet& sheet)
{
    for (const ReviewFlag& f : sheet.flags)
        if (f.kind == FlagKind::studentID)
            return &f;
    return nullptr;
}

// Unwraps a result that should have succeeded. It uses EXPECT_TRUE because the ASSERT macros
// return without a value and so can't be used in a function that returns one; on failure the test
// goes on with an empty Replacement.
Rescan::Replacement replaced(const Result<Rescan::Replacement, Rescan::Failure>& result)
{
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text().toStdString());
    return result.ok() ? result.value() : Rescan::Replacement{};
}

TEST(Rescan, KeyPageAndStudentSheetReplaceTheSheetInItsPlace)
{
    const ExamDocument document = classDocument({"1001", "1002", "1003"}, tenQuestions());
    const ScannedSheet old = document.sheets[1];
    ASSERT_EQ(old.number, 2);

    // The replacement stamps the sheet with the current time, so the test can only bracket it
    // between two clock readings.
    const Date before = Date::now();
    // The key page comes first, so the student's page is source page 2. That is why sourcePages is
    // {2} and the stored picture is "new-scan-2" further down.
    const auto result = Rescan::replace(old.id, {keyPage(document.exam, 1), scanOf(document.exam, "1002", {}, 2)},
                                        document);
    const Date after = Date::now();
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    const Rescan::Replacement& r = *result;

    ASSERT_EQ(r.document.sheets.size(), 3u);
    // Whole sheets are compared, so a change to a neighbour's flags, marks or pictures would show
    // up here too.
    EXPECT_EQ(r.document.sheets[0], document.sheets[0]);
    EXPECT_EQ(r.document.sheets[2], document.sheets[2]);
    EXPECT_EQ(r.document.exam, document.exam);
    EXPECT_EQ(r.document.roster, document.roster);
    EXPECT_EQ(r.document.issues, document.issues) << "the new scan's unusable pages are not added";

    // Assembly numbered the new sheet 4, after the others; it takes the old one's number.
    const ScannedSheet& placed = r.document.sheets[1];
    // The sheet keeps its identity: whoever holds the old ID still finds the sheet, now with the
    // new scan's content.
    EXPECT_EQ(placed.id, old.id);
    EXPECT_EQ(placed.number, 2);
    EXPECT_EQ(placed.sourcePages, std::vector<int>{2});
    EXPECT_EQ(placed.readID, QStringLiteral("1002"));
    EXPECT_FALSE(placed.excluded);
    ASSERT_TRUE(placed.rescanned.has_value());
    EXPECT_GE(*placed.rescanned, before);
    EXPECT_LE(*placed.rescanned, after);
    // One time is used for both fields; two separate clock readings could differ.
    EXPECT_EQ(r.document.modified, *placed.rescanned);

    ASSERT_EQ(placed.pageImages.size(), 1u);
    // The new pictures have IDs of their own. If an old ID were reused, the same picture would be
    // listed both to store and to delete.
    EXPECT_NE(placed.pageImages, old.pageImages);
    EXPECT_EQ(r.imagesToStore, (std::map<QUuid, QByteArray>{{placed.pageImages[0], QByteArray("new-scan-2")}}));
    EXPECT_EQ(r.imagesToDelete, old.pageImages);

    // The single 1 is the key page, which counts as an ignored page. Both scores are 0 because
    // this test has no answer key set.
    EXPECT_EQ(r.summary, (Rescan::Summary{0, 0, 1, false, 0, 0}));
}

// The first position is the edge case for putting the sheet back by index: it must not end up
// behind the others, where a newly assembled sheet is numbered.
TEST(Rescan, FirstSheetReplacedStaysFirst)
{
    const ExamDocument document = classDocument({"1001", "1002", "1003"}, tenQuestions());
    const Rescan::Replacement r =
        replaced(Rescan::replace(document.sheets[0].id, {scanOf(document.exam, "1001")}, document));
    ASSERT_EQ(r.document.sheets.size(), 3u);
    EXPECT_EQ(r.document.sheets[0].id, document.sheets[0].id);
    EXPECT_EQ(r.document.sheets[0].number, 1);
    EXPECT_TRUE(r.document.sheets[0].rescanned.has_value());
    EXPECT_EQ(r.document.sheets[1], document.sheets[1]);
}

TEST(Rescan, OnlyTheNewSheetsPicturesAreStored)
{
    // Two-page test: page 1, an unusable page, page 2. The unusable page's picture is
    // dropped with it and only counts as ignored.
    const Exam exam = Fixtures::exam(150, 4, 4);
    // classDocument makes page 1 of each sheet and no more, so in this two-page test both sheets
    // start out incomplete.
    const ExamDocument document = classDocument({"1001", "1002"}, exam);
    const ScannedSheet old = document.sheets[0];
    ASSERT_EQ(old.pageImages.size(), 1u) << "page 2 was missing at first";

    const Rescan::Replacement r = replaced(Rescan::replace(
        old.id, {scanOf(exam, "1001", {}, 1), problemPage(2, PageProblem::noMarks()), scanOf(exam, "", {}, 3, 0, 2)},
        document));
    const ScannedSheet& placed = r.document.sheets[0];
    // Source page 3 carries no ID of its own and still joins the sheet begun by source page 1. The
    // numbers are places in the scan, so the unusable page leaves a gap: 1 and 3.
    EXPECT_EQ(placed.sourcePages, (std::vector<int>{1, 3}));
    ASSERT_EQ(placed.pageImages.size(), 2u);
    EXPECT_EQ(r.imagesToStore, (std::map<QUuid, QByteArray>{{placed.pageImages[0], QByteArray("new-scan-1")},
                                                            {placed.pageImages[1], QByteArray("new-scan-3")}}));
    EXPECT_EQ(r.imagesToDelete, old.pageImages);
    EXPECT_EQ(r.summary.ignoredPages, 1);
    EXPECT_EQ(r.summary.openFlags, 0) << "no missing-page flag any more";
}

// Each failure is checked together with the text shown for it.
TEST(Rescan, ScansThatCannotReplaceTheSheetFail)
{
    const ExamDocument document = classDocument({"1001", "1002"}, tenQuestions());
    const Exam& exam = document.exam;
    struct Case {
        const char* name;
        std::vector<PageOutcome> pages;
        Rescan::Failure expected;
        QString text;
    };
    // The cases also fix which failure wins. A key page gives onlyKey even when an unusable page
    // comes before it. Sheets are counted, not students, so one student scanned twice gives 2, and
    // the key page is not part of that count. With neither sheet nor key, the first issue's title
    // becomes the detail, and later issues are not mentioned.
    const std::vector<Case> cases = {
        {"answer key only", {keyPage(exam, 1)}, Rescan::Failure::onlyKey(),
         QStringLiteral("That scan is the answer key sheet, not a student’s.")},
        {"answer key and an unusable page", {problemPage(1, PageProblem::noCode()), keyPage(exam, 2)},
         Rescan::Failure::onlyKey(), QStringLiteral("That scan is the answer key sheet, not a student’s.")},
        {"two students, one of them the sheet's own", {scanOf(exam, "1002", {}, 1), scanOf(exam, "1005", {}, 2)},
         Rescan::Failure::severalSheets(2),
         QStringLiteral("The scan has 2 students’ sheets. Rescan Sheet replaces one: scan just this student’s sheet.")},
        {"the same student twice", {scanOf(exam, "1002", {}, 1), scanOf(exam, "1002", {}, 2), keyPage(exam, 3)},
         Rescan::Failure::severalSheets(2),
         QStringLiteral("The scan has 2 students’ sheets. Rescan Sheet replaces one: scan just this student’s sheet.")},
        {"no pages", {}, Rescan::Failure::noSheet(),
         QStringLiteral("No answer sheet for this test was found in the scan.")},
        {"a page of another test", {problemPage(1, PageProblem::otherExam(QStringLiteral("9F00AB12")))},
         Rescan::Failure::noSheet(QStringLiteral("From another test")),
         QStringLiteral("No answer sheet for this test was found in the scan. From another test.")},
        {"first issue's title", {problemPage(1, PageProblem::noMarks()), problemPage(2, PageProblem::noCode())},
         Rescan::Failure::noSheet(QStringLiteral("Corner squares not found")),
         QStringLiteral("No answer sheet for this test was found in the scan. Corner squares not found.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is the sheet of 1002. Two cases contain a scan of that very student, and they
        // still fail instead of picking the matching sheet.
        const auto result = Rescan::replace(document.sheets[1].id, c.pages, document);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(result.error().text(), c.text);
    }
}

TEST(Rescan, SheetNoLongerInTheTestIsNotFound)
{
    const ExamDocument document = classDocument({"1001"}, tenQuestions());
    const std::vector<PageOutcome> scan = {scanOf(document.exam, "1001")};
    // The second document has no sheets at all, so the lookup is tried both on a list without a
    // match and on an empty one.
    for (const ExamDocument& d : {document, ExamDocument{document.exam, {}, {}, {}, document.modified}}) {
        // The scan reads 1001, the ID of a sheet in the first document. The target is looked up by
        // its sheet ID alone, so this does not rescue the call.
        const auto result = Rescan::replace(QUuid::createUuid(), scan, d);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), Rescan::Failure::notFound());
        EXPECT_EQ(result.error().text(), QStringLiteral("The sheet to replace isn’t in this test any more."));
    }
}

// The table of failures above relies on this comparison: if the payload were left out, a wrong
// count or detail would pass there.
TEST(Rescan, FailuresCompareByCaseAndPayload)
{
    EXPECT_EQ(Rescan::Failure::severalSheets(2), Rescan::Failure::severalSheets(2));
    EXPECT_NE(Rescan::Failure::severalSheets(2), Rescan::Failure::severalSheets(3));
    EXPECT_NE(Rescan::Failure::noSheet(), Rescan::Failure::noSheet(QStringLiteral("x")));
    EXPECT_NE(Rescan::Failure::onlyKey(), Rescan::Failure::notFound());
}

TEST(Rescan, LeftOutSheetComesBackIncludedWithoutTheExcludeDecision)
{
    // Fills of 0.9 and 0.8 are two clear marks in one row, which raises a flag at position 3 for
    // someone to settle.
    const QuestionRead twoMarks{3, row({0.9, 0, 0.8, 0})};
    ExamDocument document = classDocument({"1001", "1002"}, tenQuestions(), {}, {twoMarks});
    // A reference, so the edits below change the document that is passed to replace.
    ScannedSheet& old = document.sheets[1];
    ASSERT_EQ(old.flags.size(), 1u);
    ASSERT_EQ(old.flags[0].position, 3);
    // Leaving a sheet out shows in two places, the flag's decision and the sheet's excluded field.
    // Both are set here, because both must be gone after the rescan.
    old.flags[0].resolution = Resolution::makeExclude();
    old.excluded = true;

    const Rescan::Replacement r =
        replaced(Rescan::replace(old.id, {scanOf(document.exam, "1002", {twoMarks})}, document));
    // The new scan has the same two marks, so another kind of decision would have carried over.
    // The exclusion does not: the flag is open again and no decision counts as kept.
    const ScannedSheet& placed = r.document.sheets[1];
    EXPECT_FALSE(placed.excluded);
    const ReviewFlag* flag = flagAt(placed, 3);
    ASSERT_NE(flag, nullptr);
    EXPECT_TRUE(flag->isOpen());
    EXPECT_EQ(r.summary.keptDecisions, 0);
    EXPECT_EQ(r.summary.openFlags, 1);
}

// A sheet as one page of the new or old scan makes it.
ScannedSheet gradedSheet(const Exam& exam, std::vector<QuestionRead> rows, int version = 0,
                         const std::string& id = "1001")
{
    // No roster is passed, so a clearly read ID raises no flag and the flags come from the rows
    // alone. With at(0), a page that yields no sheet throws instead of reading past the end.
    return Assembly::assemble({page(exam, version, 1, 1, std::move(rows), id)}, exam, {}, {}).sheets.at(0);
}

TEST(RescanCarry, QuestionDecisionFollowsTheBubblesSeenAtTheFaintLevel)
{
    const Exam exam = tenQuestions();
    const std::vector<double> twoMarks{0.9, 0, 0.8, 0};
    struct Case {
        const char* name;
        std::vector<double> oldFills;
        std::vector<double> newFills;
        std::optional<Resolution> decision;
        bool carried;
    };
    // A decision carries when the same bubbles reach 0.2 on both scans; how dark they are beyond
    // that does not matter. {0.9, 0, 0.8, 0} and {0.6, 0, 0.55, 0.1} both show bubbles 0 and 2, so
    // it carries. {0, 0.3, 0, 0.21} shows 1 and 3 but {0, 0.3, 0, 0.19} only 1, so it doesn't.
    // Exactly 0.2 counts as seen.
    const std::vector<Case> cases = {
        {"the same two bubbles, darker", twoMarks, {1.2, 0, 1.1, 0}, Resolution::makeChoice(2), true},
        {"the same two bubbles, lighter", twoMarks, {0.6, 0, 0.55, 0.1}, Resolution::makeBlank(), true},
        {"accepted as read", twoMarks, twoMarks, Resolution::makeAccept(), true},
        {"a faint mark, darker but still faint", {0, 0.25, 0, 0}, {0, 0.45, 0.05, 0}, Resolution::makeChoice(1), true},
        {"blank on both scans", {0, 0, 0, 0}, {0, 0.15, 0, 0}, Resolution::makeChoice(3), true},
        {"a third bubble reaches 0.2", twoMarks, {0.9, 0.2, 0.8, 0}, Resolution::makeChoice(0), false},
        {"a light bubble falls below 0.2", {0, 0.3, 0, 0.21}, {0, 0.3, 0, 0.19}, Resolution::makeChoice(1), false},
        {"a third bubble falls below 0.2", {0.9, 0.25, 0.8, 0}, {0.9, 0.15, 0.8, 0}, Resolution::makeChoice(2), false},
        {"leaving the sheet out", twoMarks, twoMarks, Resolution::makeExclude(), false},
        {"no decision yet", twoMarks, twoMarks, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedSheet old = gradedSheet(exam, {{3, row(c.oldFills)}, {5, row({0, 0, 0, 0})}});
        ScannedSheet fresh = gradedSheet(exam, {{3, row(c.newFills)}, {5, row({0, 0, 0, 0})}});
        // The blank row at 5 gets a decision in each case as a control: it shows that a refusal at
        // 3 does not stop the other positions from carrying.
        for (ReviewFlag& f : old.flags)
            f.resolution = f.position == 3 ? c.decision : Resolution::makeChoice(1);
        ASSERT_NE(flagAt(old, 3), nullptr);
        ASSERT_NE(flagAt(fresh, 3), nullptr);
        // With equal kinds, a refusal in this table can't be put down to a change of kind, which
        // has its own test below.
        ASSERT_EQ(flagAt(old, 3)->kind, flagAt(fresh, 3)->kind) << "a case of the same kind on both scans";

        // The blank row at 5 is the same on both scans and always carries.
        EXPECT_EQ(Rescan::carryDecisions(old, fresh), c.carried ? 2 : 1);
        // A refused decision must leave the new flag open, not settled with some other value.
        EXPECT_EQ(flagAt(fresh, 3)->resolution, c.carried ? c.decision : std::nullopt);
        EXPECT_EQ(flagAt(fresh, 5)->resolution, Resolution::makeChoice(1));
    }
}

TEST(RescanCarry, AnotherKindAtTheSamePositionCarriesNothing)
{
    const Exam exam = tenQuestions();
    // Two marks before; only the darker one, now light, on the new scan.
    ScannedSheet old = gradedSheet(exam, {{3, row({0.9, 0, 0.8, 0})}});
    ScannedSheet fresh = gradedSheet(exam, {{3, row({0, 0, 0.3, 0})}});
    ASSERT_EQ(flagAt(old, 3)->kind, FlagKind::double_);
    ASSERT_EQ(flagAt(fresh, 3)->kind, FlagKind::faint);
    // The decision names bubble 2, the very one the new scan still shows. Even so it is not
    // carried, because it answered a different doubt.
    old.flags[0].resolution = Resolution::makeChoice(2);
    EXPECT_EQ(Rescan::carryDecisions(old, fresh), 0);
    EXPECT_TRUE(flagAt(fresh, 3)->isOpen());
}

TEST(RescanCarry, QuestionDecisionsStayWithTheirVersion)
{
    // Printed position 3 of version B is another question than position 3 of version A:
    // the teacher's answer there must not be put on it, even when the same bubbles show.
    Exam exam = Fixtures::exam(10, 4, 6, 2);
    // The rows are identical, so kind, position and visible bubbles agree and the version is the
    // one difference that can stop the decision.
    ScannedSheet old = gradedSheet(exam, {{3, row({0.9, 0, 0.8, 0})}}, 0);
    ScannedSheet fresh = gradedSheet(exam, {{3, row({0.9, 0, 0.8, 0})}}, 1);
    old.flags[0].resolution = Resolution::makeChoice(2);
    EXPECT_EQ(Rescan::carryDecisions(old, fresh), 0);
    EXPECT_TRUE(flagAt(fresh, 3)->isOpen());
}

TEST(RescanCarry, PositionsOutsideEitherSheetAreSkipped)
{
    const Exam exam = tenQuestions();
    ScannedSheet old = gradedSheet(exam, {{3, row({0.9, 0, 0.8, 0})}});
    // Starting from a copy makes the two sheets agree in everything but the decision, so each
    // refusal below comes from the position alone.
    ScannedSheet fresh = old;
    old.flags[0].resolution = Resolution::makeChoice(2);
    for (ReviewFlag& f : fresh.flags)
        f.resolution.reset();

    ScannedSheet shortOld = old;
    // Three marks cover positions 0 to 2, so the flag at 3 now points just past the end of the old
    // sheet.
    shortOld.marks.resize(3);
    EXPECT_EQ(Rescan::carryDecisions(shortOld, fresh), 0);

    ScannedSheet stray = fresh;
    // Both sheets get the same bad position, so their flags still match each other. 40 is past the
    // last of ten questions, and -1 below is before the first; neither may be used as an index
    // into the marks.
    stray.flags[0].position = 40;
    ScannedSheet strayOld = old;
    strayOld.flags[0].position = 40;
    EXPECT_EQ(Rescan::carryDecisions(strayOld, stray), 0);
    stray.flags[0].position = -1;
    strayOld.flags[0].position = -1;
    EXPECT_EQ(Rescan::carryDecisions(strayOld, stray), 0);

    EXPECT_EQ(Rescan::carryDecisions(old, fresh), 1) << "the same sheets, in range, carry";
}

TEST(RescanCarry, PickedStudentStaysPickedAcceptedIDOnlyWithTheSameReading)
{
    const Roster students = roster({QStringLiteral("1001"), QStringLiteral("1002")});
    const Exam exam = tenQuestions();
    // Both sheets are assembled against the same roster, so 4242 and 7777 are flagged as unlisted
    // and "10?2" as unclear.
    auto sheetReading = [&](const std::string& id) {
        return Assembly::assemble({page(exam, 0, 1, 1, {}, id)}, exam, students, {}).sheets.at(0);
    };
    struct Case {
        const char* name;
        std::string oldID;
        Resolution decision;
        std::string newID;
        std::optional<Resolution> carried;
    };
    // A picked student says whose paper it is, so the pick holds whatever the new scan reads.
    // Accepting confirms one particular reading, so it holds only for exactly the same text:
    // "4242" and "04242" differ here, although leading zeros don't matter when students are
    // compared.
    const std::vector<Case> cases = {
        {"picked, new scan unclear", "10?2", Resolution::makeStudent(QStringLiteral("1002")), "1?02",
         Resolution::makeStudent(QStringLiteral("1002"))},
        {"picked, new scan reads someone off the roster", "10?2", Resolution::makeStudent(QStringLiteral("1002")),
         "7777", Resolution::makeStudent(QStringLiteral("1002"))},
        {"accepted, the same reading", "4242", Resolution::makeAccept(), "4242", Resolution::makeAccept()},
        {"accepted, another reading", "4242", Resolution::makeAccept(), "4243", std::nullopt},
        {"accepted, the same ID with a leading zero", "4242", Resolution::makeAccept(), "04242", std::nullopt},
        {"left out", "4242", Resolution::makeExclude(), "4242", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedSheet old = sheetReading(c.oldID);
        ScannedSheet fresh = sheetReading(c.newID);
        ASSERT_NE(studentIDFlag(old), nullptr);
        ASSERT_NE(studentIDFlag(fresh), nullptr);
        // These pages have no doubtful rows, so the ID flag is the first one.
        old.flags[0].resolution = c.decision;
        EXPECT_EQ(Rescan::carryDecisions(old, fresh), c.carried ? 1 : 0);
        EXPECT_EQ(studentIDFlag(fresh)->resolution, c.carried);
    }

    // An open flag on the old sheet, or no flag on the new one, carries nothing.
    ScannedSheet open = sheetReading("10?2");
    ScannedSheet fresh = sheetReading("10?2");
    EXPECT_EQ(Rescan::carryDecisions(open, fresh), 0);
    ScannedSheet clean = sheetReading("1002");
    ASSERT_EQ(studentIDFlag(clean), nullptr);
    // Now there is a decision to carry but no flag to receive it. Carrying settles existing flags
    // and must not add one.
    open.flags[0].resolution = Resolution::makeStudent(QStringLiteral("1002"));
    EXPECT_EQ(Rescan::carryDecisions(open, clean), 0);
    EXPECT_EQ(studentIDFlag(clean), nullptr);
}

TEST(Rescan, PickedStudentSurvivesTheReplacementAndTheRefresh)
{
    const Roster students = roster({QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003")});
    // The middle sheet has an unclear ID, and the pick below makes it count as 1002's.
    ExamDocument document = classDocument({"1001", "10?2", "1003"}, tenQuestions(), students);
    ScannedSheet& old = document.sheets[1];
    ASSERT_NE(studentIDFlag(old), nullptr);
    old.flags[0].resolution = Resolution::makeStudent(QStringLiteral("1002"));

    // The new scan reads a student who has a sheet already: a duplicate flag, settled by
    // the carried pick, so the refresh keeps it.
    const Rescan::Replacement r = replaced(Rescan::replace(old.id, {scanOf(document.exam, "1003")}, document));
    const ScannedSheet& placed = r.document.sheets[1];
    ASSERT_NE(studentIDFlag(placed), nullptr);
    EXPECT_EQ(studentIDFlag(placed)->resolution, Resolution::makeStudent(QStringLiteral("1002")));
    // The pick outranks the reading: readID is 1003, yet the sheet belongs to 1002. Old and new
    // sheet therefore have the same student, and differentStudent stays false.
    EXPECT_EQ(placed.effectiveStudentID(), QStringLiteral("1002"));
    EXPECT_EQ(r.summary.keptDecisions, 1);
    EXPECT_EQ(r.summary.openFlags, 0);
    EXPECT_FALSE(r.summary.differentStudent);
    EXPECT_EQ(r.document.sheets[2], document.sheets[2]) << "sheet 2 counts as 1002, so sheet 3 is no duplicate";
}

TEST(Rescan, DecisionsCarriedThroughAReplacementAreCounted)
{
    const QuestionRead twoMarks{3, row({0.9, 0, 0.8, 0})};
    const QuestionRead faint{7, row({0, 0.3, 0, 0})};
    ExamDocument document = classDocument({"1001", "1002"}, tenQuestions(), {}, {twoMarks, faint});
    ScannedSheet& old = document.sheets[0];
    ASSERT_EQ(old.flags.size(), 2u);
    // The flags follow the order of the questions, so the first is at 3 and the second at 7.
    old.flags[0].resolution = Resolution::makeChoice(2);
    old.flags[1].resolution = Resolution::makeChoice(1);

    // Position 3 reads the same; at 7 a second light bubble appeared.
    const Rescan::Replacement r = replaced(Rescan::replace(
        old.id, {scanOf(document.exam, "1001", {{3, row({1.0, 0, 0.7, 0})}, {7, row({0, 0.3, 0.25, 0})}})},
        document));
    // At 3, bubbles 0 and 2 reach 0.2 on both scans, so the choice stays. At 7 it was bubble 1 and
    // is now 1 and 2, so the question must be asked again: one decision kept, one flag open.
    const ScannedSheet& placed = r.document.sheets[0];
    EXPECT_EQ(flagAt(placed, 3)->resolution, Resolution::makeChoice(2));
    EXPECT_TRUE(flagAt(placed, 7)->isOpen());
    EXPECT_EQ(r.summary.keptDecisions, 1);
    EXPECT_EQ(r.summary.openFlags, 1);
    // Two marks alone give no single answer; the 2 comes from the carried choice.
    EXPECT_EQ(placed.effectiveMarks()[3], 2);
}

TEST(RescanNote, DifferentStudentIsAskedFor)
{
    const ExamDocument document = classDocument({"1001", "1002"}, tenQuestions());
    const ScannedSheet old = document.sheets[1];

    // The same student first, as the baseline for counting the one flag that the other student
    // adds.
    const Rescan::Replacement same = replaced(Rescan::replace(old.id, {scanOf(document.exam, "1002")}, document));
    EXPECT_EQ(same.summary.openFlags, 0);
    EXPECT_FALSE(same.summary.differentStudent);

    const Rescan::Replacement other = replaced(Rescan::replace(old.id, {scanOf(document.exam, "1007")}, document));
    const ScannedSheet& placed = other.document.sheets[1];
    ASSERT_FALSE(placed.flags.empty());
    // The note goes ahead of the question flags. It concerns the whole sheet, so it has no
    // position, crop or fills, and it offers no suggestion because either ID could be the right
    // one.
    const ReviewFlag& note = placed.flags.front();
    EXPECT_EQ(note.kind, FlagKind::studentID);
    EXPECT_EQ(note.note, QStringLiteral("This scan reads ID 1007; the sheet it replaced was 1002’s. Pick the student."));
    EXPECT_FALSE(note.position.has_value());
    EXPECT_FALSE(note.crop.has_value());
    EXPECT_TRUE(note.fills.empty());
    EXPECT_FALSE(note.suggestion.has_value());
    EXPECT_TRUE(note.isOpen());
    EXPECT_FALSE(note.id.isNull());
    EXPECT_TRUE(other.summary.differentStudent);
    EXPECT_EQ(other.summary.openFlags, same.summary.openFlags + 1);
    EXPECT_EQ(placed.effectiveStudentID(), std::nullopt) << "nobody's until the teacher picks";
}

TEST(RescanNote, NoNoteForTheSameStudentOrAnUnknownOne)
{
    const Exam exam = tenQuestions();
    ExamDocument zeros = classDocument({"1002"}, exam);
    // 1002 and 001002 count as one student, so no note is added, while readID keeps the zeros just
    // as they were read.
    const Rescan::Replacement padded = replaced(Rescan::replace(zeros.sheets[0].id, {scanOf(exam, "001002")}, zeros));
    EXPECT_EQ(padded.document.sheets[0].readID, QStringLiteral("001002"));
    EXPECT_TRUE(padded.document.sheets[0].flags.empty());
    EXPECT_FALSE(padded.summary.differentStudent);

    // The old sheet's ID flag still open: nobody to compare with.
    ExamDocument unclear = classDocument({"10?2"}, exam);
    ASSERT_NE(studentIDFlag(unclear.sheets[0]), nullptr);
    const Rescan::Replacement fromOpen =
        replaced(Rescan::replace(unclear.sheets[0].id, {scanOf(exam, "1007")}, unclear));
    EXPECT_TRUE(fromOpen.document.sheets[0].flags.empty());
    EXPECT_FALSE(fromOpen.summary.differentStudent);

    // The new sheet unclear: its own ID flag asks already.
    ExamDocument clean = classDocument({"1002"}, exam);
    // A note here would ask the same question twice, so assembly's flag remains the only one.
    const Rescan::Replacement toUnclear = replaced(Rescan::replace(clean.sheets[0].id, {scanOf(exam, "1?07")}, clean));
    ASSERT_EQ(toUnclear.document.sheets[0].flags.size(), 1u);
    EXPECT_EQ(toUnclear.document.sheets[0].flags[0].note, QStringLiteral("Some ID digits are unclear (1?07)."));
    EXPECT_FALSE(toUnclear.summary.differentStudent);
    EXPECT_EQ(toUnclear.summary.openFlags, 1);
}

TEST(RescanNote, ShowsTheIDsAsTheyCountAndNotWhenNewHasAnIDFlag)
{
    // The old sheet reads "10?2" but was settled as 01002. The note must name the settled ID, with
    // its leading zero, and not the unclear reading.
    ScannedSheet old = Fixtures::sheet(1, QStringLiteral("10?2"),
                                       {Fixtures::flag(FlagKind::studentID, std::nullopt,
                                                       Resolution::makeStudent(QStringLiteral("01002")))});
    ScannedSheet fresh = Fixtures::sheet(1, QStringLiteral("0777"));
    EXPECT_EQ(Rescan::studentChangeNote(old, fresh),
              QStringLiteral("This scan reads ID 0777; the sheet it replaced was 01002’s. Pick the student."));

    // An ID flag on the new sheet rules the note out whether it is settled, as here, or open, as
    // in the next check.
    fresh.flags = {Fixtures::flag(FlagKind::studentID, std::nullopt, Resolution::makeAccept())};
    EXPECT_EQ(Rescan::studentChangeNote(old, fresh), std::nullopt);
    fresh.flags = {Fixtures::flag(FlagKind::studentID)};
    EXPECT_EQ(Rescan::studentChangeNote(old, fresh), std::nullopt);

    // A test without ID bubbles and without a roster: no IDs, no note.
    EXPECT_EQ(Rescan::studentChangeNote(Fixtures::sheet(1, {}), Fixtures::sheet(1, {})), std::nullopt);
}

TEST(Rescan, ScoresBeforeAndAfterInPercent)
{
    Exam keyed = tenQuestions();
    // Option 0 is right everywhere, and it is also what page() marks for questions without a row
    // of their own, so the old sheet scores 100.
    for (int q = 0; q < keyed.questionCount; ++q)
        keyed.setAnswer(q, 0);
    const ExamDocument document = classDocument({"1001", "1002"}, keyed);
    // Two wrong answers, at 2 and 4, and a blank at 9 leave 7 of 10 right, which is 70 percent.
    // Only the blank needs a decision, hence one open flag.
    const std::vector<PageOutcome> scan = {
        scanOf(keyed, "1002", {{2, Fixtures::cleanRow(1)}, {4, Fixtures::cleanRow(3)}, {9, row({0, 0, 0, 0})}})};

    const Rescan::Replacement r = replaced(Rescan::replace(document.sheets[1].id, scan, document));
    EXPECT_DOUBLE_EQ(r.summary.oldScore, 100.0);
    EXPECT_DOUBLE_EQ(r.summary.newScore, 70.0);
    EXPECT_EQ(r.summary.openFlags, 1);

    // With no answers in the key there is nothing to score against, and both scores must come out
    // as 0 instead of the result of a division by zero.
    ExamDocument unkeyed = document;
    for (int q = 0; q < unkeyed.exam.questionCount; ++q)
        unkeyed.exam.setAnswer(q, std::nullopt);
    const Rescan::Replacement empty = replaced(Rescan::replace(unkeyed.sheets[1].id, scan, unkeyed));
    EXPECT_EQ(empty.summary.oldScore, 0.0);
    EXPECT_EQ(empty.summary.newScore, 0.0);
}

TEST(Rescan, OtherSheetsChangeOnlyInTheirStudentIDFlags)
{
    const QuestionRead twoMarks{3, row({0.9, 0, 0.8, 0})};
    ExamDocument document = classDocument({"1001", "1002", "1002"}, tenQuestions(), {}, {twoMarks});
    // Settles the question flags and leaves the duplicate ID flag on sheet 3 open, since that one
    // has no position.
    for (ScannedSheet& s : document.sheets)
        for (ReviewFlag& f : s.flags)
            if (f.position)
                f.resolution = Resolution::makeChoice(0);
    ASSERT_NE(studentIDFlag(document.sheets[2]), nullptr);
    ASSERT_EQ(studentIDFlag(document.sheets[2])->note, QStringLiteral("ID 1002 is also on sheet 2."));

    // Sheet 2 turns out to be another student's: sheet 3's duplicate flag no longer applies.
    const Rescan::Replacement r =
        replaced(Rescan::replace(document.sheets[1].id, {scanOf(document.exam, "1009", {twoMarks})}, document));
    EXPECT_EQ(r.document.sheets[0], document.sheets[0]);
    ScannedSheet third = document.sheets[2];
    // The ID flag stands first, so dropping the first flag gives the expected sheet. Comparing it
    // whole proves that the settled question flag survived the refresh.
    third.flags.erase(third.flags.begin());
    EXPECT_EQ(r.document.sheets[2], third);
    EXPECT_EQ(r.summary.keptDecisions, 1);
    EXPECT_TRUE(r.summary.differentStudent);

    // Replacing the duplicate with the same reading gives it the duplicate flag again;
    // the first two sheets are untouched.
    const Rescan::Replacement again =
        replaced(Rescan::replace(document.sheets[2].id, {scanOf(document.exam, "1002", {twoMarks})}, document));
    EXPECT_EQ(again.document.sheets[0], document.sheets[0]);
    EXPECT_EQ(again.document.sheets[1], document.sheets[1]);
    // The old sheet's ID flag was open and the new one has its own, so there is no change of
    // student to report.
    const ScannedSheet& placed = again.document.sheets[2];
    ASSERT_NE(studentIDFlag(placed), nullptr);
    EXPECT_EQ(studentIDFlag(placed)->note, QStringLiteral("ID 1002 is also on sheet 2."));
    EXPECT_FALSE(again.summary.differentStudent);
}

} // namespace
