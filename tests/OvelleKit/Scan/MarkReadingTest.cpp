#include "Scan/MarkReading.h"
#include "Scan/PageRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

std::string describe(const MarkRead& r)
{
    std::string s = "fills(";
    for (double f : r.fills)
        s += std::to_string(f) + " ";
    s += ") choice=" + (r.choice ? std::to_string(*r.choice) : std::string("-"));
    s += " flag=" + (r.flag ? rawValue(*r.flag).toStdString() : std::string("-"));
    s += " strongest=" + (r.strongest ? std::to_string(*r.strongest) : std::string("-"));
    return s;
}

TEST(MarkReading, DecidesEveryKindOfRow)
{
    struct Case {
        std::vector<double> fills;
        std::optional<int> choice;
        std::optional<MarkFlag> flag;
        std::optional<int> strongest;
    } cases[] = {
        {{0.0, 0.9, 0.1, 0.0}, 1, std::nullopt, 1},
        {{0.1, 0.15, 0.05}, std::nullopt, MarkFlag::blank, std::nullopt},
        {{0.3, 0.1}, std::nullopt, MarkFlag::faint, 0},
        {{0.9, 0.6}, std::nullopt, MarkFlag::double_, 0},     // the second reaches the mark level
        {{0.9, 0.3}, 0, std::nullopt, 0},                      // far enough apart
        {{0.7, 0.4}, std::nullopt, MarkFlag::double_, 0},     // too close: 0.3 < 0.35
        {{1.5, 1.5}, std::nullopt, MarkFlag::double_, 0},     // equal fills keep index order
        {{0.6}, 0, std::nullopt, 0},
        {{}, std::nullopt, MarkFlag::blank, std::nullopt},
        {{0.2, 0.0}, std::nullopt, MarkFlag::faint, 0},        // exactly the faint level
        {{0.5, 0.15}, 0, std::nullopt, 0},                     // exactly the mark level
        {{0.1, 0.85, 0.5}, std::nullopt, MarkFlag::double_, 1}, // second exactly at mark
        {{0.0, 0.55, 0.2}, 1, std::nullopt, 1},                // margin exactly 0.35
    };
    for (const Case& c : cases) {
        const MarkRead r = MarkReading::read(c.fills, MarkThresholds::grading());
        EXPECT_EQ(r.fills, c.fills);
        EXPECT_EQ(r.choice, c.choice) << describe(r);
        EXPECT_EQ(r.flag, c.flag) << describe(r);
        EXPECT_EQ(r.strongest, c.strongest) << describe(r);
        EXPECT_NE(r.choice.has_value(), r.flag.has_value()) << "a flag exactly when there is no choice";
    }
}

TEST(MarkReading, Calibration)
{
    std::vector<double> marked(16, 0.05);
    marked.insert(marked.end(), {0.8, 0.85, 0.9, 0.95});
    struct Case {
        std::vector<double> samples;
        double paper, ink;
    } cases[] = {
        {marked, 0.05, 0.9},                         // median of the four dark ones, upper middle
        {std::vector<double>(20, 0.05), 0.05, 0.65},  // no marks on the sheet
        {std::vector<double>(10, 0.95), 0.95, 1.0},   // a black page: ink capped at 1
        {{}, 0.0, 0.7},
        {{0.1, 0.9}, 0.1, 0.7},                       // one marked sample is not enough
    };
    for (const Case& c : cases) {
        const auto [paper, ink] = MarkReading::calibrate(c.samples);
        EXPECT_DOUBLE_EQ(paper, c.paper);
        EXPECT_DOUBLE_EQ(ink, c.ink);
    }
    // Ink is never closer than 0.3 to paper.
    const auto [paper, ink] = MarkReading::calibrate({0.1, 0.1, 0.1, 0.33, 0.34, 0.35});
    EXPECT_DOUBLE_EQ(paper, 0.1);
    EXPECT_DOUBLE_EQ(ink, 0.4);
}

