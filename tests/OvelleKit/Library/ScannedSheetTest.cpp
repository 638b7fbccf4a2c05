/*
 * Checks how a scanned sheet combines what was read from paper with the decisions stored on its
 * review flags, and how sheets, flags, issues and name reads survive a trip through JSON. The
 * first tests build small sheets from the shared fixtures and run tables of flags and resolutions
 * through the effective ID, the effective marks and the open flags. The stored-form tests encode a
 * value, decode it and compare, then remove or spoil single keys to fix which are required.
 * Expected texts and key names are compared exactly, so changing a message or a stored name shows
 * up here.
 */
#include "Library/ScannedSheet.h"

#include "LibraryFixtures.h"

#include <gtest/gtest.h>

using Fixtures::flag;
using Fixtures::sheet;

namespace {

// The decoder's exact error text when a resolution object doesn't hold one known case key. It is
// compared whole, so rewording the message breaks the Resolutions test.
const QString invalidKeys = QStringLiteral("Invalid number of keys found, expected one.");

// Without a student-ID flag the read ID counts, provided it is complete. With one, the first such
// flag decides: open gives none, a picked student replaces the reading, and accept keeps the
// reading only if it is clear. So "0042" accepted gives "0042", but "1?2" accepted still gives
// none because a digit is unknown.
TEST(ScannedSheet, EffectiveStudentID)
{
    // Builds a student-ID flag, which has no question position. Passing nullopt as the resolution
    // leaves the flag open.
    const auto studentID = [](std::optional<Resolution> r) { return flag(FlagKind::studentID, std::nullopt, r); };
    struct Case {
        const char* what;
        QString readID;
        std::vector<ReviewFlag> flags;
        // nullopt means the sheet has no usable ID, which is different from an empty string.
        std::optional<QString> expected;
    } cases[] = {
        {"clean, no flag: as read, leading zeros kept", "0042", {}, QStringLiteral("0042")},
        {"empty, no flag (no ID bubbles, no roster)", "", {}, std::nullopt},
        {"unclear, no flag", "1?2", {}, std::nullopt},
        {"unclear, flag open", "1?2", {studentID(std::nullopt)}, std::nullopt},
        {"unclear, accepted", "1?2", {studentID(Resolution::makeAccept())}, std::nullopt},
        {"unclear, student picked", "1?2", {studentID(Resolution::makeStudent("0172"))}, QStringLiteral("0172")},
        {"clean, flag open", "0042", {studentID(std::nullopt)}, std::nullopt},
        {"clean, accepted", "0042", {studentID(Resolution::makeAccept())}, QStringLiteral("0042")},
        {"picked exactly as stored, not normalized", "42", {studentID(Resolution::makeStudent(" 007 "))},
         QStringLiteral(" 007 ")},
        {"settled with choice", "0042", {studentID(Resolution::makeChoice(1))}, std::nullopt},
        {"settled with blank", "0042", {studentID(Resolution::makeBlank())}, std::nullopt},
        {"settled with exclude", "0042", {studentID(Resolution::makeExclude())}, std::nullopt},
        {"question flags play no part", "0042",
         {flag(FlagKind::blank, 0, Resolution::makeStudent("9")), flag(FlagKind::missingPage)}, QStringLiteral("0042")},
        {"only the first student-ID flag counts", "0042",
         {studentID(std::nullopt), studentID(Resolution::makeStudent("9"))}, std::nullopt},
        {"only the first student-ID flag counts (settled first)", "0042",
         {studentID(Resolution::makeStudent("9")), studentID(std::nullopt)}, QStringLiteral("9")},
    };
    for (const Case& c : cases) {
        ScannedSheet s = sheet(1, c.readID, c.flags);
        EXPECT_EQ(s.effectiveStudentID(), c.expected) << c.what;
        // Each case runs a second time on the same sheet with only the exclusion changed, so the
        // same ID must come back.
        s.excluded = true;
        EXPECT_EQ(s.effectiveStudentID(), c.expected) << c.what << " (excluded plays no part)";
    }
}

// The result starts from the read choices, then each settled flag with a valid position overwrites
// its row, in list order. For row 4, choice 2 followed by choice 0 ends as 0, while choice 2
// followed by an open or accepted flag stays 2, since those two write nothing.
TEST(ScannedSheet, EffectiveMarksApplyDecisionsInFlagOrder)
{
    ScannedSheet s = sheet(1, "1");
    // Rows 0, 1 and 3 read cleanly as choices 0, 1 and 3. Row 2 has no fill and row 4 has two
    // strong ones, so neither gives a choice by itself. That makes {0, 1, none, 3, none} the
    // baseline for all the cases below.
    s.marks = {Fixtures::cleanRow(0), Fixtures::cleanRow(1), Fixtures::row({0, 0, 0, 0}), Fixtures::cleanRow(3),
               Fixtures::row({0.6, 0.7, 0, 0})};
    using R = Resolution;
    struct Case {
        const char* what;
        std::vector<ReviewFlag> flags;
        // One entry per row of marks, so the length stays 5 even when a flag points past the end.
        std::vector<std::optional<int>> expected;
    } cases[] = {
        {"no flags: the read choices, none for flagged rows", {}, {0, 1, std::nullopt, 3, std::nullopt}},
        {"double at 4 settled as C", {flag(FlagKind::double_, 4, R::makeChoice(2))}, {0, 1, std::nullopt, 3, 2}},
        {"double at 4 accepted stays unanswered", {flag(FlagKind::double_, 4, R::makeAccept())},
         {0, 1, std::nullopt, 3, std::nullopt}},
        {"open flag leaves none", {flag(FlagKind::double_, 4)}, {0, 1, std::nullopt, 3, std::nullopt}},
        {"blank decision clears a read answer", {flag(FlagKind::faint, 0, R::makeBlank())},
         {std::nullopt, 1, std::nullopt, 3, std::nullopt}},
        {"later choice wins", {flag(FlagKind::double_, 4, R::makeChoice(2)), flag(FlagKind::double_, 4, R::makeChoice(0))},
         {0, 1, std::nullopt, 3, 0}},
        {"later blank wins", {flag(FlagKind::double_, 4, R::makeChoice(2)), flag(FlagKind::double_, 4, R::makeBlank())},
         {0, 1, std::nullopt, 3, std::nullopt}},
        {"a later open or accepted flag changes nothing",
         {flag(FlagKind::double_, 4, R::makeChoice(2)), flag(FlagKind::double_, 4), flag(FlagKind::double_, 4, R::makeAccept())},
         {0, 1, std::nullopt, 3, 2}},
        {"choice beyond the test's choices used as given", {flag(FlagKind::blank, 2, R::makeChoice(7))},
         {0, 1, 7, 3, std::nullopt}},
        {"positions outside the marks are skipped",
         {flag(FlagKind::blank, 5, R::makeChoice(1)), flag(FlagKind::blank, -1, R::makeChoice(1)),
          flag(FlagKind::blank, 1000, R::makeBlank())},
         {0, 1, std::nullopt, 3, std::nullopt}},
        {"flags without a position are skipped", {flag(FlagKind::missingPage, std::nullopt, R::makeChoice(1))},
         {0, 1, std::nullopt, 3, std::nullopt}},
    };
    for (const Case& c : cases) {
        // Only the flags are replaced, and the marks carry over from case to case. A decision
        // written back into the marks would therefore spoil later cases: the one that blanks row 0
        // is followed by cases that expect 0 there again.
        s.flags = c.flags;
        EXPECT_EQ(s.effectiveMarks(), c.expected) << c.what;
    }
}

TEST(ScannedSheet, OpenFlags)
{
    // Flags 0 and 2 are open, flags 1 and 3 are settled. An accept counts as settled just as a
    // choice does.
    ScannedSheet s = sheet(1, "1",
                           {flag(FlagKind::studentID), flag(FlagKind::blank, 0, Resolution::makeChoice(1)),
                            flag(FlagKind::double_, 1), flag(FlagKind::missingPage, std::nullopt, Resolution::makeAccept())});
    const auto open = s.openFlags();
    // Stops the test on a wrong count, because the next lines index the result. The open flags
    // must keep the order they have on the sheet.
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0], s.flags[0]);
    EXPECT_EQ(open[1], s.flags[2]);
    EXPECT_TRUE(s.flags[2].isOpen());
    EXPECT_FALSE(s.flags[1].isOpen());

    // Left out: nothing is open, yet answers and ID are computed as for any sheet.
    s.excluded = true;
    // Flag 1 sits at position 0, so its new choice must show up as the first effective mark
    // although the sheet is excluded.
    s.flags[1].resolution = Resolution::makeChoice(3);
    EXPECT_TRUE(s.openFlags().empty());
    EXPECT_EQ(s.effectiveMarks()[0], 3);
}

