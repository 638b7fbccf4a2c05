/*
 * Checks how edits made through AppModel reach the disk. An update changes the document in memory
 * at once, and its write follows after a delay, passing through the model's FileQueue to the
 * library's store. The store counts and records the writes and can hold them or make them fail,
 * which lets the tests stop a write halfway and queue others behind it. flushSaves, the path taken
 * at quit, doesn't wait for the delay and returns only when the writes are done. The last tests
 * check the order of jobs in the queue, including a deletion behind running writes.
 */
#include "ModelTestSupport.h"

#include "OvelleKit/Library/LibraryFixtures.h"

#include "Library/Assembly.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <thread>

using ModelTest::Library;
using ModelTest::spin;
using namespace std::chrono_literals;

namespace {

// The save delay of these tests, shortened; where a burst of edits must stay one burst
// they come at a quarter of a longer delay, so that a loaded machine doesn't split it.
constexpr auto delay = 40ms;
constexpr auto burstDelay = 200ms;
// This is 50 ms. Ten rounds of edits take about 500 ms, longer than the 200 ms delay, so a single
// write at the end is possible only if each edit starts the delay again.
constexpr auto editGap = burstDelay / 4;

// The title is captured by value, so the returned change doesn't depend on the caller's temporary
// string.
auto retitle(const QString& title)
{
    return [title](ExamDocument& document) { document.exam.title = title; };
}

// Gives the titles written for one test in the order of the writes, so an outdated or repeated
// write shows up as an extra entry and not just as a higher count.
std::vector<QString> writtenTitles(const ModelTest::Store& store, const QUuid& id)
{
    std::vector<QString> titles;
    for (const ExamDocument& document : store.written())
        if (document.id() == id)
            titles.push_back(document.exam.title);
    return titles;
}

TEST(AppModelSaving, ABurstOfEditsIsOneWriteOfTheFinalStatePerTest)
{
    Library library;
    const ExamDocument first = library.add(QStringLiteral("First"), Date{200});
    const ExamDocument second = library.add(QStringLiteral("Second"), Date{100});
    auto model = library.model(burstDelay);
    QSignalSpy documentsSpy(model.get(), &AppModel::documentsChanged);

    const Date before = Date::now();
    for (int i = 0; i < 10; ++i) {
        // Without an ID the update goes to the selected test, which is the first one here. Editing
        // both tests in turn shows that one test's edits don't cause extra writes of the other.
        model->update(std::nullopt, retitle(QStringLiteral("First %1").arg(i)));
        model->update(second.id(), retitle(QStringLiteral("Second %1").arg(i)));
        spin(editGap);
    }
    // Ten rounds with two updates each give 20 signals: listeners hear of every edit immediately,
    // although only two writes follow.
    EXPECT_EQ(documentsSpy.count(), 20);
    EXPECT_GE(model->document(first.id())->modified, before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return library.store->writes() == 2; }, 2000));
    // Two more delays pass so that a surplus write would have time to arrive before the count is
    // checked again.
    spin(burstDelay * 2);

    EXPECT_EQ(library.store->writes(), 2);
    EXPECT_EQ(writtenTitles(*library.store, first.id()), std::vector<QString>{"First 9"});
    EXPECT_EQ(writtenTitles(*library.store, second.id()), std::vector<QString>{"Second 9"});
    EXPECT_EQ(library.stored(first.id())->exam.title, "First 9");
    EXPECT_EQ(library.stored(second.id())->exam.title, "Second 9");
    // The modified date belongs to the edit and not to the write, so the file and the model agree
    // although the write came later.
    EXPECT_EQ(library.stored(first.id())->modified, model->document(first.id())->modified);
    // Changing a test does not move it in the list.
    EXPECT_EQ(model->tests().front().id, first.id());
}

// A change made while the test's previous write is still running is written after it,
// and a write queued behind it that a newer one supersedes is skipped: the file always
// ends with the newest state, never an older one.
TEST(AppModelSaving, ChangesDuringAHeldWriteEndWithTheNewestState)
{
    Library library;
    const ExamDocument quiz = library.add(QStringLiteral("Quiz"));
    auto model = library.model(delay);

    FileQueue& files = AppModelTestAccess::files(*model);
    library.store->hold();
    model->update(std::nullopt, retitle(QStringLiteral("A")));
    // The write has to be inside the store before the next edit. Otherwise A and B could fall into
    // one delay and be written together.
    ASSERT_TRUE(library.store->waitForHeldWrite());
    model->update(std::nullopt, retitle(QStringLiteral("B")));
    // B's write is queued behind the held one; then C's, which supersedes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return files.waiting() == 1; }, 5000));
    // C is made only after B's write is in the queue, for the same reason: within one delay they
    // would become a single write and there would be nothing to skip. The held write doesn't count
    // as waiting, so the numbers are 1 and then 2.
    model->update(std::nullopt, retitle(QStringLiteral("C")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return files.waiting() == 2; }, 5000));
    library.store->release();
    files.waitUntilIdle();

    // A had already started and is completed, B is dropped because C's write for the same test
    // stands behind it, and C ends up in the file.
    EXPECT_EQ(writtenTitles(*library.store, quiz.id()), (std::vector<QString>{"A", "C"}));
    EXPECT_EQ(files.skippedWrites(), 1);
    EXPECT_EQ(library.stored(quiz.id())->exam.title, "C");
}

