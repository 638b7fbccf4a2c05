/*
 * Checks the builder's rules as plain functions, given values and compared with exact results,
 * without going through a widget. They cover the fixed texts, the reading of typed counts and
 * orders, the layout lock, the click rule and edits to the stored key. Two ways of counting meet
 * here: typed and displayed orders number questions from 1, while stored orders and key indexes
 * start at 0. Where an edit must be refused, the exam is compared with a copy taken before the
 * call, so a half-made change would show.
 */
#include "Screens/Test/BuilderRules.h"

#include "ClickCases.h"

#include <gtest/gtest.h>

#include <climits>

using namespace BuilderRules;

namespace {

// Each call gives the exam a new random id, so "nothing changed" is checked against an earlier
// copy and not against a second exam from here.
Exam makeExam(int questions, int choices = 4)
{
    return Exam::make(QUuid::createUuid(), QStringLiteral("Quiz"), Date{0}, questions, choices, 6, Paper::letter, 11);
}

} // namespace

TEST(BuilderRulesTest, AnswerSheetTexts)
{
    // 100 is the last count with the one-page text and 101 the first with the two-page text, so
    // both sides of the limit are tested.
    EXPECT_EQ(questionCountCaption(1), QStringLiteral("Up to 100 fit on one page"));
    EXPECT_EQ(questionCountCaption(100), QStringLiteral("Up to 100 fit on one page"));
    EXPECT_EQ(questionCountCaption(101), QStringLiteral("Two pages per student"));
    EXPECT_EQ(questionCountCaption(200), QStringLiteral("Two pages per student"));

    EXPECT_EQ(choicesTitle(2), QStringLiteral("A\u2013B"));
    EXPECT_EQ(choicesTitle(5), QStringLiteral("A\u2013E"));

    EXPECT_EQ(idDigitsText(0), QStringLiteral("No ID bubbles"));
    EXPECT_EQ(idDigitsText(1), QStringLiteral("1 digits"));
    EXPECT_EQ(idDigitsText(10), QStringLiteral("10 digits"));

    EXPECT_EQ(lockNotice(true), QStringLiteral("Grading is running."));
    EXPECT_EQ(lockNotice(false), QStringLiteral("Sheets have been graded with this layout, so it\u2019s fixed now. "
                                                "Duplicate the test to change it."));
}

TEST(BuilderRulesTest, QuestionCountFieldReadsAnyIntegerAndNothingElse)
{
    struct Case {
        // What the user typed; count below is the number read from it, or nullopt when the text is
        // not a whole number.
        QString text;
        std::optional<int> count;
    };
    // Reading does not limit the value: 0, -3 and 250 come back as typed, so holding the count to
    // a valid range is left to the caller. 4294967297 is 2^32 + 1 and would become 1 if it were
    // cut to 32 bits.
    const std::vector<Case> cases{
        {QStringLiteral("150"), 150},
        {QStringLiteral(" 250 "), 250},
        {QStringLiteral("0"), 0},
        {QStringLiteral("007"), 7},
        {QStringLiteral("-3"), -3},
        {QStringLiteral("+12"), 12},
        // Past 32 bits: the most questions, not a wrapped small count.
        {QStringLiteral("4294967297"), INT_MAX},
        {QStringLiteral("99999999999999999999999"), INT_MAX},
        {QStringLiteral("-99999999999999999999999"), INT_MIN},
        {QString(), std::nullopt},
        {QStringLiteral("-"), std::nullopt},
        {QStringLiteral("abc"), std::nullopt},
        {QStringLiteral("1.5"), std::nullopt},
    };
    // The locale is given explicitly, so the result does not depend on the settings of the machine
    // that runs the test.
    for (const Case& c : cases)
        EXPECT_EQ(parseQuestionCount(c.text, QLocale(QLocale::English, QLocale::UnitedStates)), c.count)
            << c.text.toStdString();
}

TEST(BuilderRulesTest, RosterHintShowsWhileTheTestHasFewerDigitsThanTheLongestID)
{
    Roster roster;
    // The longest ID decides: with 7 and 5 digits the hint says 7. It shows for 6 and 0 digits,
    // goes away at exactly 7, and never shows for an empty roster.
    roster.students = {{QStringLiteral("1234567"), QStringLiteral("Ada"), QStringLiteral("Grey")},
                       {QStringLiteral("12345"), QStringLiteral("Bo"), QStringLiteral("Li")}};
    EXPECT_EQ(rosterHint(6, roster), QStringLiteral("The roster has 7-digit IDs"));
    EXPECT_EQ(rosterHint(0, roster), QStringLiteral("The roster has 7-digit IDs"));
    EXPECT_EQ(rosterHint(7, roster), std::nullopt);
    EXPECT_EQ(rosterHint(10, roster), std::nullopt);
    EXPECT_EQ(rosterHint(0, Roster{}), std::nullopt);
}