TEST(ScannedSheet, FlagKinds)
{
    // The order of the kinds matters: the arrays below are matched to it by index, and the size
    // check keeps the loop inside their five entries. A new kind needs an entry in both arrays.
    const auto kinds = allFlagKinds();
    ASSERT_EQ(kinds.size(), 5u);
    // The names used in stored JSON. They are kept apart from the titles shown to people, so a
    // title can change without affecting stored sheets.
    const char* raw[] = {"blank", "double", "faint", "studentID", "missingPage"};
    const char* titles[] = {"Blank", "Two marks", "Faint mark", "Student ID", "Missing page"};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(rawValue(kinds[i]), QString::fromLatin1(raw[i]));
        EXPECT_EQ(title(kinds[i]), QString::fromLatin1(titles[i]));
        EXPECT_EQ(flagKindFromRawValue(QString::fromLatin1(raw[i])), kinds[i]);
    }
    // Raw names match by exact case, and the enumerator's spelling with its trailing underscore
    // isn't accepted in place of "double".
    EXPECT_EQ(flagKindFromRawValue("Double"), std::nullopt);
    EXPECT_EQ(flagKindFromRawValue("double_"), std::nullopt);
    // Each flag the mark reader can raise maps to the review kind of the same name. The student-ID
    // and missing-page kinds have no counterpart among these three.
    EXPECT_EQ(flagKind(MarkFlag::blank), FlagKind::blank);
    EXPECT_EQ(flagKind(MarkFlag::double_), FlagKind::double_);
    EXPECT_EQ(flagKind(MarkFlag::faint), FlagKind::faint);
}

