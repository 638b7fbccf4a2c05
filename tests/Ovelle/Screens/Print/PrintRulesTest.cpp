/*
 * Checks the rules behind a print screen: how many pages a job has, which captions and controls
 * appear, and what the preview shows. Most of the rules are plain functions of an Exam, a Roster
 * and a few settings, so the tests pass small fixtures from the helpers below and compare the
 * result. The page count is the exception, as it is also compared with the list a real model
 * builds from the same inputs. Versions are passed as numbers from 0 and shown as letters, while
 * preview pages count from 1.
 */
#include "Screens/Print/PrintRules.h"

#include "Ovelle/Model/ModelTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Every test exam here has 4 choices per question; the defaults give one version on US Letter. The
// key is left unset, so a test about the key has to fill it in.
Exam exam(int questions, Paper paper = Paper::letter, int versions = 1)
{
    Exam made = Exam::make(QUuid::createUuid(), QStringLiteral("Unit"), Date::now(), questions, 4, 6, paper, 11);
    made.setVersionCount(versions);
    return made;
}

Roster roster(int students)
{
    // IDs go up while last names go down: with 26 students the list runs from Last25 to Last0, so
    // list order is not name order. The tests that call this depend only on how many students
    // there are.
    Roster made;
    for (int i = 0; i < students; ++i)
        made.students.push_back({QString::number(204501 + i), QStringLiteral("First%1").arg(i),
                                 QStringLiteral("Last%1").arg(25 - i)});
    return made;
}

// Question texts that fit the test.
std::vector<ExamQuestion> texts(int questions, int choices)
{
    // One entry per question with the given number of choices. To count as fitting, both numbers
    // must match the exam the texts are put into.
    std::vector<ExamQuestion> made(static_cast<std::size_t>(questions));
    for (ExamQuestion& question : made) {
        question.text = QStringLiteral("Which?");
        question.choices.assign(static_cast<std::size_t>(choices), QStringLiteral("this"));
    }
    return made;
}

TEST(PrintRules, CopiesAndPageCountTexts)
{
    // Only the count of 1 takes the singular, for copies as for pages.
    EXPECT_EQ(PrintRules::copiesText(1), "1 blank sheet");
    EXPECT_EQ(PrintRules::copiesText(30), "30 blank sheets");
    EXPECT_EQ(PrintRules::copiesText(500), "500 blank sheets");
    EXPECT_EQ(PrintRules::pageCountText(1, Paper::a4), "1 page, A4");
    EXPECT_EQ(PrintRules::pageCountText(30, Paper::letter), "30 pages, US Letter");
}