TEST(AppModelSaving, AFailedWriteShowsItsMessageAndTheNextChangeWritesAgain)
{
    Library library;
    const ExamDocument quiz = library.add(QStringLiteral("Unit 4"));
    auto model = library.model(delay);
    QSignalSpy messageSpy(model.get(), &AppModel::messageChanged);

    library.store->failWrites(QStringLiteral("No space left on device"));
    model->update(std::nullopt, retitle(QStringLiteral("Unit 4: Cells")));
    ASSERT_TRUE(messageSpy.wait(2000));
    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->title, QStringLiteral("\u201CUnit 4: Cells\u201D couldn\u2019t be saved"));
    EXPECT_EQ(model->message()->detail, "No space left on device");
    // The failure doesn't undo the edit: the model keeps the new title while the file still has
    // the old one.
    EXPECT_EQ(model->selected()->exam.title, "Unit 4: Cells");
    EXPECT_EQ(library.stored(quiz.id())->exam.title, "Unit 4");

    library.store->failWrites(std::nullopt);
    // Even a change that does nothing leads to a write. It saves the whole document, so the title
    // that failed before now reaches the file. The count of 1 shows that the failed attempt isn't
    // counted.
    model->update(std::nullopt, [](ExamDocument&) {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return library.store->writes() == 1; }, 2000));
    EXPECT_EQ(library.stored(quiz.id())->exam.title, "Unit 4: Cells");
}

