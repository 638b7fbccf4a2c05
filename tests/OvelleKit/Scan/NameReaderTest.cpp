#include "Exam/SplitMix64.h"
#include "Scan/Grader.h"
#include "Scan/ImagePdf.h"
#include "Scan/NameReader.h"
#include "Support/Text.h"
#include "Scan/PageReader.h"
#include "Sheets/ScanSimulator.h"
#include "Sheets/SheetRenderer.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

std::string describe(const std::optional<NameRead>& read)
{
    if (!read)
        return "no read";
    std::string s = "text \"" + read->text.toStdString() + "\" alternatives [";
    for (const QString& alternative : read->alternatives)
        s += "\"" + alternative.toStdString() + "\" ";
    return s + "] confidence " + std::to_string(read->confidence);
}

std::string describe(const std::vector<NameMatch>& matches)
{
    std::string s;
    for (const NameMatch& match : matches)
        s += match.student.displayName().toStdString() + " " + std::to_string(match.score) + " "
            + rawValue(match.strength).toStdString() + "; ";
    return s.empty() ? "no matches" : s;
}

Student student(const QString& id, const QString& first, const QString& last)
{
    return Student{id, first, last};
}

// ---- Normalization, similarity, scores ------------------------------------------------

TEST(NameReader, NormalizedName)
{
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {"Ada Grey", "ada grey"},
        {"J0hn", "john"},                     // zero inside a word is the letter o
        {"A1ice", "alice"},                   // one is l
        {"Ca|eb", "caleb"},                   // vertical bar is l
        {"5am", "sam"},
        {"8ob", "bob"},
        {"O'Brien", "o brien"},               // apostrophe splits the surname
        {"Mary-Jane", "mary jane"},           // hyphen splits the double name
        {"José Núñez", "jose nunez"},         // accents dropped
        {QString::fromUtf8("Jose\xCC\x81"), "jose"},  // a combining accent too
        {"ÅSA ÜNAL", "asa unal"},
        {"İpek", "ipek"},                     // capital I with dot lowers without its dot
        {"ＡＤＡ　Ｇｒｅｙ", "ada grey"},     // full-width letters and space
        {"Ada_Grey", "ada grey"},
        {"  Grey,  A.  ", "grey a"},
        {"Anne—Marie", "anne marie"},         // a long dash is not a letter either
        {"x2y", "x y"},                       // digits without a letter look-alike break words
        {"Chloë 😀 Li", "chloe li"},
        {"3 7", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameReader::normalizedName(c.text), c.expected) << c.text.toStdString();
}

TEST(NameMatcher, Similarity)
{
    struct Case {
        QString a;
        QString b;
        double expected;
    } cases[] = {
        {"", "", 1.0},
        {"abc", "", 0.0},
        {"ada grey", "ada grey", 1.0},
        {"ada grey", "adagrey", 1.0},          // the same words run together
        {"jon smith", "jo nsmith", 1.0},       // a misplaced space costs nothing joined
        {"kitten", "sitting", 1.0 - 3.0 / 7.0},
        {"ada", "adb", 2.0 / 3.0},
        {"ab", "ba", 0.0},
        {" ", "", 1.0},                        // empty once spaces are gone
        // Counted in user-perceived characters: an accented letter written as a letter
        // and a combining mark is one character.
        {QString::fromUtf8("e\xCC\x81" "e\xCC\x81"), QString::fromUtf8("e\xCC\x81" "e"), 0.5},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(NameMatcher::similarity(c.a, c.b), c.expected, 1e-12) << c.a.toStdString() << " / " << c.b.toStdString();
        EXPECT_NEAR(NameMatcher::similarity(c.b, c.a), c.expected, 1e-12) << "symmetric";
    }
}