// The page count is worked out, not built: it must say what the Print button would send,
// so each case is also checked against the model's own page list.
TEST(PrintRules, PageCountIsTheLengthOfTheModelsPageList)
{
    struct Case {
        const char* name;
        int questions;
        Paper paper;
        int students;
        bool forRoster;
        int copies;
        const char* text;
    };
    // The count is pages per sheet times sheets. A4 holds 100 questions on a page, so 101 need
    // two. Sheets are the students if the toggle is on and the roster has any, otherwise the
    // copies, with at least 1. So 150 questions for 26 students make 2 × 26 = 52 pages and the 30
    // copies are ignored; with the toggle off, 120 Letter questions in 3 copies make 2 × 3 = 6.
    const Case cases[] = {
        {"one blank 100-question A4 sheet", 100, Paper::a4, 0, false, 1, "1 page, A4"},
        {"101 questions make two pages", 101, Paper::a4, 0, false, 1, "2 pages, A4"},
        {"26 students on two-page A4", 150, Paper::a4, 26, true, 30, "52 pages, A4"},
        {"26 students on one-page letter", 40, Paper::letter, 26, true, 30, "26 pages, US Letter"},
        {"30 blank letter sheets", 20, Paper::letter, 0, false, 30, "30 pages, US Letter"},
        {"toggle on, empty roster: the copies", 20, Paper::letter, 0, true, 12, "12 pages, US Letter"},
        {"students but toggle off: the copies", 120, Paper::letter, 26, false, 3, "6 pages, US Letter"},
        {"no copies still prints one", 20, Paper::letter, 0, false, 0, "1 page, US Letter"},
        {"the most: 500 two-page sheets", 200, Paper::a4, 0, false, 500, "1000 pages, A4"},
    };
    for (const Case& c : cases) {
        const Exam test = exam(c.questions, c.paper);
        const Roster students = roster(c.students);
        const int pages = PrintRules::sheetPageCount(test, students, c.forRoster, c.copies);
        EXPECT_EQ(PrintRules::pageCountText(pages, c.paper), c.text) << c.name;

        // A separate library and model for each case, so print settings and documents from an
        // earlier case can't affect the count.
        ModelTest::Library library;
        auto model = library.model();
        model->newTest();
        model->update(std::nullopt, [&](ExamDocument& document) {
            // The id is read before the assignment overwrites it and put back afterwards. The
            // document keeps the identity newTest gave it, while the rest of the exam comes from
            // the case.
            const QUuid id = document.exam.id;
            document.exam = test;
            document.exam.id = id;
            document.roster = students;
        });
        model->setPrintForRoster(c.forRoster);
        model->setPrintCopies(c.copies);
        // This compares the calculated number with the length of the list actually built, so a
        // change to paging or to the choice between roster and copies must be made on both sides.
        EXPECT_EQ(static_cast<int>(model->sheetPages().size()), pages) << c.name;
    }
}

TEST(PrintRules, RosterCaptionAndCopiesStepper)
{
    struct Case {
        int students;
        bool forRoster;
        const char* caption;
        bool copies;
    };
    // The copies control is hidden only when the toggle is on and the roster has students, the
    // same condition under which the page count ignores copies. An empty roster gets the import
    // hint whatever the toggle says.
    const Case cases[] = {
        {0, false, "Import a roster on the Test step to print names and IDs on the sheets.", true},
        // Left on from another test: the roster is empty, so the copies still print.
        {0, true, "Import a roster on the Test step to print names and IDs on the sheets.", true},
        {26, true, "Each sheet has the student\u2019s name printed and ID bubbles filled, so no one bubbles a wrong ID.",
         false},
        {26, false, "", true},
    };
    for (const Case& c : cases) {
        const Roster students = roster(c.students);
        // On failure the two values are printed run together: 261 means 26 students with the
        // toggle on.
        EXPECT_EQ(PrintRules::rosterCaption(students, c.forRoster), c.caption) << c.students << c.forRoster;
        EXPECT_EQ(PrintRules::showsCopies(students, c.forRoster), c.copies) << c.students << c.forRoster;
    }
}