TEST(AppModelSaving, AnUpdateWithoutATargetChangesNothing)
{
    Library library;
    const ExamDocument quiz = library.add(QStringLiteral("Quiz"));
    struct Case {
        const char* name;
        bool selectNothing;
        std::optional<QUuid> target;
    };
    const Case cases[] = {
        {"no id and no selection", true, std::nullopt},
        {"a deleted test's id", false, QUuid::createUuid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = library.model(delay);
        // The model starts with a test selected, so the selection has to be cleared for an update
        // without an ID to have no target.
        if (c.selectNothing)
            model->setSelectedID(std::nullopt);
        QSignalSpy documentsSpy(model.get(), &AppModel::documentsChanged);
        bool applied = false;
        model->update(c.target, [&](ExamDocument&) { applied = true; });
        // Three delays are enough for a wrongly scheduled write to show up in the count below.
        spin(delay * 3);
        EXPECT_FALSE(applied);
        EXPECT_EQ(documentsSpy.count(), 0);
        EXPECT_EQ(model->document(quiz.id())->modified, quiz.modified);
        EXPECT_EQ(library.store->writes(), 0);
    }
}

TEST(AppModelSaving, VersionsAreReshuffledThroughOneUpdate)
{
    Library library;
    ExamDocument quiz = library.add(QStringLiteral("Quiz"), Date{100}, 30);
    auto model = library.model(delay);
    model->update(std::nullopt, [](ExamDocument& document) { document.exam.setVersionCount(3); });
    const Exam before = model->selected()->exam;
    model->reshuffleVersions();
    const Exam after = model->selected()->exam;
    EXPECT_NE(after.seed, before.seed);
    // The first version keeps its order under the new seed; only the later versions are shuffled
    // again.
    EXPECT_EQ(after.versions.front(), before.versions.front());
    EXPECT_NE(after.versions[1].order, before.versions[1].order);
    // Setting the version count and reshuffling fall into the same delay, so one write carries
    // both.
    EXPECT_TRUE(QTest::qWaitFor([&] { return library.store->writes() == 1; }, 2000));
    EXPECT_EQ(library.stored(quiz.id())->exam.seed, after.seed);
}

// Clearing the roster derives every sheet's student-ID flag again without it: the flags
// that named roster students go, the settled ones stay as they are.
TEST(AppModelSaving, ClearingTheRosterDerivesIDFlagsAgainAndKeepsSettledOnes)
{
    Library library;
    ExamDocument document = library.add(QStringLiteral("Quiz"), Date{100});
    document.roster.students = {{"1111", "Ada", "Grey"}, {"2222", "Ben", "Hale"}};
    document.roster.sourceName = QStringLiteral("class.csv");
    std::vector<ScannedSheet> sheets{Fixtures::sheet(1, "9999"), Fixtures::sheet(2, "8888"),
                                     Fixtures::sheet(3, "1111")};
    // Sheets 1 and 2 have IDs that aren't on the roster and get a flag each; sheet 3 matches a
    // student and gets none.
    sheets = Assembly::refreshFlags(sheets, document.exam, document.roster);
    ASSERT_EQ(sheets[0].flags.size(), 1u);  // not on the roster
    ASSERT_EQ(sheets[1].flags.size(), 1u);
    ASSERT_TRUE(sheets[2].flags.empty());
    // Sheet 2's flag is settled by choosing student 2222, while sheet 1's stays open. This is the
    // difference that decides which flag survives the clearing.
    sheets[1].flags[0].resolution = Resolution::makeStudent("2222");
    const ReviewFlag settled = sheets[1].flags[0];
    document.sheets = sheets;
    ASSERT_TRUE(library.library().save(document).ok());

    auto model = library.model(delay);
    model->clearRoster();

    const ExamDocument cleared = *model->selected();
    EXPECT_TRUE(cleared.roster.students.empty());
    EXPECT_FALSE(cleared.roster.sourceName.has_value());
    EXPECT_TRUE(cleared.sheets[0].flags.empty());
    ASSERT_EQ(cleared.sheets[1].flags.size(), 1u);
    EXPECT_EQ(cleared.sheets[1].flags[0], settled);
    EXPECT_TRUE(cleared.sheets[2].flags.empty());
    // The teacher's choice still gives the sheet its student ID, although the roster it was picked
    // from is empty.
    EXPECT_EQ(cleared.sheets[1].effectiveStudentID(), "2222");
    EXPECT_TRUE(QTest::qWaitFor([&] { return library.store->writes() == 1; }, 2000));
}

// ---- Flushing at quit -------------------------------------------------------------------

TEST(AppModelFlush, WritesEveryTestChangedInTheRunAndNoOther)
{
    Library library;
    const ExamDocument saved = library.add(QStringLiteral("Saved"), Date{300});
    const ExamDocument pending = library.add(QStringLiteral("Pending"), Date{200});
    const ExamDocument untouched = library.add(QStringLiteral("Untouched"), Date{100});
    // The file's own time is taken as well, so that a rewrite which didn't go through the store
    // would be noticed too.
    const QDateTime untouchedTime = QFileInfo(library.testFile(untouched.id())).lastModified();
    auto model = library.model(delay);

    model->update(saved.id(), retitle(QStringLiteral("Saved, edited")));
    // Waiting for this write leaves the first test with nothing pending, so the flush has to write
    // it because it was changed in this run, not because a delay is open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.store->writes() == 1; }, 2000));
    model->update(pending.id(), retitle(QStringLiteral("Pending, edited")));
    model->flushSaves();

    // One write came from the delay and two from the flush, which saves the already written test a
    // second time.
    EXPECT_EQ(library.store->writes(), 3);
    EXPECT_EQ(writtenTitles(*library.store, saved.id()), (std::vector<QString>{"Saved, edited", "Saved, edited"}));
    EXPECT_EQ(writtenTitles(*library.store, pending.id()), std::vector<QString>{"Pending, edited"});
    EXPECT_TRUE(writtenTitles(*library.store, untouched.id()).empty());
    EXPECT_EQ(QFileInfo(library.testFile(untouched.id())).lastModified(), untouchedTime);
    EXPECT_EQ(library.stored(pending.id())->exam.title, "Pending, edited");
    // The pending delay was cancelled: nothing more is written afterwards.
    spin(delay * 3);
    EXPECT_EQ(library.store->writes(), 3);
}

// The flush waits for a write that is still running (here held by the store), and the
// copy it then writes itself is the newest one.
TEST(AppModelFlush, WaitsForARunningWriteAndEndsWithTheNewestState)
{
    Library library;
    const ExamDocument quiz = library.add(QStringLiteral("Quiz"));
    auto model = library.model(delay);

    library.store->hold();
    model->update(std::nullopt, retitle(QStringLiteral("Older")));
    ASSERT_TRUE(library.store->waitForHeldWrite());
    model->update(std::nullopt, retitle(QStringLiteral("Newest")));
    // flushSaves blocks this thread until the held write ends, so the release must come from
    // another one. The pause of 100 ms gives the flush time to start waiting.
    std::jthread releaser([&] {
        std::this_thread::sleep_for(100ms);
        library.store->release();
    });
    model->flushSaves();

    EXPECT_EQ(writtenTitles(*library.store, quiz.id()), (std::vector<QString>{"Older", "Newest"}));
    EXPECT_EQ(library.stored(quiz.id())->exam.title, "Newest");
}

// Page pictures are the only copy of a scan: a flush at quit lets every queued picture
// write land before it returns.
TEST(AppModelFlush, PendingPictureWritesLandBeforeItReturns)
{
    Library library;
    const ExamDocument quiz = library.add(QStringLiteral("Quiz"));
    auto model = library.model(delay);
    const QUuid image = QUuid::createUuid();

    library.store->hold();
    model->savePageImages({{image, QByteArray("jpeg bytes")}}, quiz.id());
    std::jthread releaser([&] {
        std::this_thread::sleep_for(100ms);
        library.store->release();
    });
    model->flushSaves();

    // The picture is read with no further waiting, so it must already be in the library when
    // flushSaves returns.
    EXPECT_EQ(library.library().imageData(image, quiz.exam), QByteArray("jpeg bytes"));
}

TEST(AppModelFlush, FailuresAreLoggedWithTheTitleAndNotShown)
{
    Library library;
    library.add(QStringLiteral("Unit 9"));
    auto model = library.model(delay);
    library.store->failWrites(QStringLiteral("Read-only file system"));
    // The empty change marks the test as changed, which gives the flush a write that can fail.
    model->update(std::nullopt, [](ExamDocument&) {});

    // A message handler is a plain function pointer, so the lambda can't capture anything and the
    // list has to be static. It is cleared because a static list would keep its lines if the test
    // ran again in the same process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    model->flushSaves();
    // The old handler goes back before the checks, since a failed ASSERT leaves the function early
    // and would otherwise leave this one installed.
    qInstallMessageHandler(previous);

    EXPECT_FALSE(model->message().has_value());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("\u201CUnit 9\u201D"))) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains(QStringLiteral("Read-only file system"))) << logged[0].toStdString();
}

