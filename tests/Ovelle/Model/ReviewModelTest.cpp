#include "JobFixtures.h"

#include "OvelleKit/Library/LibraryFixtures.h"

#include "Model/JobTexts.h"
#include "Model/StudentIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

using ModelTest::Library;
using Item = AppModel::ReviewItem;
using namespace std::chrono_literals;

namespace {

// A test with two unreadable pages (the first one's picture stored: a printed page or a
// blank one; its page scanned in black and white when asked, its picture then with a
// name) and sheets numbered 2 then 1, selected in a model over its library.
struct ReviewLibrary {
    Library library;
    ExamDocument document;
    QUuid issue0, issue1, sheet2, sheet1, blank2, faint2, double1;
    std::unique_ptr<AppModel> model;

    explicit ReviewLibrary(bool printedPicture = false, bool blackAndWhite = false)
    {
        document.exam = Fixtures::exam(10, 4, 4, 2);
        document.roster.students = {Student{QStringLiteral("1234"), QStringLiteral("Ada"), QStringLiteral("Grey")}};
        for (int k = 0; k < 2; ++k) {
            ScanIssue issue;
            issue.id = QUuid::createUuid();
            issue.source = QStringLiteral("scan.pdf");
            issue.sourcePage = 5 + k;
            issue.problem = PageProblem::noCode();
            issue.image = QUuid::createUuid();
            issue.blackAndWhite = k == 0 && blackAndWhite;
            document.issues.push_back(issue);
        }
        ScannedSheet two = Fixtures::sheet(2, QStringLiteral("1234"),
                                           {Fixtures::flag(FlagKind::blank, 0), Fixtures::flag(FlagKind::faint, 1)});
        two.pageImages = {QUuid::createUuid()};
        ScannedSheet one = Fixtures::sheet(1, QStringLiteral("5678"), {Fixtures::flag(FlagKind::double_, 0)});
        document.sheets = {two, one};
        document.modified = Date{1000};
        issue0 = document.issues[0].id;
        issue1 = document.issues[1].id;
        sheet2 = two.id;
        sheet1 = one.id;
        blank2 = two.flags[0].id;
        faint2 = two.flags[1].id;
        double1 = one.flags[0].id;
        const ExamLibrary folder = library.library();
        EXPECT_TRUE(folder.save(document).ok());
        EXPECT_TRUE(folder
                        .saveImages({{*document.issues[0].image,
                                      JobFixtures::codelessPagePicture(document.exam, printedPicture,
                                                  blackAndWhite ? std::optional(QStringLiteral("Ada Grey")) : std::nullopt)},
                                     {two.pageImages[0], QByteArray("jpeg")}},
                                    document.exam)
                        .ok());
        model = library.model();
    }

    const ExamDocument& current() const { return *model->selectedDocument(); }
    QString picture(const QUuid& image) const
    {
        return library.path() + QStringLiteral("/Images/") + document.id().toString(QUuid::WithoutBraces).toUpper()
            + QLatin1Char('/') + image.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
    }
    bool waitForReading(const QUuid& issue) const
    {
        return QTest::qWaitFor([&] { return !model->isGradingIssue(issue); }, 30000);
    }
};

// ---- Decisions through the model ----------------------------------------------------

TEST(ReviewModel, DecisionsAreUpdatesOfTheSelectedTest)
{
    ReviewLibrary r;
    QSignalSpy documents(r.model.get(), &AppModel::documentsChanged);
    r.model->setResolution(Resolution::makeChoice(2), r.blank2, r.sheet2);
    EXPECT_FALSE(r.model->isOpen(Item::flagItem(r.sheet2, r.blank2)));
    EXPECT_GT(r.current().modified, Date{1000});
    EXPECT_EQ(documents.count(), 1);

    // Undo reopens the flag.
    r.model->setResolution(std::nullopt, r.blank2, r.sheet2);
    EXPECT_TRUE(r.model->isOpen(Item::flagItem(r.sheet2, r.blank2)));

    // A flag that isn't there changes nothing but is still stamped and saved.
    const ExamDocument before = r.current();
    ModelTest::spin(5ms);  // so the stamp can differ from the one before
    r.model->setResolution(Resolution::makeExclude(), QUuid::createUuid(), r.sheet2);
    r.model->setExcluded(true, QUuid::createUuid());
    r.model->setIssueDismissed(true, QUuid::createUuid());
    ExamDocument after = r.current();
    EXPECT_GT(after.modified, before.modified);
    after.modified = before.modified;
    EXPECT_EQ(after, before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.library.stored(r.document.id())->modified > Date{1000}; }, 2000));

    r.model->setIssueDismissed(true, r.issue0);
    EXPECT_FALSE(r.model->isOpen(Item::issueItem(r.issue0)));
    r.model->setExcluded(true, r.sheet1);
    EXPECT_FALSE(r.model->isOpen(Item::flagItem(r.sheet1, r.double1)));
}