TEST(PrintRules, VersionsPickerAndCaption)
{
    EXPECT_EQ(PrintRules::versionTitles(exam(10)), QStringList{"A"});
    // The hint is for a test with a single version; from two versions on the caption is empty.
    EXPECT_EQ(PrintRules::versionCaption(exam(10)), "Add versions B to D on the Test step.");
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(PrintRules::versionTitles(exam(10, Paper::letter, 4)), (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(PrintRules::versionCaption(exam(10, Paper::letter, 2)), "");
}

TEST(PrintRules, QuestionSheetVariants)
{
    using Shown = PrintRules::QuestionSheetShown;
    // No question texts at all, so there is nothing to offer and nothing to warn about.
    Exam plain = exam(10);
    EXPECT_EQ(PrintRules::questionSheetShown(plain), Shown::nothing);

    Exam fromQuiz = exam(10);
    fromQuiz.questions = texts(10, 4);
    EXPECT_EQ(PrintRules::questionSheetShown(fromQuiz), Shown::group);
    EXPECT_EQ(PrintRules::questionSheetCaption(fromQuiz, 0),
              "The questions to hand out with the answer sheets, numbered and lettered to match them.");

    // Texts that no longer fit: a question added, or a choice taken away, after the quiz.
    Exam grown = fromQuiz;
    // Now 11 questions face 10 texts. Working on a copy leaves fromQuiz fitting for the cases that
    // follow.
    grown.setQuestionCount(11);
    EXPECT_EQ(PrintRules::questionSheetShown(grown), Shown::notice);
    Exam fewerChoices = fromQuiz;
    // Each text still has 4 choices while the test allows 3, so an equal number of questions is
    // not enough to fit.
    fewerChoices.setChoiceCount(3);
    EXPECT_EQ(PrintRules::questionSheetShown(fewerChoices), Shown::notice);

    Exam versions = fromQuiz;
    versions.setVersionCount(3);
    EXPECT_EQ(PrintRules::questionSheetCaption(versions, 1),
              "The questions for version B, in its order, so they match its answer sheet.");
    // Shuffled choices add a phrase to the caption, because the sheet then differs from version A
    // in more than question order.
    versions.setShuffleChoices(true);
    EXPECT_EQ(PrintRules::questionSheetCaption(versions, 2),
              "The questions for version C, in its order with its choice order, so they match its answer sheet.");
}

TEST(PrintRules, UnfinishedKeyTip)
{
    // Starts from a full key; each variant below is a copy that changes one question, so the
    // result can be traced to that change.
    Exam keyed = exam(3);
    for (int q = 0; q < 3; ++q)
        keyed.setAnswer(q, 1);
    EXPECT_FALSE(PrintRules::showsUnfinishedKeyTip(keyed));
    Exam dropped = keyed;
    dropped.setKey(2, {}, 1, true);  // dropped, so its empty answer doesn't count
    EXPECT_FALSE(PrintRules::showsUnfinishedKeyTip(dropped));
    Exam missing = keyed;
    missing.setAnswer(1, std::nullopt);
    // One unanswered question out of three is enough to bring up the tip.
    EXPECT_TRUE(PrintRules::showsUnfinishedKeyTip(missing));
}

TEST(PrintRules, PreviewPageFillAndName)
{
    struct Case {
        int questions;
        int chosen;
        int shown;
        bool picker;
    };
    // The chosen page is held between 1 and the number of pages the exam has now, so a stale
    // choice of 2 on a one-page test shows page 1. The picker appears only when there is more than
    // one page.
    const Case cases[] = {
        {150, 2, 2, true},   // the second page: questions 101 to 150
        {150, 1, 1, true},
        {100, 2, 1, false},  // shrunk to one page while page 2 was chosen
        {20, 0, 1, false},   // never a page before the first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrintRules::previewPage(exam(c.questions), c.chosen), c.shown) << c.questions << " " << c.chosen;
        EXPECT_EQ(PrintRules::showsPagePicker(exam(c.questions)), c.picker) << c.questions;
    }

    // The student who sorts first by last name, with the ID as stored.
    Roster students;
    // Baker is second in the list but first by last name, so taking the first entry would fail.
    // The ID must keep its leading zeros.
    students.students = {{QStringLiteral("0042"), QStringLiteral("Zoe"), QStringLiteral("Young")},
                         {QStringLiteral("0007"), QStringLiteral("Ada"), QStringLiteral("Baker")},
                         {QStringLiteral("0099"), QString(), QStringLiteral("Moss")}};
    EXPECT_EQ(PrintRules::previewFill(students, true),
              (SheetFill{QStringLiteral("Ada Baker"), QStringLiteral("0007"), false}));
    // No fill comes back when the toggle is off, and none for an empty roster even with it on, so
    // callers must handle the missing value.
    EXPECT_EQ(PrintRules::previewFill(students, false), std::nullopt);
    EXPECT_EQ(PrintRules::previewFill(Roster{}, true), std::nullopt);

    EXPECT_EQ(PrintRules::previewAccessibleName(1), "Preview of version B answer sheet");
}

} // namespace
