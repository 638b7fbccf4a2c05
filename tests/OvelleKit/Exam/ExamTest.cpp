/*
 * Exercises an exam from creation to its stored JSON: counts are clamped, a key is set or pasted,
 * versions are generated from the seed, and the whole is encoded and decoded. Questions, choices
 * and version letters are stored from 0, while orders typed by a person count from 1. A version's
 * order maps a printed position to a master question, and its optional choice lists map a printed
 * place to a master choice. The key is kept in master numbering and translated per version on
 * request. Generation is deterministic for a seed, so edited exams are compared with a direct call
 * to Exam::makeVersion.
 */
#include "Exam/Exam.h"
#include "Exam/SplitMix64.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

namespace {

// Fixed so that results can be spelled out: the short code is its first eight digits, 3F2504E0,
// and the JSON tests look for it in upper case and read it back from lower case.
const QUuid testID = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));

// Every argument has a default, so a test names just the counts it depends on. The order is
// questions, choices, ID digits, paper, seed; three plain ints in a row are easy to swap
// unnoticed.
Exam makeExam(int questions = 10, int choices = 4, int digits = 6, Paper paper = Paper::letter,
              std::uint64_t seed = 0)
{
    return Exam::make(testID, QStringLiteral("Cells"), Date{800000000.5}, questions, choices, digits, paper, seed);
}