TEST(MarkReading, Normalize)
{
    const auto f = MarkReading::normalize({0.05, 0.325, 0.95, 0.0}, 0.05, 0.6);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_DOUBLE_EQ(f[0], 0.0);
    EXPECT_NEAR(f[1], 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(f[2], 1.5);
    EXPECT_DOUBLE_EQ(f[3], 0.0);
    // The span never drops below 0.05: a black page divides by 0.05.
    EXPECT_NEAR(MarkReading::normalize({0.97}, 0.95, 1.0)[0], 0.4, 1e-12);
    EXPECT_TRUE(MarkReading::normalize({}, 0, 1).empty());
}

// The light is told uneven only when some bubble's paper lies under 0.9 of the best-lit
// paper's (the 95th percentile); the light then is each paper's share of the best-lit.
TEST(MarkReading, UnevenLight)
{
    std::vector<double> lit(40, 0.88);
    std::vector<double> grainy = lit;
    grainy[3] = 0.80;  // 0.909 of the best-lit: a room's light, still even
    grainy[7] = 0.90;
    std::vector<double> shaded = lit;
    for (std::size_t i = 30; i < 40; ++i)
        shaded[i] = 0.55;
    std::vector<double> notANumber = shaded;
    notANumber[0] = std::nan("");
    struct Case {
        const char* what;
        std::vector<double> paper;
        bool uneven;
    } cases[] = {
        {"no bubbles", {}, false},
        {"one level", lit, false},
        {"a room's light", grainy, false},
        {"a shadow over a quarter", shaded, true},
        {"a level that is no number", notANumber, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::vector<double>> light = MarkReading::unevenLight(c.paper);
        ASSERT_EQ(light.has_value(), c.uneven);
        if (!light)
            continue;
        ASSERT_EQ(light->size(), c.paper.size());
        EXPECT_DOUBLE_EQ((*light)[0], 1);
        EXPECT_NEAR((*light)[35], 0.625, 1e-12);
    }
}

// A sample in a shadow is put in the best-lit paper's light: its brightness divided by
// the light there. Under 0.25 the light is taken as 0.25, so that a black object beside a
// mark can't whiten it.
TEST(MarkReading, InEvenLight)
{
    const std::vector<double> evened =
        MarkReading::inEvenLight({0.12, 1 - 0.6 * 0.88, 1 - 0.6 * 0.2, 0.9, 1 - 0.5 * 0.88, 0.3, 0.3},
                                 {1, 0.6, 0.6, 0.2, 1.1, std::nan("")});
    ASSERT_EQ(evened.size(), 7u);
    EXPECT_NEAR(evened[0], 0.12, 1e-12);            // in the best light: as it was
    EXPECT_NEAR(evened[1], 0.12, 1e-12);            // paper in a 60 % shadow: paper
    EXPECT_NEAR(evened[2], 0.8, 1e-12);             // a mark in it: the same mark
    EXPECT_NEAR(evened[3], 0.6, 1e-12);             // 1 − 0.1 ÷ 0.25, not 1 − 0.1 ÷ 0.2
    EXPECT_NEAR(evened[4], 0.6, 1e-12);             // brighter than the best-lit: 1 − 0.44 ÷ 1.1
    EXPECT_NEAR(evened[5], 0.3, 1e-12);             // light unknown: as it was
    EXPECT_NEAR(evened[6], 0.3, 1e-12);             // no light given: as it was
    EXPECT_EQ(MarkReading::inEvenLight({0.1}, {0.6})[0], 0.0);  // brighter than paper: white, no less
}

// Gaps of a grid (with its ring of paper around) that ink covers take the paper around
// them; a shadow, whose darkness goes on beyond its edge, is left as it is, wherever it
// comes from and however dark it is.
TEST(MarkReading, WithoutInk)
{
    // A 6 × 5 grid of gaps inside a ring of paper: 8 × 7 levels.
    constexpr int rows = 8;
    constexpr int columns = 7;
    const auto grid = [&](const std::function<double(int, int)>& level) {
        std::vector<double> gaps;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                gaps.push_back(level(r, c));
        return gaps;
    };
    const auto in = [](int r, int c, int r0, int c0) { return r >= r0 && r < r0 + 2 && c >= c0 && c < c0 + 2; };
    struct Case {
        const char* what;
        std::vector<double> gaps;
        bool inkTakenOut;  // every gap comes out at the paper's 0.95
    } cases[] = {
        {"paper", grid([](int, int) { return 0.95; }), true},
        {"a spill in the middle", grid([&](int r, int c) { return in(r, c, 3, 2) ? 0.25 : 0.95; }), true},
        {"a spill at the grid's corner", grid([&](int r, int c) { return in(r, c, 1, 1) ? 0.3 : 0.95; }), true},
        {"a spill's edge across the gaps", grid([&](int r, int c) { return in(r, c, 5, 4) ? 0.8 : 0.95; }), true},
        {"three spilled rows down a column", grid([&](int r, int c) { return r >= 2 && r <= 4 && c == 1 ? 0.3 : 0.95; }),
         true},
        {"a shadow over the left columns", grid([](int, int c) { return c <= 1 ? 0.5 : 0.95; }), false},
        {"a dark shadow from the bottom", grid([](int r, int) { return r >= 5 ? 0.2 : 0.95; }), false},
        {"a shadow's corner on the grid's corner", grid([](int r, int c) { return r <= 2 && c <= 2 ? 0.3 : 0.95; }),
         false},
        {"a soft shadow from the right", grid([](int, int c) { return 0.95 - 0.1 * c; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> result = MarkReading::withoutInk(c.gaps, rows, columns);
        ASSERT_EQ(result.size(), c.gaps.size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            if (c.inkTakenOut)
                EXPECT_DOUBLE_EQ(result[i], 0.95) << "gap " << i / columns << "," << i % columns;
            else
                EXPECT_DOUBLE_EQ(result[i], c.gaps[i]) << "gap " << i / columns << "," << i % columns;
        }
    }
    // Levels that make no grid with a ring are given back.
    EXPECT_EQ(MarkReading::withoutInk({0.2, 0.9, 0.9}, 1, 3), (std::vector<double>{0.2, 0.9, 0.9}));
    EXPECT_EQ(MarkReading::withoutInk({0.2, 0.9}, 3, 3), (std::vector<double>{0.2, 0.9}));
}

// A row read in a shadow keeps its fills, loses its choice and its darkest mark, and is
// stored as a faint row with one key more: a file written before reads as it always did,
// and a version that doesn't know the key reads a faint row without a suggestion.
TEST(MarkRead, ReadInAShadow)
{
    const MarkRead shaded = MarkReading::inShadow(MarkReading::read({0.0, 0.9, 0.1}));
    EXPECT_EQ(shaded.fills, (std::vector<double>{0.0, 0.9, 0.1}));
    EXPECT_FALSE(shaded.choice);
    EXPECT_FALSE(shaded.strongest);
    EXPECT_EQ(shaded.flag, MarkFlag::faint);
    EXPECT_TRUE(shaded.inShadow);
    const auto bytes = Json::encodeValue(shaded);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, QByteArray(R"({"fills":[0,0.9,0.1],"flag":"faint","inShadow":true})"));
    EXPECT_EQ(*Json::decodeValue<MarkRead>(*bytes), shaded);
    const auto before = Json::decodeValue<MarkRead>(R"({"fills":[0.3],"flag":"faint","strongest":0})");
    ASSERT_TRUE(before.ok());
    EXPECT_FALSE(before->inShadow);
    EXPECT_EQ(*Json::encodeValue(*before), QByteArray(R"({"fills":[0.3],"flag":"faint","strongest":0})"));
}

TEST(MarkRead, MarkedChoicesAndEmpty)
{
    const MarkRead r{{0.6, 0.2, 1.1}, std::nullopt, MarkFlag::double_, 2};
    EXPECT_EQ(r.markedChoices(0.5), (std::vector<int>{2, 0}));
    EXPECT_EQ(r.markedChoices(0.2), (std::vector<int>{2, 0, 1}));
    EXPECT_TRUE(r.markedChoices(2.0).empty());
    EXPECT_EQ(MarkRead::empty(3), (MarkRead{{0, 0, 0}, std::nullopt, MarkFlag::blank, std::nullopt}));
}

TEST(MarkRead, StoredForm)
{
    const MarkRead clean{{0.0, 1.25}, 1, std::nullopt, 1};
    const auto bytes = Json::encodeValue(clean);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, QByteArray(R"({"choice":1,"fills":[0,1.25],"strongest":1})"));
    EXPECT_EQ(*Json::decodeValue<MarkRead>(*bytes), clean);
    const auto flagged = Json::decodeValue<MarkRead>(R"({"fills":[0.1],"flag":"double"})");
    ASSERT_TRUE(flagged.ok());
    EXPECT_EQ(flagged->flag, MarkFlag::double_);
    EXPECT_FALSE(Json::decodeValue<MarkRead>(R"({"fills":[0.1],"flag":"smudge"})").ok());
    EXPECT_FALSE(Json::decodeValue<MarkRead>(R"({"flag":"blank"})").ok());
}

TEST(PageProblem, TextsAndStoredForm)
{
    EXPECT_EQ(PageProblem::otherExam(QStringLiteral("3F2A9C01")).detail(),
              QStringLiteral("Its code is 3F2A9C01. Grade it with that test."));
    EXPECT_EQ(PageProblem::layoutChanged({40, 5, 0, Paper::a4}).detail(),
              QString::fromUtf8("It was printed for 40 questions, A\u2013E, 0-digit ID, A4. Change the test back, "
                                "or reprint the sheets."));
    EXPECT_EQ(PageProblem::noMarks().title(), QStringLiteral("Corner squares not found"));

    for (const PageProblem& p : {PageProblem::noCode(), PageProblem::noMarks(), PageProblem::angledPhoto(),
                                 PageProblem::coveredRings(), PageProblem::inShadow(), PageProblem::codeInShadow(),
                                 PageProblem::otherExam("ABCDEF12"), PageProblem::layoutChanged({41, 3, 2, Paper::letter}),
                                 PageProblem::versionRemoved(3)}) {
        const auto bytes = Json::encodeValue(p);
        ASSERT_TRUE(bytes.ok());
        const auto back = Json::decodeValue<PageProblem>(*bytes);
        ASSERT_TRUE(back.ok()) << bytes->toStdString();
        EXPECT_EQ(*back, p);
    }
    EXPECT_EQ(*Json::encodeValue(PageProblem::noCode()), QByteArray(R"({"noCode":{}})"));
    EXPECT_EQ(*Json::encodeValue(PageProblem::otherExam("X")), QByteArray(R"({"otherExam":{"_0":"X"}})"));
    const auto twoKeys = Json::decodeValue<PageProblem>(R"({"noCode":{},"noMarks":{}})");
    ASSERT_FALSE(twoKeys.ok());
    EXPECT_EQ(twoKeys.error(), QStringLiteral("Invalid number of keys found, expected one."));
    EXPECT_EQ(Json::decodeValue<PageProblem>(R"({})").error(), QStringLiteral("Invalid number of keys found, expected one."));
    EXPECT_FALSE(Json::decodeValue<PageProblem>(R"({"otherExam":{}})").ok());
    EXPECT_EQ(*Json::encodeValue(PageProblem::versionRemoved(2)), QByteArray(R"({"versionRemoved":{"_0":2}})"));
    EXPECT_FALSE(PageProblem::versionRemoved(2) == PageProblem::versionRemoved(3));
}

// A photo taken from the side has its own words, and is stored as a page whose corner
// squares weren't found with one added key: a version that doesn't know the key reads
// the case as always, and a file written before it reads as before.
TEST(PageProblem, APhotoTakenAtAnAngleSaysSoAndStaysReadable)
{
    const PageProblem angled = PageProblem::angledPhoto();
    EXPECT_EQ(angled.kind, PageProblem::Kind::noMarks);
    EXPECT_EQ(angled.title(), QStringLiteral("Photo taken at an angle"));
    EXPECT_EQ(angled.detail(), QStringLiteral("All four corner squares are there, but the sheet is seen too much from "
                                              "the side. Hold the phone straight above the sheet and take the photo "
                                              "again."));
    EXPECT_FALSE(angled == PageProblem::noMarks());

    EXPECT_EQ(*Json::encodeValue(angled), QByteArray(R"({"noMarks":{"angled":true}})"));
    EXPECT_EQ(*Json::encodeValue(PageProblem::noMarks()), QByteArray(R"({"noMarks":{}})"));
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noMarks":{}})"), PageProblem::noMarks());
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noMarks":{"angled":false}})"), PageProblem::noMarks());
    // Keys of a later version inside the case are passed over, as this one's are by older ones.
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noMarks":{"angled":true,"later":1}})"), angled);
    EXPECT_FALSE(Json::decodeValue<PageProblem>(R"({"noMarks":{"angled":"yes"}})").ok());
}