TEST(BuilderRulesTest, LayoutLocksWithAnySheetOrARunningJob)
{
    ExamDocument document;
    document.exam = makeExam(10);
    EXPECT_FALSE(isLayoutLocked(&document, false));
    EXPECT_TRUE(isLayoutLocked(&document, true));
    // A null document stands for having no sheets, so then the lock depends on the running job
    // alone.
    EXPECT_FALSE(isLayoutLocked(nullptr, false));
    EXPECT_TRUE(isLayoutLocked(nullptr, true));
    ScannedSheet leftOut;
    // A sheet left out of the results still locks the layout, so the rule must look at whether
    // there are sheets, not at how many count.
    leftOut.excluded = true;
    document.sheets.push_back(leftOut);
    EXPECT_TRUE(isLayoutLocked(&document, false));
}

TEST(BuilderRulesTest, KeyStatusCountsQuestionsNeitherKeyedNorDropped)
{
    Exam exam = makeExam(3);
    EXPECT_EQ(keyStatus(exam), (KeyStatus{QStringLiteral("3 to go"), false}));
    exam.setKey(0, {1}, 1, false);
    exam.setKey(1, {}, 1, true);  // dropped without an answer: not to go
    EXPECT_EQ(keyStatus(exam), (KeyStatus{QStringLiteral("1 to go"), false}));
    // Two accepted choices still make one keyed question, so this brings the count from 1 to none.
    exam.setKey(2, {0, 2}, 1, false);
    EXPECT_EQ(keyStatus(exam), (KeyStatus{QStringLiteral("Complete"), true}));
}

TEST(BuilderRulesTest, ClickRule)
{
    // The same table drives the bubble test in AnswerKeyBoxTest.cpp. Here the modifiers are first
    // reduced to a yes or no on adding the choice, so a failure points to the rule and not to the
    // widgets.
    for (const ClickCase& c : clickCases())
        EXPECT_EQ(clickedAnswer(c.before, c.clicked, clickAddsChoice(c.modifiers)), c.after) << c.name;
}

TEST(BuilderRulesTest, KeyEditsStartFromTheStoredKeyAndKeepItsInvariants)
{
    Exam exam = makeExam(3, 3);
    exam.setKey(1, {0}, 2, true);
    // The edit receives the key as stored, not a blank one: adding 2 to {0} gives {0, 2}, and the
    // 2 points and the dropped state stay as they were.
    applyKeyEdit(exam, 1, [](QuestionKey& key) { key.correct.insert(2); });
    EXPECT_EQ(exam.key[1], (QuestionKey{{0, 2}, 2, true}));
    // Choices beyond the test and points out of range are held to the test's limits.
    applyKeyEdit(exam, 0, [](QuestionKey& key) {
        // This test has three choices, 0 to 2, so {1, 4} is stored as {1}; the 250 points are
        // stored as 100.
        key.correct = {1, 4};
        key.points = 250;
    });
    EXPECT_EQ(exam.key[0], (QuestionKey{{1}, 100, false}));
    // A question the test no longer has changes nothing.
    const Exam before = exam;
    // The valid indexes are 0 to 2, so 3 lies just past the end and -1 just before the start.
    applyKeyEdit(exam, 3, [](QuestionKey& key) { key.correct = {0}; });
    applyKeyEdit(exam, -1, [](QuestionKey& key) { key.correct = {0}; });
    EXPECT_EQ(exam, before);
}