// Returns 0 to n - 1, which is both the master order of n questions and the list of all their
// indexes. n must not be negative, because the cast would turn it into a huge size.
std::vector<int> range(int n)
{
    std::vector<int> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// --- construction and derived values ---------------------------------------------------

TEST(Exam, InitialiserClampsCounts)
{
    // The first three numbers go in, the last three must come out. The limits are 1 to 200
    // questions, 2 to 5 choices and 0 to 10 ID digits: 500, 9, 12 becomes 200, 5, 10. The last
    // three rows hold values already in range, limits included, that must pass unchanged.
    struct Case {
        int questions, choices, digits;
        int expectQuestions, expectChoices, expectDigits;
    } cases[] = {
        {0, 1, -3, 1, 2, 0},
        {500, 9, 12, 200, 5, 10},
        {30, 4, 6, 30, 4, 6},
        {200, 5, 10, 200, 5, 10},
        {1, 2, 0, 1, 2, 0},
    };
    for (const Case& c : cases) {
        const Exam exam = makeExam(c.questions, c.choices, c.digits);
        EXPECT_EQ(exam.questionCount, c.expectQuestions) << c.questions;
        EXPECT_EQ(exam.choiceCount, c.expectChoices) << c.choices;
        EXPECT_EQ(exam.idDigits, c.expectDigits) << c.digits;
        // The key is sized from the clamped count, not the requested one: asking for 0 questions
        // still gives one key entry.
        EXPECT_EQ(static_cast<int>(exam.key.size()), c.expectQuestions);
        EXPECT_TRUE(exam.isWellFormed());
    }
}

TEST(Exam, NewTestHasVersionAAndDefaultKeys)
{
    // A default key entry has no correct choice, is worth 1 point and is not dropped. Twelve of
    // them therefore total 12 points while all twelve questions still count as unkeyed.
    const Exam exam = makeExam(12);
    ASSERT_EQ(exam.versionCount(), 1);
    EXPECT_EQ(exam.versions[0].letter, 0);
    EXPECT_EQ(exam.versions[0].order, range(12));
    EXPECT_FALSE(exam.versions[0].choiceOrder.has_value());
    EXPECT_FALSE(exam.shuffleChoices);
    EXPECT_FALSE(exam.questions.has_value());
    for (const QuestionKey& k : exam.key)
        EXPECT_EQ(k, (QuestionKey{{}, 1.0, false}));
    EXPECT_EQ(exam.totalPoints(), 12.0);
    EXPECT_EQ(exam.unkeyedQuestions(), range(12));
}

TEST(Exam, SeedFromTheSystemWhenNoneGiven)
{
    // Both calls pass the same arguments and leave out the seed, so a difference can come only
    // from the seed drawn inside make. With seed 77 given, two exams must be equal as a whole.
    const Exam a = Exam::make(testID, QStringLiteral("T"), Date{1}, 5, 4, 0, Paper::letter);
    const Exam b = Exam::make(testID, QStringLiteral("T"), Date{1}, 5, 4, 0, Paper::letter);
    EXPECT_NE(a.seed, b.seed);
    EXPECT_EQ(makeExam(5, 4, 0, Paper::letter, 77), makeExam(5, 4, 0, Paper::letter, 77));
}

TEST(Exam, ShortCodeIsFirstEightHexDigits)
{
    EXPECT_EQ(makeExam().shortCode(), QStringLiteral("3F2504E0"));
    // The lower-case input shows that the code is put in upper case whatever the spelling of the
    // ID it was parsed from.
    Exam lower = makeExam();
    lower.id = QUuid::fromString(QStringLiteral("abcdef01-0000-4000-8000-000000000000"));
    EXPECT_EQ(lower.shortCode(), QStringLiteral("ABCDEF01"));
}

TEST(Exam, PageCount)
{
    // A page holds 100 questions, so 100 and 101 are the two sides of the step to a second page,
    // and 200 still fits on two.
    EXPECT_EQ(makeExam(100).pageCount(), 1);
    EXPECT_EQ(makeExam(101).pageCount(), 2);
    EXPECT_EQ(makeExam(1).pageCount(), 1);
    EXPECT_EQ(makeExam(200).pageCount(), 2);
}

TEST(Exam, TotalPointsAndUnkeyed)
{
    Exam exam = makeExam(4);
    exam.setKey(0, {1}, 2, false);      // keyed, 2 points
    exam.setKey(1, {}, 3, true);        // unkeyed and dropped: neither total nor unkeyed
    exam.setKey(2, {}, 0.5, false);     // unkeyed, still counts in the total
    exam.setKey(3, {0}, 4, true);       // keyed but dropped
    // Questions 0 and 2 count, 2 + 0.5 = 2.5. The 3 and 4 points of the dropped questions 1 and 3
    // are left out, whether keyed or not.
    EXPECT_EQ(exam.totalPoints(), 2.5);
    EXPECT_EQ(exam.unkeyedQuestions(), std::vector<int>{2});
}

TEST(Exam, HasMatchingQuestions)
{
    // A match needs one text per question and, in each text, as many choices as the exam has, here
    // 2 texts with 3 choices. Having no texts at all is not a match either.
    Exam exam = makeExam(2, 3);
    EXPECT_FALSE(exam.hasMatchingQuestions());
    const ExamQuestion q{QStringLiteral("Q"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {}};
    exam.questions = std::vector<ExamQuestion>{q};
    EXPECT_FALSE(exam.hasMatchingQuestions()) << "one text for two questions";
    exam.questions = std::vector<ExamQuestion>{q, q};
    EXPECT_TRUE(exam.hasMatchingQuestions());
    (*exam.questions)[1].choices.pop_back();
    EXPECT_FALSE(exam.hasMatchingQuestions()) << "a question with two choices";
}

TEST(Choices, LettersIndexesAndFormat)
{
    EXPECT_EQ(Choices::letter(0), QStringLiteral("A"));
    EXPECT_EQ(Choices::letter(4), QStringLiteral("E"));
    // Letters stop at E, the fifth choice. An index outside 0 to 4 gives a question mark instead
    // of failing, so text can still be made from bad stored values.
    EXPECT_EQ(Choices::letter(5), QStringLiteral("?"));
    EXPECT_EQ(Choices::letter(-1), QStringLiteral("?"));
    // Reading a letter ignores case but wants exactly one character from A to E; empty or longer
    // text gives no index.
    EXPECT_EQ(Choices::index(QStringLiteral("c")), 2);
    EXPECT_EQ(Choices::index(QStringLiteral("e")), 4);
    EXPECT_EQ(Choices::index(QStringLiteral("F")), std::nullopt);
    EXPECT_EQ(Choices::index(QStringLiteral("AB")), std::nullopt);
    EXPECT_EQ(Choices::index(QString()), std::nullopt);
    EXPECT_EQ(Choices::format({}), QString());
    // The set is ordered, so the letters come out ascending however they were entered: 2 and 0
    // print as A/C.
    EXPECT_EQ(Choices::format({2, 0}), QStringLiteral("A/C"));
    EXPECT_EQ(Choices::format({1, 7}), QStringLiteral("B/?"));
}

TEST(LayoutSignature, DescriptionUsesAnEnDash)
{
    EXPECT_EQ((LayoutSignature{40, 5, 0, Paper::a4}).description(),
              QString::fromUtf8("40 questions, A\u2013E, 0-digit ID, A4"));
    EXPECT_EQ((LayoutSignature{20, 4, 6, Paper::letter}).description(),
              QString::fromUtf8("20 questions, A\u2013D, 6-digit ID, US Letter"));
    // The last letter comes from the choice count minus one. Seven choices give index 6, which has
    // no letter and shows as a question mark.
    EXPECT_EQ((LayoutSignature{20, 7, 6, Paper::letter}).description(),
              QString::fromUtf8("20 questions, A\u2013?, 6-digit ID, US Letter"));
}

TEST(Paper, RawValuesTitlesAndSizes)
{
    EXPECT_EQ(paperFromRawValue(QStringLiteral("letter")), Paper::letter);
    EXPECT_EQ(paperFromRawValue(QStringLiteral("a4")), Paper::a4);
    // Raw values are matched with their case, since they are what the stored JSON holds. "A4" is
    // refused although "a4" is a paper.
    EXPECT_EQ(paperFromRawValue(QStringLiteral("A4")), std::nullopt);
    EXPECT_EQ(title(Paper::letter), QStringLiteral("US Letter"));
    EXPECT_EQ(pageSize(Paper::a4), QSizeF(595.28, 841.89));
    EXPECT_EQ(allPapers(), (std::vector<Paper>{Paper::letter, Paper::a4}));
}

// --- versions ----------------------------------------------------------------------------

// Worked orders, checked against an independent implementation of the same algorithm.
TEST(Versions, WorkedOrders)
{
    // These orders pin the exact random sequence and shuffle. If a change makes a row differ,
    // versions regenerated from an existing seed would no longer agree with sheets already
    // printed.
    struct Case {
        int letter;
        int questions;
        std::uint64_t seed;
        std::vector<int> order;
    } cases[] = {
        {1, 10, 0, {4, 1, 9, 3, 5, 0, 2, 7, 6, 8}},  // 3 fixed points, kept
        {1, 10, 6, {1, 5, 6, 0, 3, 4, 9, 8, 2, 7}},  // first shuffle had 4 fixed points
        {2, 10, 0, {0, 9, 2, 5, 3, 8, 6, 1, 4, 7}},
        {1, 30, 20261001, {6, 26, 19, 16, 4, 11, 10, 21, 9, 13, 20, 8, 1, 3, 2,
                           22, 27, 0, 5, 12, 7, 28, 23, 17, 14, 25, 15, 18, 29, 24}},
    };
    for (const Case& c : cases) {
        const ExamVersion v = Exam::makeVersion(c.letter, c.questions, 4, false, c.seed);
        EXPECT_EQ(v.order, c.order) << "letter " << c.letter << " seed " << c.seed;
        EXPECT_EQ(v.letter, c.letter);
        EXPECT_FALSE(v.choiceOrder.has_value());
    }
}

TEST(Versions, ChoicesAreDrawnAfterTheOrder)
{
    const ExamVersion plain = Exam::makeVersion(1, 10, 4, false, 0);
    const ExamVersion shuffled = Exam::makeVersion(1, 10, 4, true, 0);
    // Questions and choices draw from one stream, questions first. Turning choice shuffling on
    // therefore must not move any question; drawing the choices earlier would change the order.
    EXPECT_EQ(shuffled.order, plain.order);
    ASSERT_TRUE(shuffled.choiceOrder.has_value());
    ASSERT_EQ(shuffled.choiceOrder->size(), 10u);
    EXPECT_EQ((*shuffled.choiceOrder)[0], (std::vector<int>{1, 3, 0, 2}));
    EXPECT_EQ((*shuffled.choiceOrder)[1], (std::vector<int>{2, 3, 1, 0}));
    // With choice shuffling on and no questions, the list is present but empty. That differs from
    // an absent list, which means choices print in master order.
    EXPECT_EQ(Exam::makeVersion(1, 0, 4, true, 0).choiceOrder, std::vector<std::vector<int>>{});
}

// A version's stream starts at seed + letter × gamma: version v's first output is
// version v − 1's second, with no further mixing of the seed.
TEST(Versions, StreamStartsAtSeedPlusLetterTimesGamma)
{
    for (int letter = 1; letter <= 3; ++letter) {
        // Rebuilds by hand what makeVersion does for seed 123. The multiplication is done in 64
        // unsigned bits, where overflow wraps around by definition.
        SplitMix64 random(123 + static_cast<std::uint64_t>(letter) * SplitMix64::gamma);
        std::vector<int> order = range(3);
        random.shuffle(order);  // 3 questions: no fixed-point recheck
        EXPECT_EQ(Exam::makeVersion(letter, 3, 4, false, 123).order, order) << letter;
    }
}

TEST(Versions, FixedPointRecheckOnlyFromFourQuestions)
{
    // With at most 3 questions nothing is rechecked: some seed keeps the identity.
    bool sawIdentity = false;
    // Three questions have only 6 orders, so 64 seeds give the identity ample chance to appear.
    // The loop ends at the first one found.
    for (std::uint64_t seed = 0; seed < 64 && !sawIdentity; ++seed)
        sawIdentity = Exam::makeVersion(1, 3, 4, false, seed).order == range(3);
    EXPECT_TRUE(sawIdentity);
    EXPECT_EQ(Exam::makeVersion(1, 1, 4, false, 9).order, std::vector<int>{0});
    // From 4 questions on, at most n/3 fixed points unless 8 reshuffles did not help.
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        const auto order = Exam::makeVersion(1, 12, 4, false, seed).order;
        int fixedPoints = 0;
        for (int p = 0; p < 12; ++p)
            fixedPoints += order[static_cast<std::size_t>(p)] == p;
        // 12 / 3 = 4 is the most allowed here. The seeds are fixed, so the outcome is the same on
        // every run.
        EXPECT_LE(fixedPoints, 4) << seed;
    }
}

TEST(Versions, SetVersionCountAppendsAndKeepsTypedOrders)
{
    Exam exam = makeExam(3);
    // The count is held between 1 and 4: 7 gives 4 versions, and 0 leaves version A.
    exam.setVersionCount(7);
    EXPECT_EQ(exam.versionCount(), 4);
    exam.setVersionCount(0);
    EXPECT_EQ(exam.versionCount(), 1);
    exam.setVersionCount(2);
    ASSERT_FALSE(exam.setVersionOrder({3, 1, 2}, 1).has_value());
    exam.setVersionCount(3);
    // The typed 3, 1, 2 is stored less one as 2, 0, 1. Growing from two versions to three must
    // only append, or this hand-typed order would be replaced by a generated one.
    EXPECT_EQ(exam.versions[1].order, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(exam.versions[2], Exam::makeVersion(2, 3, 4, false, exam.seed));
}

TEST(Versions, SetVersionOrderRefusals)
{
    Exam exam = makeExam(3);
    exam.setVersionCount(2);
    const Exam before = exam;
    EXPECT_EQ(exam.setVersionOrder({1, 2, 3}, 0), ExamError::versionA());
    // Index 2 is past the two existing versions, and gets the same error as version A.
    EXPECT_EQ(exam.setVersionOrder({1, 2, 3}, 2), ExamError::versionA());
    // A repeated number, too few numbers, a 0, and a number past the last question: each breaks
    // the rule that 1 to 3 appear once.
    for (const std::vector<int>& typed : {std::vector<int>{1, 1, 2}, {1, 2}, {0, 1, 2}, {1, 2, 4}})
        EXPECT_EQ(exam.setVersionOrder(typed, 1), ExamError::notAPermutation(3));
    // Comparing the whole exam shows that a refusal leaves nothing half changed.
    EXPECT_EQ(exam, before);
    EXPECT_EQ(ExamError::notAPermutation(3).text(),
              QStringLiteral("Type each question number from 1 to 3 once, in the order version prints them."));
    EXPECT_EQ(ExamError::versionA().text(), QStringLiteral("Version A is always in master order."));

    // Switched on first, so that the typed order has to clear the version's choice lists and not
    // merely find none.
    exam.setShuffleChoices(true);
    EXPECT_FALSE(exam.setVersionOrder({3, 1, 2}, 1).has_value());
    EXPECT_EQ(exam.versions[1], (ExamVersion{1, {2, 0, 1}, std::nullopt}))
        << "a typed order prints choices in master order";
}

TEST(Versions, RegeneratedByCountChangesAndReshuffle)
{
    Exam exam = makeExam(20, 4, 6, Paper::letter, 5);
    exam.setVersionCount(3);
    std::vector<int> reversed;
    // Runs from 20 down to 1, because typed orders count from 1.
    for (int i = 0; i < 20; ++i)
        reversed.push_back(20 - i);
    ASSERT_FALSE(exam.setVersionOrder(reversed, 1).has_value());
    const auto typed = exam.versions[1];

    Exam same = exam;
    same.setQuestionCount(20);  // unchanged count: nothing happens
    EXPECT_EQ(same.versions[1], typed);

    exam.setQuestionCount(25);
    EXPECT_EQ(exam.key.size(), 25u);
    EXPECT_EQ(exam.key.back(), QuestionKey{});
    // A real change of count discards the typed order, which would no longer cover the questions,
    // and regenerates from the unchanged seed 5. The added key entries are defaults.
    EXPECT_EQ(exam.versions[1], Exam::makeVersion(1, 25, 4, false, 5));
    exam.setKey(24, {2}, 3, false);
    // Shrinking cuts the key from the end, so the entry just set on question 24 goes with it.
    exam.setQuestionCount(20);
    EXPECT_EQ(exam.key.size(), 20u);
    EXPECT_EQ(exam.versions.size(), 3u);

    const auto versionA = exam.versions[0];
    const std::uint64_t oldSeed = exam.seed;
    exam.reshuffle();
    EXPECT_NE(exam.seed, oldSeed);
    // Version A stays in master order through a reshuffle; the other versions are rebuilt from the
    // new seed.
    EXPECT_EQ(exam.versions[0], versionA);
    EXPECT_EQ(exam.versions[2], Exam::makeVersion(2, 20, 4, false, exam.seed));
}

TEST(Versions, ChoiceCountChangeTrimsKeys)
{
    Exam exam = makeExam(3, 5);
    exam.setKey(0, {4}, 1, false);
    exam.setKey(1, {1, 4}, 2, true);
    // Going from five choices to four removes index 4 from each key. Question 0 becomes unkeyed,
    // question 1 keeps choice 1, and its points and dropped flag stay as they were.
    exam.setChoiceCount(4);
    EXPECT_TRUE(exam.key[0].correct.empty());
    EXPECT_EQ(exam.key[1], (QuestionKey{{1}, 2, true}));
}

// --- keys ----------------------------------------------------------------------------------

TEST(Keys, SetKeyClampsAndFilters)
{
    Exam exam = makeExam(2, 4);
    // Choice 7 does not exist and is left out, and 250 points are cut to 100; the call still
    // succeeds. It returns false for a question index outside the exam.
    EXPECT_TRUE(exam.setKey(0, {0, 7}, 250, false));
    EXPECT_EQ(exam.key[0], (QuestionKey{{0}, 100, false}));
    exam.setKey(0, {1}, -1, false);
    EXPECT_EQ(exam.key[0].points, 0);
    EXPECT_FALSE(exam.setKey(5, {1}, 1, false));
    EXPECT_FALSE(exam.setKey(-1, {1}, 1, false));
}

// A NaN or infinite point value must never reach a stored file: the whole test would
// fail to load on the next launch.
TEST(Keys, SetKeyRefusesPointsThatAreNotFinite)
{
    Exam exam = makeExam(1);
    const QuestionKey before = exam.key[0];
    // Infinities are refused outright, not clamped to 0 or 100 like finite values out of range,
    // and the entry keeps its old value.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(exam.setKey(0, {1}, bad, false));
        EXPECT_EQ(exam.key[0], before);
    }
    EXPECT_TRUE(Json::encodeValue(exam).ok());
}

TEST(Keys, SetAnswer)
{
    Exam exam = makeExam(2, 4);
    exam.setKey(0, {1, 2}, 3, true);
    // Replaces the whole set of correct choices, here 1 and 2 by 3, but leaves points and the
    // dropped flag alone.
    exam.setAnswer(0, 3);
    EXPECT_EQ(exam.key[0], (QuestionKey{{3}, 3, true}));
    exam.setAnswer(0, 4);  // beyond the choices: unkeys
    EXPECT_TRUE(exam.key[0].correct.empty());
    exam.setAnswer(0, std::nullopt);
    EXPECT_TRUE(exam.key[0].correct.empty());
    exam.setAnswer(9, 1);  // outside: nothing
}

TEST(Keys, PasteKey)
{
    // "from" is the first question to fill, and expectSet is the return value: the questions that
    // received an answer, not the letters read. With four choices "EB" returns 1, since E uses up
    // question 0 without keying it and B keys question 1. Spaces and punctuation use up no
    // question, and letters beyond the last question are ignored.
    struct Case {
        int questions;
        int choices;
        QString text;
        int from;
        int expectSet;
        std::vector<std::set<int>> expectKeys;
    } cases[] = {
        {10, 4, QStringLiteral("BCADA DBCAB"), 0, 10, {{1}, {2}, {0}, {3}, {0}, {3}, {1}, {2}, {0}, {1}}},
        {3, 4, QStringLiteral("b, c, a"), 0, 3, {{1}, {2}, {0}}},
        {2, 4, QStringLiteral("a-b-c"), 0, 2, {{0}, {1}}},
        {3, 4, QStringLiteral("EEE"), 0, 0, {{}, {}, {}}},
        {3, 4, QStringLiteral("EB"), 0, 1, {{}, {1}, {}}},       // E takes its question
        {3, 4, QStringLiteral("dd"), 1, 2, {{}, {3}, {3}}},
        {2, 5, QString::fromUtf8("a\u0301b"), 0, 1, {{1}, {}}},  // á is one character, not A: skipped
    };
    for (const Case& c : cases) {
        Exam exam = makeExam(c.questions, c.choices);
        EXPECT_EQ(exam.pasteKey(c.text, c.from), c.expectSet) << c.text.toStdString();
        for (int q = 0; q < c.questions; ++q)
            EXPECT_EQ(exam.key[static_cast<std::size_t>(q)].correct, c.expectKeys[static_cast<std::size_t>(q)])
                << c.text.toStdString() << " question " << q;
    }
}

TEST(Keys, KeyForVersion)
{
    Exam exam = makeExam(4, 4);
    exam.pasteKey(QStringLiteral("ABCD"), 0);
    EXPECT_EQ(exam.keyForVersion(0), (std::vector<std::set<int>>{{0}, {1}, {2}, {3}}));
    // Only version A exists at this point, so 1 and -1 are both outside the list and give an empty
    // key.
    EXPECT_TRUE(exam.keyForVersion(1).empty());
    EXPECT_TRUE(exam.keyForVersion(-1).empty());

    // Position 0 prints master question 3, whose answer D stays at place 3. Position 3 prints
    // question 2, whose answer C is master choice 2; in 3, 2, 1, 0 that stands at place 1.
    exam.versions.push_back(ExamVersion{1, {3, 0, 1, 2}, std::vector<std::vector<int>>{
                                                             {0, 1, 2, 3}, {2, 0, 3, 1}, {0, 1, 2, 3}, {3, 2, 1, 0}}});
    // Position 1 prints master question 0 (key A = master choice 0) at place 1.
    EXPECT_EQ(exam.keyForVersion(1), (std::vector<std::set<int>>{{3}, {1}, {1}, {1}}));
}

TEST(Keys, PrintedAndMasterChoicesAreInverse)
{
    // Grading needs both directions, so each must undo the other for every choice at every
    // position. Without choice lists both return their argument unchanged.
    const ExamVersion shuffled = Exam::makeVersion(2, 40, 5, true, 31337);
    const ExamVersion plain = Exam::makeVersion(2, 40, 5, false, 31337);
    for (int p = 0; p < 40; ++p)
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(shuffled.printedChoice(shuffled.masterChoice(c, p), p), c);
            EXPECT_EQ(shuffled.masterChoice(shuffled.printedChoice(c, p), p), c);
            EXPECT_EQ(plain.masterChoice(c, p), c);
            EXPECT_EQ(plain.printedChoice(c, p), c);
        }
    EXPECT_EQ(shuffled.question(3), shuffled.order[3]);
    EXPECT_EQ(shuffled.question(40), std::nullopt);
    // position is the reverse lookup of question; a position or question that the version lacks
    // gives no value.
    EXPECT_EQ(shuffled.position(shuffled.order[7]), 7);
    EXPECT_EQ(shuffled.position(99), std::nullopt);
}