// A page whose corner squares were all found but whose printed rings ink covers has words
// of its own and a remedy that helps (rescanning brings back the same ink), and is stored
// as a page whose corner squares weren't found with one added key, as a photo taken at an
// angle is.
TEST(PageProblem, RingsCoveredByMarksSayWhyAndStayReadable)
{
    const PageProblem covered = PageProblem::coveredRings();
    EXPECT_EQ(covered.kind, PageProblem::Kind::noMarks);
    EXPECT_EQ(covered.title(), QStringLiteral("Bubbles covered by marks"));
    EXPECT_EQ(covered.detail(), QString::fromUtf8("All four corner squares are there, but marks cover too many of the "
                                                  "printed bubbles to line the sheet up. Copy the answers onto a new "
                                                  "answer sheet, then scan that."));
    EXPECT_FALSE(covered == PageProblem::noMarks());
    EXPECT_FALSE(covered == PageProblem::angledPhoto());
    EXPECT_EQ(*Json::encodeValue(covered), QByteArray(R"({"noMarks":{"covered":true}})"));
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noMarks":{"covered":true}})"), covered);
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noMarks":{"covered":false}})"), PageProblem::noMarks());
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noMarks":{"angled":true}})"), PageProblem::angledPhoto());
    EXPECT_FALSE(Json::decodeValue<PageProblem>(R"({"noMarks":{"covered":1}})").ok());
}

