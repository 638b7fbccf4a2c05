/*
 * Checks the functions in ReportRules that turn an ExamSummary, an ExamDocument or an ItemStats
 * into the texts, tones and bar widths of the results step. No widget is created: a test builds
 * its input by hand or from the fixtures, calls one or a few functions and compares whole rows or
 * single fields. Much of the weight lies on edges: halves that must round to even, negative values
 * that print as zero, stored lists shorter than expected, and scores that are still provisional.
 * One test changes the default locale of the process and puts it back at its end.
 */
#include "Screens/Results/ReportRules.h"

#include "OvelleKit/Reports/ReportsFixtures.h"

#include <gtest/gtest.h>

namespace {

using ReportRules::Tone;
using ReportsFixtures::idFlag;
using ReportsFixtures::makeExam;
using ReportsFixtures::makeSheet;
using ReportsFixtures::questionFlag;

TEST(ReportRulesBanner, BlockerTextAsItComesOrTheGreenLine)
{
    struct Case {
        std::optional<QString> blocker;
        int openItems;
        // After the text come three flags. In the cases below the first and the last are true only
        // when there is no blocker, and the middle one is true only when openItems is above zero.
        ReportRules::Banner expected;
    };
    const QString oneOpen = QStringLiteral("1 item still needs a look in Review.");
    const QString twoUnkeyed = QStringLiteral("2 questions have no answer in the key.");
    const QString final = QStringLiteral("Every mark is settled. Scores are final.");
    const Case cases[] = {
        {oneOpen, 1, {oneOpen, false, true, false}},
        // Open Review follows the open items alone, beside the unkeyed text too.
        {twoUnkeyed, 3, {twoUnkeyed, false, true, false}},
        {twoUnkeyed, 0, {twoUnkeyed, false, false, false}},
        {std::nullopt, 0, {final, true, false, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportRules::banner(c.blocker, c.openItems), c.expected) << c.expected.text.toStdString();
}

TEST(ReportRulesBanner, TooltipsNameTheShortcutsInTheDesktopsWords)
{
    // The expected texts spell the keys as "Ctrl+E", so they hold on desktops whose native
    // shortcut text is written that way.
    EXPECT_EQ(ReportRules::gradebookToolTip(QKeySequence(Qt::CTRL | Qt::Key_E)),
              "Scores and answers for your gradebook (Ctrl+E)");
    EXPECT_EQ(ReportRules::itemAnalysisToolTip(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)),
              "The question-by-question report (Ctrl+Shift+E)");
}

// Means and medians go through printf-style rounding, where an exact half goes to the even
// neighbour. 72.5 and 73.5 have exact binary forms, so they really are ties: 72.5 goes down to 72
// and 73.5 goes up to 74. Rounding halves upward would give 73 for the mean and fail here.
TEST(ReportRulesCards, PrintfRoundingAndTheMissingReliability)
{
    ExamSummary summary;
    summary.count = 26;
    summary.mean = 72.5;    // an exact half rounds to even: 72
    summary.median = 73.5;  // 74
    summary.high = 100;
    summary.low = 0.4;
    summary.reliability = 0.8567;

    const std::vector<ReportRules::Card> cards = ReportRules::cards(summary);
    // An assertion rather than an expectation, because the loop and the direct index 5 below would
    // read past the end of a shorter list.
    ASSERT_EQ(cards.size(), 6u);
    const std::pair<const char*, const char*> expected[] = {
        {"SHEETS", "26"}, {"MEAN", "72%"}, {"MEDIAN", "74%"}, {"HIGH", "100%"}, {"LOW", "0%"}, {"RELIABILITY", "0.86"},
    };
    for (std::size_t index = 0; index < cards.size(); ++index) {
        EXPECT_EQ(cards[index].title, expected[index].first);
        EXPECT_EQ(cards[index].value, expected[index].second) << expected[index].first;
        // Index 5 is the reliability card, the only one that carries a tooltip.
        EXPECT_EQ(cards[index].toolTip.isEmpty(), index != 5) << expected[index].first;
    }
    EXPECT_EQ(cards[5].toolTip,
              "Cronbach's alpha (KR-20 for one-point questions). Above 0.7 is good for a classroom test.");

    // Reliability is optional. Without it the card stays in its place and shows an em dash, so the
    // list still has an entry at index 5.
    summary.reliability.reset();
    EXPECT_EQ(ReportRules::cards(summary)[5].value, "\u2014");
    // The titles are upper-cased by the locale's rules.
    EXPECT_EQ(ReportRules::cards(summary, QLocale(QLocale::Turkish))[5].title, "REL\u0130AB\u0130L\u0130TY");
}

TEST(ReportRulesNumbers, FormatsDoNotFollowTheLocaleAndKeepTheSign)
{
    // A default-constructed QLocale is a copy of the current default, kept so that it can be
    // restored. The default is shared by the whole process, and leaving German in place would
    // reach the tests that run later.
    const QLocale before;
    // German writes a decimal comma, so a formatter that used the default locale would give "0,86"
    // below.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(ReportRules::twoDecimals(0.8567), "0.86");
    // The value rounds to zero but keeps its minus sign, as printf does. The discrimination column
    // relies on this to show that a tiny value is below zero.
    EXPECT_EQ(ReportRules::twoDecimals(-0.001), "-0.00");
    EXPECT_EQ(ReportRules::percent(62.5), "62%");
    QLocale::setDefault(before);
}

// Bars are ten points wide except the last, which also takes a score of exactly 100 and so covers
// 90 to 100.
TEST(ReportRulesHistogram, TenBarsWithTheirSpokenCountsZerosIncluded)
{
    ExamSummary summary;
    summary.histogram = {0, 0, 0, 0, 0, 1, 2, 5, 4, 3};
    const std::vector<ReportRules::HistogramBar> bars = ReportRules::histogramBars(summary);
    ASSERT_EQ(bars.size(), 10u);
    EXPECT_EQ(bars[0], (ReportRules::HistogramBar{"0s", "0 to 9 percent", 0}));
    EXPECT_EQ(bars[8], (ReportRules::HistogramBar{"80s", "80 to 89 percent", 4}));
    EXPECT_EQ(bars[9], (ReportRules::HistogramBar{"90\u2013100", "90 to 100 percent", 3}));
    // The description joins the spoken label and count of all ten bars with semicolons, empty bars
    // included. The noun stays "students" for a count of 1 too.
    EXPECT_EQ(ReportRules::histogramDescription(summary),
              "0 to 9 percent: 0 students; 10 to 19 percent: 0 students; 20 to 29 percent: 0 students; "
              "30 to 39 percent: 0 students; 40 to 49 percent: 0 students; 50 to 59 percent: 1 students; "
              "60 to 69 percent: 2 students; 70 to 79 percent: 5 students; 80 to 89 percent: 4 students; "
              "90 to 100 percent: 3 students");

    // A damaged summary with too few bins reads the missing ones as empty.
    summary.histogram = {2, 1};
    // Two stored bins still give ten bars: the second keeps its count of 1 and the tenth reads 0
    // instead of reaching past the end of the stored list.
    const std::vector<ReportRules::HistogramBar> shortBars = ReportRules::histogramBars(summary);
    ASSERT_EQ(shortBars.size(), 10u);
    EXPECT_EQ(shortBars[1].count, 1);
    EXPECT_EQ(shortBars[9].count, 0);
}

TEST(ReportRulesHistogram, AboutFourRoundTicksReachingTheTallestBar)
{
    // The steps here are 1, 2, 5, 10 or 50, and the last tick is the first multiple of the step
    // that reaches the tallest bar. For 11 the step is 5 and the axis ends at 15; for 26 it is 10
    // and ends at 30. An empty histogram still gets 0 and 1, so the axis has a height.
    const std::pair<int, std::vector<int>> cases[] = {
        {0, {0, 1}},
        {1, {0, 1}},
        {3, {0, 1, 2, 3}},
        {5, {0, 1, 2, 3, 4, 5}},
        {6, {0, 2, 4, 6}},
        {9, {0, 2, 4, 6, 8, 10}},
        {11, {0, 5, 10, 15}},
        {26, {0, 10, 20, 30}},
        {120, {0, 50, 100, 150}},
    };
    for (const auto& [tallest, ticks] : cases)
        EXPECT_EQ(ReportRules::axisTicks(tallest), ticks) << tallest;
}

TEST(ReportRulesVersions, RowsInLetterOrderWithCountsAndAMissingMeanAsZero)
{
    ExamSummary summary;
    // Version 1 is given before version 0 on purpose; the rows must come out as A, then B.
    summary.versionCounts = {{1, 12}, {0, 14}};
    summary.versionMeans = {{0, 72.5}, {1, 80.25}};
    EXPECT_TRUE(ReportRules::showsVersionMeans(summary));
    EXPECT_EQ(ReportRules::versionRows(summary), (std::vector<ReportRules::VersionRow>{
                                                     {"Version A", "72%", "(14)"}, {"Version B", "80%", "(12)"}}));

    summary.versionCounts[2] = 1;  // counted, but without a mean
    EXPECT_EQ(ReportRules::versionRows(summary).back(), (ReportRules::VersionRow{"Version C", "0%", "(1)"}));

    // The means of A and B are still stored at this point. Only the counts are cut to one version,
    // which shows that the counts decide whether the section appears.
    summary.versionCounts = {{0, 26}};
    EXPECT_FALSE(ReportRules::showsVersionMeans(summary));
}

// A four-question test keyed A B C D with a roster of two.
ExamDocument scoredClass()
{
    ExamDocument document;
    // Answers are choice indexes from zero, so 0 1 2 3 is the key A B C D. The document starts
    // without sheets and each test adds its own.
    document.exam = makeExam({0, 1, 2, 3});
    document.roster.students = {{QStringLiteral("1001"), QStringLiteral("Ann"), QStringLiteral("Adams")},
                                {QStringLiteral("1002"), QStringLiteral("Cy"), QStringLiteral("Baker <b>")}};
    return document;
}

TEST(ReportRulesScores, NamesSortAsAFileBrowserDoesAndTiesKeepTheirOrder)
{
    ExamDocument document = scoredClass();
    // With four questions each right answer is worth 25%. Answers 0 1 2 0 miss only the last one
    // and give 75%, and 0 0 0 0 hit only the first and give 25%.
    document.sheets = {
        makeSheet(10, {0, 1, 2, 3}),                             // no ID: Sheet 10
        makeSheet(2, {0, 1, 2, 0}, 0, QStringLiteral("9999")),   // not on the roster: Sheet 2
        makeSheet(3, {0, 0, 0, 0}, 0, QStringLiteral("1001")),   // Adams, Ann, 25%
        makeSheet(4, {0, 1, 0, 0}, 0, QStringLiteral("1001")),   // Adams, Ann again, 50%
        makeSheet(5, {0, 1, 2, 3}, 0, QStringLiteral("1002")),   // outside text, as it is
        makeSheet(6, {0, 1, 2, 3}, 0, QStringLiteral("1002")),   // left out: not listed
    };
    // Index 5 is sheet number 6, the last in the list.
    document.sheets[5].excluded = true;

    const std::vector<ReportRules::ScoreRow> rows = ReportRules::scoreRows(document);
    // Digits compare as numbers, so "Sheet 2" precedes "Sheet 10", which a plain text sort would
    // reverse. The two rows for Adams have equal names and stay in sheet order, 25% before 50%, so
    // the sort has to be stable.
    const std::vector<ReportRules::ScoreRow> expected = {
        {"Adams, Ann", "A", "25%", false},
        {"Adams, Ann", "A", "50%", false},
        {"Baker <b>, Cy", "A", "100%", false},
        {"Sheet 2", "A", "75%", false},
        {"Sheet 10", "A", "100%", false},
    };
    EXPECT_EQ(rows, expected);
}

TEST(ReportRulesScores, OpenFlagsMakeTheScoreProvisionalAndHideTheStudent)
{
    ExamDocument document = scoredClass();
    ScannedSheet open = makeSheet(1, {0, 1, 2, 3}, 0, QStringLiteral("1001"));
    // A flag made without a resolution is open. The one on the settled sheet below has a choice
    // and no longer counts against the score.
    open.flags = {questionFlag(2)};
    ScannedSheet openID = makeSheet(2, {0, 1, 2, 3}, 0, QStringLiteral("1001"));
    openID.flags = {idFlag()};
    ScannedSheet settled = makeSheet(3, {0, 1, 2, 3}, 0, QStringLiteral("1002"));
    settled.flags = {questionFlag(2, Resolution::makeChoice(2))};
    ScannedSheet nothingPossible = makeSheet(4, {0, 1, 2, 3}, 0, QStringLiteral("1002"));
    document.sheets = {open, openID, settled};

    const std::vector<ReportRules::ScoreRow> rows = ReportRules::scoreRows(document);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "Adams, Ann");
    EXPECT_TRUE(rows[0].provisional);
    EXPECT_EQ(ReportRules::scoreTone(rows[0]), Tone::attention);
    EXPECT_EQ(ReportRules::scoreHint(rows[0]), "Provisional until review is done");
    // The spoken text says nothing about the score being provisional; that is left to the hint.
    EXPECT_EQ(ReportRules::scoreSpoken(rows[0]), "Adams, Ann, A, 100%");
    EXPECT_EQ(rows[1].name, "Baker <b>, Cy");
    EXPECT_FALSE(rows[1].provisional);
    EXPECT_EQ(ReportRules::scoreTone(rows[1]), Tone::primary);
    EXPECT_EQ(ReportRules::scoreHint(rows[1]), "");
    // An open ID flag leaves the sheet without a student until it is settled.
    EXPECT_EQ(rows[2].name, "Sheet 2");
    EXPECT_TRUE(rows[2].provisional);

    // Every question dropped: nothing is possible and the sheet shows 0%.
    ExamDocument dropped = scoredClass();
    // With all four questions dropped there are no points to divide by, so the percent must not
    // come from a plain division.
    for (QuestionKey& key : dropped.exam.key)
        key.dropped = true;
    dropped.sheets = {nothingPossible};
    EXPECT_EQ(ReportRules::scoreRows(dropped).at(0).percent, "0%");
}

// A base row for the item tests: question index 2, which is shown as 3, and key B unless the
// caller passes another set. The value of p is set apart from the choice counts, so the two need
// not agree.
ItemStats item(double p, std::set<int> key = {1})
{
    ItemStats stats;
    stats.question = 2;
    stats.key = std::move(key);
    stats.p = p;
    stats.discrimination = 0.42;
    stats.choiceCounts = {1, 2, 0, 0};
    return stats;
}

TEST(ReportRulesItems, BarColourAndWidthAtTheBoundaries)
{
    struct Case {
        double p;
        Tone tone;
        double width;
    };
    // The colour changes exactly at 0.3 and 0.6, and the boundary value belongs to the better
    // band. The width is p times 100 but at least 3, so 0.02 gives 3 instead of 2.
    const Case cases[] = {
        {0.0, Tone::problem, 3},  // a sliver, never an empty track
        {0.02, Tone::problem, 3},
        {0.29, Tone::problem, 29},
        {0.3, Tone::attention, 30},
        {0.59, Tone::attention, 59},
        {0.6, Tone::good, 60},
        {1.0, Tone::good, 100},
    };
    for (const Case& c : cases) {
        const ReportRules::ItemRow row = ReportRules::itemRow(item(c.p), 4);
        EXPECT_EQ(row.barTone, c.tone) << c.p;
        EXPECT_DOUBLE_EQ(row.barWidth, c.width) << c.p;
    }
}

TEST(ReportRulesItems, ARowsTextsAndItsSpokenSummary)
{
    ItemStats stats = item(2.0 / 3.0);
    stats.notes = {ItemNote::easy()};
    const ReportRules::ItemRow row = ReportRules::itemRow(stats, 4);
    EXPECT_EQ(row.number, "3");
    EXPECT_EQ(row.key, "B");
    EXPECT_EQ(row.right, "67%");
    EXPECT_EQ(row.discrimination, "0.42");
    EXPECT_EQ(row.discriminationTone, Tone::primary);
    // The flag in each cell marks a keyed choice, here B alone.
    EXPECT_EQ(row.answers, (std::vector<ReportRules::AnswerCell>{{"A 1", false}, {"B 2", true}, {"C 0", false}, {"D 0", false}}));
    EXPECT_EQ(row.blanks, "");
    EXPECT_EQ(row.notes, "Nearly everyone got it");
    EXPECT_EQ(row.notesTone, Tone::secondary);
    // Spoken, the percent is cut toward zero: two thirds is 66 while the row shows 67%.
    EXPECT_EQ(row.spoken, "Question 3, key B, 66 percent right, discrimination 0.42, A chosen 1, B chosen 2, "
                          "C chosen 0, D chosen 0, Nearly everyone got it");
    // 29 of 100 is stored as 28.999…: it is still spoken as 29.
    EXPECT_NE(ReportRules::itemRow(item(29.0 / 100.0), 4).spoken.indexOf(QStringLiteral(", 29 percent right,")), -1);
}

TEST(ReportRulesItems, DroppedTwoKeysBlanksAndShortCounts)
{
    ItemStats dropped = item(0.5);
    dropped.dropped = true;
    const ReportRules::ItemRow droppedRow = ReportRules::itemRow(dropped, 4);
    EXPECT_EQ(droppedRow.key, "\u2014");
    EXPECT_EQ(droppedRow.right, "dropped");
    EXPECT_EQ(droppedRow.barTone, Tone::attention);  // the bar still follows p
    // The row shows a dash and "dropped", while the spoken text still gives the stored key and
    // percent.
    EXPECT_TRUE(droppedRow.spoken.startsWith(QStringLiteral("Question 3, key B, 50 percent right")));

    ItemStats twoKeys = item(0.8, {0, 2});
    twoKeys.blankCount = 3;
    // Stored counts shorter than the test's choices (damaged or older data).
    twoKeys.choiceCounts = {4, 1};
    const ReportRules::ItemRow twoKeysRow = ReportRules::itemRow(twoKeys, 5);
    EXPECT_EQ(twoKeysRow.key, "A/C");
    // Five choices are asked for but two counts are stored, so C, D and E read 0. C is still
    // marked as keyed, because the mark comes from the key and not from the counts.
    EXPECT_EQ(twoKeysRow.answers, (std::vector<ReportRules::AnswerCell>{
                                      {"A 4", true}, {"B 1", false}, {"C 0", true}, {"D 0", false}, {"E 0", false}}));
    EXPECT_EQ(twoKeysRow.blanks, "\u2013 3");
    // The blank count is not spoken.
    EXPECT_TRUE(twoKeysRow.spoken.endsWith(QStringLiteral("E chosen 0")));
}

TEST(ReportRulesItems, DiscriminationAndNotesColourFollowTheirValues)
{
    const std::pair<double, std::pair<const char*, Tone>> discriminations[] = {
        {-0.05, {"-0.05", Tone::problem}},
        {-0.001, {"-0.00", Tone::problem}},  // the colour follows the value, not its text
        {0.0, {"0.00", Tone::primary}},
    };
    for (const auto& [value, expected] : discriminations) {
        ItemStats stats = item(0.5);
        stats.discrimination = value;
        const ReportRules::ItemRow row = ReportRules::itemRow(stats, 4);
        EXPECT_EQ(row.discrimination, expected.first);
        EXPECT_EQ(row.discriminationTone, expected.second) << value;
    }

    // Notes are joined with semicolons in the order given. A strong distractor or a negative note
    // turns the whole line to the problem tone, even beside a harmless one; "hard" and "unused
    // distractor" alone leave it secondary.
    const std::pair<std::vector<ItemNote>, std::pair<const char*, Tone>> notes[] = {
        {{ItemNote::unusedDistractor(3), ItemNote::hard()}, {"Nobody chose D; Hard: under 30% right", Tone::secondary}},
        {{ItemNote::strongDistractor(0), ItemNote::hard()},
         {"Top students chose A. Check the key; Hard: under 30% right", Tone::problem}},
        {{ItemNote::negative()}, {"Lower scorers did better. Check the key", Tone::problem}},
        {{}, {"", Tone::secondary}},
    };
    for (const auto& [list, expected] : notes) {
        // The last case has no notes and expects an empty text although p is 0.2, so itemRow only
        // words the notes it is handed and does not derive any from p.
        ItemStats stats = item(0.2);
        stats.notes = list;
        const ReportRules::ItemRow row = ReportRules::itemRow(stats, 4);
        EXPECT_EQ(row.notes, expected.first);
        EXPECT_EQ(row.notesTone, expected.second) << expected.first;
    }
}

} // namespace