TEST(NameMatcher, ScoreTakesTheBestWeightedNameForm)
{
    const Student ada = student("1", "Ada", "Grey");
    struct Case {
        QString candidate;
        Student student;
        double expected;
    } cases[] = {
        {"ada grey", ada, 1.0},
        {"grey ada", ada, 1.0},
        {"adagrey", ada, 1.0},
        {"ada g", ada, 0.9},
        {"a grey", ada, 0.9},
        {"ada", ada, 0.85},
        {"grey", ada, 0.8},
        {"ada gray", ada, 0.875},
        {"ada", student("2", "Ada", ""), 1.0},
        {"grey", student("3", "", "Grey"), 1.0},
        {"ada", student("4", "", ""), 0.0},
        {"ada", student("5", "3", "--"), 0.0},  // names that normalize to nothing
        {"jose nunez", student("6", "José", "Núñez"), 1.0},
        {"maryjane oneil", student("7", "Mary-Jane", "O'Neil"), 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(NameMatcher::score(c.candidate, c.student), c.expected, 1e-12)
            << c.candidate.toStdString() << " vs " << c.student.displayName().toStdString();
}

// ---- Matching ------------------------------------------------------------------------

NameRead readOf(const QString& text, std::vector<QString> alternatives = {})
{
    return NameRead{text, std::move(alternatives), 0.9};
}

TEST(NameMatcher, NothingToMatch)
{
    const std::vector<Student> roster{student("1", "Ada", "Grey")};
    EXPECT_TRUE(NameMatcher::matches(std::nullopt, roster, 3).empty());
    EXPECT_TRUE(NameMatcher::matches(readOf("Ada Grey"), {}, 3).empty());
    EXPECT_TRUE(NameMatcher::matches(readOf("Ada Grey"), roster, 0).empty());
    EXPECT_TRUE(NameMatcher::matches(readOf("Ada Grey"), roster, -1).empty());
    // Every candidate normalizes to fewer than 2 characters.
    EXPECT_TRUE(NameMatcher::matches(readOf("A.", {"1", "—", ""}), roster, 3).empty());
    // Below the floor.
    EXPECT_TRUE(NameMatcher::matches(readOf("Zyx Wvu"), roster, 3).empty());
}

TEST(NameMatcher, LikelyNeedsScoreAndLead)
{
    // A single-name student makes one form of weight 1, so the score is the similarity.
    const Student tenLetters = student("1", "Abcdefghij", "");
    struct Case {
        QString written;
        std::optional<double> score;  // none: no match
        NameMatch::Strength strength = NameMatch::Strength::possible;
    } cases[] = {
        {"Abcdefghij", 1.0, NameMatch::Strength::likely},
        {"Abcdefghxx", 0.8, NameMatch::Strength::likely},   // exactly the likely score
        {"Abcdefgxxx", 0.7, NameMatch::Strength::possible},
        {"Abcdefxxxx", 0.6, NameMatch::Strength::possible},
        {"Abcdexxxxx", std::nullopt},                       // 0.5: under the floor
    };
    for (const Case& c : cases) {
        const auto found = NameMatcher::matches(readOf(c.written), {tenLetters}, 3);
        if (!c.score) {
            EXPECT_TRUE(found.empty()) << describe(found);
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.written.toStdString();
        EXPECT_NEAR(found[0].score, *c.score, 1e-12);
        EXPECT_EQ(found[0].strength, c.strength) << describe(found);
    }

    // The lead is measured against the second student of the whole order, even when the
    // limit leaves that student out.
    const std::vector<Student> close{student("1", "Adam", "Greyson"), student("2", "Adam", "Greyso")};
    const auto one = NameMatcher::matches(readOf("Adam Greyson"), close, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].student.id, "1");
    EXPECT_DOUBLE_EQ(one[0].score, 1.0);
    EXPECT_EQ(one[0].strength, NameMatch::Strength::possible) << "lead 1/12 is under 0.12";

    // A second student under the floor still counts for the lead, and is not returned.
    const std::vector<Student> apart{student("1", "Ada", "Grey"), student("2", "Bob", "Stone")};
    const auto clear = NameMatcher::matches(readOf("Ada Grey"), apart, 3);
    ASSERT_EQ(clear.size(), 1u) << describe(clear);
    EXPECT_EQ(clear[0].strength, NameMatch::Strength::likely);
}

TEST(NameMatcher, BlackAndWhiteReadsNeedALongerLead)
{
    // Names a letter apart: a read equal to one leads the other by 1/8.
    const std::vector<Student> roster{student("1", "Tam", "Chan"), student("2", "Tam", "Chen"),
                                      student("3", "Rosa", "Kowalski")};
    struct Case {
        const char* written;
        bool blackAndWhite;
        const char* first;
        NameMatch::Strength strength;
    } cases[] = {
        {"Tam Chen", false, "2", NameMatch::Strength::likely},       // the usual lead, 0.125 ≥ 0.12
        {"Tam Chen", true, "2", NameMatch::Strength::possible},      // one misread letter away
        {"Rosa Kowalski", true, "3", NameMatch::Strength::likely},   // far from everyone else
        {"Rosa Kowalsky", true, "3", NameMatch::Strength::likely},   // a letter off, still alone
    };
    for (const Case& c : cases) {
        NameRead read = readOf(c.written);
        read.blackAndWhite = c.blackAndWhite;
        const auto found = NameMatcher::matches(read, roster, 3);
        ASSERT_FALSE(found.empty()) << c.written;
        EXPECT_EQ(found[0].student.id, c.first) << describe(found);
        EXPECT_EQ(found[0].strength, c.strength) << c.written << (c.blackAndWhite ? " (black and white) " : " ")
                                                 << describe(found);
        // The note changes nothing but the strength.
        read.blackAndWhite = !c.blackAndWhite;
        const auto other = NameMatcher::matches(read, roster, 3);
        ASSERT_EQ(other.size(), found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(other[i].student, found[i].student);
            EXPECT_EQ(other[i].score, found[i].score);
        }
    }
}

TEST(NameMatcher, OrderOfEqualScores)
{
    // Equal scores: by sort name, case-insensitively; equal sort names keep roster order.
    const std::vector<Student> roster{
        student("1", "Ada", "zeta"), student("2", "Ada", "Alpha"), student("3", "Ada", "Mu"),
        student("4", "Ada", "Alpha"), student("5", "Bob", "Stone")};
    const auto found = NameMatcher::matches(readOf("Ada"), roster, 10);
    ASSERT_EQ(found.size(), 4u) << describe(found);
    std::vector<QString> ids;
    for (const NameMatch& match : found) {
        ids.push_back(match.student.id);
        EXPECT_DOUBLE_EQ(match.score, 0.85);
        EXPECT_EQ(match.strength, NameMatch::Strength::possible) << "tied at the top: no lead";
    }
    EXPECT_EQ(ids, (std::vector<QString>{"2", "4", "3", "1"}));

    const auto three = NameMatcher::matches(readOf("Ada"), roster, 3);
    EXPECT_EQ(three, std::vector<NameMatch>(found.begin(), found.begin() + 3));
}

TEST(NameMatcher, AlternativesAreCandidatesToo)
{
    const std::vector<Student> roster{student("1", "Ada", "Grey"), student("2", "Iris", "Delgado")};
    // The recognizer's best reading is off; a lower-ranked one matches.
    const auto found = NameMatcher::matches(readOf("Tris Delgad0", {"Ada Grey", "Tris Delgad0"}), roster, 3);
    ASSERT_EQ(found.size(), 2u) << describe(found);
    EXPECT_EQ(found[0].student.id, "1");
    EXPECT_DOUBLE_EQ(found[0].score, 1.0);
    EXPECT_EQ(found[1].student.id, "2");
    EXPECT_NEAR(found[1].score, 1.0 - 1.0 / 12.0, 1e-12);  // "tris delgado" against "iris delgado"
    EXPECT_EQ(found[0].strength, NameMatch::Strength::possible) << "lead 1/12";
}

// The prepared roster skips most edit distances on a bound; it must still give exactly
// what the scores say: every student scoring the minimum or more, best first, ties by
// sort name then roster order, the leader likely only with the score and the lead.
TEST(NameMatcher, APreparedRosterGivesWhatTheScoresSay)
{
    const std::vector<QString> firsts = {"Ada", "Adam", "Bo", "Chloé", "Zoë", "José", "Ana María", "Jean-Luc",
                                         "Łukasz", "Mei Lin", "李娜", "Ngọc", "Iris", "Tris", "A", ""};
    const std::vector<QString> lasts = {"Grey", "Gray", "Greyson", "Müller", "Muller", "O’Brien", "Nguyễn", "García",
                                        "Van der Berg", "Delgado", "王", "Lind", "Linde", ""};
    SplitMix64 random(42);
    const auto pick = [&](const std::vector<QString>& list) { return list[random.nextBelow(list.size())]; };
    int withMatches = 0, withLikely = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<Student> roster;
        const int size = 1 + static_cast<int>(random.nextBelow(40));
        for (int i = 0; i < size; ++i)
            roster.push_back(student(QString::number(100 + i), pick(firsts), pick(lasts)));
        // A read near some student's name: a letter dropped, doubled or a digit for a letter.
        QString written = pick(firsts) + QLatin1Char(' ') + pick(lasts);
        if (written.size() > 3) {
            const auto at = static_cast<qsizetype>(random.nextBelow(static_cast<std::uint64_t>(written.size() - 1)));
            switch (random.nextBelow(3)) {
            case 0: written.remove(at, 1); break;
            case 1: written.insert(at, written[at]); break;
            default: written[at] = QLatin1Char('0'); break;
            }
        }
        const std::optional<NameRead> read = readOf(written, {pick(firsts) + QLatin1Char(' ') + pick(lasts)});
        const int limit = 1 + static_cast<int>(random.nextBelow(5));

        // What the scores alone say.
        std::vector<QString> candidates;
        for (const QString& text : {read->text, read->alternatives.front()}) {
            const QString normalized = NameReader::normalizedName(text);
            if (Text::characterCount(normalized) >= 2
                && std::find(candidates.begin(), candidates.end(), normalized) == candidates.end())
                candidates.push_back(normalized);
        }
        std::vector<std::pair<std::size_t, double>> scored;
        for (std::size_t i = 0; i < roster.size(); ++i) {
            double best = 0;
            for (const QString& candidate : candidates)
                best = std::max(best, NameMatcher::score(candidate, roster[i]));
            scored.push_back({i, best});
        }
        std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
            if (a.second != b.second)
                return a.second > b.second;
            return Text::localizedStandardCompare(roster[a.first].sortName(), roster[b.first].sortName()) < 0;
        });
        std::vector<NameMatch> expected;
        if (!candidates.empty()) {
            const double second = scored.size() > 1 ? scored[1].second : 0;
            const bool likely = scored[0].second >= NameMatcher::likelyScore
                && scored[0].second - second >= NameMatcher::likelyLead;
            for (std::size_t i = 0; i < std::min(scored.size(), std::size_t(limit)); ++i)
                if (scored[i].second >= NameMatcher::minimumScore)
                    expected.push_back({roster[scored[i].first], scored[i].second,
                                        i == 0 && likely ? NameMatch::Strength::likely : NameMatch::Strength::possible});
        }

        withMatches += expected.empty() ? 0 : 1;
        withLikely += !expected.empty() && expected.front().strength == NameMatch::Strength::likely ? 1 : 0;
        const NameMatcher::Index index(roster);
        EXPECT_EQ(NameMatcher::matches(read, index, limit), expected)
            << "round " << round << ", read " << describe(read) << "\n  got " << describe(NameMatcher::matches(read, index, limit))
            << "\n  expected " << describe(expected);
        EXPECT_EQ(NameMatcher::matches(read, roster, limit), expected) << "round " << round;
    }
    // The rounds cover suggestions, likely ones among them, and reads that match no one.
    EXPECT_GT(withMatches, 20);
    EXPECT_GT(withLikely, 5);
    EXPECT_LT(withMatches, 60);
}