// A page whose corner square or rings a dark shadow hides names the shadow and its remedy,
// not marks or a missing square, and is stored as a page whose corner squares weren't found
// with one added key, as a photo taken at an angle is.
TEST(PageProblem, ASheetInShadowSaysSoAndStaysReadable)
{
    const PageProblem shaded = PageProblem::inShadow();
    EXPECT_EQ(shaded.kind, PageProblem::Kind::noMarks);
    EXPECT_EQ(shaded.title(), QStringLiteral("Sheet in shadow"));
    EXPECT_EQ(shaded.detail(), QStringLiteral("A shadow across the sheet leaves part of it too dark to read. Take the "
                                              "photo again in even light."));
    for (const PageProblem& other : {PageProblem::noMarks(), PageProblem::angledPhoto(), PageProblem::coveredRings()})
        EXPECT_FALSE(shaded == other) << other.title().toStdString();
    EXPECT_EQ(*Json::encodeValue(shaded), QByteArray(R"({"noMarks":{"shaded":true}})"));
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noMarks":{"shaded":true}})"), shaded);
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noMarks":{"shaded":false}})"), PageProblem::noMarks());
    EXPECT_FALSE(Json::decodeValue<PageProblem>(R"({"noMarks":{"shaded":"yes"}})").ok());
}

