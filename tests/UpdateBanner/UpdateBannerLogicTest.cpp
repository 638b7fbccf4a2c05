/*
 * The banner's decisions are tested here as plain functions of their inputs, without windows or an
 * updater: which buttons to offer, whether the bar or the standard window is used, who may change
 * the badge, which window holds the bar, and how release notes become text. Most tests start from
 * one accepted case and change a single input, so a failure points to the condition that broke.
 * The window tests build on eligible(), which returns a candidate that passes.
 */
#include "UpdateBannerLogic.h"

#include <gtest/gtest.h>

namespace {

using Action = UpdateBannerAction;

// What's New depends on the notes alone, and skip disappears once the update is being installed.
// The vectors are compared whole, so the order of the buttons is tested too.
TEST(UpdateBannerLogicTest, ActionsFollowStageAndNotes)
{
    struct Case {
        UpdateBannerStage stage;
        bool hasNotes;
        std::vector<Action> expected;
    };
    const std::vector<Case> cases = {
        {UpdateBannerStage::notDownloaded, true, {Action::whatsNew, Action::skip, Action::later, Action::install}},
        {UpdateBannerStage::notDownloaded, false, {Action::skip, Action::later, Action::install}},
        {UpdateBannerStage::downloaded, true, {Action::whatsNew, Action::skip, Action::later, Action::install}},
        {UpdateBannerStage::installing, true, {Action::whatsNew, Action::later, Action::install}},
        {UpdateBannerStage::installing, false, {Action::later, Action::install}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateBannerLogic::actions(c.stage, c.hasNotes), c.expected) << int(c.stage) << c.hasNotes;
}

TEST(UpdateBannerLogicTest, RouteIsBannerOnlyForAQuietNormalUpdateWithAWindow)
{
    EXPECT_EQ(UpdateBannerLogic::route(false, false, false, true), UpdateBannerRoute::banner);
    // Flipping any one input sends the update to the standard window.
    for (int flip = 0; flip < 4; ++flip) {
        // The array is rebuilt in each round so that exactly one input differs from the accepted
        // case.
        bool in[4] = {false, false, false, true};
        in[flip] = !in[flip];
        EXPECT_EQ(UpdateBannerLogic::route(in[0], in[1], in[2], in[3]), UpdateBannerRoute::standard) << flip;
    }
}

TEST(UpdateBannerLogicTest, PlacementFollowsTheTitleBar)
{
    EXPECT_EQ(UpdateBannerLogic::placement(true), UpdateBannerPlacement::titlebarAccessory);
    EXPECT_EQ(UpdateBannerLogic::placement(false), UpdateBannerPlacement::overlay);
}

TEST(UpdateBannerLogicTest, BadgeIsNeverTakenFromSomeoneElse)
{
    const QString ours = "1";
    // A badge may be set when there is none, when it is empty, or when it already shows our text.
    // Any other text, such as "3", belongs to someone else, and nullopt means leave it alone.
    EXPECT_EQ(UpdateBannerLogic::badgeToSet(std::nullopt, ours), ours);
    EXPECT_EQ(UpdateBannerLogic::badgeToSet(QString(), ours), ours);
    EXPECT_EQ(UpdateBannerLogic::badgeToSet(QString("1"), ours), ours);
    EXPECT_EQ(UpdateBannerLogic::badgeToSet(QString("3"), ours), std::nullopt);

    // Clearing needs both the flag and a badge that still reads as ours: "1" with the flag off
    // stays, and so does "2" with it on.
    EXPECT_TRUE(UpdateBannerLogic::shouldClearBadge(QString("1"), ours, true));
    EXPECT_FALSE(UpdateBannerLogic::shouldClearBadge(QString("1"), ours, false));
    EXPECT_FALSE(UpdateBannerLogic::shouldClearBadge(QString("2"), ours, true));
    EXPECT_FALSE(UpdateBannerLogic::shouldClearBadge(std::nullopt, ours, true));
}

// The flags not set here (minimized, sheet, panel, updater window, key, main) keep their defaults,
// which must not stand in the way of eligibility.
UpdateWindowCandidate eligible(std::int64_t id)
{
    UpdateWindowCandidate c;
    c.id = id;
    c.isVisible = true;
    c.canBecomeMain = true;
    c.isNormalLevel = true;
    c.hasTitleBar = true;
    c.width = 800;
    c.height = 600;
    return c;
}

TEST(UpdateBannerLogicTest, EligibilityNeedsEveryCondition)
{
    EXPECT_TRUE(eligible(1).isEligible());
    auto sized = [](double w, double h) {
        auto c = eligible(1);
        c.width = w;
        c.height = h;
        return c;
    };
    // Both limits are inclusive: 360 × 160 passes, and a tenth less in either direction fails.
    EXPECT_TRUE(sized(360, 160).isEligible());
    EXPECT_FALSE(sized(359.9, 160).isEligible());
    EXPECT_FALSE(sized(360, 159.9).isEligible());

    // Each entry spoils a fresh eligible candidate in one respect, so no condition can hide behind
    // another.
    const std::vector<std::pair<const char*, std::function<void(UpdateWindowCandidate&)>>> spoilers = {
        {"hidden", [](auto& c) { c.isVisible = false; }},
        {"minimized", [](auto& c) { c.isMiniaturized = true; }},
        {"never main, even when key", [](auto& c) { c.canBecomeMain = false; c.isKey = true; }},
        {"floating level", [](auto& c) { c.isNormalLevel = false; }},
        {"sheet", [](auto& c) { c.isSheet = true; }},
        {"panel", [](auto& c) { c.isPanel = true; }},
        {"updater window", [](auto& c) { c.isUpdaterWindow = true; }},
    };
    for (const auto& [name, spoil] : spoilers) {
        auto c = eligible(1);
        spoil(c);
        EXPECT_FALSE(c.isEligible()) << name;
    }
    // Being main already makes up for canBecomeMain being false, whereas being key does not, as
    // the spoiler above shows.
    auto main = eligible(1);
    main.canBecomeMain = false;
    main.isMain = true;
    EXPECT_TRUE(main.isEligible());
}

TEST(UpdateBannerLogicTest, PickWindowPrefersKeyThenMainThenFront)
{
    auto with = [](std::int64_t id, bool key, bool main) {
        auto c = eligible(id);
        c.isKey = key;
        c.isMain = main;
        return c;
    };
    // This panel is key and stands first in the lists below, so it would win by either rule if
    // ineligible candidates were not dropped before the choice.
    auto panel = with(9, true, false);
    panel.isPanel = true;

    EXPECT_EQ(UpdateBannerLogic::pickWindow({with(1, false, true), with(2, true, false)}), 2); // key behind main
    // With the panel dropped no key window is left, so main window 2 wins although 1 stands before
    // it.
    EXPECT_EQ(UpdateBannerLogic::pickWindow({panel, with(1, false, false), with(2, false, true)}), 2);
    // Neither key nor main: the first eligible candidate in the list is taken, so the caller must
    // pass windows from front to back.
    EXPECT_EQ(UpdateBannerLogic::pickWindow({panel, with(3, false, false), with(4, false, false)}), 3);
    EXPECT_EQ(UpdateBannerLogic::pickWindow({}), std::nullopt);
    EXPECT_EQ(UpdateBannerLogic::pickWindow({panel}), std::nullopt);
}

TEST(UpdateBannerLogicTest, HtmlNotesBecomePlainLines)
{
    // Closing blocks and line breaks become line ends, and list items get a bullet. Scripts and
    // styles go together with their content, while a CDATA section is unwrapped and its inner tags
    // are then removed. Runs of spaces, tabs and no-break spaces shrink to one space, and empty
    // lines disappear.
    const std::vector<std::pair<QString, QString>> cases = {
        {"<p>Hello</p><p>World</p>", "Hello\nWorld"},
        {"<ul><li>One</li><li>Two</li></ul>", "\u2022 One\n\u2022 Two"},
        {"A<br/>B", "A\nB"},
        {"A<BR >B<br>C", "A\nB\nC"},
        {"<script>x</script>Text", "Text"},
        {"<STYLE type=\"x\">p{}</style>Text<script>a</script>", "Text"},
        {"<![CDATA[<b>Bold</b>]]>", "Bold"},
        {"<h2>New</h2>\n\n<div>  Faster\t\u00A0 reading  </div>", "New\nFaster reading"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"   \n\t  ", ""},
        {"<p>Line one\r</p>", "Line one\r"}, // a carriage return is not trimmed
    };
    for (const auto& [html, plain] : cases) {
        // A missing format is read as HTML, and the format's name is matched without regard to
        // case.
        EXPECT_EQ(UpdateBannerLogic::plainNotes(html, std::nullopt), plain) << html.toStdString();
        EXPECT_EQ(UpdateBannerLogic::plainNotes(html, QString("HTML")), plain) << html.toStdString();
    }
}

// Only the outer whitespace goes; tags, entities and the blank line inside stay. A format that
// isn't known, such as "markdown", is treated as plain text and not as HTML.
TEST(UpdateBannerLogicTest, PlainNotesAreOnlyTrimmed)
{
    const QString notes = "\n  <b>Keep</b> &amp;\n\nblank lines  \n";
    EXPECT_EQ(UpdateBannerLogic::plainNotes(notes, QString("plain")), "<b>Keep</b> &amp;\n\nblank lines");
    EXPECT_EQ(UpdateBannerLogic::plainNotes(notes, QString("markdown")), "<b>Keep</b> &amp;\n\nblank lines");
    EXPECT_EQ(UpdateBannerLogic::plainNotes(QString(" \n "), QString("plain")), "");
    EXPECT_EQ(UpdateBannerLogic::plainNotes(std::nullopt, std::nullopt), "");
    EXPECT_EQ(UpdateBannerLogic::plainNotes(QString(), QString("html")), "");
}

// Decoding makes a single pass, so "&amp;lt;" becomes "&lt;" and stops there. Names and the hex
// marker are case-sensitive, and whatever can't be decoded stays as written: a surrogate (D800), a
// value past the last code point (110000 hex), or a hex digit in a decimal number (1F). 4294967296
// is 2^32, which would wrap to 0 in 32 bits and must not be taken for it.
TEST(UpdateBannerLogicTest, DecodeEntities)
{
    // This code point lies above FFFF and takes two QChars, so it can't be written as one and is
    // converted with fromUcs4.
    const char32_t grin = 0x1F600;
    const std::vector<std::pair<QString, QString>> cases = {
        {"&quot;&apos;&#39;&lt;&gt;&nbsp;", "\"''<> "},
        {"&ndash;&mdash;&hellip;&rsquo;&lsquo;&rdquo;&ldquo;", "\u2013\u2014\u2026\u2019\u2018\u201D\u201C"},
        {"&AMP; &Lt;", "&AMP; &Lt;"},
        {"&#x1F600;", QString::fromUcs4(&grin, 1)},
        {"&#65;&#x41;", "AA"},
        {"&#X41;", "&#X41;"},
        {"&#xD800;", "&#xD800;"},
        {"&#99999999999;", "&#99999999999;"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#x110000;", "&#x110000;"},
        {"&#1F;", "&#1F;"},
        {"&amp;lt;", "&lt;"},
        {"&#38;lt;", "&lt;"},
        {"a&#0;b", QString("a") + QChar(0) + "b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(UpdateBannerLogic::decodeEntities(in), out) << in.toStdString();
}

} // namespace
