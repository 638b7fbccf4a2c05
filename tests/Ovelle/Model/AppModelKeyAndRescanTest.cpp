/*
 * Drives AppModel through two scan jobs, reading an answer key and replacing one graded sheet, and
 * checks the resulting state and message texts. A test fills a Library with a test document, saves
 * its changes to disk and only then calls library.model(), so the model starts from what was
 * saved. Scans come in through the choose calls, where library.ui records the panel request and
 * hands back scanToChoose, or directly through readKey, grade and startRescan. The jobs finish
 * later, so waitForJob has to come before their results are read. The text tests call JobTexts
 * directly with hand-made summaries.
 */
#include "JobFixtures.h"

#include "Model/JobTexts.h"

#include "Library/Assembly.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using ModelTest::Library;
using namespace JobFixtures;

namespace {

// ---- The answer-key scan ------------------------------------------------------------------

TEST(AppModelKey, TheKeyScanIsReadIntoAKeyCheck)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    const auto folder = library.folder.path();
    const QString key = writePDF(folder, "key.pdf", {scanned(test.exam, keySheet(test.exam))});
    auto model = library.model();
    model->setTab(AppModel::Tab::builder);

    // Cancelled panel: nothing starts.
    model->chooseKeyScan();
    ASSERT_EQ(library.ui->openRequests.size(), 1u);
    EXPECT_EQ(library.ui->openRequests[0].message, "Choose the scan of the sheet you bubbled as the answer key.");
    EXPECT_EQ(library.ui->openRequests[0].acceptLabel, "Read Key");
    EXPECT_FALSE(model->progress().has_value());

    // Until a path is set here the fake panel acts as if it had been cancelled, which is what the
    // first call above relied on.
    library.ui->scanToChoose = key;
    model->chooseKeyScan();
    ASSERT_TRUE(model->progress().has_value());
    EXPECT_EQ(model->progress()->title, QStringLiteral("Reading the answer key\u2026"));
    // While it reads, no second panel opens.
    model->chooseKeyScan();
    // Two requests are the cancelled panel and the one that started this job; the call made while
    // the job was running added none.
    EXPECT_EQ(library.ui->openRequests.size(), 2u);
    ASSERT_TRUE(waitForJob(*model));

    EXPECT_EQ(model->tab(), AppModel::Tab::builder);
    EXPECT_FALSE(model->message().has_value());
    ASSERT_TRUE(model->keyCheck().has_value());
    EXPECT_EQ(model->keyCheck()->examID, test.id());
    EXPECT_FALSE(model->keyCheck()->gradingNote.has_value());
    // Choices count from 0, so 0 is A. The ten expected values follow the pattern i % 4: question
    // 5 has index 4 and reads as 0 again.
    EXPECT_EQ(model->keyCheck()->key.choices(), (std::vector<std::optional<int>>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1}));
    // Nothing is applied before the teacher accepts it.
    EXPECT_EQ(model->selected()->modified, test.modified);

    // An unreadable extra file is the key check's note.
    model->readKey({AppModel::ScanSource::fromFile(key), AppModel::ScanSource::fromFile(write(folder, "notes.txt", "hi"))});
    // The readable key still wins here: the bad second file doesn't fail the job, it only leaves a
    // note for the teacher to see with the key.
    ASSERT_TRUE(waitForJob(*model));
    EXPECT_EQ(model->keyCheck()->gradingNote, JobTexts::notReadable("notes.txt"));
}

TEST(AppModelKey, AScanWithoutAKeyGivesTheErrorThenTheWarnings)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    const auto folder = library.folder.path();
    struct Case {
        const char* name;
        std::vector<GrayImage> pages;
        QString firstLine;
    };
    // Both cases must end without a key check. They differ only in the first line of the message,
    // which gives the reason the key is missing.
    const Case cases[] = {
        // Nothing read at all.
        {"no page", {}, QStringLiteral("The scan has no answer sheet for this test.")},
        // A page without a code: its problem is told.
        {"a blank page", {blankPage()},
         QStringLiteral("The answer key couldn\u2019t be read. ") + PageProblem::noCode().title() + QStringLiteral(": ") +
             PageProblem::noCode().detail()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = library.model();
        std::vector<AppModel::ScanSource> sources;
        if (!c.pages.empty())
            sources.push_back(AppModel::ScanSource::fromFile(writePDF(folder, "scan.pdf", c.pages)));
        // The missing file is added in both cases, so each message also has a warning line. With
        // no pages it is the only source of the job.
        sources.push_back(AppModel::ScanSource::fromFile(QStringLiteral("/nowhere/gone.pdf")));
        model->readKey(sources);
        ASSERT_TRUE(waitForJob(*model));
        EXPECT_FALSE(model->keyCheck().has_value());
        ASSERT_TRUE(model->message().has_value());
        EXPECT_EQ(model->message()->title, QStringLiteral("The answer key couldn\u2019t be read"));
        // Comparing the whole list fixes the order as well as the text: the reason for the failure
        // first, then one line for the file that couldn't be read.
        EXPECT_EQ(lines(model->message()->detail),
                  (QStringList{c.firstLine, QStringLiteral("gone.pdf: ") + Grader::text(Grader::Failure::unreadablePDF)}));
    }
}