// A page whose sheet code a dark shadow hides names the shadow and its remedy, and is
// still a page whose code wasn't found, which can be graded as a chosen version. It is
// stored as that case with one added key: a file written before it reads as before, and a
// version before it, which never looked inside the case, reads it as a page without a code.
TEST(PageProblem, ASheetCodeInShadowSaysSoAndStaysReadable)
{
    const PageProblem shaded = PageProblem::codeInShadow();
    EXPECT_EQ(shaded.kind, PageProblem::Kind::noCode);
    EXPECT_EQ(shaded.title(), QStringLiteral("Sheet code in shadow"));
    EXPECT_EQ(shaded.detail(), QStringLiteral("A shadow over the sheet code leaves it too dark to read. Take the photo "
                                              "again in even light, or grade it as a version you choose."));
    EXPECT_EQ(PageProblem::noCode().title(), QStringLiteral("No Ovelle code found"));
    for (const PageProblem& other : {PageProblem::noCode(), PageProblem::inShadow()})
        EXPECT_FALSE(shaded == other) << other.title().toStdString();

    EXPECT_EQ(*Json::encodeValue(shaded), QByteArray(R"({"noCode":{"shaded":true}})"));
    EXPECT_EQ(*Json::encodeValue(PageProblem::noCode()), QByteArray(R"({"noCode":{}})"));
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noCode":{"shaded":true}})"), shaded);
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noCode":{}})"), PageProblem::noCode());
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noCode":{"shaded":false}})"), PageProblem::noCode());
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noCode":{"later":1}})"), PageProblem::noCode());
    EXPECT_FALSE(Json::decodeValue<PageProblem>(R"({"noCode":{"shaded":"yes"}})").ok());
}