// ---- The file queue -----------------------------------------------------------------------

// A test deleted while one of its writes is still running stays deleted: the removal
// runs after the write, and the picture folder written before it goes too.
TEST(AppModelFiles, ADeletionLandsAfterTheWritesQueuedBeforeIt)
{
    Library library;
    const ExamDocument quiz = library.add(QStringLiteral("Quiz"));
    auto model = library.model(delay);

    library.store->hold();
    model->update(std::nullopt, retitle(QStringLiteral("Edited")));
    ASSERT_TRUE(library.store->waitForHeldWrite());
    model->savePageImages({{QUuid::createUuid(), QByteArray("jpeg")}}, quiz.id());
    AppModelTestAccess::deleteTestFiles(*model, quiz.id());
    // By now the held title write, the picture write and the removal are queued in that order. If
    // the removal ran first, the writes after it would bring the test's file and its picture
    // folder back.
    library.store->release();
    AppModelTestAccess::files(*model).waitUntilIdle();

    EXPECT_FALSE(library.stored(quiz.id()).has_value());
    EXPECT_FALSE(QFileInfo::exists(library.path() + QStringLiteral("/Images/") +
                                   quiz.id().toString(QUuid::WithoutBraces).toUpper()));
}

TEST(AppModelFiles, QueueRunsJobsInOrderAndSkipsSupersededWrites)
{
    std::vector<int> ran;
    // The first job blocks on this mutex while the test holds it, so the other jobs pile up behind
    // it. Without it write 1 could run before write 4 is submitted, and nothing would be skipped.
    // The mutex and the list are declared outside the inner block because the queue still runs
    // jobs while it is destroyed.
    std::mutex gate;
    std::unique_lock closed(gate);
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    {
        FileQueue queue;
        queue.submit([&] { const std::lock_guard wait(gate); ran.push_back(0); });
        queue.submitWrite(a, [&] { ran.push_back(1); });
        queue.submitWrite(b, [&] { ran.push_back(2); });
        queue.submit([&] { ran.push_back(3); });
        queue.submitWrite(a, [&] { ran.push_back(4); });
        closed.unlock();
        queue.waitUntilIdle();
        // Write 4 for a supersedes write 1, which is the one skipped. Write 2 belongs to b and
        // stays, and the plain jobs 0 and 3 can't be superseded.
        EXPECT_EQ(queue.skippedWrites(), 1);
        queue.submitWrite(a, [&] { ran.push_back(5); });
        // Going away runs what is still queued.
    }
    // The list is read only after the queue is gone, so job 5, submitted just before the end of
    // the block, has to be in it.
    EXPECT_EQ(ran, (std::vector<int>{0, 2, 3, 4, 5}));
}

} // namespace