// --- stored form ---------------------------------------------------------------------------

TEST(ExamJson, RoundTripKeepsEveryField)
{
    // The largest 64-bit seed shows that it never passes through a double, which would round it to
    // 18446744073709551616.
    Exam exam = makeExam(30, 5, 8, Paper::a4, std::numeric_limits<std::uint64_t>::max());
    exam.setShuffleChoices(true);
    exam.setVersionCount(4);
    exam.setKey(3, {1, 4}, 0.5, false);
    exam.setKey(4, {}, 2, true);
    // One text with two choices does not fit 30 questions with five, yet it must come back as it
    // is: decoding does not require the texts to match.
    exam.questions = std::vector<ExamQuestion>{{QStringLiteral("Wh\u00e9re?"), {QStringLiteral("x"), QStringLiteral("y")},
                                                QStringLiteral("Because.")}};
    const auto bytes = Json::encodeValue(exam);
    ASSERT_TRUE(bytes.ok()) << bytes.error().toStdString();
    const auto back = Json::decodeValue<Exam>(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(*back, exam);
    EXPECT_EQ(back->seed, 18446744073709551615ULL);
    EXPECT_TRUE(bytes->contains("\"seed\":18446744073709551615"));
    EXPECT_TRUE(bytes->contains("\"id\":\"3F2504E0-4F89-11D3-9A0C-0305E82C3301\""));
    EXPECT_TRUE(bytes->contains("\"points\":0.5"));
    // A whole number of points is written without a decimal part. The character after it is
    // checked so that 1.0 or 10 cannot pass for 1.
    EXPECT_TRUE(bytes->contains("\"points\":1,") || bytes->contains("\"points\":1}"));
    EXPECT_TRUE(bytes->contains("\"paper\":\"a4\""));
}

// A hand-written stored test: optional keys missing, nulls, unknown keys, and the
// collapse of duplicate choices in a key.
TEST(ExamJson, ReadsOptionalAndUnknownKeys)
{
    const QByteArray stored = R"({"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","title":"T","created":12.25,
      "questionCount":2,"choiceCount":3,"idDigits":0,"paper":"letter",
      "key":[{"correct":[2,0,2],"points":1.5,"dropped":false},{"correct":[],"points":1,"dropped":true}],
      "versions":[{"letter":0,"order":[0,1],"choiceOrder":null}],"shuffleChoices":false,
      "seed":20261001,"questions":null,"futureField":{"x":1}})";
    const auto exam = Json::decodeValue<Exam>(stored);
    ASSERT_TRUE(exam.ok()) << exam.error().toStdString();
    EXPECT_EQ(exam->id, testID);
    EXPECT_EQ(exam->created, Date{12.25});
    EXPECT_EQ(exam->key[0].correct, (std::set<int>{0, 2}));
    EXPECT_FALSE(exam->versions[0].choiceOrder.has_value());
    EXPECT_FALSE(exam->questions.has_value());
    EXPECT_EQ(exam->seed, 20261001u);
}

