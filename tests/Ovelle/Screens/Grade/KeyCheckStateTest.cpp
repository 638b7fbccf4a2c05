#include "KeyCheckFixtures.h"

#include "Screens/Grade/KeyCheckState.h"

#include <gtest/gtest.h>

using namespace KeyCheckFixtures;

namespace {

using Answers = std::vector<std::optional<int>>;

// A test keyed with `letters` ("?" leaves a question unkeyed).
Exam keyed(const QString& letters)
{
    Exam made = exam(static_cast<int>(letters.size()));
    for (int q = 0; q < letters.size(); ++q)
        if (letters.at(q) != QLatin1Char('?'))
            made.setAnswer(q, letters.at(q).toLatin1() - 'A');
    return made;
}

} // namespace

TEST(KeyCheckState, EveryMarkClear)
{
    const KeyCheckState state(key(QStringLiteral("ABCDA")), exam(5));
    EXPECT_TRUE(state.needingReview().empty());
    EXPECT_EQ(state.headerMessage(), "Every answer was clear. Look it over, change any letter, then use it.");
    EXPECT_EQ(state.status(), (KeyCheckState::Status{QStringLiteral("5 of 5 answers"), false}));
    EXPECT_TRUE(state.canUseKey());
    EXPECT_EQ(state.answers(), (Answers{0, 1, 2, 3, 0}));
    EXPECT_EQ(state.sourceLine(), QStringLiteral("key.pdf, page 1 \u00B7 Version A"));
    EXPECT_TRUE(state.readingNotes().empty());
    for (int q = 0; q < 5; ++q)
        EXPECT_FALSE(state.isOpen(q)) << q;
}

// Three unclear reads settled three ways: a row letter, the keep button, a grid letter.
TEST(KeyCheckState, ThreeUnclearReadsBlockTheKeyUntilEachIsSettled)
{
    KeyCheckState state(key(QStringLiteral("ABCDABCD"),
                            {{1, {MarkFlag::blank, std::nullopt}}, {4, {MarkFlag::double_, 2}}, {6, {MarkFlag::faint, 1}}}),
                        keyed(QStringLiteral("ABCDACCD")));
    const QString header = QStringLiteral("3 answers need you: pick the letter, or leave it as it is in the key.");
    EXPECT_EQ(state.headerMessage(), header);
    ASSERT_EQ(state.needingReview().size(), 3u);
    EXPECT_EQ(state.needingReview()[1].question, 4);
    EXPECT_EQ(state.status(), (KeyCheckState::Status{QStringLiteral("3 to settle above"), true}));
    EXPECT_FALSE(state.canUseKey());
    EXPECT_TRUE(state.isOpen(4));
    EXPECT_FALSE(state.isRowLetterChosen(4, 2));

    // Clicking a question that needs no look settles nothing.
    state.clickGridLetter(0, 3);
    EXPECT_EQ(state.unsettledCount(), 3);

    state.chooseRowLetter(4, 2);
    EXPECT_TRUE(state.isRowLetterChosen(4, 2));
    EXPECT_FALSE(state.isOpen(4));
    state.keep(1);
    EXPECT_EQ(state.status(), (KeyCheckState::Status{QStringLiteral("1 to settle above"), true}));
    state.clickGridLetter(6, 2);
    EXPECT_TRUE(state.canUseKey());
    // 8 questions, question 2 kept: its key is counted, though it hands over no answer.
    EXPECT_EQ(state.status(), (KeyCheckState::Status{QStringLiteral("8 of 8 answers"), false}));
    // Counted once: settling doesn't change the header.
    EXPECT_EQ(state.headerMessage(), header);
    EXPECT_EQ(state.answers(), (Answers{3, std::nullopt, 2, 3, 2, 1, 2, 3}));

    KeyCheckState one(key(QStringLiteral("AB"), {{0, {MarkFlag::faint, 0}}}), exam(2));
    EXPECT_EQ(one.headerMessage(), "1 answer needs you: pick the letter, or leave it as it is in the key.");
}

