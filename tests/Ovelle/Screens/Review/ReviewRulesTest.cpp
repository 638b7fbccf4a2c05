/*
 * Checks the rules behind the review step without a window: how flags and unread pages become list
 * rows, which item is selected, how the flag pane words its titles and fill bars, which keys
 * answer a question, how roster students are ranked for an unclear ID, and what an unread page
 * offers. Fixtures build exams, sheets and flags, and the functions under test take these and
 * return plain values. Question positions, choices and versions count from zero in the data and
 * are shown from one or from A. A sheet's own resolutions matter throughout, since they can
 * override what was read from the paper.
 */
#include "Screens/Review/ReviewRules.h"

#include "OvelleKit/Library/LibraryFixtures.h"

#include <QKeySequence>
#include <gtest/gtest.h>

using namespace ReviewRules;
using Item = AppModel::ReviewItem;

namespace {

Student student(const char* id, const char* first, const char* last)
{
    return Student{QString::fromUtf8(id), QString::fromUtf8(first), QString::fromUtf8(last)};
}

QStringList ids(const std::vector<Student>& students)
{
    QStringList list;
    for (const Student& s : students)
        list.append(s.id);
    return list;
}

// An unread page from page 7 of a file. Callers pass no problem for an orphaned page and then set
// orphanPage themselves; image says whether the page's picture was kept.
ScanIssue issue(std::optional<PageProblem> problem, bool dismissed = false, bool image = true)
{
    ScanIssue i;
    i.id = QUuid::createUuid();
    i.source = QStringLiteral("Period 3.pdf");
    i.sourcePage = 7;
    i.problem = problem;
    i.dismissed = dismissed;
    if (image)
        i.image = QUuid::createUuid();
    return i;
}

} // namespace

// ---- Rows ----------------------------------------------------------------------------------