TEST(AppModelKey, UsingTheKeyKeepsAcceptedSetsThatHoldTheReadChoice)
{
    Library library;
    ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    test.exam.setKey(2, {1, 3}, 2.0, false);  // question 3 accepts B and D
    ASSERT_TRUE(library.library().save(test).ok());
    struct Case {
        int read;
        std::set<int> accepted;
    };
    // A read choice inside the accepted set leaves the set whole: 3 is in {1, 3}, so both stay. A
    // choice outside it replaces the set: 2 gives {2}. The points stay at 2.0 either way. The
    // first case leaves the key as it was, so the second starts from the same key even if the
    // first model has saved.
    for (const Case& c : {Case{3, {1, 3}}, Case{2, {2}}}) {
        auto model = library.model();
        AppModel::KeyCheck check;
        check.key.id = QUuid::createUuid();
        check.examID = test.id();
        model->setKeyCheck(check);
        // Ten empty answers, of which only index 2 is filled below. The other nine stand for
        // questions left blank on the key sheet, and a blank must not erase the key already there.
        std::vector<std::optional<int>> answers(10);
        answers[2] = c.read;
        model->useKey(answers, test.id());
        EXPECT_EQ(model->selected()->exam.key[2].correct, c.accepted);
        EXPECT_EQ(model->selected()->exam.key[2].points, 2.0);
        EXPECT_EQ(model->selected()->exam.key[0].correct, std::set<int>{0});  // unanswered: kept
        EXPECT_FALSE(model->keyCheck().has_value());
    }

    // The test deleted meanwhile: nothing changes, and the check closes all the same.
    auto model = library.model();
    AppModel::KeyCheck check;
    check.key.id = QUuid::createUuid();
    model->setKeyCheck(check);
    // All ten answers are choice 1 and the ID belongs to no test. If they were applied to the
    // selected test after all, question 1 would change from {0} to {1} and the last check would
    // fail.
    model->useKey(std::vector<std::optional<int>>(10, 1), QUuid::createUuid());
    EXPECT_FALSE(model->keyCheck().has_value());
    EXPECT_EQ(model->selected()->exam.key[0].correct, std::set<int>{0});
}

// ---- Rescanning one sheet ------------------------------------------------------------------

TEST(AppModelRescan, ThePanelNamesTheStudentOrTheSheet)
{
    Library library;
    ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    // Sheet 4 was graded first; sheet 3 reads the same ID, so its student-ID flag is open.
    test.sheets = {Fixtures::sheet(4, "1002"), Fixtures::sheet(3, "1002")};
    // The flags are derived before the save because the panel text depends on them: a sheet with
    // an open student-ID flag is named by its number, not by a student who may be the wrong one.
    test.sheets = Assembly::refreshFlags(test.sheets, test.exam, test.roster);
    ASSERT_TRUE(library.library().save(test).ok());
    auto model = library.model();

    // No scan is set in library.ui, so both panels count as cancelled and no job starts that would
    // keep the next panel from opening.
    model->chooseRescan(test.sheets[0].id);
    model->chooseRescan(test.sheets[1].id);
    model->chooseRescan(QUuid::createUuid());  // not in the test: no panel
    ASSERT_EQ(library.ui->openRequests.size(), 2u);
    EXPECT_EQ(library.ui->openRequests[0].message,
              QStringLiteral("Choose a new scan of Ben Hale\u2019s answer sheet (all its pages). It replaces this sheet "
                             "only; the rest of the class stays as graded."));
    EXPECT_EQ(library.ui->openRequests[1].message, JobTexts::rescanPanelMessage("sheet 3"));
    EXPECT_EQ(library.ui->openRequests[0].acceptLabel, "Rescan");
}

