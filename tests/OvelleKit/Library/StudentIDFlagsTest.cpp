/*
 * Checks how Assembly::refreshFlags works out the single student-ID flag a sheet may carry, from
 * the ID read off the sheet, the roster and the sheets before it in the list. Most tests build
 * sheets from fixtures, refresh them and compare the notes gathered by idNotes with the expected
 * ones. Several then settle a flag, change the roster or leave a sheet out and refresh the result
 * again, because a refresh takes its own output as input and has to carry settled flags and flag
 * ids over. The last test calls studentIDFlags directly, with a ready-made map of the students
 * already seen.
 */
#include "Library/Assembly.h"

#include "LibraryFixtures.h"

#include <gtest/gtest.h>

using Fixtures::flag;
using Fixtures::sheet;

namespace {

// Expected only when the exam has no ID bubbles and there is a roster to pick from.
const QString noBubbles = QStringLiteral("This test has no ID bubbles. Pick the student.");

// An empty list gives a roster without students, which the tests treat as having no roster at all.
Roster roster(std::vector<QString> ids)
{
    Roster r;
    for (const QString& id : ids)
        r.students.push_back({id, QStringLiteral("First ") + id, QStringLiteral("Last")});
    return r;
}

// The note of each sheet's student-ID flag ("" for none), checking it is at the front.
std::vector<QString> idNotes(const std::vector<ScannedSheet>& sheets)
{
    // One entry per sheet, in list order, so a whole refresh can be compared with one vector.
    std::vector<QString> notes;
    for (const ScannedSheet& s : sheets) {
        int count = 0;
        for (std::size_t i = 0; i < s.flags.size(); ++i) {
            if (s.flags[i].kind != FlagKind::studentID)
                continue;
            ++count;
            EXPECT_EQ(i, 0u) << "the student-ID flag leads";
            EXPECT_FALSE(s.flags[i].position.has_value());
            EXPECT_FALSE(s.flags[i].crop.has_value());
            EXPECT_TRUE(s.flags[i].fills.empty());
            EXPECT_FALSE(s.flags[i].suggestion.has_value());
        }
        EXPECT_LE(count, 1);
        // A nonzero count proves the list isn't empty before flags[0] is read. If the student-ID
        // flag isn't in front, the note comes back empty instead of being taken from a flag of
        // another kind.
        notes.push_back(count && s.flags[0].kind == FlagKind::studentID ? s.flags[0].note : QString());
    }
    return notes;
}

// Points into the sheet's own flags, so the result is good only while that sheet and its flag list
// stay unchanged. Null means no student-ID flag, which idNotes can't tell from a flag with an
// empty note.
const ReviewFlag* idFlag(const ScannedSheet& s)
{
    for (const ReviewFlag& f : s.flags)
        if (f.kind == FlagKind::studentID)
            return &f;
    return nullptr;
}

TEST(StudentIDFlags, TestWithoutIDBubbles)
{
    const Exam exam = Fixtures::exam(20, 4, 0);
    // Three sheets without a read ID, the third of them left out.
    std::vector<ScannedSheet> sheets{sheet(1, ""), sheet(2, ""), sheet(3, "", {}, true)};
    // With no roster there is nobody to pick, so even a missing ID raises nothing.
    EXPECT_EQ(idNotes(Assembly::refreshFlags(sheets, exam, {})), (std::vector<QString>{"", "", ""}));

    const Roster class3 = roster({"1", "2"});
    auto refreshed = Assembly::refreshFlags(sheets, exam, class3);
    EXPECT_EQ(idNotes(refreshed), (std::vector<QString>{noBubbles, noBubbles, ""}));

    // Picking the student settles it; that sheet now counts as that student.
    refreshed[0].flags[0].resolution = Resolution::makeStudent("2");
    refreshed = Assembly::refreshFlags(refreshed, exam, class3);
    // The settled flag keeps its note, so the notes alone look the same as before; the resolution
    // and isOpen checks below tell the two sheets apart.
    EXPECT_EQ(idNotes(refreshed), (std::vector<QString>{noBubbles, noBubbles, ""}));
    EXPECT_EQ(refreshed[0].flags[0].resolution, Resolution::makeStudent("2"));
    // The read ID is empty, so the "2" can only come from the resolution.
    EXPECT_EQ(refreshed[0].effectiveStudentID(), QStringLiteral("2"));
    EXPECT_TRUE(refreshed[1].flags[0].isOpen());
}

TEST(StudentIDFlags, NotesInOrderOfPrecedence)
{
    const Exam exam = Fixtures::exam(20, 4, 4);
    // readIDs[i] goes on sheet i + 1, and notes[i] is what that sheet should show after one
    // refresh.
    struct Case {
        const char* what;
        std::vector<QString> readIDs;
        std::vector<QString> roster;  // empty: no roster
        std::vector<QString> notes;
    } cases[] = {
        {"nothing bubbled", {""}, {}, {"No student ID is filled in."}},
        {"nothing bubbled, with a roster", {""}, {"1"}, {"No student ID is filled in."}},
        {"unclear without a roster", {"1?2"}, {}, {"Some ID digits are unclear (1?2)."}},
        {"unclear is never looked up", {"1?2", "1?2"}, {"1?2"},
         {"Some ID digits are unclear (1?2).", "Some ID digits are unclear (1?2)."}},
        {"clean once, no roster", {"0042"}, {}, {""}},
        {"clean, on the roster", {"0042"}, {"42"}, {""}},
        {"not on the roster", {"0042"}, {"43"}, {"ID 0042 isn't on the roster."}},
        {"duplicates name the first sheet", {"0042", "0042", "0042"}, {},
         {"", "ID 0042 is also on sheet 1.", "ID 0042 is also on sheet 1."}},
        {"leading zeros are the same student; notes show the ID as read", {"0042", "42", "042"}, {"00042"},
         {"", "ID 42 is also on sheet 1.", "ID 042 is also on sheet 1."}},
        {"the roster test comes before the duplicate test", {"0042", "0042"}, {"7"},
         {"ID 0042 isn't on the roster.", "ID 0042 isn't on the roster."}},
        {"a sheet with an open flag registers nothing", {"", "1?2", "0042", "0042"}, {},
         {"No student ID is filled in.", "Some ID digits are unclear (1?2).", "", "ID 0042 is also on sheet 3."}},
    };
    // Each case builds its own sheets, so no student registered in one case reaches the next. In
    // the last case sheets 1 and 2 are flagged and register nothing, sheet 3 registers 42, and
    // sheet 4 therefore names sheet 3.
    for (const Case& c : cases) {
        std::vector<ScannedSheet> sheets;
        for (std::size_t i = 0; i < c.readIDs.size(); ++i)
            sheets.push_back(sheet(static_cast<int>(i) + 1, c.readIDs[i]));
        EXPECT_EQ(idNotes(Assembly::refreshFlags(sheets, exam, roster(c.roster))), c.notes) << c.what;
    }
}

TEST(StudentIDFlags, DuplicatesFollowTheNumbersAndTheLeftOutSheets)
{
    const Exam exam = Fixtures::exam(20, 4, 4);
    // Numbers need not follow list order: the note names the first sheet's number.
    auto sheets = Assembly::refreshFlags({sheet(8, "0042"), sheet(3, "0042"), sheet(5, "0042")}, exam, {});
    EXPECT_EQ(idNotes(sheets), (std::vector<QString>{"", "ID 0042 is also on sheet 8.", "ID 0042 is also on sheet 8."}));
    // Flag ids are freshly created for each new flag, so an equal id later proves the flag was
    // kept and not rebuilt.
    const QUuid thirdFlag = sheets[2].flags[0].id;

    // Leaving the first out: the second is now first; the third's note changes but its
    // flag keeps its id, so a Review selection on it stays valid.
    sheets[0].excluded = true;
    sheets = Assembly::refreshFlags(sheets, exam, {});
    // Sheet 8 no longer registers 42, so sheet 3 does. Its own open flag has lost its reason and
    // goes, while sheet 5 now names sheet 3.
    EXPECT_EQ(idNotes(sheets), (std::vector<QString>{"", "", "ID 0042 is also on sheet 3."}));
    EXPECT_EQ(sheets[2].flags[0].id, thirdFlag);

    // Including it again brings the flags back.
    sheets[0].excluded = false;
    sheets = Assembly::refreshFlags(sheets, exam, {});
    // Sheet 3 had no flag left to carry over, so only the id of sheet 5's flag, present
    // throughout, is checked.
    EXPECT_EQ(idNotes(sheets), (std::vector<QString>{"", "ID 0042 is also on sheet 8.", "ID 0042 is also on sheet 8."}));
    EXPECT_EQ(sheets[2].flags[0].id, thirdFlag);
}

TEST(StudentIDFlags, SettledFlagsSurviveAndRegisterTheirStudent)
{
    const Exam exam = Fixtures::exam(20, 4, 4);
    auto sheets = Assembly::refreshFlags({sheet(1, "0042"), sheet(2, "0042"), sheet(3, "0099")}, exam, {});
    // An ASSERT, because the next step indexes sheet 2's flags and would read past the end of an
    // empty list.
    ASSERT_EQ(idNotes(sheets), (std::vector<QString>{"", "ID 0042 is also on sheet 1.", ""}));

    // The teacher picks another student for sheet 2: sheet 3, reading that student's
    // ID, becomes the duplicate and names sheet 2.
    sheets[1].flags[0].resolution = Resolution::makeStudent("99");
    // Copied before the refresh, since sheets is about to be overwritten by the result.
    const ReviewFlag settled = sheets[1].flags[0];
    sheets = Assembly::refreshFlags(sheets, exam, {});
    // Sheet 2 now counts as 99, and sheet 3's 0099 is the same student once leading zeros are
    // ignored. Sheet 2's settled note still speaks of 0042, the ID that was read.
    EXPECT_EQ(idNotes(sheets), (std::vector<QString>{"", "ID 0042 is also on sheet 1.", "ID 0099 is also on sheet 2."}));
    EXPECT_EQ(sheets[1].flags[0], settled) << "a settled flag never changes";

    // A settled flag stays whatever the roster now says.
    const auto withRoster = Assembly::refreshFlags(sheets, exam, roster({"5"}));
    EXPECT_EQ(withRoster[1].flags[0], settled);
    // Neither 42 nor 99 is on this roster. Sheet 1 gains a flag, and sheet 3's open duplicate note
    // gives way to the roster note, which takes precedence. The result is kept apart, so sheets
    // still holds the duplicate note for the step below.
    EXPECT_EQ(idNotes(withRoster), (std::vector<QString>{"ID 0042 isn't on the roster.", "ID 0042 is also on sheet 1.",
                                                         "ID 0099 isn't on the roster."}));

    // An accepted flag keeps its note even when its cause has gone.
    sheets[2].flags[0].resolution = Resolution::makeAccept();
    sheets[0].excluded = true;
    sheets = Assembly::refreshFlags(sheets, exam, {});
    EXPECT_EQ(idNotes(sheets)[2], QStringLiteral("ID 0099 is also on sheet 2."));
    EXPECT_EQ(sheets[2].flags[0].resolution, Resolution::makeAccept());
}

TEST(StudentIDFlags, RosterChanges)
{
    const Exam exam = Fixtures::exam(20, 4, 4);
    auto sheets = Assembly::refreshFlags({sheet(1, "0042")}, exam, {});
    EXPECT_EQ(idNotes(sheets), std::vector<QString>{""});
    // The sheet is unchanged; only the roster differs, and 42 is neither 17 nor 18.
    sheets = Assembly::refreshFlags(sheets, exam, roster({"17", "18"}));
    EXPECT_EQ(idNotes(sheets), std::vector<QString>{"ID 0042 isn't on the roster."});
    const QUuid id = sheets[0].flags[0].id;
    // Re-importing a roster that still lacks the ID keeps the same flag.
    sheets = Assembly::refreshFlags(sheets, exam, roster({"17"}));
    EXPECT_EQ(sheets[0].flags[0].id, id);
    // Clearing the roster removes it.
    sheets = Assembly::refreshFlags(sheets, exam, {});
    // One sheet can't be a duplicate, and without a roster no other reason is left for the open
    // flag.
    EXPECT_EQ(idNotes(sheets), std::vector<QString>{""});
}

TEST(StudentIDFlags, LeftOutSheets)
{
    const Exam exam = Fixtures::exam(20, 4, 4);
    // All three sheets read 0042: one left out with an open flag, one left out with a settled
    // flag, and one that counts.
    std::vector<ScannedSheet> sheets{
        sheet(1, "0042", {flag(FlagKind::studentID, std::nullopt, std::nullopt, "ID 0042 isn't on the roster.")}, true),
        sheet(2, "0042", {flag(FlagKind::studentID, std::nullopt, Resolution::makeAccept(), "old note")}, true),
        sheet(3, "0042"),
    };
    const auto refreshed = Assembly::refreshFlags(sheets, exam, {});
    EXPECT_EQ(idFlag(refreshed[0]), nullptr) << "an open flag goes from a left-out sheet";
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(idFlag(refreshed[1]), nullptr);
    EXPECT_EQ(*idFlag(refreshed[1]), sheets[1].flags[0]) << "a settled one stays";
    EXPECT_EQ(idFlag(refreshed[2]), nullptr) << "neither left-out sheet counts as a duplicate";
}

TEST(StudentIDFlags, OnlyStudentIDFlagsChange)
{
    // Long enough for the flag at position 120 below to lie within the test.
    const Exam exam = Fixtures::exam(150, 4, 4);
    // The other kinds mix open and settled flags, so neither state may cause one to be dropped or
    // moved.
    const ReviewFlag blank = flag(FlagKind::blank, 3, Resolution::makeChoice(1), "No bubble is filled.");
    const ReviewFlag twoMarks = flag(FlagKind::double_, 120, std::nullopt, "A and B are both marked.");
    const ReviewFlag missing = flag(FlagKind::missingPage, std::nullopt, Resolution::makeAccept(), "Page 2 …");
    // Stale student-ID flags in odd places (no builder makes these): the first one is
    // open, so all of them go and one fresh flag leads.
    ScannedSheet odd = sheet(2, "1?2",
                             {blank, flag(FlagKind::studentID, std::nullopt, std::nullopt, "stale"), twoMarks,
                              flag(FlagKind::studentID, std::nullopt, Resolution::makeAccept(), "later"), missing});
    // ID columns and a page image are filled in so that the whole-sheet comparison would show a
    // refresh that loses them.
    odd.idColumns = Fixtures::idColumns("1?2");
    odd.pageImages = {QUuid::createUuid()};
    // flags[1] is the first student-ID flag, the one whose id the fresh flag takes over.
    const QUuid staleID = odd.flags[1].id;
    const auto refreshed = Assembly::refreshFlags({sheet(1, "0042"), odd}, exam, {});
    ASSERT_EQ(refreshed.size(), 2u);
    // Starts as a full copy, so everything except the flags must come through untouched. The
    // settled "later" flag goes too, since only the first student-ID flag decides.
    ScannedSheet expected = odd;
    expected.flags = {flag(FlagKind::studentID, std::nullopt, std::nullopt, "Some ID digits are unclear (1?2)."), blank,
                      twoMarks, missing};
    expected.flags[0].id = staleID;
    EXPECT_EQ(refreshed[1], expected);

    // With the first student-ID flag settled, the sheet is taken over whole.
    ScannedSheet settledFirst = odd;
    // The swap puts the settled "later" flag before the open "stale" one. Now nothing is
    // rewritten: the stale flag stays, and the settled one isn't moved to the front.
    std::swap(settledFirst.flags[1], settledFirst.flags[3]);
    EXPECT_EQ(Assembly::refreshFlags({settledFirst}, exam, {})[0], settledFirst);
    EXPECT_TRUE(Assembly::refreshFlags({}, exam, {}).empty());
}

TEST(StudentIDFlags, RefreshingARefreshChangesNothing)
{
    const Exam exam = Fixtures::exam(20, 4, 4);
    // Mixes clean, duplicate, empty, unclear and left-out sheets with one that has a flag of
    // another kind. The second roster adds the off-roster case, because 0077 isn't on it.
    std::vector<ScannedSheet> sheets{
        sheet(1, "0042"), sheet(2, "42"), sheet(3, ""), sheet(4, "1?2"), sheet(5, "0077"),
        sheet(6, "0042", {}, true), sheet(7, "0099", {flag(FlagKind::faint, 1, std::nullopt, "Only a light mark.")}),
        sheet(8, "0099"),
    };
    for (const Roster& r : {Roster{}, roster({"42", "99"})}) {
        const auto once = Assembly::refreshFlags(sheets, exam, r);
        const auto twice = Assembly::refreshFlags(once, exam, r);
        // The comparison takes in flag ids, so the second pass has to keep open flags instead of
        // rebuilding them with the same notes.
        EXPECT_EQ(twice, once);
        // The results are all fresh flags, with ids of their own.
        std::set<QUuid> ids;
        // One set spans all the sheets, and insert reports false for an id already in it.
        for (const ScannedSheet& s : once)
            for (const ReviewFlag& f : s.flags)
                EXPECT_TRUE(ids.insert(f.id).second);
    }
}

TEST(StudentIDFlags, OneSheetsFlag)
{
    const Exam exam = Fixtures::exam(20, 4, 4);
    // Maps a student's ID without leading zeros to the number of the sheet that registered it. The
    // read "042" is found under "42", yet the note quotes it as read.
    const std::map<QString, int> seen{{"42", 4}};
    const auto a = Assembly::studentIDFlags(sheet(9, "042"), exam, {}, seen);
    const auto b = Assembly::studentIDFlags(sheet(9, "042"), exam, {}, seen);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].kind, FlagKind::studentID);
    EXPECT_EQ(a[0].note, QStringLiteral("ID 042 is also on sheet 4."));
    EXPECT_TRUE(a[0].isOpen());
    // Two calls with equal input differ in id, so keeping an id across refreshes is the job of
    // refreshFlags.
    EXPECT_NE(a[0].id, b[0].id) << "each flag gets a fresh id";
    // 43 isn't in the map and there is no roster to miss it from, so no reason for a flag remains.
    EXPECT_TRUE(Assembly::studentIDFlags(sheet(9, "43"), exam, {}, seen).empty());
    // The sheet's own flags play no part: only its read ID does.
    EXPECT_TRUE(Assembly::studentIDFlags(sheet(9, "43", {flag(FlagKind::studentID)}), exam, {}, seen).empty());
}

} // namespace