TEST(KeyCheckState, KeepingLeavesThatQuestionsKeyAsItWas)
{
    Exam test = keyed(QStringLiteral("A?C"));
    test.setKey(0, {0, 2}, 1, false);
    KeyCheckState state(key(QStringLiteral("BBB"), {{0, {MarkFlag::double_, 1}}, {1, {MarkFlag::blank, {}}}}), test);
    EXPECT_EQ(state.keepTitle(0), QStringLiteral("Keep A/C"));
    EXPECT_EQ(state.keepToolTip(0), QStringLiteral("Keep the answer already in the key"));
    EXPECT_EQ(state.keepTitle(1), QStringLiteral("Leave Unkeyed"));
    EXPECT_EQ(state.keepToolTip(1), QStringLiteral("Set it on the Test step later"));

    state.chooseRowLetter(0, 1);  // a letter first, then kept after all
    state.keep(0);
    state.keep(1);
    EXPECT_EQ(state.keepTitle(0), QStringLiteral("\u2713 Keep A/C"));
    EXPECT_EQ(state.keepTitle(1), QStringLiteral("\u2713 Leave Unkeyed"));
    EXPECT_FALSE(state.isRowLetterChosen(0, 1));

    Exam applied = test;
    KeyScan::apply(state.answers(), applied);
    EXPECT_EQ(applied.key[0].correct, (std::set<int>{0, 2}));
    EXPECT_EQ(applied.key[1].correct, std::set<int>{});
    EXPECT_EQ(applied.key[2].correct, std::set<int>{1});

    // A settled question given a letter again loses the check mark.
    state.chooseRowLetter(1, 3);
    EXPECT_EQ(state.keepTitle(1), QStringLiteral("Leave Unkeyed"));
}

TEST(KeyCheckState, AGridLetterClickedTwiceClearsThenSetsAgain)
{
    KeyCheckState state(key(QStringLiteral("ABC")), keyed(QStringLiteral("ABC")));
    state.clickGridLetter(1, 1);
    EXPECT_EQ(state.answers()[1], std::nullopt);
    EXPECT_FALSE(state.isGridLetterChosen(1, 1));
    state.clickGridLetter(1, 1);
    EXPECT_EQ(state.answers()[1], 1);
    state.clickGridLetter(1, 3);
    EXPECT_EQ(state.answers()[1], 3);
    EXPECT_TRUE(state.isGridLetterChosen(1, 3));
    // Letters the test doesn't have are ignored.
    state.clickGridLetter(1, 4);
    state.clickGridLetter(7, 0);
    EXPECT_EQ(state.answers(), (Answers{0, 3, 2}));
    EXPECT_TRUE(state.settled().empty());
}

// The header counts set answers the key doesn't accept, empty keys included; the grid
// marks a difference only against a key that has an answer.
TEST(KeyCheckState, TwoDifferenceRules)
{
    struct Case {
        const char* name;
        QString keyLetters;
        QString readLetters;
        QString header;
        std::vector<int> gridDiffers;
    };
    const std::vector<Case> cases{
        {"empty key", QStringLiteral("????"), QStringLiteral("ABC?"), QStringLiteral("3 differ from the key now"), {}},
        {"one differs", QStringLiteral("ABCD"), QStringLiteral("ABCA"), QStringLiteral("1 differs from the key now"), {3}},
        {"mixed", QStringLiteral("A?CD"), QStringLiteral("BBCA"), QStringLiteral("3 differ from the key now"), {0, 3}},
        {"same", QStringLiteral("ABCD"), QStringLiteral("ABCD"), QString(), {}},
    };
    for (const Case& c : cases) {
        const KeyCheckState state(key(c.readLetters), keyed(c.keyLetters));
        EXPECT_EQ(state.differCountText(), c.header) << c.name;
        std::vector<int> grid;
        for (int q = 0; q < 4; ++q) {
            if (state.differs(q)) {
                grid.push_back(q);
                EXPECT_EQ(state.wasText(q), QStringLiteral("was ") + c.keyLetters.at(q)) << c.name;
                EXPECT_EQ(state.numberToolTip(q), QStringLiteral("The key has ") + c.keyLetters.at(q) + " now") << c.name;
            } else {
                EXPECT_EQ(state.wasText(q), QString()) << c.name << q;
                EXPECT_EQ(state.numberToolTip(q), QString()) << c.name << q;
            }
        }
        EXPECT_EQ(grid, c.gridDiffers) << c.name;
    }
}