TEST(ExamJson, RefusesWhatIsNotAStoredTest)
{
    const Exam exam = makeExam(2);
    const Json::Value good = toJson(exam);
    // Each damage spoils one value of a good exam. A seed of 1e19 would fit in 64 bits but is
    // refused for being a real number, and 4294967297 would turn into 1 if it were cut to 32 bits.
    struct Case {
        const char* what;
        std::function<void(Json::Value&)> damage;
    } cases[] = {
        {"missing seed", [](Json::Value& v) { v.erase("seed"); }},
        {"null title", [](Json::Value& v) { v["title"] = nullptr; }},
        {"paper Letter", [](Json::Value& v) { v["paper"] = "Letter"; }},
        {"count 1.5", [](Json::Value& v) { v["questionCount"] = 1.5; }},
        {"count true", [](Json::Value& v) { v["questionCount"] = true; }},
        {"count as text", [](Json::Value& v) { v["questionCount"] = "2"; }},
        {"negative seed", [](Json::Value& v) { v["seed"] = -1; }},
        {"seed as real", [](Json::Value& v) { v["seed"] = 1e19; }},
        {"id not a UUID", [](Json::Value& v) { v["id"] = "../../x"; }},
        {"key not an array", [](Json::Value& v) { v["key"] = Json::Value::object(); }},
        {"choice in key as text", [](Json::Value& v) { v["key"][0]["correct"] = Json::Value::array({"A"}); }},
        {"points missing", [](Json::Value& v) { v["key"][0].erase("points"); }},
        {"version letter missing", [](Json::Value& v) { v["versions"][0].erase("letter"); }},
        {"count beyond 32 bits", [](Json::Value& v) { v["choiceCount"] = 4294967297LL; }},
    };
    for (const Case& c : cases) {
        // A fresh copy each time, so that one damage cannot hide whether the next is noticed.
        Json::Value damaged = good;
        c.damage(damaged);
        const auto result = Json::decodeValue<Exam>(QByteArray::fromStdString(damaged.dump()));
        EXPECT_FALSE(result.ok()) << c.what;
    }
    // Cut-off text, valid JSON of the wrong kind, and no bytes at all must each return an error.
    EXPECT_FALSE(Json::decodeValue<Exam>("{\"id\":").ok());
    EXPECT_FALSE(Json::decodeValue<Exam>("[]").ok());
    EXPECT_FALSE(Json::decodeValue<Exam>("").ok());
}