TEST(BuilderRulesTest, PointsFollowTheLocaleInTheirShortestForm)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(pointsLabel(0.5, english), QStringLiteral("\u00D70.5"));
    EXPECT_EQ(pointsLabel(0.5, german), QStringLiteral("\u00D70,5"));
    EXPECT_EQ(pointsLabel(2, english), QStringLiteral("\u00D72"));
    EXPECT_EQ(pointsLabel(100, english), QStringLiteral("\u00D7100"));
    // The sum is not exactly 0.3 as a double. The shortest form is the fewest digits that read
    // back as the same value, so the label is not rounded to 0.3.
    EXPECT_EQ(pointsLabel(0.1 + 0.2, english), QStringLiteral("\u00D70.30000000000000004"));
    // One point is the usual case and gets an empty label.
    EXPECT_EQ(pointsLabel(1, english), QString());
    // The first number is the item's own value and the second the question's current points; the
    // check mark appears where they are equal.
    EXPECT_EQ(pointsMenuTitle(0.5, 0.5, english), QStringLiteral("\u2713 0.5"));
    EXPECT_EQ(pointsMenuTitle(0.5, 0.5, german), QStringLiteral("\u2713 0,5"));
    EXPECT_EQ(pointsMenuTitle(3, 0.5, english), QStringLiteral("3"));
    EXPECT_EQ(pointsChoices(), (std::vector<double>{0.5, 1, 2, 3, 4, 5}));
}

TEST(BuilderRulesTest, VersionLinesAreCutAtTheirFixedLengths)
{
    EXPECT_EQ(versionCountTitle(1), QStringLiteral("A only"));
    EXPECT_EQ(versionCountTitle(2), QStringLiteral("A and B"));
    EXPECT_EQ(versionCountTitle(3), QStringLiteral("A to C"));
    EXPECT_EQ(versionCountTitle(4), QStringLiteral("A to D"));

    // 24 and 25 lie on either side of the order line's limit, 40 and 41 on either side of the key
    // line's.
    for (int questions : {24, 25, 40, 41}) {
        Exam exam = makeExam(questions);
        exam.setVersionCount(2);
        const QString order = orderLine(exam.versions[1], questions);
        // Skips the 7 characters of "Order: " and takes off the ellipsis before splitting, so that
        // it does not stay attached to the last number. With 25 questions this leaves 24 numbers.
        const QStringList numbers = order.mid(7).remove(QStringLiteral(" \u2026")).split(QStringLiteral(", "));
        EXPECT_EQ(numbers.size(), std::min(questions, 24)) << questions;
        EXPECT_EQ(order.endsWith(QStringLiteral(" \u2026")), questions >= 25) << questions;
        // Stored orders start at 0 and printed ones at 1, hence the added 1.
        EXPECT_EQ(numbers.first().toInt(), exam.versions[1].order[0] + 1);

        const QString key = keyLine(exam, 1);
        EXPECT_TRUE(key.startsWith(QStringLiteral("Key: ")));
        // No question is keyed, so each printed position shows "?" and the length of the string
        // gives the number of positions. With 41 questions that is 40 marks and the ellipsis.
        EXPECT_EQ(key.mid(5).remove(QStringLiteral(" \u2026")), QString(std::min(questions, 40), QLatin1Char('?')))
            << questions;
        EXPECT_EQ(key.endsWith(QStringLiteral(" \u2026")), questions >= 41) << questions;
    }
}

TEST(BuilderRulesTest, KeyLineShowsEachPrintedPositionsAnswers)
{
    Exam exam = makeExam(4);
    exam.setVersionCount(2);
    // A returned error would convert to true, so false means that the order was accepted.
    ASSERT_FALSE(exam.setVersionOrder({4, 3, 2, 1}, 1));
    exam.setKey(0, {0, 2}, 1, false);  // printed last in B
    exam.setKey(3, {1}, 1, false);     // printed first in B
    // B prints questions 4, 3, 2, 1. Position 1 is question 4 with answer B, positions 2 and 3
    // have no key and show "?", and position 4 is question 1 with both A and C.
    EXPECT_EQ(keyLine(exam, 1), QStringLiteral("Key: B??A/C"));
    EXPECT_EQ(orderLine(exam.versions[1], 4), QStringLiteral("Order: 4, 3, 2, 1"));
    EXPECT_EQ(orderEditText(exam.versions[1]), QStringLiteral("4, 3, 2, 1"));
}