TEST(ScannedSheet, IssueTexts)
{
    ScanIssue orphan;
    orphan.orphanPage = 2;
    EXPECT_EQ(orphan.title(), QStringLiteral("Page 2 without page 1"));
    EXPECT_EQ(orphan.detail(),
              QStringLiteral("Its first page wasn't just before it in the scan. Scan both pages of each sheet in order."));
    // With neither a problem nor an orphan page set, the title falls back to the same words
    // instead of coming out empty.
    orphan.orphanPage.reset();
    EXPECT_EQ(orphan.title(), QStringLiteral("Page 2 without page 1"));

    // Two details are built from values the problem carries. The other test's code is inserted as
    // it stands, and {20, 4, 6, letter} becomes 20 questions, A–D for the 4 choices, a 6-digit ID
    // and US Letter.
    struct Case {
        PageProblem problem;
        QString title, detail;
    } cases[] = {
        {PageProblem::noCode(), "No Ovelle code found",
         "If this is an answer sheet, rescan it, or grade it as a version you choose."},
        {PageProblem::noMarks(), "Corner squares not found",
         "Make sure all four corner squares are on the page, then rescan it."},
        {PageProblem::angledPhoto(), "Photo taken at an angle",
         "All four corner squares are there, but the sheet is seen too much from the side. Hold the phone straight "
         "above the sheet and take the photo again."},
        {PageProblem::otherExam("9F3A0C1B"), "From another test", "Its code is 9F3A0C1B. Grade it with that test."},
        {PageProblem::layoutChanged({20, 4, 6, Paper::letter}), "Printed for a different layout",
         QStringLiteral("It was printed for 20 questions, A\u2013D, 6-digit ID, US Letter. Change the test back, or reprint the sheets.")},
    };
    for (const Case& c : cases) {
        ScanIssue issue;
        issue.problem = c.problem;
        issue.orphanPage = 3;  // the problem's texts win
        EXPECT_EQ(issue.title(), c.title);
        EXPECT_EQ(issue.detail(), c.detail);
    }
}

// --- stored forms ---------------------------------------------------------------------------