TEST(ReviewModel, NavigationFollowsTheSelectedTest)
{
    ReviewLibrary r;
    const std::vector<Item> expected = {Item::issueItem(r.issue0), Item::issueItem(r.issue1),
                                        Item::flagItem(r.sheet1, r.double1), Item::flagItem(r.sheet2, r.blank2),
                                        Item::flagItem(r.sheet2, r.faint2)};
    EXPECT_EQ(r.model->reviewItems(), expected);
    EXPECT_EQ(AppModel::indexOfReviewItem(expected[3], expected), 3);
    EXPECT_EQ(AppModel::indexOfReviewItem(Item::issueItem(QUuid::createUuid()), expected), std::nullopt);

    r.model->moveReviewSelection(-1);
    EXPECT_EQ(r.model->reviewSelection(), expected[0]);
    r.model->moveReviewSelection(3);
    EXPECT_EQ(r.model->reviewSelection(), expected[3]);

    // Blanks settle the sheet's open blank flags and move on from the selection.
    r.model->markBlanksAsBlank(r.sheet2);
    EXPECT_EQ(r.model->reviewSelection(), expected[4]);
    EXPECT_TRUE(r.model->isOpen(expected[4]));  // the faint flag stays open

    r.model->setIssueDismissed(true, r.issue0);
    r.model->selectNextOpenItem(expected[4]);
    EXPECT_EQ(r.model->reviewSelection(), expected[1]);  // wrapped

    // Without a test: no items, nothing open, the settled item stays selected.
    r.model->setSelectedID(std::nullopt);
    EXPECT_TRUE(r.model->reviewItems().empty());
    EXPECT_FALSE(r.model->isOpen(expected[1]));
    r.model->selectNextOpenItem(expected[2]);
    EXPECT_EQ(r.model->reviewSelection(), expected[2]);
    r.model->moveReviewSelection(1);
    EXPECT_EQ(r.model->reviewSelection(), expected[2]);
}

// The sheet's pictures go after any write of them still queued, and only once the save
// without the sheet has landed: until then the saved test still names them.
TEST(ReviewModel, DeletingASheetRemovesItsPicturesAfterQueuedWrites)
{
    ReviewLibrary r;
    const QUuid picture = r.document.sheets[0].pageImages[0];
    ASSERT_TRUE(QFileInfo::exists(r.picture(picture)));
    r.model->setSelectedSheet(r.sheet2);
    r.model->setReviewSelection(Item::flagItem(r.sheet2, r.blank2));

    // A write of the same picture still queued must not bring it back.
    r.library.store->hold();
    AppModelTestAccess::writePageImages(*r.model, {{picture, QByteArray("late")}}, r.document.id(), nullptr);
    r.model->deleteSheet(r.sheet2);
    EXPECT_EQ(r.current().sheets.size(), 1u);
    EXPECT_EQ(r.model->selectedSheet(), std::nullopt);
    EXPECT_EQ(r.model->reviewSelection(), Item::flagItem(r.sheet2, r.blank2));  // left as it was
    r.library.store->release();
    AppModelTestAccess::files(*r.model).waitUntilIdle();
    EXPECT_TRUE(QFileInfo::exists(r.picture(picture)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(r.picture(picture)); }, 2000));
    EXPECT_EQ(r.library.stored(r.document.id())->sheets.size(), 1u);

    // An unknown sheet, or no test: nothing at all.
    const Date stamped = r.current().modified;
    r.model->deleteSheet(QUuid::createUuid());
    EXPECT_EQ(r.current().modified, stamped);
    r.model->setSelectedID(std::nullopt);
    r.model->deleteSheet(r.sheet1);
    EXPECT_EQ(r.model->document(r.document.id())->sheets.size(), 1u);
}

// ---- Grading an unreadable page as a version ----------------------------------------