TEST(NameMatcher, StrengthRawValues)
{
    EXPECT_EQ(rawValue(NameMatch::Strength::likely), "likely");
    EXPECT_EQ(rawValue(NameMatch::Strength::possible), "possible");
    EXPECT_EQ(nameMatchStrengthFromRawValue("likely"), NameMatch::Strength::likely);
    EXPECT_EQ(nameMatchStrengthFromRawValue("possible"), NameMatch::Strength::possible);
    EXPECT_EQ(nameMatchStrengthFromRawValue("Likely"), std::nullopt);
    EXPECT_EQ(nameMatchStrengthFromRawValue(""), std::nullopt);
}

// ---- Cleaning and assembling recognized text ------------------------------------------

TEST(NameReader, CleaningCandidates)
{
    struct Case {
        QString recognized;
        QString expected;
    } cases[] = {
        {"—Grey, A.—", "Grey, A"},   // long dashes become spaces, inner comma kept, full stop stripped
        {"  Ada \t  Grey  ", "Ada Grey"},
        {"O'Brien", "O'Brien"},
        {"'Ada'", "Ada"},
        {"-Ann-Marie-", "Ann-Marie"},
        {"Ada_Grey!", "Ada Grey"},
        {"Ada.Grey.", "Ada.Grey"},
        {"R2D2", "R2D2"},
        {QString::fromUtf8("Jose\xCC\x81"), QString::fromUtf8("Jose\xCC\x81")},  // marks kept
        {"٣x", "٣x"},                 // decimal digits of any script
        {"½x", "x"},                  // a number that is not a decimal digit
        {"...---,,,", ""},
        {"★ ☆ ~", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameReader::cleaned(c.recognized), c.expected) << c.recognized.toStdString();
}

TEST(NameReader, AssemblesRegionsLeftToRight)
{
    using NameReader::TextRegion;
    // Two regions, listed right one first: joined left to right, confidences averaged.
    auto read = NameReader::nameRead({TextRegion{300, {{"Grey", 0.8}}}, TextRegion{20, {{"Ada", 0.6}}}});
    ASSERT_TRUE(read) << "two regions";
    EXPECT_EQ(read->text, "Ada Grey");
    EXPECT_TRUE(read->alternatives.empty());
    EXPECT_DOUBLE_EQ(read->confidence, 0.7);

    // Equal left edges keep the recognizer's order.
    read = NameReader::nameRead({TextRegion{10, {{"B", 1}}}, TextRegion{10, {{"A", 1}}}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "B A");

    // One region replaced at a time, second candidate then third; repeats are kept; a
    // fourth candidate is not looked at.
    read = NameReader::nameRead({TextRegion{0, {{"Ada", 0.9}, {"Ado", 0.5}, {"Aba", 0.4}, {"Abc", 0.3}}},
                                 TextRegion{50, {{"Grey", 0.7}, {"Grey", 0.2}}}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "Ada Grey");
    EXPECT_EQ(read->alternatives, (std::vector<QString>{"Ado Grey", "Aba Grey", "Ada Grey"}));
    EXPECT_DOUBLE_EQ(read->confidence, 0.8);

    // Candidates that clean to nothing are dropped; the first one left gives the text and
    // the confidence; a region with nothing left is ignored.
    read = NameReader::nameRead({TextRegion{0, {{"—", 0.99}, {"Ada.", 0.5}, {"Ado", 0.4}}},
                                 TextRegion{40, {{"***", 0.9}, {"!", 0.9}}},
                                 TextRegion{90, {{"Grey", 0.7}}}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "Ada Grey");
    EXPECT_EQ(read->alternatives, (std::vector<QString>{"Ado Grey"}));
    EXPECT_DOUBLE_EQ(read->confidence, 0.6);

    // Nothing readable: no read.
    EXPECT_FALSE(NameReader::nameRead({}));
    EXPECT_FALSE(NameReader::nameRead({TextRegion{0, {{"...", 0.9}, {"—", 0.5}}}, TextRegion{9, {}}}));
}

TEST(NameReader, LineCandidatesFromCharacterRunnersUp)
{
    using NameReader::RecognizedCharacter;
    auto characters = [](const QString& line) {
        std::vector<RecognizedCharacter> result;
        bool startsWord = false;
        for (const QChar c : line) {
            if (c == QLatin1Char(' ')) {
                startsWord = true;
                continue;
            }
            result.push_back({QString(c), startsWord, {}, 0});
            startsWord = false;
        }
        return result;
    };
    std::vector<RecognizedCharacter> line = characters("Ada Grey");
    line[1].runnerUp = "cl";  // d
    line[1].closeness = 0.4;
    line[4].runnerUp = "n";   // r
    line[4].closeness = 0.9;
    line[6].runnerUp = "v";   // y
    line[6].closeness = 0.4;
    auto candidates = NameReader::lineCandidates(line, 0.9);
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], (NameReader::TextCandidate{"Ada Grey", 0.9}));
    EXPECT_EQ(candidates[1].string, "Ada Gney");   // the closest runner-up first
    EXPECT_DOUBLE_EQ(candidates[1].confidence, 0.9 * 0.9);
    EXPECT_EQ(candidates[2].string, "Acla Grey");  // of two equally close, the earlier
    EXPECT_DOUBLE_EQ(candidates[2].confidence, 0.9 * 0.4);

    // A variant equal to an earlier candidate is skipped, not counted.
    line = characters("ab");
    line[0].runnerUp = "ab";
    line[0].closeness = 0.5;
    line[1].runnerUp = "bb";
    line[1].closeness = 0.3;
    candidates = NameReader::lineCandidates(line, 1.0);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[1].string, "abb");

    // No runner-ups: the line alone.
    candidates = NameReader::lineCandidates(characters("Ada"), 0.5);
    EXPECT_EQ(candidates, (std::vector<NameReader::TextCandidate>{{"Ada", 0.5}}));
}

// ---- Ink test --------------------------------------------------------------------------

// A white image with `dark` pixels of `value` in its top three quarters (plus, if asked,
// a black bottom quarter, which must not count).
GrayImage inkImage(int width, int height, int dark, std::uint8_t value = 0, bool blackBottom = false)
{
    GrayImage image(width, height, 255);
    const int rows = static_cast<int>(height * 0.75);
    for (int i = 0; i < dark; ++i)
        image.setPixel(i % width, (i / width) % rows, value);
    if (blackBottom)
        for (int y = rows; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, 0);
    return image;
}

TEST(NameReader, InkThresholds)
{
    struct Case {
        int width;
        int height;
        int needed;  // ink when more dark pixels than this
    } cases[] = {
        {400, 80, 12},   // area exactly 24000: 24000 / 2000
        {103, 311, 12},  // 233 rows, area 23999: the small-area count
        {600, 107, 24},  // 80 rows, area 48000
        {650, 75, 18},   // the name line of a 260-point rectangle: 56 rows, area 36400
        {8, 20, 12},     // 15 rows, area 120
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(NameReader::hasInk(inkImage(c.width, c.height, c.needed))) << c.width << "x" << c.height;
        EXPECT_TRUE(NameReader::hasInk(inkImage(c.width, c.height, c.needed + 1))) << c.width << "x" << c.height;
    }
    // Ink stands out from the line's own paper, not below a fixed gray: without a rule to
    // measure the scan by, by 28 levels; on gray paper as on white.
    EXPECT_TRUE(NameReader::hasInk(inkImage(400, 80, 13, 227)));
    EXPECT_FALSE(NameReader::hasInk(inkImage(400, 80, 5000, 228)));
    GrayImage grayPaper(400, 80, 200);
    for (int i = 0; i < 13; ++i)
        grayPaper.setPixel(10 + i, 20, 172);
    EXPECT_TRUE(NameReader::hasInk(grayPaper));
    EXPECT_FALSE(NameReader::hasInk(GrayImage(400, 80, 140))) << "an even gray is paper, however dark";
    // A crisp black rule asks more of the ink: half its contrast, up to 70 levels.
    EXPECT_FALSE(NameReader::hasInk(inkImage(650, 75, 5000, 190, true)));
    EXPECT_TRUE(NameReader::hasInk(inkImage(650, 75, 19, 185, true)));
    // The bottom quarter (the printed rule) never counts.
    EXPECT_FALSE(NameReader::hasInk(inkImage(650, 75, 0, 0, true)));
    // Under 5 pixels either way: no ink, however black.
    EXPECT_FALSE(NameReader::hasInk(GrayImage(4, 100, 0)));
    EXPECT_FALSE(NameReader::hasInk(GrayImage(100, 4, 0)));
}

// ---- Recognition -----------------------------------------------------------------------

// The name rectangle of a sheet with 6 ID digits on Letter: 260 × 30 points from (84, 80),
// straightened at 2.5 pixels per point.
constexpr double pixelsPerPoint = 2.5;
constexpr double rectWidth = 260;
constexpr double rectHeight = 30;

GrayImage grayImage(const QImage& image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(gray.width()) * gray.height());
    for (int y = 0; y < gray.height(); ++y)
        std::copy_n(gray.constScanLine(y), gray.width(), pixels.begin() + std::ptrdiff_t(y) * gray.width());
    return GrayImage(gray.width(), gray.height(), std::move(pixels));
}

