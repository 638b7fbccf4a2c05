#include "Reports/Scoring.h"

#include "ReportsFixtures.h"

#include <gtest/gtest.h>

using namespace ReportsFixtures;

namespace {

using Responses = std::vector<std::optional<int>>;
using Correct = std::vector<std::optional<bool>>;

TEST(Scoring, ShuffledVersionMapsToMasterQuestionsAndChoices)
{
    Exam exam = makeExam({0, 1, 3});
    exam.setVersionCount(2);
    // Version B prints master question 2 first with its choices reversed, then
    // question 0 with A/B and C/D swapped, then question 1 as in master order.
    exam.versions[1].order = {2, 0, 1};
    exam.versions[1].choiceOrder = std::vector<std::vector<int>>{{3, 2, 1, 0}, {1, 0, 3, 2}, {0, 1, 2, 3}};

    // Printed A at position 0 is master D of question 2; printed B at position 1 is
    // master A of question 0; position 2 is left blank.
    const ScannedSheet sheet = makeSheet(1, {0, 1, std::nullopt}, 1);
    EXPECT_EQ(Scoring::masterResponses(sheet, exam), (Responses{0, std::nullopt, 3}));

    const SheetScore score = Scoring::scoreSheet(sheet, exam);
    EXPECT_EQ(score.correct, (Correct{true, false, true}));
    EXPECT_EQ(score.earned, 2);
    EXPECT_EQ(score.possible, 3);
    EXPECT_FALSE(score.provisional);
    EXPECT_EQ(Scoring::score(sheet, exam), score);

    // The same marks on version A count as read.
    EXPECT_EQ(Scoring::masterResponses(makeSheet(2, {0, 1, std::nullopt}, 0), exam), (Responses{0, 1, std::nullopt}));
}

TEST(Scoring, DroppedAndUnkeyedQuestionsDoNotCount)
{
    Exam exam = makeExam({0, std::nullopt, 2, 3});
    ASSERT_TRUE(exam.setKey(2, {2}, 5, true));  // keyed but dropped: answered right anyway
    const SheetScore score = Scoring::scoreSheet(makeSheet(1, {0, 1, 2, 1}), exam);
    EXPECT_EQ(score.correct, (Correct{true, std::nullopt, std::nullopt, false}));
    EXPECT_EQ(score.earned, 1);
    EXPECT_EQ(score.possible, 2);
    EXPECT_EQ(score.percent(), 50);
    // The unkeyed question's answer is still a response.
    EXPECT_EQ(score.responses, (Responses{0, 1, 2, 1}));
    // The test's total counts the unkeyed question; the score's possible does not.
    EXPECT_EQ(exam.totalPoints(), 3);
}

TEST(Scoring, NoKeyedQuestionGivesNothingPossible)
{
    const Exam exam = makeExam({std::nullopt, std::nullopt});
    const SheetScore score = Scoring::scoreSheet(makeSheet(1, {0, 1}), exam);
    EXPECT_EQ(score.possible, 0);
    EXPECT_EQ(score.earned, 0);
    EXPECT_EQ(score.percent(), 0);
    EXPECT_EQ(score.correct, (Correct{std::nullopt, std::nullopt}));
}

TEST(Scoring, EitherAcceptedAnswerEarnsThePoints)
{
    Exam exam = makeExam({0});
    ASSERT_TRUE(exam.setKey(0, {0, 2}, 1, false));
    struct Case {
        std::optional<int> mark;
        bool right;
    } cases[] = {{0, true}, {2, true}, {1, false}, {3, false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        const SheetScore score = Scoring::scoreSheet(makeSheet(1, {c.mark}), exam);
        EXPECT_EQ(score.correct, (Correct{c.right})) << c.mark.value_or(-1);
        EXPECT_EQ(score.earned, c.right ? 1 : 0);
        EXPECT_EQ(score.responses, (Responses{c.mark}));
    }
}

TEST(Scoring, HalfPoints)
{
    Exam exam = makeExam({0, 0, 0, 0, 0});
    for (int q : {0, 1})
        ASSERT_TRUE(exam.setKey(q, {0}, 0.5, false));
    // 0.5 + 1 + 1 of 0.5 + 0.5 + 1 + 1 + 1.
    const SheetScore score = Scoring::scoreSheet(makeSheet(1, {0, 1, 0, 0, 2}), exam);
    EXPECT_EQ(score.earned, 2.5);
    EXPECT_EQ(score.possible, 4);
    EXPECT_EQ(score.percent(), 62.5);
}

TEST(Scoring, VersionOutsideTheTestHasNoResponses)
{
    const Exam exam = makeExam({0, 1, std::nullopt});
    for (int version : {-1, 1, 3}) {
        const SheetScore score = Scoring::scoreSheet(makeSheet(1, {0, 1, 2}, version), exam);
        EXPECT_EQ(score.responses, (Responses(3))) << version;
        EXPECT_EQ(score.correct, (Correct{false, false, std::nullopt}));
        EXPECT_EQ(score.earned, 0);
        EXPECT_EQ(score.possible, 2);
    }
}

TEST(Scoring, ReviewDecisionsAndOpenFlags)
{
    const Exam exam = makeExam({0, 1, 2});
    ScannedSheet sheet = makeSheet(1, {std::nullopt, std::nullopt, 2});
    sheet.flags = {questionFlag(0), questionFlag(1)};
    SheetScore score = Scoring::scoreSheet(sheet, exam);
    EXPECT_TRUE(score.provisional);
    EXPECT_EQ(score.earned, 1);

    sheet.flags[0].resolution = Resolution::makeChoice(0);  // settled as A: right
    score = Scoring::scoreSheet(sheet, exam);
    EXPECT_TRUE(score.provisional);
    EXPECT_EQ(score.responses, (Responses{0, std::nullopt, 2}));
    EXPECT_EQ(score.earned, 2);

    sheet.flags[1].resolution = Resolution::makeBlank();
    score = Scoring::scoreSheet(sheet, exam);
    EXPECT_FALSE(score.provisional);
    EXPECT_EQ(score.earned, 2);

    // A settled blank overrides a mark; an excluded sheet is never provisional.
    sheet.flags = {questionFlag(2, Resolution::makeBlank()), questionFlag(1)};
    sheet.excluded = true;
    score = Scoring::scoreSheet(sheet, exam);
    EXPECT_FALSE(score.provisional);
    EXPECT_EQ(score.responses, (Responses(3)));
}

// Stored tests are decoded as written: indexes taken from them must never read outside
// the lists they index.
TEST(Scoring, DamagedStoredOrdersAreTakenAsAbsent)
{
    Exam exam = makeExam({0, 1, 2, 3});
    exam.setVersionCount(2);
    // Order entries outside the test, and an order shorter than the count.
    exam.versions[1].order = {7, -1, 0};
    // Position 0's choice list is empty and position 2's holds a single entry.
    exam.versions[1].choiceOrder = std::vector<std::vector<int>>{{}, {1, 0, 2, 3}, {3}};

    // Positions 0 and 1 name no question of the test. Position 2 prints master 0: a
    // place beyond its one-entry list stays as read (1), place 0 maps to 3. Position 3
    // is beyond the order, position 4 beyond the count.
    const ScannedSheet sheet = makeSheet(1, {0, 0, 1, 2, 3}, 1);
    EXPECT_EQ(Scoring::masterResponses(sheet, exam), (Responses{1, std::nullopt, std::nullopt, std::nullopt}));
    const ScannedSheet placeZero = makeSheet(2, {std::nullopt, std::nullopt, 0}, 1);
    EXPECT_EQ(Scoring::masterResponses(placeZero, exam), (Responses{3, std::nullopt, std::nullopt, std::nullopt}));

    // A key longer than the question count: the extra question counts and is wrong.
    Exam longKey = makeExam({0, 1});
    longKey.key.push_back(QuestionKey{{0}, 2, false});
    const SheetScore score = Scoring::scoreSheet(makeSheet(1, {0, 1, 0}), longKey);
    EXPECT_EQ(score.correct, (Correct{true, true}));
    EXPECT_EQ(score.earned, 2);
    EXPECT_EQ(score.possible, 4);

    // A negative question count gives empty lists.
    Exam negative = makeExam({0});
    negative.questionCount = -3;
    EXPECT_TRUE(Scoring::masterResponses(makeSheet(1, {0}), negative).empty());
}

} // namespace