TEST(ExamJson, NonFinitePointsAreRefusedOnWrite)
{
    Exam exam = makeExam(1);
    // Written straight into the key, past the check in setKey, so that encoding has to refuse the
    // value itself.
    exam.key[0].points = std::nan("");
    EXPECT_FALSE(Json::encodeValue(exam).ok());
    exam.key[0].points = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(Json::encodeValue(exam).ok());
}

// Stored tests are taken as they are; nothing that indexes with their values may read
// out of bounds.
TEST(ExamJson, BrokenStoredValuesAreHarmless)
{
    Exam exam = makeExam(3, 4);
    exam.pasteKey(QStringLiteral("ABC"), 0);
    // The order names questions 99 and -4, the first choice list contains a 9, the second is
    // empty, and the third is missing.
    exam.versions.push_back(ExamVersion{1, {2, 99, -4}, std::vector<std::vector<int>>{{2, 0, 1, 9}, {}}});
    exam.questionCount = 1000000;
    EXPECT_FALSE(exam.isWellFormed());
    const auto keys = exam.keyForVersion(1);
    ASSERT_EQ(keys.size(), 3u);
    // Position 0 prints master question 2 with answer C, found at place 0 of 2, 0, 1, 9. The other
    // two positions name no real question and get empty sets, which keeps the result aligned with
    // the printed positions.
    EXPECT_EQ(keys[0], (std::set<int>{0}));
    EXPECT_TRUE(keys[1].empty());
    EXPECT_TRUE(keys[2].empty());
    // A place past the end of its list, or a position without a usable list, returns the number
    // passed in. A number that is in the list, such as 9, is returned unchecked.
    EXPECT_EQ(exam.versions[1].masterChoice(5, 0), 5);
    EXPECT_EQ(exam.versions[1].masterChoice(3, 0), 9);
    EXPECT_EQ(exam.versions[1].masterChoice(0, 1), 0);
    EXPECT_EQ(exam.versions[1].printedChoice(9, 7), 9);
    exam.pasteKey(QStringLiteral("ABCDABCD"), 0);  // must stop at the key's end
    EXPECT_EQ(exam.key.size(), 3u);
}