TEST(KeyCheckState, AKeyAcceptingTwoAnswersAgreesWithEitherAndKeepsBoth)
{
    Exam test = keyed(QStringLiteral("AB"));
    test.setKey(0, {0, 2}, 1, false);
    const KeyCheckState state(key(QStringLiteral("AB")), test);
    EXPECT_FALSE(state.differs(0));
    EXPECT_TRUE(state.differingQuestions().empty());
    KeyScan::apply(state.answers(), test);
    EXPECT_EQ(test.key[0].correct, (std::set<int>{0, 2}));
}

TEST(KeyCheckState, AVersionBKeyOfAShuffledTest)
{
    Exam test = exam(6);
    test.setVersionCount(2);
    test.setShuffleChoices(true);
    ScannedKey scanned = key(QStringLiteral("ABCDAB"), {{2, {MarkFlag::faint, 3}}, {5, {MarkFlag::blank, {}}}});
    scanned.version = 1;
    scanned.answers[2].position = 4;  // printed fifth on B
    scanned.answers[5].position = 5;
    KeyCheckState state(scanned, test);

    EXPECT_EQ(state.sourceLine(), QStringLiteral("key.pdf, page 1 \u00B7 Version B"));
    const std::vector<KeyCheckState::Note> notes = state.readingNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, QStringLiteral("Read from a version B sheet and shown in version A\u2019s numbers and "
                                            "letters, like the key below."));
    EXPECT_FALSE(notes[0].warning);
    EXPECT_EQ(state.needsLookCaption(),
              QStringLiteral("The scanned row shows version B\u2019s letters; pick the answer in version A\u2019s letters."));
    EXPECT_EQ(state.rowTitle(state.needingReview()[0]), QStringLiteral("Question 3 (5 on version B)"));
    EXPECT_EQ(state.rowTitle(state.needingReview()[1]), QStringLiteral("Question 6"));
    EXPECT_EQ(state.rowLetterName(2, 3), QStringLiteral("Question 3: D, darkest mark"));
    EXPECT_EQ(state.rowLetterName(2, 0), QStringLiteral("Question 3: A"));
    EXPECT_EQ(KeyCheckState::gridLetterName(2, 0), QStringLiteral("Question 3, A"));

    // Unshuffled, the letters are the same on every version: no caption.
    test.setShuffleChoices(false);
    EXPECT_EQ(KeyCheckState(scanned, test).needsLookCaption(), std::nullopt);
}