TEST(ScannedSheetStoredForm, Resolutions)
{
    // Each case is an object with one key, the case name, whose value is an object holding the
    // payload under "_0". Cases without a payload still carry an empty object.
    struct Case {
        Resolution resolution;
        const char* json;
    } cases[] = {
        {Resolution::makeChoice(2), R"({"choice":{"_0":2}})"},
        {Resolution::makeStudent("0042"), R"({"student":{"_0":"0042"}})"},
        {Resolution::makeBlank(), R"({"blank":{}})"},
        {Resolution::makeAccept(), R"({"accept":{}})"},
        {Resolution::makeExclude(), R"({"exclude":{}})"},
    };
    for (const Case& c : cases) {
        const auto bytes = Json::encodeValue(c.resolution);
        ASSERT_TRUE(bytes.ok());
        // Compares bytes, so spacing counts as well as content: the encoder must write compact
        // JSON.
        EXPECT_EQ(*bytes, QByteArray(c.json));
        const auto back = Json::decodeValue<Resolution>(QByteArray(c.json));
        ASSERT_TRUE(back.ok()) << c.json << ": " << back.error().toStdString();
        EXPECT_EQ(*back, c.resolution) << c.json;
    }
    // Payloads that only other cases carry play no part in equality.
    Resolution accept = Resolution::makeAccept();
    accept.choice = 3;
    EXPECT_EQ(accept, Resolution::makeAccept());
    EXPECT_NE(Resolution::makeChoice(1), Resolution::makeChoice(2));
    // IDs are text, so a leading zero makes a different student.
    EXPECT_NE(Resolution::makeStudent("1"), Resolution::makeStudent("01"));
    EXPECT_NE(Resolution::makeBlank(), Resolution::makeAccept());

    // A missing key, a second key or an unknown case name all read as the wrong key count.
    for (const char* json : {R"({"accept":{},"blank":{}})", "{}", R"({"maybe":{}})"}) {
        const auto failed = Json::decodeValue<Resolution>(QByteArray(json));
        ASSERT_FALSE(failed.ok()) << json;
        EXPECT_EQ(failed.error(), invalidKeys) << json;
    }
    // Here the payload or the outer shape is wrong: "_0" is missing, text or a fraction stands
    // where a whole number belongs, a number stands where text belongs, or there is no object at
    // all. Nothing is converted, so "2" isn't taken as 2. Only the failure is checked, not its
    // message.
    for (const char* json : {R"({"choice":{}})", R"({"choice":{"_0":"2"}})", R"({"choice":{"_0":1.5}})",
                             R"({"student":{"_0":42}})", R"({"student":{}})", R"({"blank":true})", R"("accept")"})
        EXPECT_FALSE(Json::decodeValue<Resolution>(QByteArray(json)).ok()) << json;
}

// A sheet with its optional fields filled in, so that losing one in storage makes the comparison
// fail. The image IDs are new on each call, so compare against one kept copy, not against a second
// call.
ScannedSheet fullSheet()
{
    ScannedSheet s = sheet(7, "0?42");
    s.sourcePages = {3, 1};
    s.version = 2;
    s.idColumns = Fixtures::idColumns("0?42");
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end. The first two bytes aren't valid UTF-8, so the crop can't be stored as ordinary text.
    s.idCrop = QByteArray("\xfb\xff\x00png", 6);
    s.pageImages = {QUuid::createUuid(), QUuid::createUuid()};
    ReviewFlag question = flag(FlagKind::double_, 1, Resolution::makeChoice(2), "C and B are both marked.");
    question.crop = QByteArray("row");
    question.fills = {0.1, 0.6, 0.7, 0.0};
    question.suggestion = 2;
    s.flags = {flag(FlagKind::studentID, std::nullopt, Resolution::makeStudent("0042"), "Some ID digits are unclear (0?42)."),
               question, flag(FlagKind::missingPage, std::nullopt, std::nullopt, "Page 2 wasn't in the scan.")};
    // The fractions .125 and .5 are exact in binary, so the dates can be compared for equality
    // after the round trip.
    s.gradedAt = Date{712345678.125};
    s.name = NameRead{QStringLiteral("Zoë"), {QStringLiteral("Zoe")}, 0.5};
    s.nameCrop = QByteArray("name");
    s.rescanned = Date{712349999.5};
    return s;
}