TEST(BuilderRulesTest, TypedOrders)
{
    struct Case {
        const char* name;
        QString text;
        // The numbers as read, before they are checked against the test. They are 64 bits wide, so
        // 4294967297 stays too large instead of turning into 1.
        std::vector<std::int64_t> numbers;
        bool accepted;
    };
    // Reading and accepting are separate steps: a list can be read without trouble and still be
    // refused because a number is missing, repeated or out of range. The accepted texts all give
    // the same order, 3, 1, 4, 2, so one expected result serves them all.
    const std::vector<Case> cases{
        {"commas", QStringLiteral("3,1,4,2"), {3, 1, 4, 2}, true},
        {"blanks", QStringLiteral("3 1  4 2"), {3, 1, 4, 2}, true},
        {"line breaks", QStringLiteral("3\n1\r\n4\n2\n"), {3, 1, 4, 2}, true},
        {"semicolons", QStringLiteral("3; 1; 4; 2"), {3, 1, 4, 2}, true},
        {"leading zeros", QStringLiteral("003, 01, 4, 0002"), {3, 1, 4, 2}, true},
        {"signs only separate", QStringLiteral("-3, +1, 4-2"), {3, 1, 4, 2}, true},
        {"missing", QStringLiteral("3, 1, 4"), {3, 1, 4}, false},
        {"repeated", QStringLiteral("3, 1, 4, 4"), {3, 1, 4, 4}, false},
        {"zero", QStringLiteral("0, 1, 2, 3"), {0, 1, 2, 3}, false},
        {"too large", QStringLiteral("3, 1, 5, 2"), {3, 1, 5, 2}, false},
        {"empty", QString(), {}, false},
        // 2^32 + 1 must not wrap into question 1.
        {"past 32 bits", QStringLiteral("4294967297, 2, 3, 4"), {4294967297LL, 2, 3, 4}, false},
        // Only ASCII digits make numbers: ½, ² and full-width digits are left out whole.
        {"other numerals", QStringLiteral("3, 1, 4, 2, \u00BD, 2\u00B2, \uFF17"), {3, 1, 4, 2}, true},
        // Too large for 64 bits: left out without a message.
        {"past 64 bits", QStringLiteral("3 1 4 2 99999999999999999999"), {3, 1, 4, 2}, true},
        {"words between", QStringLiteral("Q3 then Q1, Q4 and Q2"), {3, 1, 4, 2}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseOrder(c.text), c.numbers) << c.name;
        Exam exam = makeExam(4);
        exam.setVersionCount(2);
        const Exam before = exam;
        const std::optional<ExamError> error = setTypedOrder(exam, parseOrder(c.text), 1);
        if (c.accepted) {
            EXPECT_EQ(error, std::nullopt) << c.name;
            // The typed 3, 1, 4, 2 is stored counting from 0, as 2, 0, 3, 1.
            EXPECT_EQ(exam.versions[1].order, (std::vector<int>{2, 0, 3, 1})) << c.name;
        } else {
            ASSERT_TRUE(error.has_value()) << c.name;
            EXPECT_EQ(error->text(),
                      QStringLiteral("Type each question number from 1 to 4 once, in the order version prints them."))
                << c.name;
            EXPECT_EQ(exam, before) << c.name;
        }
    }
}

TEST(BuilderRulesTest, TypedOrderForVersionAOrAMissingVersionIsRefused)
{
    Exam exam = makeExam(2);
    exam.setVersionCount(2);
    // With two versions, 0 is A, 2 is one past the last and -1 is below the first. The order 2, 1
    // is itself valid for two questions, so the refusal comes from the version.
    for (int version : {0, 2, -1}) {
        const std::optional<ExamError> error = setTypedOrder(exam, {2, 1}, version);
        ASSERT_TRUE(error.has_value()) << version;
        EXPECT_EQ(error->text(), QStringLiteral("Version A is always in master order.")) << version;
    }
}

TEST(BuilderRulesTest, TypedOrderDropsTheVersionsChoiceOrder)
{
    Exam exam = makeExam(3);
    exam.setVersionCount(2);
    exam.setShuffleChoices(true);
    // Shuffling must first have given version B a choice order; otherwise the last check would
    // pass without showing anything.
    ASSERT_TRUE(exam.versions[1].choiceOrder.has_value());
    EXPECT_EQ(setTypedOrder(exam, {2, 3, 1}, 1), std::nullopt);
    EXPECT_FALSE(exam.versions[1].choiceOrder.has_value());
}

TEST(BuilderRulesTest, RosterCount)
{
    Roster roster;
    // Makes 26 empty students, as the text depends on their number and the source name, not on who
    // they are.
    roster.students.resize(26);
    roster.sourceName = QStringLiteral("Period 3 Biology.csv");
    EXPECT_EQ(rosterCountText(roster), QStringLiteral("26 students from \u201CPeriod 3 Biology.csv\u201D"));
    // Without a source name the "from" part is left out altogether, with no empty quotes in its
    // place.
    roster.sourceName.reset();
    EXPECT_EQ(rosterCountText(roster), QStringLiteral("26 students"));
    roster.students.resize(1);
    EXPECT_EQ(rosterCountText(roster), QStringLiteral("1 students"));
}