TEST(ReviewRows, FlagRowsByKindWithTheirDoneTexts)
{
    struct Case {
        FlagKind kind;
        std::optional<int> position;
        // Empty means the flag is still open, but the done text can be present even then, when the
        // whole sheet is left out.
        std::optional<Resolution> resolution;
        bool excluded;
        const char* icon;
        ReviewTint color;
        const char* title;
        const char* detail;
        std::optional<const char*> done;
    };
    // Positions are zero-based, so 12 reads "Question 13" and choice 2 reads "C". Choice 9 has no
    // letter and reads "?" instead of running on through the alphabet.
    const Case cases[] = {
        {FlagKind::blank, 0, {}, false, "circle.dashed", ReviewTint::secondary, "Question 1", "Blank", {}},
        {FlagKind::double_, 12, Resolution::makeChoice(2), false, "circle.grid.2x1.fill", ReviewTint::red, "Question 13",
         "Two marks", "Set to C"},
        {FlagKind::faint, 4, Resolution::makeBlank(), false, "circle.lefthalf.filled", ReviewTint::orange, "Question 5",
         "Faint mark", "Left blank"},
        {FlagKind::faint, 4, Resolution::makeChoice(9), false, "circle.lefthalf.filled", ReviewTint::orange,
         "Question 5", "Faint mark", "Set to ?"},
        {FlagKind::studentID, {}, Resolution::makeStudent(QStringLiteral("0517")), false, "person.text.rectangle",
         ReviewTint::purple, "Student ID", "ID 204599 is not on the roster.", "ID 0517"},
        {FlagKind::studentID, {}, Resolution::makeAccept(), false, "person.text.rectangle", ReviewTint::purple,
         "Student ID", "ID 204599 is not on the roster.", "Accepted"},
        {FlagKind::missingPage, {}, {}, false, "doc.on.doc", ReviewTint::red, "Pages", "Missing page", {}},
        {FlagKind::missingPage, {}, Resolution::makeExclude(), true, "doc.on.doc", ReviewTint::red, "Pages",
         "Missing page", "Left out"},
        // A left-out sheet's flags all read "Left out", whatever they were settled as.
        {FlagKind::double_, 0, Resolution::makeChoice(1), true, "circle.grid.2x1.fill", ReviewTint::red, "Question 1",
         "Two marks", "Left out"},
        {FlagKind::blank, 3, {}, true, "circle.dashed", ReviewTint::secondary, "Question 4", "Blank", "Left out"},
        // The title follows the position, not the kind.
        {FlagKind::missingPage, 2, {}, false, "doc.on.doc", ReviewTint::red, "Question 3", "Missing page", {}},
    };
    for (const Case& c : cases) {
        // The same message is put on flags of each kind, yet only the student ID rows show it as
        // their detail. The other kinds word their detail from the kind alone.
        const ReviewFlag flag = Fixtures::flag(c.kind, c.position, c.resolution,
                                               QStringLiteral("ID 204599 is not on the roster."));
        const ScannedSheet sheet = Fixtures::sheet(1, QStringLiteral("204599"), {flag}, c.excluded);
        // The sheet is passed along with the flag because being left out is a property of the
        // sheet, and it wins over the flag's own resolution.
        const ReviewRow row = ReviewRow::of(sheet, flag);
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(rawValue(c.kind)).arg(c.position.value_or(-1)).toStdString());
        EXPECT_EQ(row.icon, QString::fromUtf8(c.icon));
        EXPECT_EQ(row.color, c.color);
        EXPECT_EQ(row.title, QString::fromUtf8(c.title));
        EXPECT_EQ(row.detail, QString::fromUtf8(c.detail));
        ASSERT_EQ(row.done.has_value(), c.done.has_value());
        if (c.done) {
            EXPECT_EQ(*row.done, QString::fromUtf8(*c.done));
            // A done row swaps its icon, colour and detail for a green check and the done text,
            // while icon, color and detail keep describing the original problem. The shown
            // accessors make that choice.
            EXPECT_EQ(row.shownIcon(), QStringLiteral("checkmark.circle.fill"));
            EXPECT_EQ(row.shownColor(), ReviewTint::green);
            EXPECT_EQ(row.shownDetail(), QString::fromUtf8(*c.done));
        } else {
            EXPECT_EQ(row.shownIcon(), row.icon);
            EXPECT_EQ(row.shownDetail(), row.detail);
        }
    }
}

TEST(ReviewRows, IssueRowsNameTheFileAndPage)
{
    const ReviewRow open = ReviewRow::of(issue(PageProblem::noCode()));
    EXPECT_EQ(open.icon, QStringLiteral("doc.questionmark"));
    EXPECT_EQ(open.color, ReviewTint::red);
    EXPECT_EQ(open.title, QStringLiteral("Period 3.pdf p. 7"));
    EXPECT_EQ(open.detail, QStringLiteral("No Ovelle code found"));
    EXPECT_FALSE(open.done);

    // An orphaned page has no PageProblem. Its detail is built from orphanPage, and dismissing it
    // reads "Left out", the same words as for a sheet.
    ScanIssue orphan = issue(std::nullopt, true);
    orphan.orphanPage = 2;
    const ReviewRow left = ReviewRow::of(orphan);
    EXPECT_EQ(left.detail, QStringLiteral("Page 2 without page 1"));
    EXPECT_EQ(left.done, QStringLiteral("Left out"));
    EXPECT_EQ(left.shownIcon(), QStringLiteral("checkmark.circle.fill"));
}