TEST(ReviewModel, APageStillWithoutCornersKeepsItsIssue)
{
    ReviewLibrary r;
    r.model->gradeIssue(r.issue0, 0);
    ASSERT_TRUE(r.waitForReading(r.issue0));
    ASSERT_TRUE(r.model->message().has_value());
    EXPECT_EQ(r.model->message()->title, "Corner squares not found");
    EXPECT_EQ(r.model->message()->detail, PageProblem::noMarks().detail());
    EXPECT_EQ(r.current().issues.size(), 2u);
    EXPECT_EQ(r.current().sheets.size(), 2u);
}

TEST(ReviewModel, AMissingPictureSaysSoInsteadOfNothing)
{
    ReviewLibrary r;
    r.model->gradeIssue(r.issue1, 0);  // its picture was never stored
    ASSERT_TRUE(r.model->message().has_value());
    EXPECT_EQ(r.model->message()->title, "The page couldn\u2019t be read again");
    EXPECT_EQ(r.model->message()->detail,
              "Its saved picture is missing or damaged. Leave the page out, or grade a new scan of it.");
    EXPECT_FALSE(r.model->isGradingIssue(r.issue1));

    // A damaged one, the same.
    ASSERT_TRUE(r.library.library().saveImages({{*r.document.issues[0].image, QByteArray("not a jpeg")}},
                                               r.document.exam).ok());
    r.model->setMessage(std::nullopt);
    r.model->gradeIssue(r.issue0, 0);
    ASSERT_TRUE(r.waitForReading(r.issue0));
    ASSERT_TRUE(r.model->message().has_value());
    EXPECT_EQ(r.model->message()->title, "The page couldn\u2019t be read again");
    EXPECT_EQ(r.current().issues.size(), 2u);
}

TEST(ReviewModel, AGradedPageBecomesTheNextSheetOnce)
{
    ReviewLibrary r(true);
    const QUuid oldPicture = *r.document.issues[0].image;
    QSignalSpy jobState(r.model.get(), &AppModel::jobStateChanged);
    r.model->gradeIssue(r.issue0, 1);
    EXPECT_TRUE(r.model->isGradingIssue(r.issue0));
    r.model->gradeIssue(r.issue0, 1);  // a second call while it is read: ignored
    // The read runs in the background: the window stays live meanwhile.
    EXPECT_EQ(r.current().issues.size(), 2u);
    ASSERT_TRUE(r.waitForReading(r.issue0));
    EXPECT_GE(jobState.count(), 2);

    EXPECT_FALSE(r.model->message().has_value()) << r.model->message()->title.toStdString() << ": "
                                                 << r.model->message()->detail.toStdString();
    const ExamDocument& after = r.current();
    ASSERT_EQ(after.sheets.size(), 3u);
    ASSERT_EQ(after.issues.size(), 1u);
    EXPECT_EQ(after.issues[0].id, r.issue1);
    const ScannedSheet& made = after.sheets.back();
    EXPECT_EQ(made.number, 3);
    EXPECT_EQ(made.version, 1);
    EXPECT_EQ(made.source, "scan.pdf");
    EXPECT_EQ(made.sourcePages, std::vector<int>{5});
    EXPECT_EQ(made.readID, "1234");
    // The first open item from the start: the remaining issue.
    EXPECT_EQ(r.model->reviewSelection(), Item::issueItem(r.issue1));

    // The new sheet's picture is stored, and the page's old one goes after it.
    AppModelTestAccess::files(*r.model).waitUntilIdle();
    ASSERT_EQ(made.pageImages.size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(r.picture(oldPicture)); }, 2000));
    EXPECT_TRUE(QFileInfo::exists(r.picture(made.pageImages[0])));
}

// The new sheet's picture is the only copy of that page besides the old one: a failed
// write says so as every job's does, and the page's old picture stays.
TEST(ReviewModel, AGradedPageWhosePictureCantBeWrittenSaysSo)
{
    ReviewLibrary r(true);
    const QUuid oldPicture = *r.document.issues[0].image;
    r.library.store->failPictureWrites(QStringLiteral("the disk is full"));
    r.model->gradeIssue(r.issue0, 1);
    ASSERT_TRUE(r.waitForReading(r.issue0));
    AppModelTestAccess::files(*r.model).waitUntilIdle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.model->message().has_value(); }, 5000));
    EXPECT_EQ(r.model->message()->title, QStringLiteral("Page pictures couldn\u2019t be saved"));
    EXPECT_EQ(r.model->message()->detail, QStringLiteral("the disk is full\n") + JobTexts::picturesWaiting(1));
    ASSERT_EQ(r.current().sheets.size(), 3u);  // the sheet is stored all the same
    EXPECT_TRUE(QFileInfo::exists(r.picture(oldPicture)));
    // It shows its picture, held until there is room.
    EXPECT_TRUE(r.model->pageImageData(r.current().sheets.back().pageImages.at(0)).has_value());
}

