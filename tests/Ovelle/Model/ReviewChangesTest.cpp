/*
 * Checks the edits a review makes to a stored test, and the ordered list of issues and flags the
 * reviewer steps through. Both sets of functions work directly on an ExamDocument, without a
 * model, so a test builds a small document, applies one change and looks at the result. The
 * document starts with two sheets of the same student ID and no flag for it; the number of
 * student-ID flags therefore tells whether a change derived them again. List items hold IDs, and
 * their openness is looked up in the document at the time of the call.
 */
#include "Model/ReviewChanges.h"
#include "Model/ReviewList.h"

#include "OvelleKit/Library/LibraryFixtures.h"

#include <gtest/gtest.h>

namespace {

using Item = AppModel::ReviewItem;

// A new ID for each call keeps the two issues of a document apart, since changes find an issue by
// its ID.
ScanIssue issue(bool dismissed = false)
{
    ScanIssue i;
    i.id = QUuid::createUuid();
    i.source = QStringLiteral("scan.pdf");
    i.problem = PageProblem::noCode();
    i.dismissed = dismissed;
    return i;
}

// Two issues, then sheets stored as number 2 before number 1. Both sheets read the ID
// 1111; no student-ID flag has been derived yet, so a re-derivation shows itself by the
// duplicate flag it adds to the later sheet.
struct Document {
    // The digit in a member's name is the sheet's number, not its place: sheet2 is stored at index
    // 0 and sheet1 at index 1. Tests keep these IDs rather than references because deriving flags
    // or removing a sheet can change the vectors. A copied Document has the same IDs, so items
    // made from the original also fit the copy.
    ExamDocument doc;
    QUuid sheet2, sheet1;
    QUuid blank2, faint2, double1;

    Document()
    {
        doc.exam = Fixtures::exam(2, 4, 4);
        doc.roster.students = {Student{QStringLiteral("1111"), QStringLiteral("Ada"), QStringLiteral("Grey")},
                               Student{QStringLiteral("2222"), QStringLiteral("Bo"), QStringLiteral("Lind")}};
        doc.issues = {issue(), issue()};
        ScannedSheet two = Fixtures::sheet(2, QStringLiteral("1111"),
                                           {Fixtures::flag(FlagKind::blank, 0), Fixtures::flag(FlagKind::faint, 1)});
        // Sheet 2 alone is given pictures here, so that removing it has something to hand back.
        two.pageImages = {QUuid::createUuid(), QUuid::createUuid()};
        ScannedSheet one = Fixtures::sheet(1, QStringLiteral("1111"), {Fixtures::flag(FlagKind::double_, 0)});
        sheet2 = two.id;
        sheet1 = one.id;
        blank2 = two.flags[0].id;
        faint2 = two.flags[1].id;
        double1 = one.flags[0].id;
        doc.sheets = {two, one};
    }