TEST(ReviewRows, SectionTitlesAndStudentNamesComeFromTheRoster)
{
    ExamDocument document;
    document.exam = Fixtures::exam(10);
    // The roster stores 0517 while the sheet reads 517, and they must still match, so leading
    // zeros do not count. The second student has no name at all.
    document.roster.students = {student("0517", "Ada", "Grey"), student("600", "", "")};
    const ScannedSheet onRoster = Fixtures::sheet(3, QStringLiteral("517"));
    const ScannedSheet notOnRoster = Fixtures::sheet(4, QStringLiteral("999"));
    // A question mark stands for a digit that could not be read. Such an ID matches nobody, even
    // though only one student would fit.
    const ScannedSheet unclear = Fixtures::sheet(5, QStringLiteral("5?7"));
    const ScannedSheet nameless = Fixtures::sheet(6, QStringLiteral("600"));
    // The ID was read just as badly here, but the settled flag names a student, and that takes the
    // place of the read ID.
    ScannedSheet picked = Fixtures::sheet(7, QStringLiteral("5?7"),
                                          {Fixtures::flag(FlagKind::studentID, {}, Resolution::makeStudent("517"))});

    EXPECT_EQ(sectionTitle(document, onRoster), QStringLiteral("Sheet 3 \u00b7 Ada Grey"));
    EXPECT_EQ(sectionTitle(document, notOnRoster), QStringLiteral("Sheet 4"));
    EXPECT_EQ(sectionTitle(document, unclear), QStringLiteral("Sheet 5"));
    // Student 600 is on the roster with an empty name, so the title falls back to the sheet number
    // and does not end in a bare separator.
    EXPECT_EQ(sectionTitle(document, nameless), QStringLiteral("Sheet 6"));
    EXPECT_EQ(sectionTitle(document, picked), QStringLiteral("Sheet 7 \u00b7 Ada Grey"));

    EXPECT_EQ(studentName(document, onRoster), QStringLiteral("Ada Grey"));
    // Where there is no name, studentName returns the sheet number so that the subtitle still
    // starts with something.
    EXPECT_EQ(studentName(document, unclear), QStringLiteral("Sheet 5"));
    EXPECT_EQ(flagSubtitle(document, onRoster), QStringLiteral("Ada Grey \u00b7 Version A \u00b7 scan.pdf"));
    ScannedSheet onB = notOnRoster;
    onB.version = 1;
    EXPECT_EQ(flagSubtitle(document, onB), QStringLiteral("Sheet 4 \u00b7 Version B \u00b7 scan.pdf"));
}

TEST(ReviewRows, HeaderPlaceholdersAndTheDetailHint)
{
    EXPECT_EQ(listHeader(3), (Header{QStringLiteral("3 to settle"), ReviewTint::primary}));
    EXPECT_EQ(listHeader(1), (Header{QStringLiteral("1 to settle"), ReviewTint::primary}));
    EXPECT_EQ(listHeader(0), (Header{QStringLiteral("All settled"), ReviewTint::green}));

    ExamDocument document;
    document.exam = Fixtures::exam(10);
    // Two empty states are told apart by the sheets: with none, nothing has been graded and there
    // are no results to offer; with a sheet but no flags, the pane leads on to the results.
    EXPECT_EQ(emptyPlaceholder(document).title, QStringLiteral("Nothing Graded Yet"));
    EXPECT_FALSE(emptyPlaceholder(document).seeResults);
    document.sheets.push_back(Fixtures::sheet(1, QStringLiteral("1234")));
    EXPECT_EQ(emptyPlaceholder(document),
              (Placeholder{QStringLiteral("Nothing to Review"), QStringLiteral("Every mark was clear. The scores are ready."),
                           true}));

    EXPECT_EQ(detailPlaceholderTitle(4), QStringLiteral("4 to Review"));
    EXPECT_EQ(detailPlaceholderDescription(),
              QStringLiteral("Choose an item from the list, or press Ctrl+Shift+] for the next open one."));
    EXPECT_EQ(answerKeysHint(), QStringLiteral("Press a letter, Delete for blank, or Return for the darkest mark. "
                                               "Ctrl+[ and Ctrl+] move through the list."));
    // A row read in a shadow has no darkest mark for Return to take.
    EXPECT_EQ(answerKeysHint(true), QStringLiteral("Press a letter, or Delete for blank. Ctrl+[ and Ctrl+] move "
                                                   "through the list."));
}