TEST(ScannedSheetStoredForm, SheetAndIssueRoundTrip)
{
    const ScannedSheet s = fullSheet();
    const auto bytes = Json::encodeValue(s);
    ASSERT_TRUE(bytes.ok());
    const auto back = Json::decodeValue<ScannedSheet>(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(*back, s);

    ScanIssue issue{QUuid::createUuid(), "scan 2.pdf", 4, PageProblem::otherExam("ABCDEF12"), std::nullopt,
                    QUuid::createUuid(), true};
    const auto issueBack = Json::decodeValue<ScanIssue>(*Json::encodeValue(issue));
    ASSERT_TRUE(issueBack.ok());
    EXPECT_EQ(*issueBack, issue);
    // The second round trip swaps which optionals are filled: no problem and no image, but an
    // orphan page.
    issue.problem.reset();
    issue.orphanPage = 2;
    issue.image.reset();
    EXPECT_EQ(*Json::decodeValue<ScanIssue>(*Json::encodeValue(issue)), issue);
}

TEST(ScannedSheetStoredForm, OptionalAndRequiredKeys)
{
    const ScannedSheet base = fullSheet();
    const Json::Value full = toJson(base);
    // The keys are std::string so that the == tests below compare text; with const char* they
    // would compare pointers.
    for (const std::string key : {"rescanned", "name", "nameCrop", "idCrop"}) {
        Json::Value without = full;
        without.erase(key);
        const auto decoded = Json::decodeValue<ScannedSheet>(Json::dump(without));
        ASSERT_TRUE(decoded.ok()) << key;
        ScannedSheet expected = base;
        // The last branch stands for "idCrop", so another optional key in the list needs a branch
        // of its own here.
        if (key == "rescanned")
            expected.rescanned.reset();
        else if (key == "name")
            expected.name.reset();
        else if (key == "nameCrop")
            expected.nameCrop.reset();
        else
            expected.idCrop.reset();
        EXPECT_EQ(*decoded, expected) << key;
        // A null reads as absent too.
        Json::Value nulled = full;
        nulled[key] = nullptr;
        const auto fromNull = Json::decodeValue<ScannedSheet>(Json::dump(nulled));
        ASSERT_TRUE(fromNull.ok()) << key;
        EXPECT_EQ(*fromNull, expected) << key;
    }
    // Required keys have no default, not even the "excluded" flag. Each is removed from a fresh
    // copy, so the error must name exactly that key.
    for (const char* key : {"excluded", "id", "number", "source", "sourcePages", "version", "marks", "idColumns",
                            "readID", "pageImages", "flags", "gradedAt"}) {
        Json::Value without = full;
        without.erase(key);
        const auto decoded = Json::decodeValue<ScannedSheet>(Json::dump(without));
        ASSERT_FALSE(decoded.ok()) << key;
        EXPECT_EQ(decoded.error(), QStringLiteral("No value associated with key \"%1\".").arg(key));
    }
    // Wrong types fail; unknown keys are ignored.
    Json::Value wrong = full;
    // A number isn't taken as a boolean, so 0 doesn't pass for false.
    wrong["excluded"] = 0;
    EXPECT_FALSE(Json::decodeValue<ScannedSheet>(Json::dump(wrong)).ok());
    wrong = full;
    // An image entry must parse as a UUID; one that doesn't fails the whole sheet instead of being
    // dropped.
    wrong["pageImages"] = Json::Value::array({"../../etc"});
    EXPECT_FALSE(Json::decodeValue<ScannedSheet>(Json::dump(wrong)).ok());
    wrong = full;
    // This is the kind's title. Stored flags must use its raw name, "studentID".
    wrong["flags"][0]["kind"] = "Student ID";
    EXPECT_FALSE(Json::decodeValue<ScannedSheet>(Json::dump(wrong)).ok());
    Json::Value extra = full;
    extra["comment"] = "kept by a newer version";
    EXPECT_TRUE(Json::decodeValue<ScannedSheet>(Json::dump(extra)).ok());
}

TEST(ScannedSheetStoredForm, IssueKeys)
{
    // An issue with no "problem" and no "image" key, which must decode with both unset.
    const Json::Value issue = Json::Value::parse(
        R"({"id":"6f1c2a8e-1d0b-4c55-9a57-3c1f2b0e9d11","source":"s.pdf","sourcePage":2,"orphanPage":2,"dismissed":false})");
    const auto decoded = Json::decodeValue<ScanIssue>(Json::dump(issue));
    ASSERT_TRUE(decoded.ok());
    EXPECT_FALSE(decoded->problem.has_value());
    EXPECT_FALSE(decoded->image.has_value());
    EXPECT_EQ(decoded->orphanPage, 2);
    // The ID is stored in lower case here, but its text form comes out in upper case.
    EXPECT_EQ(Json::uuidText(decoded->id), QStringLiteral("6F1C2A8E-1D0B-4C55-9A57-3C1F2B0E9D11"));
    Json::Value without = issue;
    without.erase("dismissed");
    EXPECT_FALSE(Json::decodeValue<ScanIssue>(Json::dump(without)).ok());
    // The image may be left out, as above, but a value that is present must be a UUID.
    Json::Value badImage = issue;
    badImage["image"] = "../x";
    EXPECT_FALSE(Json::decodeValue<ScanIssue>(Json::dump(badImage)).ok());
}

TEST(ScannedSheetStoredForm, BlackAndWhiteNotes)
{
    // A name read from a black-and-white page, and a page of one left to Review, keep
    // their note; a gray page's are stored as before, without the key.
    ScannedSheet s = fullSheet();
    EXPECT_FALSE(toJson(*s.name).contains("blackAndWhite"));
    // The three keys are the text, the alternatives and the confidence. The note is written only
    // when it is true.
    EXPECT_EQ(toJson(*s.name).size(), 3u);
    s.name->blackAndWhite = true;
    EXPECT_EQ(toJson(*s.name)["blackAndWhite"], true);
    const auto back = Json::decodeValue<ScannedSheet>(*Json::encodeValue(s));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
    // Checked directly as well, so that the note is covered even if equality were to ignore it.
    EXPECT_TRUE(back->name->blackAndWhite);

    ScanIssue issue{QUuid::createUuid(), "scan 2.pdf", 4, PageProblem::noCode(), std::nullopt, QUuid::createUuid(),
                    false};
    EXPECT_FALSE(toJson(issue).contains("blackAndWhite"));
    issue.blackAndWhite = true;
    const auto issueBack = Json::decodeValue<ScanIssue>(*Json::encodeValue(issue));
    ASSERT_TRUE(issueBack.ok());
    EXPECT_EQ(*issueBack, issue);

    // Stored before the note existed: gray.
    const auto stored = Json::decodeValue<NameRead>(R"({"text":"Ada Grey","alternatives":[],"confidence":0.9})");
    ASSERT_TRUE(stored.ok());
    EXPECT_FALSE(stored->blackAndWhite);
    EXPECT_FALSE(Json::decodeValue<NameRead>(R"({"text":"Ada","alternatives":[],"confidence":1,"blackAndWhite":1})").ok())
        << "the note is true or false";
}

TEST(ScannedSheet, NameSuggestionsComeFromTheNameRead)
{
    // Students 1 and 3 have nearly the same name, so the exact match has close competition for
    // first place.
    const std::vector<Student> students{{QStringLiteral("1"), QStringLiteral("Ada"), QStringLiteral("Grey")},
                                        {QStringLiteral("2"), QStringLiteral("Ben"), QStringLiteral("Holt")},
                                        {QStringLiteral("3"), QStringLiteral("Adam"), QStringLiteral("Gray")},
                                        {QStringLiteral("4"), QStringLiteral("Cora"), QStringLiteral("Ives")}};
    ScannedSheet sheet;
    EXPECT_TRUE(sheet.nameSuggestions(students).empty()) << "no name read, no suggestions";
    sheet.name = NameRead{QStringLiteral("Ada Grey"), {}, 0.9};
    const auto suggestions = sheet.nameSuggestions(students);
    ASSERT_FALSE(suggestions.empty());
    // At most three suggestions come back, though four students are offered. The best match must
    // be first.
    EXPECT_LE(suggestions.size(), 3u);
    EXPECT_EQ(suggestions.front().student.id, QStringLiteral("1"));
    EXPECT_TRUE(sheet.nameSuggestions({}).empty());
}

} // namespace