// A page no page helper drew, for a cause that isn't the page's, says what happened and what
// to do, never that it holds no code; it is stored as a page without a code with one added
// key, so a version before it reads it as such. A cause this version doesn't know reads as
// the helper not to be had.
TEST(PageProblem, APageNotDrawnSaysWhyInItsOwnWords)
{
    using PageHelper::Trouble;
    const struct {
        Trouble trouble;
        const char* stored;
        const char* detail;
    } cases[] = {
        {Trouble::stopped, R"({"noCode":{"notDrawn":"stopped"}})",
         "Ovelle couldn’t draw this page of the scan. The system stopped Ovelle’s page reader, perhaps for lack of "
         "memory. Close other programs, then grade the page again from its scan."},
        {Trouble::unavailable, R"({"noCode":{"notDrawn":"unavailable"}})",
         "Ovelle couldn’t draw this page of the scan. Ovelle couldn’t start its page reader: the system is short of "
         "memory or processes. Close other programs, then grade the page again from its scan."},
        {Trouble::broken, R"({"noCode":{"notDrawn":"broken"}})",
         "Ovelle couldn’t draw this page of the scan. Ovelle’s page reader is missing or won’t start. Reinstall "
         "Ovelle, then grade the page again from its scan."},
    };
    for (const auto& c : cases) {
        const PageProblem problem = PageProblem::notDrawnFor(c.trouble);
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(problem.kind, PageProblem::Kind::noCode);
        EXPECT_EQ(problem.title(), QStringLiteral("Page not read"));
        EXPECT_EQ(problem.detail().toStdString(), c.detail);
        EXPECT_FALSE(problem == PageProblem::noCode());
        EXPECT_EQ(*Json::encodeValue(problem), QByteArray(c.stored));
        EXPECT_EQ(*Json::decodeValue<PageProblem>(c.stored), problem);
    }
    EXPECT_EQ(*Json::decodeValue<PageProblem>(R"({"noCode":{"notDrawn":"later"}})"),
              PageProblem::notDrawnFor(Trouble::unavailable));
    EXPECT_FALSE(Json::decodeValue<PageProblem>(R"({"noCode":{"notDrawn":true}})").ok());
}

} // namespace