TEST(ReviewModel, AGradedPageOfABlackAndWhiteScanKeepsItsNote)
{
    // Its picture is a JPEG, gray to look at: the name read from it again is as cautious
    // as on the page it came from.
    ReviewLibrary r(true, true);
    r.model->gradeIssue(r.issue0, 0);
    ASSERT_TRUE(r.waitForReading(r.issue0));
    ASSERT_EQ(r.current().sheets.size(), 3u);
    const ScannedSheet& made = r.current().sheets.back();
    ASSERT_TRUE(made.name) << "no name read";
    EXPECT_EQ(made.name->text, "Ada Grey");
    EXPECT_TRUE(made.name->blackAndWhite);
}

TEST(ReviewModel, AReadingLandsOnlyWhereItsIssueStillIs)
{
    {
        // Another test selected meanwhile: the sheet goes to the page's own test, and the
        // other test's Review selection is left alone.
        ReviewLibrary r(true);
        const ExamDocument other = r.library.add(QStringLiteral("Other"), Date{1});
        r.model.reset();
        r.model = r.library.model();
        r.model->setSelectedID(r.document.id());
        r.model->gradeIssue(r.issue0, 0);
        r.model->setSelectedID(other.id());
        const Item elsewhere = Item::issueItem(QUuid::createUuid());
        r.model->setReviewSelection(elsewhere);
        ASSERT_TRUE(r.waitForReading(r.issue0));
        EXPECT_EQ(r.model->document(r.document.id())->sheets.size(), 3u);
        EXPECT_EQ(r.model->reviewSelection(), elsewhere);
    }
    {
        // The test deleted meanwhile: nothing comes back.
        ReviewLibrary r;
        r.model->gradeIssue(r.issue0, 0);
        r.model->deleteTest(r.document.id());
        ASSERT_TRUE(r.waitForReading(r.issue0));
        AppModelTestAccess::files(*r.model).waitUntilIdle();
        EXPECT_TRUE(r.model->tests().empty());
        EXPECT_FALSE(r.model->message().has_value());
        EXPECT_FALSE(r.library.stored(r.document.id()).has_value());
        EXPECT_FALSE(QDir(QFileInfo(r.picture(r.issue0)).path()).exists());
    }
}

} // namespace

namespace {

// A school's roster is indexed for the student list once, not for every item shown: the
// index is kept while the roster stays the same, and made again when it changes.
TEST(ReviewModel, TheStudentListIsIndexedOncePerRoster)
{
    Library library;
    const auto model = library.model();
    Roster roster;
    roster.students = {Student{QStringLiteral("0042"), QStringLiteral("Bo"), QStringLiteral("Lind")},
                       Student{QStringLiteral("17"), QStringLiteral("Ada"), QStringLiteral("Grey")}};
    const std::shared_ptr<const StudentIndex> first = model->studentIndex(roster);
    EXPECT_EQ(model->studentIndex(roster), first);
    EXPECT_EQ(model->studentIndex(Roster(roster)), first) << "an equal roster is the same roster";
    EXPECT_EQ(first->sorted, roster.sortedStudents());
    EXPECT_EQ(first->normalizedIDs, (std::vector<QString>{QStringLiteral("17"), QStringLiteral("42")}));
    EXPECT_EQ(first->searchTexts, (std::vector<QString>{QStringLiteral("ada grey"), QStringLiteral("bo lind")}));

    roster.students[1].lastName = QStringLiteral("Gray");
    const std::shared_ptr<const StudentIndex> renamed = model->studentIndex(roster);
    EXPECT_NE(renamed, first);
    EXPECT_EQ(renamed->searchTexts.front(), QStringLiteral("ada gray"));
    EXPECT_EQ(renamed->names.entries().at(1).student.lastName, QStringLiteral("Gray"));
}

} // namespace