TEST(ReviewRows, AValidSelectionKeepsAListedItemElseTakesTheFirstOpenElseTheFirst)
{
    ExamDocument document;
    document.exam = Fixtures::exam(10);
    const ReviewFlag settled = Fixtures::flag(FlagKind::blank, 0, Resolution::makeBlank());
    const ReviewFlag open = Fixtures::flag(FlagKind::faint, 1);
    document.sheets = {Fixtures::sheet(1, QStringLiteral("1"), {settled, open})};
    const QUuid sheet = document.sheets[0].id;

    // With no selection the first open item is taken, so the settled flag ahead of it in the list
    // is skipped.
    EXPECT_EQ(validSelection(document, std::nullopt), Item::flagItem(sheet, open.id));
    // A settled item stays selected as long as it is listed. Jumping away from it would make it
    // impossible to look at an earlier decision.
    EXPECT_EQ(validSelection(document, Item::flagItem(sheet, settled.id)), Item::flagItem(sheet, settled.id));
    // An item that is not in the document is treated like no selection at all.
    EXPECT_EQ(validSelection(document, Item::issueItem(QUuid::createUuid())), Item::flagItem(sheet, open.id));

    // An open issue comes before any flag.
    document.issues.push_back(issue(PageProblem::noMarks()));
    EXPECT_EQ(validSelection(document, std::nullopt), Item::issueItem(document.issues[0].id));

    // Nothing open: the first item.
    document.issues[0].dismissed = true;
    document.sheets[0].flags[1].resolution = Resolution::makeChoice(0);
    // With everything settled the first listed item is used, and issues are listed before flags.
    EXPECT_EQ(validSelection(document, std::nullopt), Item::issueItem(document.issues[0].id));

    document.issues.clear();
    document.sheets.clear();
    // An empty list gives no selection, even when the caller passes one that used to be valid.
    EXPECT_EQ(validSelection(document, Item::flagItem(sheet, open.id)), std::nullopt);
}

// ---- The flag pane -------------------------------------------------------------------------