TEST(KeyCheckState, PagesAndSheetsOfTheScan)
{
    struct Case {
        std::vector<int> sourcePages;
        std::vector<int> missingPages;
        int extraSheets;
        QString source;
        QStringList notes;
    };
    const std::vector<Case> cases{
        {{1, 2}, {}, 0, QStringLiteral("key.pdf, page 1 and 2 \u00B7 Version A"), {}},
        {{3}, {}, 1, QStringLiteral("key.pdf, page 3 \u00B7 Version A"),
         {QStringLiteral("1 more key sheet was in the scan. Only the first was read.")}},
        {{1}, {}, 2, QStringLiteral("key.pdf, page 1 \u00B7 Version A"),
         {QStringLiteral("2 more key sheets were in the scan. Only the first was read.")}},
        {{1}, {2, 3}, 0, QStringLiteral("key.pdf, page 1 \u00B7 Version A"),
         {QStringLiteral("Page 2, 3 of the key sheet wasn\u2019t in the scan, so its questions are blank here.")}},
    };
    for (const Case& c : cases) {
        ScannedKey scanned = key(QStringLiteral("ABCD"));
        scanned.sourcePages = c.sourcePages;
        scanned.missingPages = c.missingPages;
        scanned.extraSheets = c.extraSheets;
        const KeyCheckState state(scanned, exam(4));
        EXPECT_EQ(state.sourceLine(), c.source);
        QStringList texts;
        for (const KeyCheckState::Note& note : state.readingNotes()) {
            texts << note.text;
            EXPECT_TRUE(note.warning);
        }
        EXPECT_EQ(texts, c.notes);
    }
}

TEST(KeyCheckState, AMissingPagesQuestionsNeedALookAndStartBlank)
{
    ScannedKey scanned = key(QStringLiteral("ABCD"));
    for (int q : {2, 3}) {
        KeyRead& read = scanned.answers[static_cast<std::size_t>(q)];
        read = clearRead(q, QLatin1Char('?'));
        read.missing = true;
    }
    const KeyCheckState state(scanned, keyed(QStringLiteral("ABCD")));
    EXPECT_EQ(state.answers(), (Answers{0, 1, std::nullopt, std::nullopt}));
    EXPECT_EQ(state.unsettledCount(), 2);
    EXPECT_TRUE(state.isOpen(3));
    EXPECT_EQ(state.needingReview()[0].note(), QStringLiteral("Its page of the key sheet wasn\u2019t in the scan."));
}