TEST(RescanTexts, ScoreLineThenTheCountsInTheirForms)
{
    const QString score = QStringLiteral("The score went from 72% to 90%. The rest of the class wasn\u2019t regraded.");
    struct Case {
        Rescan::Summary summary;
        QStringList lines;
    };
    // A summary holds three counts, then whether the student ID differs, then the old and the new
    // score. A count of 0 or a false leaves its line out, 1 takes the singular wording and 2 the
    // plural.
    const Case cases[] = {
        {{0, 0, 0, false, 72.5, 90.0}, {score}},
        {{1, 1, 1, true, 72.5, 90.0},
         {score, QStringLiteral("1 review answer was kept, where the new scan reads the same."),
          QStringLiteral("The new scan reads a different student ID: pick the student in Review."),
          QStringLiteral("1 mark on the new scan needs a look in Review."),
          QStringLiteral("1 other page was in the file and left out.")}},
        {{2, 2, 2, false, 72.5, 90.0},
         {score, QStringLiteral("2 review answers were kept, where the new scan reads the same."),
          QStringLiteral("2 marks on the new scan need a look in Review."),
          QStringLiteral("2 other pages were in the file and left out.")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JobTexts::rescanLines(c.summary, {}), c.lines);
    // Halves go to the even neighbour, not always up: 0.5 shows as 0, 99.5 as 100, and 72.5 above
    // as 72. Warnings from the files follow after the summary's own lines.
    EXPECT_EQ(JobTexts::rescanLines({0, 0, 0, false, 0.5, 99.5}, {"x.png: y"}),
              (QStringList{QStringLiteral("The score went from 0% to 100%. The rest of the class wasn\u2019t regraded."),
                           "x.png: y"}));
    EXPECT_EQ(JobTexts::rescanTitle(12), "Sheet 12 replaced");
}

// A real rescan: the new scan replaces the sheet, the old pictures leave the cache and
// the library, the sheet is selected and the message tells the scores.
TEST(AppModelRescan, ANewScanReplacesTheSheetAndItsPictures)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    const auto folder = library.folder.path();
    auto model = library.model();
    // Student 1001 marks choice 3 on the first two questions, which makes two of ten wrong and
    // gives the 80% that the message names later. The second student is there so that another
    // sheet can be selected.
    model->grade({AppModel::ScanSource::fromFile(writePDF(
        folder, "class.pdf",
        {scanned(test.exam, student(test.exam, "1001", {{0, 3}, {1, 3}})), scanned(test.exam, student(test.exam, "1002"))}))});
    ASSERT_TRUE(waitForJob(*model));
    // The end of the job doesn't mean that the page pictures are written: they go through the file
    // queue, which has to be empty before they are read back.
    AppModelTestAccess::files(*model).waitUntilIdle();
    const ScannedSheet old = model->selected()->sheets[0];
    ASSERT_EQ(old.pageImages.size(), 1u);
    // Loading the picture here matters for the end of the test: if it had never been cached, its
    // absence from the cache would prove nothing.
    ASSERT_TRUE(model->pageImage(old.pageImages[0]).has_value());  // now cached
    // Selecting the other sheet first makes the later selection check meaningful, since the rescan
    // itself has to move the selection back.
    model->setSelectedSheet(model->selected()->sheets[1].id);

    library.ui->scanToChoose = writePDF(folder, "again.pdf", {scanned(test.exam, student(test.exam, "1001"))});
    model->chooseRescan(old.id);
    ASSERT_TRUE(model->progress().has_value());
    EXPECT_EQ(model->progress()->title, QStringLiteral("Reading the new scan\u2026"));
    EXPECT_EQ(model->sheetUnderRescan(), old.id);
    ASSERT_TRUE(waitForJob(*model));
    EXPECT_FALSE(model->sheetUnderRescan().has_value());

    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->title, "Sheet 1 replaced");
    EXPECT_EQ(model->message()->detail,
              QStringLiteral("The score went from 80% to 100%. The rest of the class wasn\u2019t regraded."));
    EXPECT_EQ(model->selectedSheet(), old.id);
    const ScannedSheet fresh = model->selected()->sheets[0];
    // The sheet keeps its ID and its place in the list through the replacement; the pictures, the
    // answers and the rescanned mark are what change.
    EXPECT_EQ(fresh.id, old.id);
    EXPECT_TRUE(fresh.rescanned.has_value());
    // The old sheet's picture goes once the save without it has landed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->pageImageData(old.pageImages[0]).has_value(); }, 2000));
    EXPECT_FALSE(model->pageImage(old.pageImages[0]).has_value());
    EXPECT_TRUE(model->pageImage(fresh.pageImages[0]).has_value());
    // The stored test must name the new pictures, as the old ones are gone from the library by
    // now.
    EXPECT_EQ(library.stored(test.id())->sheets.at(0).pageImages, fresh.pageImages);
}

TEST(AppModelRescan, AKeySheetDoesNotReplaceAStudentsSheet)
{
    Library library;
    ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    test.sheets = {Fixtures::sheet(1, "1001")};
    ASSERT_TRUE(library.library().save(test).ok());
    auto model = library.model();

    // The key sheet is a readable page of the right test, so the refusal rests on the kind of
    // sheet. The missing photo adds a second line to the message.
    model->startRescan({AppModel::ScanSource::fromFile(
                           writePDF(library.folder.path(), "key.pdf", {scanned(test.exam, keySheet(test.exam))})),
                        AppModel::ScanSource::fromFile(QStringLiteral("/nowhere/photo.heic"))},
                       test.sheets[0].id);
    ASSERT_TRUE(waitForJob(*model));
    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->title, QStringLiteral("The sheet wasn\u2019t replaced"));
    EXPECT_EQ(lines(model->message()->detail),
              (QStringList{QStringLiteral("That scan is the answer key sheet, not a student\u2019s."),
                           JobTexts::notReadable("photo.heic")}));
    // A refused rescan leaves the document alone: the sheets compare equal as a whole, and the
    // modified date shows that no update took place.
    EXPECT_EQ(model->selected()->sheets, test.sheets);
    EXPECT_EQ(model->selected()->modified, test.modified);
}

} // namespace