QFont handwriting()
{
    // Named directly: a substitution for the Mac face's name would go ahead of the scan
    // simulator's own and change the face it draws for every test run after this one.
    QFont font(QStringLiteral("Comic Neue"));
    font.setWeight(QFont::Light);
    return font;
}

// How a scan degrades the line (none: drawn straight at 2.5 pixels per point).
struct Scan {
    double dpi = 150;       // the resolution scanned at, resampled to 2.5 px/pt afterwards
    double turn = 0;        // residual turn of the page after straightening, degrees
    double slant = 0;       // the writing's own turn, degrees counter-clockwise
    std::uint64_t seed = 1; // grain and specks
};

// The name-line crop as the straightened page shows it: the printed rule (gray 0.35,
// 0.7 points, 24 points below the rectangle's top) and the name in the handwriting face
// at 14 points, gray 0.25, its baseline starting at page point (94, 99).
GrayImage nameLine(const QString& name, std::optional<Scan> scan = std::nullopt)
{
    const double scale = scan ? scan->dpi / 72.0 : pixelsPerPoint;
    QImage image(static_cast<int>(std::lround(rectWidth * scale)), static_cast<int>(std::lround(rectHeight * scale)),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        if (scan) {
            painter.translate(rectWidth / 2, rectHeight / 2);
            painter.rotate(scan->turn);
            painter.translate(-rectWidth / 2, -rectHeight / 2);
        }
        painter.setPen(QPen(QColor(89, 89, 89), 0.7));
        painter.drawLine(QPointF(-20, 24), QPointF(rectWidth + 20, 24));
        QFont font = handwriting();
        font.setPixelSize(14);  // points, in this painter's space
        painter.setFont(font);
        painter.setPen(QColor(64, 64, 64));
        painter.translate(94 - 84, 99 - 80);
        if (scan)
            painter.rotate(-scan->slant);
        painter.drawText(QPointF(0, 0), name);
    }
    if (!scan)
        return grayImage(image);
    // Paper tone and grain as the simulator makes them (paper 244, noise 14), one speck of
    // dust, then resampled to the straightened scale.
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    SplitMix64 random(scan->seed);
    for (int y = 0; y < gray.height(); ++y) {
        uchar* row = gray.scanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            const int grain = static_cast<int>((random.nextUniform() + random.nextUniform() - 1) * 14);
            row[x] = static_cast<uchar>(std::clamp(static_cast<int>(row[x] * (244.0 / 255.0)) + grain, 0, 255));
        }
    }
    const int x0 = static_cast<int>(random.nextBelow(static_cast<std::uint64_t>(gray.width())));
    const int y0 = static_cast<int>(random.nextBelow(static_cast<std::uint64_t>(gray.height())));
    for (int y = y0; y < std::min(y0 + 3, gray.height()); ++y)
        for (int x = x0; x < std::min(x0 + 3, gray.width()); ++x)
            gray.scanLine(y)[x] = 60;
    return grayImage(gray.scaled(static_cast<int>(std::lround(rectWidth * pixelsPerPoint)),
                                 static_cast<int>(std::lround(rectHeight * pixelsPerPoint)),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// Thirty made-up students.
std::vector<Student> classRoster()
{
    const char* names[][2] = {
        {"Ada", "Grey"},      {"Bruno", "Castellano"}, {"Chloe", "Okafor"},  {"Dmitri", "Volkov"},
        {"Elena", "Marsh"},   {"Felix", "Huang"},      {"Grace", "Whitfield"}, {"Hugo", "Lindqvist"},
        {"Iris", "Delgado"},  {"Jonah", "Pierce"},     {"Kira", "Yamamoto"}, {"Liam", "O'Brien"},
        {"Maya", "Fernandes"}, {"Nico", "Abernathy"},  {"Olivia", "Brandt"}, {"Pablo", "Ruiz"},
        {"Quinn", "Harlow"},  {"Rosa", "Kowalski"},    {"Samuel", "Tate"},   {"Tessa", "Nakamura"},
        {"Umar", "Siddiqui"}, {"Vera", "Lindholm"},    {"Wes", "Calloway"},  {"Ximena", "Duarte"},
        {"Yusuf", "Karaca"},  {"Zoe", "Pemberton"},    {"Anya", "Sorensen"}, {"Caleb", "Moore"},
        {"Daria", "Petrov"},  {"Ethan", "Brooks"},
    };
    std::vector<Student> roster;
    for (const auto& name : names)
        roster.push_back(student(QString::number(1001 + roster.size()), name[0], name[1]));
    return roster;
}

TEST(NameReaderRecognition, HandwritingFaceIsInstalled)
{
    const QFontInfo info(handwriting());
    EXPECT_EQ(info.family(), "Comic Neue") << "fonts-comic-neue must be installed";
    EXPECT_EQ(info.weight(), QFont::Light);
}

TEST(NameReaderRecognition, ReadsWrittenNames)
{
    for (const QString name : {"Ada Grey", "Bruno Castellano", "Liam O'Brien", "Ximena Duarte",
                               "Nico Abernathy", "Wes Calloway", "Tessa Nakamura", "Kim"}) {
        const auto read = NameReader::readLine(nameLine(name));
        ASSERT_TRUE(read) << name.toStdString();
        EXPECT_EQ(read->text, name) << describe(read);
        EXPECT_GT(read->confidence, 0.5) << describe(read);
        EXPECT_LE(read->confidence, 1.0);
    }
}

TEST(NameReaderRecognition, EmptyLineHasNoRead)
{
    // Only the printed rule, clean and scanned: the ink test stops it before recognition.
    EXPECT_FALSE(NameReader::readLine(nameLine(QString())));
    EXPECT_FALSE(NameReader::readLine(nameLine(QString(), Scan{})));
    // Marks that are not text give no read either.
    EXPECT_FALSE(NameReader::readLine(nameLine("— · —"))) << describe(NameReader::readLine(nameLine("— · —")));
}

// A first page as the reader sees it once straightened: the printed sheet from the
// corner-square centres on, at `scale` pixels per point, with a name handwritten in its
// place (baseline from page point (94, 99)).
GrayImage straightenedPage(const Exam& exam, const QString& name, double scale = pixelsPerPoint)
{
    const SheetLayout layout(exam);
    const QSizeF frame = layout.cornerFrame().size();
    return GrayImage::drawn(frame, scale, 255, [&](QPainter& painter) {
        painter.translate(-36, -36);
        EXPECT_TRUE(SheetRenderer::drawPage(exam, 0, 1, std::nullopt, painter));
        QFont font = handwriting();
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(QColor(64, 64, 64));
        painter.drawText(QPointF(94, 99), name);
    });
}

Exam sheetExam(int idDigits, Paper paper)
{
    return Exam::make(QUuid::fromString(QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA")),
                      QStringLiteral("Cells and Tissues"), Date{700000000}, 20, 4, idDigits, paper, 42);
}

TEST(NameReaderRecognition, ReadsTheNameLineOfAPrintedSheet)
{
    // The name rectangle narrows as the ID grid widens: 378, 260 and 200 points on Letter.
    struct Case {
        int idDigits;
        Paper paper;
        QString name;
    } cases[] = {
        {0, Paper::letter, "Grace Whitfield"},
        {6, Paper::letter, "Tessa Nakamura"},
        {10, Paper::letter, "Liam O'Brien"},
        {6, Paper::a4, "Umar Siddiqui"},
    };
    for (const Case& c : cases) {
        const Exam exam = sheetExam(c.idDigits, c.paper);
        const auto read = NameReader::read(straightenedPage(exam, c.name), SheetLayout(exam), pixelsPerPoint);
        ASSERT_TRUE(read) << c.name.toStdString();
        EXPECT_EQ(read->text, c.name) << describe(read);
    }

    // A blank sheet: the printed rule and the header around the rectangle are no ink.
    const Exam exam = sheetExam(6, Paper::letter);
    EXPECT_FALSE(NameReader::read(straightenedPage(exam, QString()), SheetLayout(exam), pixelsPerPoint));
    // Another scale maps the same rectangle.
    const auto twice = NameReader::read(straightenedPage(exam, "Ada Grey", 5.0), SheetLayout(exam), 5.0);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->text, "Ada Grey");
    // An image that does not reach the rectangle gives a single white pixel: no read.
    EXPECT_FALSE(NameReader::read(GrayImage(100, 100, 0), SheetLayout(exam), pixelsPerPoint));
}

struct RosterOutcome {
    int likely = 0;
    int possible = 0;
    int none = 0;
    int wrongLikely = 0;
    int wrongPossible = 0;  // the first suggestion, only "possible", is someone else
    int exactText = 0;
    std::vector<double> milliseconds;
    std::string log;
};

RosterOutcome readClass(const std::vector<Student>& roster, const std::function<GrayImage(const Student&, int)>& render)
{
    RosterOutcome outcome;
    int index = 0;
    for (const Student& written : roster) {
        const GrayImage line = render(written, index++);
        QElapsedTimer timer;
        timer.start();
        const auto read = NameReader::readLine(line);
        outcome.milliseconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (read && read->text == written.displayName())
            ++outcome.exactText;
        const auto found = NameMatcher::matches(read, roster, 3);
        if (found.empty()) {
            ++outcome.none;
        } else if (found[0].strength == NameMatch::Strength::likely) {
            ++outcome.likely;
            outcome.wrongLikely += found[0].student != written;
        } else {
            ++outcome.possible;
            outcome.wrongPossible += found[0].student != written;
        }
        outcome.log += written.displayName().toStdString() + " -> " + describe(read) + " => " + describe(found) + "\n";
    }
    return outcome;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TEST(NameReaderRecognition, RosterOfThirty)
{
    const std::vector<Student> roster = classRoster();
    NameReader::readLine(nameLine("Warm Up"));  // the recognizer starts outside the timing

    const RosterOutcome clean = readClass(roster, [](const Student& s, int) { return nameLine(s.displayName()); });
    std::printf("drawn at 2.5 px/pt: %d exact texts; %d likely, %d possible, %d none; wrong: %d likely, %d possible; median %.1f ms\n",
                clean.exactText, clean.likely, clean.possible, clean.none, clean.wrongLikely, clean.wrongPossible,
                median(clean.milliseconds));
    EXPECT_EQ(clean.wrongLikely, 0) << clean.log;
    EXPECT_GE(clean.likely, 28) << clean.log;
    EXPECT_EQ(clean.none, 0) << clean.log;

    // The same class through a 150-dpi scan with grain, a speck, a residual turn of the
    // page and writing that is not level.
    const RosterOutcome scanned = readClass(roster, [](const Student& s, int i) {
        const Scan scan{150, (i % 5 - 2) * 0.25, (i % 7 - 3) * 1.0, 100 + std::uint64_t(i)};
        return nameLine(s.displayName(), scan);
    });
    std::printf("scanned at 150 dpi: %d exact texts; %d likely, %d possible, %d none; wrong: %d likely, %d possible; median %.1f ms\n",
                scanned.exactText, scanned.likely, scanned.possible, scanned.none, scanned.wrongLikely,
                scanned.wrongPossible, median(scanned.milliseconds));
    EXPECT_EQ(scanned.wrongLikely, 0) << scanned.log;
    EXPECT_GE(scanned.likely, 24) << scanned.log;
}

// A first page from the scan simulator, straightened the simple way: the page is scanned
// without a turn, shear, scale or shift (but with its paper tone, grain and specks), so
// the corner frame is cut out and resampled to 2.5 pixels per point.
GrayImage simulatedFirstPage(const Exam& exam, const QString& name, std::uint64_t seed, double dpi)
{
    SimulatedSheet sheet;
    sheet.name = name;
    ScanDistortion distortion;
    distortion.noise = 14;
    distortion.specks = 60;
    distortion.paper = 244;
    distortion.seed = seed;
    const GrayImage scan = ScanSimulator::renderPage(exam, sheet, 1, distortion, dpi);
    const SheetLayout layout(exam);
    const double scanScale = dpi / 72.0;
    const QRectF frame = layout.cornerFrame();
    const QImage straightened = scan.cropped(QRectF(frame.topLeft() * scanScale, frame.size() * scanScale)).toImage();
    const QSize size = layout.straightenedSize(pixelsPerPoint);
    return grayImage(straightened.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

TEST(NameReaderRecognition, SimulatedClassScan)
{
    // The class written by the scan simulator on a 6-digit Letter sheet, scanned at the
    // sample class's 150 dpi.
    const std::vector<Student> roster = classRoster();
    const Exam exam = sheetExam(6, Paper::letter);
    const RosterOutcome outcome = readClass(roster, [&](const Student& s, int i) {
        const GrayImage page = simulatedFirstPage(exam, s.displayName(), 500 + std::uint64_t(i), 150);
        return page.cropped(SheetLayout::straightenedRect(SheetLayout(exam).nameRect(), pixelsPerPoint));
    });
    std::printf("simulator at 150 dpi: %d exact texts; %d likely, %d possible, %d none; wrong: %d likely, %d possible; median %.1f ms\n",
                outcome.exactText, outcome.likely, outcome.possible, outcome.none, outcome.wrongLikely,
                outcome.wrongPossible, median(outcome.milliseconds));
    EXPECT_EQ(outcome.wrongLikely, 0) << outcome.log;
    EXPECT_GE(outcome.likely, 27) << outcome.log;

    // And through the whole-page entry point.
    const auto read = NameReader::read(simulatedFirstPage(exam, "Rosa Kowalski", 9, 150), SheetLayout(exam),
                                       pixelsPerPoint);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "Rosa Kowalski") << describe(read);
}

// How a copier or a scanner spoils a legible name line, applied to the straightened crop.
struct Spoiling {
    const char* name;
    double dpi = 150;       // scanned at, before straightening
    double contrast = 1;    // what is left of the ink's darkness: 0.35 is a pale copy
    int paper = 255;        // the paper's gray before grain (gray recycled paper: 205)
    double blur = 0;        // Gaussian sigma in straightened pixels (2.5 per point)
};

GrayImage spoiled(const QString& name, const Spoiling& s, std::uint64_t seed)
{
    GrayImage line = nameLine(name, Scan{s.dpi, 0, 0, seed});
    std::uint8_t* pixels = line.data();
    for (std::int64_t i = 0; i < line.width() * line.height(); ++i) {
        const double darkness = (255.0 - pixels[i]) * s.contrast;
        pixels[i] = static_cast<std::uint8_t>(std::clamp(std::lround(s.paper * (1 - darkness / 255.0)), 0L, 255L));
    }
    if (s.blur > 0) {
        cv::Mat matrix(int(line.height()), int(line.width()), CV_8UC1, line.data());
        cv::GaussianBlur(matrix, matrix, cv::Size(0, 0), s.blur);
    }
    return line;
}

TEST(NameReaderRecognition, PaleBlurredAndGrayScansStillSuggestNames)
{
    // Lines a teacher would call legible: a pale copy, a blurred scan, a 100-dpi scan,
    // gray paper. Light or blurred writing never reaches a fixed dark gray, so the ink
    // is judged against the line's own paper and printed rule.
    const std::vector<Student> roster = classRoster();
    NameReader::readLine(nameLine("Warm Up"));
    const Spoiling spoilings[] = {
        {"pale copy", 150, 0.35},
        {"blurred", 150, 1, 255, 1.8},
        {"pale and blurred", 150, 0.45, 255, 1.4},
        {"100 dpi, pale", 100, 0.5},
        {"gray paper", 150, 0.6, 200},
    };
    for (const Spoiling& s : spoilings) {
        SCOPED_TRACE(s.name);
        const RosterOutcome outcome =
            readClass(roster, [&](const Student& student, int i) { return spoiled(student.displayName(), s, 300 + std::uint64_t(i)); });
        std::printf("%-17s %2d likely, %2d possible, %2d none; wrong: %d likely, %d possible\n", s.name, outcome.likely,
                    outcome.possible, outcome.none, outcome.wrongLikely, outcome.wrongPossible);
        EXPECT_EQ(outcome.wrongLikely, 0) << outcome.log;
        EXPECT_LE(outcome.none, 6) << outcome.log;
        // A blank line spoiled the same way stays blank.
        for (std::uint64_t seed = 1; seed <= 5; ++seed)
            EXPECT_FALSE(NameReader::readLine(spoiled(QString(), s, seed))) << seed;
    }
}

// A first page written by "Mia Kent" in a small, turned hand, as the scan simulator
// draws it with the copier's distortions of `seed` 167, at `dpi`.
GrayImage miaKentPage(double dpi)
{
    SimulatedSheet sheet;
    sheet.answers.resize(20);
    sheet.name = QStringLiteral("Mia Kent");
    sheet.nameSize = 14.18186717391785479;
    sheet.nameSlant = 3.12590889448626008;
    return ScanSimulator::renderPage(sheetExam(6, Paper::letter), sheet, 1, ScanDistortion::random(167), dpi);
}

// The one page's name read, graded as the app grades a PDF or an image file.
std::optional<NameRead> gradedName(const std::optional<QByteArray>& pdf)
{
    EXPECT_TRUE(pdf);
    if (!pdf)
        return std::nullopt;
    TestSupport::TemporaryFolder folder;
    const QString path = QString::fromStdString((folder.path() / "scan.pdf").string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(*pdf) == pdf->size());
    file.close();
    const auto outcomes = Grader::grade(path, sheetExam(6, Paper::letter), {});
    EXPECT_TRUE(outcomes.ok() && outcomes->size() == 1u);
    return outcomes.ok() && outcomes->size() == 1u ? outcomes->front().name : std::nullopt;
}

TEST(NameReaderRecognition, ABlackAndWhiteMisreadOneLetterFromAnotherStudentIsNotLikely)
{
    // Scanned at 200 dpi in black and white, the line reads "Mia Kem": one letter from
    // "Mia Kemp", two from the writer. The usual lead made Mia Kemp likely, one key
    // press from a wrong grade.
    const std::vector<Student> roster{student("1", "Mia", "Kent"), student("2", "Mia", "Kemp"),
                                      student("3", "Rosa", "Kowalski")};
    const GrayImage page = miaKentPage(200);
    const auto expectNotLikely = [&](const std::optional<NameRead>& read, const char* road) {
        SCOPED_TRACE(road);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->blackAndWhite) << describe(read);
        const auto found = NameMatcher::matches(read, roster, 3);
        ASSERT_FALSE(found.empty()) << describe(read);
        if (found[0].student.id != "1") {
            EXPECT_EQ(found[0].strength, NameMatch::Strength::possible) << describe(read) << " => " << describe(found);
        }
    };
    const auto blackAndWhite = gradedName(ImagePdf::writeBlackAndWhite({page}, 200, QStringLiteral("Scan")));
    expectNotLikely(blackAndWhite, "a 1-bit PDF");
    ASSERT_TRUE(blackAndWhite);
    EXPECT_EQ(NameMatcher::matches(blackAndWhite, roster, 3).front().student.id, "2")
        << "the fixture no longer misreads: " << describe(blackAndWhite);

    // The same page as an image file of only black and white pixels.
    GrayImage thresholded = page;
    std::uint8_t* pixels = thresholded.data();
    for (std::size_t i = 0; i < thresholded.pixels().size(); ++i)
        pixels[i] = pixels[i] < 128 ? 0 : 255;
    ASSERT_TRUE(PageReader::hasTwoLevels(thresholded));
    const auto fromImage = Grader::grade({thresholded}, QStringLiteral("scan.png"), sheetExam(6, Paper::letter), {});
    ASSERT_EQ(fromImage.size(), 1u);
    EXPECT_FALSE(fromImage.front().blackAndWhite) << "only a PDF page is noted for the grading message";
    expectNotLikely(fromImage.front().name, "an image file");

    // Scanned at 300 dpi, the 1-bit image is drawn scaled to 200 dpi: its edges are gray
    // and it reads as a gray scan does, so the PDF's own note does not make the read
    // black and white, and the right student stays likely.
    const auto scaled = gradedName(ImagePdf::writeBlackAndWhite({miaKentPage(300)}, 300, QStringLiteral("Scan")));
    ASSERT_TRUE(scaled);
    EXPECT_FALSE(scaled->blackAndWhite) << describe(scaled);
    const auto scaledFound = NameMatcher::matches(scaled, roster, 3);
    ASSERT_FALSE(scaledFound.empty()) << describe(scaled);
    EXPECT_EQ(scaledFound[0].student.id, "1") << describe(scaled) << " => " << describe(scaledFound);
    EXPECT_EQ(scaledFound[0].strength, NameMatch::Strength::likely) << describe(scaledFound);

    // Scanned in gray, the same line reads right and is likely, as always.
    const auto gray = gradedName(ImagePdf::write({page}, 200, QStringLiteral("Scan")));
    ASSERT_TRUE(gray);
    EXPECT_FALSE(gray->blackAndWhite);
    const auto found = NameMatcher::matches(gray, roster, 3);
    ASSERT_FALSE(found.empty()) << describe(gray);
    EXPECT_EQ(found[0].student.id, "1") << describe(gray) << " => " << describe(found);
    EXPECT_EQ(found[0].strength, NameMatch::Strength::likely) << describe(found);
}

TEST(NameReaderRecognition, NearNamesAreNotConfused)
{
    // Siblings and near-twins on one roster: the written one must come first, and may be
    // likely only when it is the right one.
    const std::vector<Student> roster{student("1", "Mia", "Chen"), student("2", "Mila", "Chen"),
                                      student("3", "Max", "Chen"), student("4", "Ada", "Grey"),
                                      student("5", "Ada", "Gray"), student("6", "Adam", "Grey")};
    for (const Student& written : roster) {
        const auto read = NameReader::readLine(nameLine(written.displayName(), Scan{150, 0.25, 1, 7}));
        const auto found = NameMatcher::matches(read, roster, 3);
        ASSERT_FALSE(found.empty()) << written.displayName().toStdString() << ": " << describe(read);
        EXPECT_EQ(found[0].student, written) << describe(read) << " => " << describe(found);
    }
}

TEST(NameReaderRecognition, RecognizersOutliveTheThreadsThatUseThem)
{
    // Started once for the process: fresh threads, as each grading run has, borrow them.
    NameReader::startRecognizers(1);
    const int started = NameReader::recognizersStarted();
    ASSERT_GE(started, 1);
    const GrayImage line = nameLine("Ada Grey");
    const auto expected = NameReader::readLine(line);
    ASSERT_TRUE(expected);
    for (int run = 0; run < 3; ++run)
        std::thread([&] { EXPECT_EQ(NameReader::readLine(line), expected); }).join();
    EXPECT_EQ(NameReader::recognizersStarted(), started);

    // Eight threads reading at once share the two asked for, and start no more.
    NameReader::startRecognizers(2);
    const int two = NameReader::recognizersStarted();
    EXPECT_GE(two, 2);
    {
        std::vector<std::jthread> readers;
        for (int t = 0; t < 8; ++t)
            readers.emplace_back([&] { EXPECT_EQ(NameReader::readLine(line), expected); });
    }
    EXPECT_EQ(NameReader::recognizersStarted(), two);
}

TEST(NameReaderRecognition, Timing)
{
    // The process's first recognizer starts with its first read.
    double startMilliseconds = 0;
    std::thread([&] {
        QElapsedTimer timer;
        timer.start();
        NameReader::readLine(nameLine("Ada Grey"));
        startMilliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }).join();

    NameReader::readLine(nameLine("Warm Up"));
    std::vector<double> times;
    for (const Student& s : classRoster()) {
        const GrayImage line = nameLine(s.displayName());
        QElapsedTimer timer;
        timer.start();
        NameReader::readLine(line);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("recognizer start and first read: %.0f ms; median read: %.1f ms\n", startMilliseconds, median(times));
    EXPECT_LT(median(times), 200.0);
}

TEST(NameReaderRecognition, ThreadsReadAlike)
{
    const std::vector<Student> roster = classRoster();
    std::vector<GrayImage> lines;
    std::vector<std::optional<NameRead>> expected;
    for (std::size_t i = 0; i < 12; ++i) {
        lines.push_back(nameLine(roster[i].displayName(), Scan{150, 0.2, 0, i}));
        expected.push_back(NameReader::readLine(lines.back()));
    }
    std::vector<std::vector<std::optional<NameRead>>> results(4);
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < results.size(); ++w)
        workers.emplace_back([&, w] {
            for (const GrayImage& line : lines)
                results[w].push_back(NameReader::readLine(line));
        });
    for (std::thread& worker : workers)
        worker.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