// A key read before the question count changed: everything follows the test's count.
TEST(KeyCheckState, AKeyShorterOrLongerThanTheTest)
{
    // Shorter: questions 4 and 5 have no read, so they start blank and need no look.
    const KeyCheckState shorter(key(QStringLiteral("ABC"), {{2, {MarkFlag::faint, 2}}}), keyed(QStringLiteral("ABCDA")));
    EXPECT_EQ(shorter.answers(), (Answers{0, 1, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(shorter.read(4), nullptr);
    EXPECT_FALSE(shorter.isOpen(4));
    EXPECT_EQ(shorter.unsettledCount(), 1);
    EXPECT_EQ(shorter.status().text, QStringLiteral("1 to settle above"));

    // Longer: the reads past the test, unclear ones too, are left out.
    KeyCheckState longer(key(QStringLiteral("ABCDABCD"), {{1, {MarkFlag::blank, {}}}, {6, {MarkFlag::double_, 0}}}),
                         keyed(QStringLiteral("ABCD")));
    EXPECT_EQ(longer.answers().size(), 4u);
    ASSERT_EQ(longer.needingReview().size(), 1u);
    EXPECT_EQ(longer.needingReview()[0].question, 1);
    longer.keep(1);
    longer.chooseRowLetter(6, 0);
    longer.keep(6);
    EXPECT_TRUE(longer.canUseKey());
    EXPECT_EQ(longer.status().text, QStringLiteral("4 of 4 answers"));
    EXPECT_EQ(longer.answers().size(), 4u);

    // A read choice beyond the test's choices (the choice count was lowered) starts blank.
    const KeyCheckState fewerChoices(key(QStringLiteral("AE"), {}, 5), keyed(QStringLiteral("AB")));
    EXPECT_EQ(fewerChoices.answers(), (Answers{0, std::nullopt}));
}

// The grid shows the key as "Use This Key" will leave it: a question settled with its key
// kept shows the kept letters and counts as answered; one still waiting for a look shows
// only what was picked for it so far.
TEST(KeyCheckState, TheGridShowsTheKeyThatWillBeUsed)
{
    struct Case {
        const char* name;
        QString keyLetters;  // the test's key now ("?" unkeyed; "2" accepts A and C)
        Answers answers;
        std::vector<bool> open;
        std::vector<std::set<int>> shown;
    };
    const auto none = std::nullopt;
    const std::vector<Case> cases{
        {"kept letter", QStringLiteral("ABC"), {0, none, 2}, {false, false, false}, {{0}, {1}, {2}}},
        {"kept two answers", QStringLiteral("2B"), {none, 1}, {false, false}, {{0, 2}, {1}}},
        {"agrees with one of two", QStringLiteral("2B"), {2, 1}, {false, false}, {{0, 2}, {1}}},
        {"left unkeyed", QStringLiteral("?B"), {none, 1}, {false, false}, {{}, {1}}},
        {"the scan replaces", QStringLiteral("AB"), {3, 0}, {false, false}, {{3}, {0}}},
        {"open: only its pick", QStringLiteral("AB"), {none, 3}, {true, true}, {{}, {3}}},
        {"open, key accepts its pick", QStringLiteral("2B"), {2, none}, {true, false}, {{2}, {1}}},
        {"a choice the test lacks", QStringLiteral("AB"), {7, none}, {false, false}, {{0}, {1}}},
    };
    for (const Case& c : cases) {
        Exam test = keyed(QString(c.keyLetters).replace(QLatin1Char('2'), QLatin1Char('A')));
        for (int q = 0; q < c.keyLetters.size(); ++q)
            if (c.keyLetters.at(q) == QLatin1Char('2'))
                test.setKey(q, {0, 2}, 1, false);
        EXPECT_EQ(gridKey(test, c.answers, c.open), c.shown) << c.name;
    }
}

// "Keep C" on an unclear question: C stays in the grid and in the count, and the key used
// is the one the grid showed.
TEST(KeyCheckState, AKeptAnswerIsShownAndCounted)
{
    Exam test = keyed(QStringLiteral("ABCDAB"));
    test.setKey(4, {0, 2}, 1, false);
    KeyCheckState state(key(QStringLiteral("ABCDAB"), {{2, {MarkFlag::blank, {}}}, {4, {MarkFlag::double_, 0}}}), test);
    EXPECT_EQ(state.shownKey(2), std::set<int>{});  // open, nothing picked yet
    state.keep(2);
    state.keep(4);
    ASSERT_TRUE(state.canUseKey());
    EXPECT_EQ(state.shownKey(2), std::set<int>{2});
    EXPECT_TRUE(state.isGridLetterShown(2, 2));
    EXPECT_FALSE(state.isGridLetterShown(2, 0));
    EXPECT_EQ(state.shownKey(4), (std::set<int>{0, 2}));
    EXPECT_EQ(state.status(), (KeyCheckState::Status{QStringLiteral("6 of 6 answers"), false}));
    // Nothing differs: a kept question shows no "was …".
    EXPECT_TRUE(state.differingQuestions().empty());
    EXPECT_EQ(state.wasText(2), QString());

    // What the grid shows is what "Use This Key" stores, question by question.
    Exam applied = test;
    KeyScan::apply(state.answers(), applied);
    for (int q = 0; q < 6; ++q)
        EXPECT_EQ(applied.key[static_cast<std::size_t>(q)].correct, state.shownKey(q)) << q;
    // The answers handed over are the same as before: the kept questions have none.
    EXPECT_EQ(state.answers(), (Answers{0, 1, std::nullopt, 3, std::nullopt, 1}));

    // Left unkeyed, a question is neither shown nor counted.
    KeyCheckState unkeyed(key(QStringLiteral("AB"), {{1, {MarkFlag::blank, {}}}}), keyed(QStringLiteral("A?")));
    unkeyed.keep(1);
    EXPECT_EQ(unkeyed.shownKey(1), std::set<int>{});
    EXPECT_EQ(unkeyed.status().text, QStringLiteral("1 of 2 answers"));
}
