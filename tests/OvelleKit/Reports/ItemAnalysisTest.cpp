/*
 * Checks the figures and notes of ItemAnalysis::analyzeItems against values worked out by hand.
 * The tests build an exam and a few sheets, run the analysis, then read the per-question items and
 * the exam summary. Sheets are often given as rows of right and wrong answers, and their order
 * matters because it settles ties in the ranking. Many cases sit exactly on a limit, such as a
 * sheet count, a share of right answers or a band edge. The variance and correlation helpers and
 * the note texts are tested directly at the end.
 */
#include "Reports/ItemAnalysis.h"

#include "ReportsFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ReportsFixtures;

namespace {

using Notes = std::vector<ItemNote>;

// Choice A is right everywhere. In the rows passed to sheetsFromRows a 1 then becomes an A and a 0
// a B, as the choice counts in CheckValue show.
Exam allA(int questions)
{
    return makeExam(std::vector<std::optional<int>>(static_cast<std::size_t>(questions), 0));
}

// Equality includes the choice for distractor notes, so asking for strongDistractor(1) doesn't
// find one that names another choice.
bool hasNote(const ItemStats& item, const ItemNote& note)
{
    return std::find(item.notes.begin(), item.notes.end(), note) != item.notes.end();
}

// Four sheets on three one-point questions, right/wrong rows 111, 110, 100, 000; every
// figure worked out by hand from the formulas.
TEST(ItemAnalysis, CheckValue)
{
    // The totals are 3, 2, 1 and 0. Four sheets give groups of one, so each question compares the
    // first sheet, all right, with the last, all wrong, and has a discrimination of 1.
    const ItemAnalysis analysis = ItemAnalysis::analyzeItems(allA(3), sheetsFromRows({{1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}));
    ASSERT_EQ(analysis.items.size(), 3u);
    const double p[] = {0.75, 0.5, 0.25};
    // Each answer is correlated with the score on the other questions, not with the total. For
    // question 1 the answers 1, 1, 1, 0 meet rest scores 2, 1, 0, 0: covariance 0.1875 over
    // √(0.1875 × 0.6875) gives 0.5222.
    const double pointBiserial[] = {0.5222, 0.7071, 0.5222};
    const Notes notes[] = {{}, {}, {ItemNote::hard()}};
    for (std::size_t q = 0; q < 3; ++q) {
        const ItemStats& item = analysis.items[q];
        EXPECT_EQ(item.question, static_cast<int>(q));
        EXPECT_EQ(item.key, std::set<int>{0});
        EXPECT_EQ(item.count, 4);
        EXPECT_DOUBLE_EQ(item.p, p[q]) << q;
        EXPECT_EQ(item.correctCount, static_cast<int>(p[q] * 4));
        EXPECT_DOUBLE_EQ(item.discrimination, 1) << q;
        ASSERT_TRUE(item.pointBiserial.has_value()) << q;
        EXPECT_NEAR(*item.pointBiserial, pointBiserial[q], 0.00005) << q;
        EXPECT_EQ(item.choiceCounts, (std::vector<int>{item.correctCount, 4 - item.correctCount, 0, 0}));
        EXPECT_EQ(item.blankCount, 0);
        EXPECT_EQ(item.notes, notes[q]) << q;
    }
    const ExamSummary& summary = analysis.summary;
    EXPECT_EQ(summary.count, 4);
    ASSERT_TRUE(summary.reliability.has_value());
    // KR-20 with k = 3: the item variances 0.1875 + 0.25 + 0.1875 make 0.625, the totals have
    // variance 1.25, and 3/2 × (1 - 0.5) = 0.75.
    EXPECT_NEAR(*summary.reliability, 0.75, 1e-12);
    EXPECT_NEAR(summary.mean, 50, 1e-9);
    EXPECT_NEAR(summary.median, 50, 1e-9);
    // The variance divides by the number of sheets, not by one less: √1.25 / 3 × 100 = 37.27
    // percentage points.
    EXPECT_NEAR(summary.standardDeviation, 37.2678, 0.00005);
    EXPECT_EQ(summary.high, 100);
    EXPECT_EQ(summary.low, 0);
    // The scores 0, 33.3, 66.7 and 100 fall in bands 0, 3, 6 and 9.
    EXPECT_EQ(summary.histogram, (std::vector<int>{1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(summary.versionCounts, (std::map<int, int>{{0, 4}}));
    ASSERT_EQ(summary.versionMeans.size(), 1u);
    EXPECT_NEAR(summary.versionMeans.at(0), 50, 1e-9);
}

TEST(ItemAnalysis, NoCountedSheets)
{
    const Exam exam = allA(2);
    std::vector<ScannedSheet> excluded = sheetsFromRows({{1, 1}, {0, 1}});
    for (ScannedSheet& sheet : excluded)
        sheet.excluded = true;
    // Having no sheets and having only excluded ones must give the same result: a default summary,
    // but still one item for each question, with its choice counts sized to the exam.
    for (const auto& sheets : {std::vector<ScannedSheet>{}, excluded}) {
        const ItemAnalysis analysis = ItemAnalysis::analyzeItems(exam, sheets);
        EXPECT_EQ(analysis.summary, ExamSummary{});
        EXPECT_EQ(analysis.summary.histogram, std::vector<int>(10, 0));
        ASSERT_EQ(analysis.items.size(), 2u);
        for (const ItemStats& item : analysis.items) {
            EXPECT_EQ(item.count, 0);
            EXPECT_EQ(item.p, 0);
            EXPECT_EQ(item.discrimination, 0);
            EXPECT_FALSE(item.pointBiserial.has_value());
            EXPECT_EQ(item.choiceCounts, std::vector<int>(4, 0));
            EXPECT_EQ(item.blankCount, 0);
            // A share of 0 would otherwise fall under the "hard" limit, so the note must depend on
            // there being sheets to judge by.
            EXPECT_TRUE(item.notes.empty());
        }
    }
}

TEST(ItemAnalysis, TwoSheetsHaveNoCorrelationsOrReliability)
{
    const ItemAnalysis analysis = ItemAnalysis::analyzeItems(allA(2), sheetsFromRows({{1, 0}, {0, 0}}));
    EXPECT_EQ(analysis.summary.count, 2);
    // By the formula this would be 2 × (1 - 0.25 / 0.25) = 0, so the missing value comes from
    // having too few sheets and not from the data.
    EXPECT_FALSE(analysis.summary.reliability.has_value());
    for (const ItemStats& item : analysis.items) {
        EXPECT_FALSE(item.pointBiserial.has_value());
        EXPECT_EQ(item.discrimination, 0);
    }
    EXPECT_EQ(analysis.items[0].p, 0.5);
    EXPECT_EQ(analysis.summary.median, 25);
    // The scores are 50 and 0, both 25 away from their mean. Dividing by one less than the count
    // would give about 35.4 instead.
    EXPECT_EQ(analysis.summary.standardDeviation, 25);
}

// Three sheets: no groups, so no discrimination and no group notes, even where the top
// sheet chose a distractor that the weakest avoided; correlations and KR-20 exist.
TEST(ItemAnalysis, ThreeSheetsHaveNoGroups)
{
    // The totals are 2, 2 and 1. Rounding 0.27 × 3 = 0.81 would give a group of one, so the lack
    // of groups is a rule of its own.
    const ItemAnalysis analysis = ItemAnalysis::analyzeItems(allA(3), sheetsFromRows({{1, 1, 0}, {1, 0, 1}, {0, 0, 1}}));
    for (const ItemStats& item : analysis.items) {
        EXPECT_EQ(item.discrimination, 0);
        EXPECT_FALSE(hasNote(item, ItemNote::negative()));
        EXPECT_FALSE(hasNote(item, ItemNote::strongDistractor(1)));
    }
    // Question 1's rest scores are all 1: no spread, no correlation.
    EXPECT_FALSE(analysis.items[0].pointBiserial.has_value());
    ASSERT_TRUE(analysis.items[1].pointBiserial.has_value());
    // The answers 1, 0, 0 against rest scores 1, 2, 1 give a covariance of -1/9 over a variance of
    // 2/9 on both sides, hence -0.5.
    EXPECT_NEAR(*analysis.items[1].pointBiserial, -0.5, 1e-12);
    ASSERT_TRUE(analysis.items[2].pointBiserial.has_value());
    EXPECT_NEAR(*analysis.items[2].pointBiserial, -0.8660254, 1e-7);
    ASSERT_TRUE(analysis.summary.reliability.has_value());
    // Item variances of 3 × 2/9 over a total variance of 2/9 give 3/2 × (1 - 3) = -3. A negative
    // reliability is kept as it is and not raised to 0.
    EXPECT_NEAR(*analysis.summary.reliability, -3, 1e-12);
    EXPECT_EQ(analysis.items[0].notes, Notes{});  // p = 2/3
    EXPECT_EQ(analysis.items[1].notes, Notes{});  // p = 1/3
}

// Group size = round(0.27 N), at least 1, none up to three sheets. The best sheet alone
// answers question 1 right, so its discrimination is 1 ÷ group size.
TEST(ItemAnalysis, GroupSize)
{
    struct Case {
        int n;
        int groupSize;
    } cases[] = {{4, 1}, {5, 1}, {6, 2}, {10, 3}, {13, 4}, {30, 8}, {50, 14}, {100, 27}};
    for (const Case& c : cases) {
        std::vector<std::vector<int>> rows(static_cast<std::size_t>(c.n), {0, 1});
        // Only the first sheet has question 1 right, and its higher total puts it in the upper
        // group. That group's share is then 1 / size and the lower group's is 0: for 10 sheets,
        // 1/3.
        rows[0] = {1, 1};
        const ItemAnalysis analysis = ItemAnalysis::analyzeItems(allA(2), sheetsFromRows(rows));
        EXPECT_DOUBLE_EQ(analysis.items[0].discrimination, 1.0 / c.groupSize) << c.n;
    }
}

// Equal totals at a group boundary: the sheet earlier in the given order ranks higher.
TEST(ItemAnalysis, TiesAtTheGroupBoundaryFollowTheGivenOrder)
{
    // Upper boundary: sheets 1 and 2 both score 1; sheet 1 is the upper group.
    ItemAnalysis analysis = ItemAnalysis::analyzeItems(allA(2), sheetsFromRows({{0, 1}, {1, 0}, {0, 0}, {0, 0}}));
    // Sheet 1 missed question 1 and sheet 4 missed both, so question 1 shows no difference;
    // question 2 was right only at the top. Swapping the first two rows swaps the results.
    EXPECT_EQ(analysis.items[0].discrimination, 0);
    EXPECT_EQ(analysis.items[1].discrimination, 1);
    analysis = ItemAnalysis::analyzeItems(allA(2), sheetsFromRows({{1, 0}, {0, 1}, {0, 0}, {0, 0}}));
    EXPECT_EQ(analysis.items[0].discrimination, 1);
    EXPECT_EQ(analysis.items[1].discrimination, 0);

    // Lower boundary: sheets 3 and 4 both score 1; sheet 4 is the lower group.
    analysis = ItemAnalysis::analyzeItems(allA(2), sheetsFromRows({{1, 1}, {1, 1}, {1, 0}, {0, 1}}));
    // Sheet 4 missed question 1 but had question 2 right, like the top sheet, so only question 1
    // separates the groups. Had sheet 3 been the lower group, the two values would be the other
    // way round.
    EXPECT_EQ(analysis.items[0].discrimination, 1);
    EXPECT_EQ(analysis.items[1].discrimination, 0);
}

TEST(ItemAnalysis, EveryoneRightIsEasyAndStillCountsForReliability)
{
    const ItemAnalysis analysis =
        ItemAnalysis::analyzeItems(allA(4), sheetsFromRows({{1, 1, 1, 1}, {1, 1, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 1}}));
    const ItemStats& item = analysis.items[3];
    EXPECT_EQ(item.p, 1);
    EXPECT_EQ(item.notes, Notes{ItemNote::easy()});
    // The answers are all 1, so they have no spread to correlate, however much the rest scores
    // differ.
    EXPECT_FALSE(item.pointBiserial.has_value());
    // k = 4 with item variances .1875 + .25 + .1875 + 0 over a total variance of 1.25.
    ASSERT_TRUE(analysis.summary.reliability.has_value());
    // The question adds no variance but does raise k. Leaving it out would give 3/2 × 0.5 = 0.75
    // instead of 4/3 × 0.5 = 0.667, so the value shows that it was counted.
    EXPECT_NEAR(*analysis.summary.reliability, 4.0 / 3.0 * (1 - 0.625 / 1.25), 1e-12);
}

TEST(ItemAnalysis, DroppedAndUnkeyedQuestionsAreCountedButNotJudged)
{
    Exam exam = allA(3);
    // Question 2 loses its key, while question 3 keeps the key A and is dropped by the last
    // argument below. Both leave the scoring, each in its own way.
    exam.setAnswer(1, std::nullopt);
    ASSERT_TRUE(exam.setKey(2, {0}, 1, true));
    const std::vector<ScannedSheet> sheets = {
        makeSheet(1, {0, 0, 0}), makeSheet(2, {0, 1, 0}), makeSheet(3, {1, 0, std::nullopt}),
        makeSheet(4, {1, 3, 2}), makeSheet(5, {0, std::nullopt, 0})};
    const ItemAnalysis analysis = ItemAnalysis::analyzeItems(exam, sheets);
    for (std::size_t q : {1u, 2u}) {
        const ItemStats& item = analysis.items[q];
        // Three of the five sheets chose A on the dropped question, which matches its key, yet
        // none of them may count as right.
        EXPECT_EQ(item.correctCount, 0) << q;
        EXPECT_EQ(item.p, 0);
        EXPECT_EQ(item.discrimination, 0);
        EXPECT_FALSE(item.pointBiserial.has_value());
        EXPECT_TRUE(item.notes.empty());
    }
    EXPECT_TRUE(analysis.items[2].dropped);
    EXPECT_EQ(analysis.items[1].key, std::set<int>{});
    EXPECT_EQ(analysis.items[1].choiceCounts, (std::vector<int>{2, 1, 0, 1}));
    EXPECT_EQ(analysis.items[1].blankCount, 1);
    EXPECT_EQ(analysis.items[2].choiceCounts, (std::vector<int>{3, 0, 1, 0}));
    EXPECT_EQ(analysis.items[2].blankCount, 1);
    // One counted question: k = 1, so no reliability; its rest scores are all 0, so it
    // has no correlation either.
    EXPECT_FALSE(analysis.summary.reliability.has_value());
    EXPECT_FALSE(analysis.items[0].pointBiserial.has_value());
}

TEST(ItemAnalysis, AnswersBeyondTheChoicesCountAsBlank)
{
    const Exam exam = allA(1);
    // The sheet has no mark of its own; its flag is settled to choice index 7, though the exam has
    // only indexes 0 to 3. Such an answer has no column to go to, so it adds to the blanks and the
    // counts still make up both sheets.
    ScannedSheet settled = makeSheet(2, {std::nullopt});
    settled.flags = {questionFlag(0, Resolution::makeChoice(7))};  // taken as stored
    const ItemAnalysis analysis = ItemAnalysis::analyzeItems(exam, {makeSheet(1, {0}), settled});
    EXPECT_EQ(analysis.items[0].choiceCounts, (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(analysis.items[0].blankCount, 1);
}

TEST(ItemAnalysis, HardAndEasyThresholdsAreStrict)
{
    // Exactly 3 of 10 is 0.3 and not yet hard, and exactly 19 of 20 is 0.95 and not yet easy. Only
    // values beyond those limits earn the note.
    struct Case {
        int n, right;
        bool hard, easy;
    } cases[] = {{10, 2, true, false}, {10, 3, false, false}, {20, 19, false, false}, {20, 20, false, true}};
    for (const Case& c : cases) {
        std::vector<std::vector<int>> rows;
        for (int i = 0; i < c.n; ++i)
            rows.push_back({i < c.right ? 1 : 0});
        const ItemStats item = ItemAnalysis::analyzeItems(allA(1), sheetsFromRows(rows)).items[0];
        EXPECT_EQ(hasNote(item, ItemNote::hard()), c.hard) << c.n << " " << c.right;
        EXPECT_EQ(hasNote(item, ItemNote::easy()), c.easy) << c.n << " " << c.right;
    }
}

// Notes come in their fixed order: hard, easy, negative, strong distractor, unused.
TEST(ItemAnalysis, NegativeDiscriminationAndStrongDistractor)
{
    const std::vector<ScannedSheet> sheets = {
        makeSheet(1, {1, 0, 0}),                      // total 2: the upper group, chose B
        makeSheet(2, {1, 0, std::nullopt}),           // total 1
        makeSheet(3, {2, std::nullopt, 0}),           // total 1
        makeSheet(4, {0, std::nullopt, std::nullopt}) // total 1, last: the lower group
    };
    // Question 1 was right on one sheet of four, which is under 0.3, and that sheet is the lower
    // group: 0 - 1 = -1. Nobody chose D either, but four sheets are too few for an unused note.
    const ItemStats item = ItemAnalysis::analyzeItems(allA(3), sheets).items[0];
    EXPECT_EQ(item.discrimination, -1);
    EXPECT_EQ(item.notes, (Notes{ItemNote::hard(), ItemNote::negative(), ItemNote::strongDistractor(1)}));
}

TEST(ItemAnalysis, StrongDistractorTieNamesTheLowerIndex)
{
    // Six sheets: a group of two. The two best chose C and B on question 1.
    auto sheets = [](std::optional<int> secondBest) {
        // The first two sheets have the other three questions right and so outrank the rest, which
        // have only question 1. With B as the second choice, B and C get one vote each in the
        // upper group and the key gets none.
        std::vector<ScannedSheet> result = {makeSheet(1, {2, 0, 0, 0}), makeSheet(2, {secondBest, 0, 0, 0})};
        for (int n = 3; n <= 6; ++n)
            result.push_back(makeSheet(n, {0, std::nullopt, std::nullopt, std::nullopt}));
        return result;
    };
    ItemStats item = ItemAnalysis::analyzeItems(allA(4), sheets(1)).items[0];
    EXPECT_EQ(item.notes, (Notes{ItemNote::negative(), ItemNote::strongDistractor(1)}));
    // A distractor only as popular as the key in the upper group gives no note.
    item = ItemAnalysis::analyzeItems(allA(4), sheets(0)).items[0];
    // Now C and the key A have one vote each at the top. The upper share is 0.5 against 1 in the
    // lower group, so the discrimination of -0.5 still earns the negative note.
    EXPECT_EQ(item.notes, (Notes{ItemNote::negative()}));
}

TEST(ItemAnalysis, UnusedDistractorsOnlyFromTenSheets)
{
    // Both questions are keyed to B, so A can be an unused distractor while the key itself is
    // never listed as one.
    const Exam exam = makeExam({1, 1});
    auto sheets = [](int n) {
        std::vector<ScannedSheet> result;
        for (int i = 0; i < n; ++i)
            result.push_back(makeSheet(i + 1, {i % 3, 1}));  // A, B and C on question 1; never D
        return result;
    };
    ItemAnalysis analysis = ItemAnalysis::analyzeItems(exam, sheets(9));
    EXPECT_EQ(analysis.items[0].notes, Notes{});
    EXPECT_EQ(analysis.items[1].notes, Notes{ItemNote::easy()});

    analysis = ItemAnalysis::analyzeItems(exam, sheets(10));
    // Ten sheets choose A four times and B and C three times. B's share is exactly 0.3, so the
    // unused D is the only thing to report.
    EXPECT_EQ(analysis.items[0].notes, Notes{ItemNote::unusedDistractor(3)});
    EXPECT_EQ(analysis.items[0].notes[0].text(), QStringLiteral("Nobody chose D"));
    // Everyone chose B, so each of the other three gets its own note, in choice order after the
    // "easy" one.
    EXPECT_EQ(analysis.items[1].notes, (Notes{ItemNote::easy(), ItemNote::unusedDistractor(0), ItemNote::unusedDistractor(2),
                                              ItemNote::unusedDistractor(3)}));
}

TEST(ItemAnalysis, HistogramBands)
{
    Exam exam = allA(2);
    ASSERT_TRUE(exam.setKey(0, {0}, 89.99, false));
    ASSERT_TRUE(exam.setKey(1, {0}, 10.01, false));
    // The points add up to 100, so the scores in percent are 89.99, 100, 0 and 10.01. The first
    // would print as 90.0 but belongs in band 8, because the band comes from the unrounded score.
    // A full 100 goes into the last band.
    const ItemAnalysis analysis = ItemAnalysis::analyzeItems(exam, sheetsFromRows({{1, 0}, {1, 1}, {0, 0}, {0, 1}}));
    EXPECT_NEAR(analysis.summary.high, 100, 1e-9);
    EXPECT_EQ(analysis.summary.histogram, (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST(ItemAnalysis, VersionStatisticsHoldOnlyVersionsWithCountedSheets)
{
    Exam exam = makeExam({0, 1, 2, 3, 0, 1});
    exam.setVersionCount(3);
    // If both versions had the same order, marks read in the wrong order would still score right
    // and the test would prove nothing.
    ASSERT_NE(exam.versions[2].order, exam.versions[0].order);
    // Marks that answer every question right on version C (its own printed order).
    std::vector<std::optional<int>> rightOnC;
    // The key is read in version C's order, and the first accepted answer is enough to be right.
    // Taking it needs a non-empty set, which holds because all six questions are keyed.
    for (const std::set<int>& accepted : exam.keyForVersion(2))
        rightOnC.push_back(*accepted.begin());
    ScannedSheet excludedB = makeSheet(4, std::vector<std::optional<int>>(6, 0), 1);
    excludedB.excluded = true;
    const std::vector<ScannedSheet> sheets = {
        makeSheet(1, {0, 1, 2, 3, 0, 1}, 0), makeSheet(2, rightOnC, 2),
        makeSheet(3, std::vector<std::optional<int>>(6, std::nullopt), 2), excludedB};
    const ExamSummary summary = ItemAnalysis::analyzeItems(exam, sheets).summary;
    EXPECT_EQ(summary.count, 3);
    EXPECT_EQ(summary.versionCounts, (std::map<int, int>{{0, 1}, {2, 2}}));
    // Version C averages a full sheet and a blank one: (100 + 0) / 2 = 50. The blank sheet counts,
    // whereas version B's only sheet is excluded, so B has no entry rather than a zero.
    EXPECT_EQ(summary.versionMeans, (std::map<int, double>{{0, 100}, {2, 50}}));
}

TEST(ItemAnalysis, VarianceAndCorrelation)
{
    EXPECT_EQ(ItemAnalysis::variance({}), 0);
    EXPECT_EQ(ItemAnalysis::variance({5}), 0);
    // The squared distances from the mean 2.5 add up to 5, and dividing by all 4 values gives
    // 1.25. Empty and single inputs give 0.
    EXPECT_DOUBLE_EQ(ItemAnalysis::variance({1, 2, 3, 4}), 1.25);

    struct Case {
        std::vector<double> x, y;
        // No value means that a correlation is undefined, with a single pair or with a side that
        // never varies. That differs from 0.0, which is a real result for two sides that vary
        // independently.
        std::optional<double> expect;
    } cases[] = {
        {{1, 2}, {2, 4}, 1.0},
        {{1, 2, 3}, {3, 2, 1}, -1.0},
        {{1, 0, 1, 0}, {1, 1, 0, 0}, 0.0},
        {{1}, {1}, std::nullopt},
        {{1, 1, 1}, {1, 2, 3}, std::nullopt},
        {{1, 2, 3}, {4, 4, 4}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> r = ItemAnalysis::correlation(c.x, c.y);
        // Stops here when only one side has a value, so that the comparison below never reads an
        // empty expectation.
        ASSERT_EQ(r.has_value(), c.expect.has_value());
        if (r) {
            EXPECT_NEAR(*r, *c.expect, 1e-12);
        }
    }
}

TEST(ItemNote, TextsAndKeyChecks)
{
    struct Case {
        ItemNote note;
        const char* text;
        // Set only for the two notes whose advice is to check the key; the report prints these in
        // its warning colour.
        bool keyCheck;
    } cases[] = {
        {ItemNote::hard(), "Hard: under 30% right", false},
        {ItemNote::easy(), "Nearly everyone got it", false},
        {ItemNote::negative(), "Lower scorers did better. Check the key", true},
        {ItemNote::strongDistractor(2), "Top students chose C. Check the key", true},
        {ItemNote::unusedDistractor(4), "Nobody chose E", false},
        {ItemNote::unusedDistractor(9), "Nobody chose ?", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.note.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.note.suggestsKeyCheck(), c.keyCheck) << c.text;
    }
    // A note about the question as a whole ignores the choice index when compared, whereas for
    // distractor notes the index and the kind must both match.
    EXPECT_EQ(ItemNote::hard(), (ItemNote{ItemNote::Kind::hard, 3}));
    EXPECT_NE(ItemNote::strongDistractor(1), ItemNote::strongDistractor(2));
    EXPECT_NE(ItemNote::strongDistractor(1), ItemNote::unusedDistractor(1));
}

} // namespace