TEST(ExamJson, WellFormedTracksEveryInvariant)
{
    Exam exam = makeExam(5, 4);
    // Shuffled choices and three versions are needed so that the damages below have a second and
    // third version and a choice list to spoil.
    exam.setShuffleChoices(true);
    exam.setVersionCount(3);
    ASSERT_TRUE(exam.isWellFormed());
    // One broken rule each: a key entry per question, correct choices that exist, points up to
    // 100, letters equal to their index, orders without repeats, full choice lists, at least one
    // version, and counts within their limits.
    const std::vector<std::function<void(Exam&)>> damages = {
        [](Exam& e) { e.key.pop_back(); },
        [](Exam& e) { e.key[0].correct.insert(4); },
        [](Exam& e) { e.key[0].points = 101; },
        [](Exam& e) { e.versions[1].letter = 2; },
        [](Exam& e) { e.versions[1].order[0] = e.versions[1].order[1]; },
        [](Exam& e) { (*e.versions[2].choiceOrder)[0] = {0, 1, 2}; },
        [](Exam& e) { e.versions.clear(); },
        [](Exam& e) { e.choiceCount = 6; },
        [](Exam& e) { e.idDigits = 11; },
    };
    for (std::size_t i = 0; i < damages.size(); ++i) {
        Exam damaged = exam;
        damages[i](damaged);
        EXPECT_FALSE(damaged.isWellFormed()) << "damage " << i;
    }
}

} // namespace