TEST(FlagTitles, QuestionsNameTheirMasterQuestionOnOtherVersions)
{
    Exam exam = Fixtures::exam(20, 4, 4, 2);
    // Version B prints master question 12 at position 4, and keeps position 7 in place.
    std::vector<int> order(20);
    // Start from the identity, where each position holds the master question of the same number,
    // so the swap below is the only difference from version A.
    for (int i = 0; i < 20; ++i)
        order[static_cast<std::size_t>(i)] = i;
    // An entry of order is the master question printed at that position. Position 4 now holds 12,
    // so its title reads "Question 5 (Q13 on version A)", and position 12 holds 4. Position 7 is
    // unchanged and needs no such addition.
    std::swap(order[4], order[12]);
    exam.versions[1].order = order;

    ScannedSheet onA = Fixtures::sheet(1, QStringLiteral("1"));
    ScannedSheet onB = Fixtures::sheet(2, QStringLiteral("2"));
    onB.version = 1;
    ScannedSheet onD = Fixtures::sheet(3, QStringLiteral("3"));  // a version the test doesn't have
    // The test has two versions, so there is no order to look up for index 3, and the title falls
    // back to the printed number alone.
    onD.version = 3;

    struct Case {
        const ScannedSheet* sheet;
        FlagKind kind;
        std::optional<int> position;
        const char* title;
    };
    const Case cases[] = {
        {&onB, FlagKind::double_, 4, "Question 5 (Q13 on version A): Two marks"},
        {&onB, FlagKind::blank, 7, "Question 8: Blank"},
        {&onB, FlagKind::faint, 12, "Question 13 (Q5 on version A): Faint mark"},
        {&onA, FlagKind::double_, 4, "Question 5: Two marks"},
        {&onA, FlagKind::blank, 0, "Question 1: Blank"},
        {&onD, FlagKind::faint, 4, "Question 5: Faint mark"},
        {&onB, FlagKind::studentID, {}, "Student ID"},
        {&onB, FlagKind::missingPage, {}, "Missing Page"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flagTitle(exam, *c.sheet, Fixtures::flag(c.kind, c.position)), QString::fromUtf8(c.title));
}

TEST(FillBars, PercentWidthColourAndSpokenLabels)
{
    struct Case {
        double fill;
        int percent;
        double width;
        ReviewTint tint;
    };
    // The bar is 220 wide when full: 0.2 gives 44 and 0.49 gives 107.8. Values are held between 0
    // and 1, NaN counts as 0, and the width never drops below 4, so 0.003 gives 4 and not 0.66.
    // The tint turns orange at 0.2 and accent at 0.5.
    const Case cases[] = {
        {0.05, 5, 11, ReviewTint::secondaryHalf},
        {0.2, 20, 44, ReviewTint::orange},
        {0.49, 49, 107.8, ReviewTint::orange},
        {0.5, 50, 110, ReviewTint::accent},
        {1.3, 100, 220, ReviewTint::accent},
        {0.003, 0, 4, ReviewTint::secondaryHalf},
        {0.29, 28, 63.8, ReviewTint::orange},  // 0.29 × 100 is just under 29
        {0.0, 0, 4, ReviewTint::secondaryHalf},
        {-0.4, 0, 4, ReviewTint::secondaryHalf},
        {std::nan(""), 0, 4, ReviewTint::secondaryHalf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        EXPECT_EQ(fillPercent(c.fill), c.percent);
        // Products such as 0.49 times 220 are not exact in binary, so the widths are compared with
        // a small tolerance.
        EXPECT_NEAR(fillBarWidth(c.fill), c.width, 1e-9);
        EXPECT_EQ(fillTint(c.fill), c.tint);
    }
    EXPECT_EQ(fillBarLabel(1, 0.2), QStringLiteral("B: 20 percent filled"));

    // Bubbles are named from 0.2 upward, so A at 0.05 is left out and B at exactly 0.2 is in. The
    // last one is capped and reads 100%.
    EXPECT_EQ(bubblesLabel({0.05, 0.2, 0.49, 0.5, 1.3}),
              QStringLiteral("Scanned bubbles for this question. B 20% filled, C 49% filled, D 50% filled, E 100% filled"));
    // 0.19 falls just under the limit, so the sentence says that none look filled; an empty list
    // gives the same sentence.
    EXPECT_EQ(bubblesLabel({0.05, 0.19, 0.003}), QStringLiteral("Scanned bubbles for this question. None look filled."));
    EXPECT_EQ(bubblesLabel({}), QStringLiteral("Scanned bubbles for this question. None look filled."));
}

TEST(AnswerKeys, LettersWithinTheChoicesDeleteAndReturnWithoutModifiers)
{
    using A = AnswerKey::Action;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int choices;
        // Whether there is a suggested answer for Return to take. The letters and Delete do not
        // depend on it.
        bool suggestion;
        AnswerKey expected;
    };
    // A letter counts only within the number of choices: E is nothing with four and choice 4 with
    // five, and C is nothing with two. Shift, Ctrl, Alt and Meta each make the key count for
    // nothing, while the keypad modifier is accepted because Qt sets it on the keypad's Enter. An
    // empty AnswerKey means the key is not used here.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, 4, false, {A::choice, 0}},
        {Qt::Key_D, Qt::NoModifier, 4, false, {A::choice, 3}},
        {Qt::Key_E, Qt::NoModifier, 4, false, {}},
        {Qt::Key_E, Qt::NoModifier, 5, false, {A::choice, 4}},
        {Qt::Key_C, Qt::NoModifier, 2, false, {}},
        {Qt::Key_F, Qt::NoModifier, 5, false, {}},
        {Qt::Key_Delete, Qt::NoModifier, 4, false, {A::blank, 0}},
        {Qt::Key_Backspace, Qt::NoModifier, 4, true, {A::blank, 0}},
        {Qt::Key_Return, Qt::NoModifier, 4, true, {A::useSuggestion, 0}},
        {Qt::Key_Enter, Qt::KeypadModifier, 4, true, {A::useSuggestion, 0}},
        {Qt::Key_Return, Qt::NoModifier, 4, false, {}},
        {Qt::Key_A, Qt::ShiftModifier, 4, false, {}},
        {Qt::Key_B, Qt::ControlModifier, 4, false, {}},
        {Qt::Key_C, Qt::AltModifier, 4, false, {}},
        {Qt::Key_D, Qt::MetaModifier, 4, false, {}},
        {Qt::Key_Delete, Qt::ShiftModifier, 4, false, {}},
        {Qt::Key_Return, Qt::ControlModifier, 4, true, {}},
        {Qt::Key_Space, Qt::NoModifier, 4, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        EXPECT_EQ(answerKey(c.key, c.modifiers, c.choices, c.suggestion), c.expected);
    }
}

TEST(AnswerKeys, UseAndMarkAllAreOfferedOnlyWhenTheyApply)
{
    ReviewFlag withSuggestion = Fixtures::flag(FlagKind::double_, 0);
    withSuggestion.suggestion = 2;
    EXPECT_TRUE(offersSuggestion(withSuggestion));
    // Once the flag is settled its suggestion is no longer offered, even though the stored
    // suggestion is still there and differs from the choice that was made.
    withSuggestion.resolution = Resolution::makeChoice(1);
    EXPECT_FALSE(offersSuggestion(withSuggestion));
    EXPECT_FALSE(offersSuggestion(Fixtures::flag(FlagKind::blank, 0)));

    const ReviewFlag blank1 = Fixtures::flag(FlagKind::blank, 0);
    const ReviewFlag blank2 = Fixtures::flag(FlagKind::blank, 1);
    const ReviewFlag settledBlank = Fixtures::flag(FlagKind::blank, 2, Resolution::makeBlank());
    const ReviewFlag faint = Fixtures::flag(FlagKind::faint, 3);
    // Only one open blank is on this sheet; the settled one and the faint mark do not count.
    // Marking all would do no more than settling that one flag.
    EXPECT_EQ(markAllTitle(Fixtures::sheet(1, "1", {blank1, settledBlank, faint}), blank1), std::nullopt);
    const ScannedSheet two = Fixtures::sheet(1, "1", {blank1, blank2, settledBlank, faint});
    EXPECT_EQ(markAllTitle(two, blank1), QStringLiteral("Mark All 2 Blanks on This Sheet as Blank"));
    // Starting from the settled blank gives the same title. The shown flag only has to be a blank,
    // and the number counts the open ones, 2 of the 3.
    EXPECT_EQ(markAllTitle(two, settledBlank), QStringLiteral("Mark All 2 Blanks on This Sheet as Blank"));
    EXPECT_EQ(markAllTitle(two, faint), std::nullopt);
}

// ---- The student-ID body -------------------------------------------------------------------

namespace {

// A roster of five, sheets for two of them (one left out), and the sheet under review.
struct RosterCase {
    ExamDocument document;
    // Points into document.sheets, so it is valid only while that list is not resized. A copied
    // RosterCase would still point at the sheet of the original.
    ScannedSheet* reviewed = nullptr;

    explicit RosterCase(const QString& readID, std::optional<NameRead> name = std::nullopt)
    {
        // Students are listed by last name here except for Osmith, who is put at the end so that
        // display order differs from stored order.
        document.exam = Fixtures::exam(10, 4, 3);
        document.roster.students = {
            student("427", "Ben", "Adams"),    student("547", "Cleo", "Baker"), student("305", "Dora", "Smith"),
            student("118", "Eli", "Smithers"), student("990", "Finn", "Osmith"),
        };
        // The sheet reads 0118 and the roster has 118; it must still count as Eli's.
        ScannedSheet other = Fixtures::sheet(1, QStringLiteral("0118"));              // Eli has a sheet
        ScannedSheet leftOut = Fixtures::sheet(2, QStringLiteral("990"), {}, true);   // Finn's doesn't count
        // This flag already names Dora, student 305. Because it is on the sheet under review, she
        // has to remain available, or reopening a settled flag would push the current answer to
        // the end.
        ScannedSheet self = Fixtures::sheet(3, readID,
                                            {Fixtures::flag(FlagKind::studentID, {}, Resolution::makeStudent("305"))});
        self.name = std::move(name);
        document.sheets = {other, leftOut, self};
        // Taken after the list has been filled, since assigning the list copies the sheets into
        // new places.
        reviewed = &document.sheets[2];
    }
};

} // namespace

TEST(RosterChoices, SearchesMatchNamesInAnyCaseAndIDsAsStored)
{
    const RosterCase c(QStringLiteral("4?7"));
    // The search is trimmed and may match inside a name, so "smi" finds Osmith as well as Smith.
    // Digits may match anywhere in the ID: "05" finds 305. A first and last name typed together
    // also match.
    const struct {
        const char* search;
        QStringList expected;
    } cases[] = {
        // In display order (by last name): Osmith, Smith, Smithers.
        {"  SMI ", {"990", "305", "118"}},
        {"\tsmi\t", {"990", "305", "118"}},
        {"05", {"305"}},
        {"cleo baker", {"547"}},
        {"9", {"990"}},
        {"zzz", {}},
    };
    for (const auto& s : cases) {
        SCOPED_TRACE(s.search);
        EXPECT_EQ(ids(rosterChoices(c.document, *c.reviewed, QString::fromUtf8(s.search))), s.expected);
    }
}

TEST(RosterChoices, AnEmptySearchPutsTakenStudentsLastThenCloserReadIDsFirst)
{
    // Read 4?7: 547 shares two trailing places with "47", 427 only one. Eli (118) has a
    // sheet; Finn's sheet is left out and Dora's is the sheet under review, so neither
    // counts as taken.
    const RosterCase unclear(QStringLiteral("4?7"));
    // A search of only spaces counts as empty and brings the ranking into play. After 547 and 427,
    // the IDs 990 and 305 share no place with 47 and keep display order, Osmith before Smith. Eli
    // closes the list because he already has a sheet.
    EXPECT_EQ(ids(rosterChoices(unclear.document, *unclear.reviewed, QStringLiteral(" "))),
              (QStringList{"547", "427", "990", "305", "118"}));
    const QSet<QString> taken = takenIDs(unclear.document, *unclear.reviewed);
    // The ID was read as 0118 but is kept without its leading zero. hasSheet reduces the student's
    // ID the same way, so 00118 is found too.
    EXPECT_EQ(taken, QSet<QString>{QStringLiteral("118")});
    EXPECT_TRUE(hasSheet(student("00118", "", ""), taken));

    // Nothing read: roster display order, taken students after the others.
    const RosterCase nothing(QString{});
    // With an empty read ID nobody shares a place, so only display order and the taken rule are
    // left.
    EXPECT_EQ(ids(rosterChoices(nothing.document, *nothing.reviewed, {})),
              (QStringList{"427", "547", "990", "305", "118"}));
}

TEST(RosterChoices, NameLineScoresComeBeforeTheReadID)
{
    // The name line reads "Cleo Baker" and the bubbles 427: the name's score puts Cleo
    // first, then the read ID orders the students the name doesn't resemble; a student
    // with a sheet stays last whatever the name says.
    const RosterCase c(QStringLiteral("427"), NameRead{QStringLiteral("Cleo Baker"), {}, 0.9});
    // Going by the bubbles alone, 427 would match in all three places and put Ben first; the name
    // line moves Cleo ahead of him.
    EXPECT_EQ(ids(rosterChoices(c.document, *c.reviewed, {})), (QStringList{"547", "427", "990", "305", "118"}));
    const RosterCase taken(QStringLiteral("427"), NameRead{QStringLiteral("Eli Smithers"), {}, 0.9});
    // The name fits Eli completely, yet he has another sheet, and the taken rule is applied before
    // any score.
    EXPECT_EQ(ids(rosterChoices(taken.document, *taken.reviewed, {})).last(), QStringLiteral("118"));
}

TEST(RosterChoices, MatchingTrailingCharacters)
{
    const struct {
        const char* a;
        const char* b;
        int count;
    } cases[] = {
        {"617", "17", 2}, {"617", "647", 2}, {"547", "47", 2}, {"427", "47", 1},
        {"", "47", 0},    {"123", "", 0},    {"00517", "517", 3}, {"9", "9", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchingTrailingCharacters(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.count) << c.a << " " << c.b;
        // The result must not depend on which of the two is the read ID and which the stored one.
        EXPECT_EQ(matchingTrailingCharacters(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), c.count);
    }
}

TEST(TypedIDs, OnlyAsciiDigitsAreKept)
{
    const struct {
        QString typed;
        QString digits;
    } cases[] = {
        {QStringLiteral("12a3"), QStringLiteral("123")},
        {QStringLiteral("1\u00bd2"), QStringLiteral("12")},            // ½
        {QStringLiteral("\u0661\u0662\u0663"), QString()},              // Arabic-Indic 123
        {QStringLiteral("\uff11\uff12"), QString()},                    // full-width 12
        {QStringLiteral(" 0517 "), QStringLiteral("0517")},
        {QStringLiteral("abc"), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(typedDigits(c.typed), c.digits) << c.typed.toStdString();
}

TEST(TypedIDs, KeepIDAndReadAsTexts)
{
    EXPECT_EQ(keepIDTitle(Fixtures::sheet(1, QStringLiteral("517"))), QStringLiteral("Keep ID 517"));
    // An ID with an unread place, or none at all, cannot be kept, so there is no title and nothing
    // to offer. A complete ID is offered whether or not it is on the roster, which this function
    // is not given.
    EXPECT_EQ(keepIDTitle(Fixtures::sheet(1, QStringLiteral("4?7"))), std::nullopt);
    EXPECT_EQ(keepIDTitle(Fixtures::sheet(1, QString())), std::nullopt);
    EXPECT_EQ(readAsText(Fixtures::sheet(1, QStringLiteral("4?7"))), QStringLiteral("Read as: 4?7"));
    // An empty read is worded as "nothing", so the line does not end after its colon.
    EXPECT_EQ(readAsText(Fixtures::sheet(1, QString())), QStringLiteral("Read as: nothing"));
}

// ---- The unread-page pane ------------------------------------------------------------------

TEST(IssueTexts, GradeAsVersionOnlyForACodelessPageWithItsPicture)
{
    EXPECT_TRUE(offersGradeAsVersion(issue(PageProblem::noCode())));
    // The page has no code, but without its picture there is nothing left to grade again.
    EXPECT_FALSE(offersGradeAsVersion(issue(PageProblem::noCode(), false, false)));
    EXPECT_FALSE(offersGradeAsVersion(issue(PageProblem::notDrawnFor(PageHelper::Trouble::stopped))));
    EXPECT_FALSE(offersGradeAsVersion(issue(PageProblem::noMarks())));
    EXPECT_FALSE(offersGradeAsVersion(issue(PageProblem::otherExam(QStringLiteral("ABCD1234")))));
    // An orphaned page has no problem set and gets no offer, even though its picture is there.
    EXPECT_FALSE(offersGradeAsVersion(issue(std::nullopt)));

    // A test with a single version still gets one entry, so the choice is not empty.
    EXPECT_EQ(versionItems(Fixtures::exam(10, 4, 4, 1)), QStringList{"Version A"});
    EXPECT_EQ(versionItems(Fixtures::exam(10, 4, 4, 4)),
              (QStringList{"Version A", "Version B", "Version C", "Version D"}));
    EXPECT_EQ(issueSource(issue(PageProblem::noCode())), QStringLiteral("Period 3.pdf, page 7"));
}