    ScannedSheet& sheet(const QUuid& id)
    {
        for (ScannedSheet& s : doc.sheets)
            if (s.id == id)
                return s;
        // A missing ID here is a mistake in the test itself, so it ends the test with an exception
        // instead of passing for a result.
        throw std::logic_error("no such sheet");
    }
    ReviewFlag& flag(const QUuid& sheetID, const QUuid& flagID)
    {
        for (ReviewFlag& f : sheet(sheetID).flags)
            if (f.id == flagID)
                return f;
        throw std::logic_error("no such flag");
    }
    // Counts settled flags as well as open ones, over both sheets, so zero means none is stored at
    // all.
    int studentIDFlags() const
    {
        int n = 0;
        for (const ScannedSheet& s : doc.sheets)
            for (const ReviewFlag& f : s.flags)
                n += f.kind == FlagKind::studentID ? 1 : 0;
        return n;
    }
};

TEST(ReviewChanges, QuestionDecisionsStoreWithoutDerivingIDFlags)
{
    for (const Resolution& decision : {Resolution::makeChoice(2), Resolution::makeBlank(), Resolution::makeAccept()}) {
        Document d;
        ReviewChanges::setResolution(d.doc, decision, d.blank2, d.sheet2);
        EXPECT_EQ(d.flag(d.sheet2, d.blank2).resolution, decision);
        // Both sheets still read 1111, so a derivation would have made this 1; zero shows the
        // decision was stored without one.
        EXPECT_EQ(d.studentIDFlags(), 0);
        EXPECT_FALSE(d.sheet(d.sheet2).excluded);
    }
}

TEST(ReviewChanges, ExcludeLeavesTheSheetOutAndDerivesIDFlags)
{
    // Sheet 1 (stored second) carries the duplicate-ID flag against sheet 2.
    for (const bool excludeTheDuplicate : {false, true}) {
        Document d;
        d.doc.refreshFlags();
        ASSERT_EQ(d.studentIDFlags(), 1);
        // The exclusion is decided on an ordinary question flag, and the ID flag sits on sheet 1
        // in both passes. Leaving out sheet 2 must therefore clear a flag on the other sheet,
        // which takes a derivation over the whole document.
        const QUuid sheet = excludeTheDuplicate ? d.sheet1 : d.sheet2;
        const QUuid flag = excludeTheDuplicate ? d.double1 : d.blank2;
        ReviewChanges::setResolution(d.doc, Resolution::makeExclude(), flag, sheet);
        EXPECT_TRUE(d.sheet(sheet).excluded);
        EXPECT_EQ(d.flag(sheet, flag).resolution, Resolution::makeExclude());
        // With either sheet out, 1111 is held once among the counted sheets: no ID flag.
        EXPECT_EQ(d.studentIDFlags(), 0);
    }
}

TEST(ReviewChanges, StudentIDDecisionAndItsUndoDeriveIDFlagsAgain)
{
    Document d;
    d.doc.refreshFlags();
    ASSERT_EQ(d.studentIDFlags(), 1);  // the second sheet of 1111, in stored order sheet 1
    // A copy, because the changes below derive the flags again and a reference into the vector
    // might not survive that. The derived flag stands before the sheet's question flag, hence
    // front().
    const ReviewFlag idFlag = d.sheet(d.sheet1).flags.front();
    ASSERT_EQ(idFlag.kind, FlagKind::studentID);

    ReviewChanges::setResolution(d.doc, Resolution::makeStudent(QStringLiteral("2222")), idFlag.id, d.sheet1);
    // The decision takes precedence over the ID read from the sheet: 1111 was read, 2222 counts.
    EXPECT_EQ(d.sheet(d.sheet1).effectiveStudentID(), QStringLiteral("2222"));

    // Undo: none clears the decision; the flag is derived again, open, under its own id.
    ReviewChanges::setResolution(d.doc, std::nullopt, idFlag.id, d.sheet1);
    ASSERT_EQ(d.studentIDFlags(), 1);
    const ReviewFlag& reopened = d.sheet(d.sheet1).flags.front();
    EXPECT_EQ(reopened.id, idFlag.id);
    EXPECT_FALSE(reopened.resolution.has_value());

    // Undo of a question decision reopens it and derives nothing.
    Document q;
    ReviewChanges::setResolution(q.doc, Resolution::makeChoice(1), q.faint2, q.sheet2);
    ReviewChanges::setResolution(q.doc, std::nullopt, q.faint2, q.sheet2);
    EXPECT_TRUE(q.flag(q.sheet2, q.faint2).isOpen());
    EXPECT_EQ(q.studentIDFlags(), 0);
}

TEST(ReviewChanges, MissingSheetFlagOrIssueLeavesTheDocumentAlone)
{
    Document d;
    // This document never had its ID flags derived, so the comparison at the end also catches a
    // call that finds nothing to change but derives them anyway: that would add one flag to sheet
    // 1.
    const ExamDocument before = d.doc;
    const QUuid stranger = QUuid::createUuid();
    ReviewChanges::setResolution(d.doc, Resolution::makeExclude(), stranger, d.sheet2);
    ReviewChanges::setResolution(d.doc, Resolution::makeExclude(), d.blank2, stranger);
    ReviewChanges::setResolution(d.doc, Resolution::makeExclude(), d.blank2, d.sheet1);  // flag of another sheet
    ReviewChanges::setExcluded(d.doc, true, stranger);
    ReviewChanges::markBlanksAsBlank(d.doc, stranger);
    ReviewChanges::setIssueDismissed(d.doc, true, stranger);
    EXPECT_TRUE(ReviewChanges::removeSheet(d.doc, stranger).empty());
    EXPECT_EQ(d.doc, before);
}

TEST(ReviewChanges, PuttingASheetBackReopensOnlyItsExcludeDecisions)
{
    Document d;
    // A choice and an exclusion on the same sheet, so that putting it back can be seen to clear
    // one and keep the other.
    ReviewChanges::setResolution(d.doc, Resolution::makeChoice(3), d.faint2, d.sheet2);
    ReviewChanges::setResolution(d.doc, Resolution::makeExclude(), d.blank2, d.sheet2);
    ASSERT_TRUE(d.sheet(d.sheet2).excluded);

    ReviewChanges::setExcluded(d.doc, false, d.sheet2);
    EXPECT_FALSE(d.sheet(d.sheet2).excluded);
    EXPECT_TRUE(d.flag(d.sheet2, d.blank2).isOpen());
    EXPECT_EQ(d.flag(d.sheet2, d.faint2).resolution, Resolution::makeChoice(3));
    // Back in, sheet 2 clashes with sheet 1 again: the IDs were derived again.
    EXPECT_EQ(d.studentIDFlags(), 1);

    // Leaving out by the sheet itself keeps its flags' decisions and derives too.
    ReviewChanges::setExcluded(d.doc, true, d.sheet1);
    EXPECT_TRUE(d.sheet(d.sheet1).excluded);
    // The clash counted as 1 above is gone again: with sheet 1 out, sheet 2 is the one counted
    // holder of 1111.
    EXPECT_EQ(d.studentIDFlags(), 0);
}

TEST(ReviewChanges, BlanksSettleOnlyOpenBlankFlags)
{
    Document d;
    ScannedSheet& two = d.sheet(d.sheet2);
    // The flags are now an open blank, an open faint, a blank already settled as choice 0 and an
    // open double. The call must change index 0 alone; settling by kind without checking for
    // openness would overwrite index 2.
    two.flags.push_back(Fixtures::flag(FlagKind::blank, 1, Resolution::makeChoice(0)));
    two.flags.push_back(Fixtures::flag(FlagKind::double_, 1));
    ReviewChanges::markBlanksAsBlank(d.doc, d.sheet2);
    const ScannedSheet& after = d.sheet(d.sheet2);
    EXPECT_EQ(after.flags[0].resolution, Resolution::makeBlank());
    EXPECT_TRUE(after.flags[1].isOpen());                          // faint
    EXPECT_EQ(after.flags[2].resolution, Resolution::makeChoice(0));  // settled before
    EXPECT_TRUE(after.flags[3].isOpen());                          // double
    EXPECT_EQ(d.studentIDFlags(), 0);
}

TEST(ReviewChanges, IssuesAreLeftOutAndBroughtBack)
{
    Document d;
    // The second issue is used so that a change applied to the first one, or to both, would fail
    // the check on issue 0.
    const QUuid second = d.doc.issues[1].id;
    ReviewChanges::setIssueDismissed(d.doc, true, second);
    EXPECT_TRUE(d.doc.issues[1].dismissed);
    EXPECT_FALSE(d.doc.issues[0].dismissed);
    ReviewChanges::setIssueDismissed(d.doc, false, second);
    EXPECT_FALSE(d.doc.issues[1].dismissed);
}

TEST(ReviewChanges, RemovingASheetHandsBackItsPicturesAndDerivesTheRest)
{
    Document d;
    d.doc.refreshFlags();
    ASSERT_EQ(d.studentIDFlags(), 1);
    // Copied before the removal, as the sheet that names the pictures is gone afterwards. The
    // returned IDs must match in order too.
    const std::vector<QUuid> pictures = d.sheet(d.sheet2).pageImages;
    EXPECT_EQ(ReviewChanges::removeSheet(d.doc, d.sheet2), pictures);
    ASSERT_EQ(d.doc.sheets.size(), 1u);
    EXPECT_EQ(d.doc.sheets[0].id, d.sheet1);
    EXPECT_EQ(d.studentIDFlags(), 0);  // sheet 1 holds 1111 alone now
}

// ---- The Review list ---------------------------------------------------------------

TEST(ReviewList, IssuesFirstThenSheetsByNumberWithFlagsInStoredOrder)
{
    Document d;
    // A dismissed issue and a left-out sheet still belong in the list: it holds settled entries
    // too, and isOpen tells them apart.
    d.doc.issues[1].dismissed = true;
    d.sheet(d.sheet1).excluded = true;
    // An item fills in the IDs its kind needs and leaves the others null: an issue has no sheet or
    // flag, a flag has no issue.
    const std::vector<Item> expected = {
        Item{Item::Kind::issue, {}, {}, d.doc.issues[0].id}, Item{Item::Kind::issue, {}, {}, d.doc.issues[1].id},
        Item{Item::Kind::flag, d.sheet1, d.double1, {}},     Item{Item::Kind::flag, d.sheet2, d.blank2, {}},
        Item{Item::Kind::flag, d.sheet2, d.faint2, {}},
    };
    EXPECT_EQ(ReviewList::items(d.doc), expected);

    // Equal numbers keep their stored order.
    d.sheet(d.sheet1).number = 2;
    const std::vector<Item> tied = ReviewList::items(d.doc);
    EXPECT_EQ(tied[2], (Item{Item::Kind::flag, d.sheet2, d.blank2, {}}));
    // With both sheets numbered 2, the stored order decides: after the two issues come sheet 2's
    // two flags at 2 and 3, then sheet 1's at 4.
    EXPECT_EQ(tied[4], (Item{Item::Kind::flag, d.sheet1, d.double1, {}}));
}

TEST(ReviewList, OpennessFollowsTheStoredDocument)
{
    Document d;
    // The same items are asked about before and after the document changes, so the answers can't
    // come from anything kept in the item.
    const Item issue0{Item::Kind::issue, {}, {}, d.doc.issues[0].id};
    const Item blank{Item::Kind::flag, d.sheet2, d.blank2, {}};
    const Item dbl{Item::Kind::flag, d.sheet1, d.double1, {}};
    EXPECT_TRUE(ReviewList::isOpen(d.doc, issue0));
    EXPECT_TRUE(ReviewList::isOpen(d.doc, blank));

    d.doc.issues[0].dismissed = true;
    d.flag(d.sheet2, d.blank2).resolution = Resolution::makeBlank();
    d.sheet(d.sheet1).excluded = true;
    EXPECT_FALSE(ReviewList::isOpen(d.doc, issue0));
    EXPECT_FALSE(ReviewList::isOpen(d.doc, blank));
    EXPECT_FALSE(ReviewList::isOpen(d.doc, dbl));  // open flag of a left-out sheet

    // An item may outlive what it points to. An unknown issue, an unknown sheet and an unknown
    // flag on a known sheet all count as not open, with no error.
    const QUuid gone = QUuid::createUuid();
    EXPECT_FALSE(ReviewList::isOpen(d.doc, Item{Item::Kind::issue, {}, {}, gone}));
    EXPECT_FALSE(ReviewList::isOpen(d.doc, Item{Item::Kind::flag, gone, d.double1, {}}));
    EXPECT_FALSE(ReviewList::isOpen(d.doc, Item{Item::Kind::flag, d.sheet2, gone, {}}));
}

TEST(ReviewList, NextOpenItemAndSteps)
{
    // The list: issue0 issue1 | sheet 1: double1 | sheet 2: blank2 faint2.
    Document d;
    const Item issue0{Item::Kind::issue, {}, {}, d.doc.issues[0].id};
    const Item issue1{Item::Kind::issue, {}, {}, d.doc.issues[1].id};
    const Item dbl{Item::Kind::flag, d.sheet1, d.double1, {}};
    const Item blank{Item::Kind::flag, d.sheet2, d.blank2, {}};
    const Item faint{Item::Kind::flag, d.sheet2, d.faint2, {}};
    const Item stranger{Item::Kind::flag, QUuid::createUuid(), QUuid::createUuid(), {}};

    struct Case {
        const char* what;
        std::vector<Item> settled;  // items closed before the call
        Item after;
        Item expected;
    };
    // The search starts after the given item, goes round past the end and returns that item itself
    // if nothing is open. In the wrapping case faint is last, so it goes on to issue0, which is
    // settled, and stops at issue1.
    const std::vector<Case> cases = {
        {"forward to the next open item", {}, issue0, issue1},
        {"settled items are skipped", {dbl}, issue1, blank},
        {"wraps to an open item before", {issue0, dbl, blank, faint}, faint, issue1},
        {"the last open item settled stays selected", {issue0, issue1, dbl, blank, faint}, faint, faint},
        {"an item not in the list stands before the first", {issue0}, stranger, issue1},
        {"nothing open keeps even a stranger", {issue0, issue1, dbl, blank, faint}, stranger, stranger},
    };
    for (const Case& c : cases) {
        // Each case settles items in its own copy, so the closed items of one case don't carry
        // over to the next.
        Document copy = d;
        for (const Item& item : c.settled) {
            if (item.kind == Item::Kind::issue)
                ReviewChanges::setIssueDismissed(copy.doc, true, item.issue);
            else
                copy.flag(item.sheet, item.flag).resolution = Resolution::makeAccept();
        }
        EXPECT_EQ(ReviewList::nextOpen(copy.doc, c.after), c.expected) << c.what;
    }

    const std::vector<Item> list = ReviewList::items(d.doc);
    struct Step {
        std::optional<Item> from;
        int step;
        Item expected;
    };
    // Steps move by position, settled or not, and stop at the ends. From blank at index 3, a step
    // of -2 gives index 1, issue1; from issue1, a step of 10 would give 11 and stops at 4, faint.
    // With no item or an unknown one the result is the first item, whatever the step.
    const std::vector<Step> steps = {
        {std::nullopt, 1, issue0}, {std::nullopt, -1, issue0}, {stranger, 1, issue0}, {issue1, 1, dbl},
        {blank, -2, issue1},       {faint, 1, faint},          {issue0, -1, issue0},  {issue1, 10, faint},
    };
    for (const Step& s : steps)
        EXPECT_EQ(ReviewList::moved(list, s.from, s.step), s.expected);
    // An empty list has no first item to fall back on, so the result is none even though an item
    // was given.
    EXPECT_EQ(ReviewList::moved({}, issue0, 1), std::nullopt);

    // A deleted sheet's item is not open, and a step from it starts at the first item.
    Document deleted = d;
    ReviewChanges::removeSheet(deleted.doc, d.sheet2);
    EXPECT_FALSE(ReviewList::isOpen(deleted.doc, blank));
    EXPECT_EQ(ReviewList::moved(ReviewList::items(deleted.doc), blank, 1), issue0);
}

} // namespace
