#include "JobFixtures.h"

#include "Model/JobTexts.h"
#include "Model/UnsavedPictures.h"

#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <set>

using ModelTest::Library;
using namespace JobFixtures;

namespace {

const QString noSpace = QStringLiteral("No space left on device");
// The stand-in reader's sheets come without a student ID.
const QString flagged = QStringLiteral("2 marks need a look in Review before scores go out.");

// A model grading two-page scans into one test with the stand-in reader, whose page
// pictures are "jpeg-page-1" and "jpeg-page-2" (11 bytes each).
struct Grading {
    Library library;
    ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    Reader reader{test.exam};
    std::unique_ptr<AppModel> model;

    explicit Grading(qsizetype heldBound = AppModel::Options().heldPictureBytes)
    {
        AppModel::Options options = library.options();
        options.pageReader = reader.factory();
        options.heldPictureBytes = heldBound;
        model = std::make_unique<AppModel>(options);
    }

    // The next save of the test has been tried, every write before it has landed or
    // failed, and what it had to say is said.
    void waitForSave(int attemptsBefore) const
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return library.store->attempts() > attemptsBefore; }, 10000));
        AppModelTestAccess::files(*model).waitUntilIdle();
        QCoreApplication::sendPostedEvents();
    }
    // Grades a two-page scan and waits for the save that follows it.
    void grade()
    {
        model->setMessage(std::nullopt);
        const int attempts = library.store->attempts();
        model->grade({AppModel::ScanSource::fromImages({blankPage(), blankPage()}, QStringLiteral("photos"))});
        ASSERT_TRUE(waitForJob(*model));
        waitForSave(attempts);
    }
    // A change to the test, and its save.
    void save()
    {
        model->setMessage(std::nullopt);
        const int attempts = library.store->attempts();
        model->update(test.id(), [](ExamDocument&) {});
        waitForSave(attempts);
    }
    int held() const { return AppModelTestAccess::unsavedPictures(*model).heldCount(test.id()); }
    std::optional<ExamDocument> stored() const { return library.stored(test.id()); }
    // The pictures the test in memory names that the window can't show.
    std::set<QUuid> notShown() const
    {
        std::set<QUuid> missing;
        for (const QUuid& picture : picturesNamed(*model->selected()))
            if (const auto bytes = model->pageImageData(picture); !bytes || !bytes->startsWith("jpeg-page-"))
                missing.insert(picture);
        return missing;
    }
    QStringList message() const
    {
        return model->message() ? QStringList{model->message()->title} + lines(model->message()->detail) : QStringList{};
    }
};

// A page picture the disk has no room for is never lost, whether the test's own file
// still fits or not: it waits in memory, the sheet shows it, the message the teacher is
// left with says how many wait, and once there is room the next save puts every one of
// them on the disk, with the test that names them.
TEST(UnsavedPictures, PicturesTheDiskHasNoRoomForWaitInMemoryUntilThereIs)
{
    for (const bool testFileFits : {false, true}) {
        SCOPED_TRACE(testFileFits ? "the test's file fits" : "the test's file doesn't fit either");
        Grading g;
        g.library.store->failPictureWrites(noSpace);
        if (!testFileFits)
            g.library.store->failWrites(noSpace);
        for (int grade = 1; grade <= 2; ++grade) {
            SCOPED_TRACE(grade);
            g.grade();
            const QString waiting = JobTexts::picturesWaiting(2 * grade);
            if (testFileFits)
                EXPECT_EQ(g.message(), (QStringList{"Graded 2 sheets", flagged, JobTexts::picturesNotSaved(noSpace),
                                                    waiting}));
            else
                EXPECT_EQ(g.message(), (QStringList{QStringLiteral("\u201CQuiz\u201D couldn\u2019t be saved"), noSpace,
                                                    waiting}));
            EXPECT_EQ(g.held(), 2 * grade);
            EXPECT_EQ(g.notShown(), std::set<QUuid>{});
            EXPECT_EQ(picturesOnDisk(g.library, g.test.id()), std::set<QUuid>{});
        }
        const std::set<QUuid> named = picturesNamed(*g.model->selected());
        ASSERT_EQ(named.size(), 4u);
        EXPECT_EQ(picturesNamed(*g.stored()).size(), testFileFits ? 4u : 0u);

        g.library.store->failPictureWrites(std::nullopt);
        g.library.store->failWrites(std::nullopt);
        g.save();
        EXPECT_EQ(picturesNamed(*g.stored()), named);
        EXPECT_EQ(picturesOnDisk(g.library, g.test.id()), named);
        EXPECT_EQ(g.held(), 0);
        EXPECT_EQ(g.notShown(), std::set<QUuid>{});
        EXPECT_EQ(g.message(), QStringList{});
    }
}

// Pictures held after a failed save stay held when the next save has room for the test's
// file but not for them: the saved test names pictures that are shown from memory, and
// the teacher, told once already, isn't told again at every save. The save after that,
// with room, writes them.
TEST(UnsavedPictures, HeldPicturesStayHeldWhenOnlyTheTestsFileFits)
{
    Grading g;
    g.library.store->failWrites(noSpace);
    g.grade();
    EXPECT_EQ(g.message(), (QStringList{QStringLiteral("\u201CQuiz\u201D couldn\u2019t be saved"), noSpace,
                                        JobTexts::picturesWaiting(2)}));
    ASSERT_EQ(g.held(), 2);
    EXPECT_EQ(picturesOnDisk(g.library, g.test.id()), std::set<QUuid>{});

    g.library.store->failWrites(std::nullopt);
    g.library.store->failPictureWrites(noSpace);
    g.save();
    const std::set<QUuid> named = picturesNamed(*g.stored());
    EXPECT_EQ(named.size(), 2u);
    EXPECT_EQ(g.held(), 2);
    EXPECT_EQ(g.notShown(), std::set<QUuid>{});
    EXPECT_EQ(picturesOnDisk(g.library, g.test.id()), std::set<QUuid>{});
    EXPECT_EQ(g.message(), QStringList{});

    g.library.store->failPictureWrites(std::nullopt);
    g.save();
    EXPECT_EQ(picturesOnDisk(g.library, g.test.id()), named);
    EXPECT_EQ(g.held(), 0);
}

// Held pictures are bounded. Past the bound, a grading run or a rescan is refused with
// the reason, and what is held stays held; with room again, grading goes on. A failed
// save takes no more off the disk than the bound allows: the rest stays on the disk.
TEST(UnsavedPictures, PastTheBoundNothingMoreIsHeld)
{
    {
        // Two grades of two 11-byte pictures: 22 bytes are within a bound of 30, 44 past it.
        Grading g(30);
        g.library.store->failPictureWrites(noSpace);
        g.library.store->failWrites(noSpace);
        g.grade();
        g.grade();
        ASSERT_EQ(g.held(), 4);
        ASSERT_EQ(g.reader.pages("photos"), 4);

        g.model->setMessage(std::nullopt);
        g.model->grade({AppModel::ScanSource::fromImages({blankPage()}, QStringLiteral("photos"))});
        EXPECT_FALSE(g.model->isBusy());
        const QStringList pastBound = JobTexts::picturesPastBound(noSpace, 4);
        EXPECT_EQ(g.message(), QStringList{QStringLiteral("The scan wasn\u2019t graded")} + pastBound);
        g.model->setMessage(std::nullopt);
        g.model->startRescan({AppModel::ScanSource::fromImages({blankPage()}, QStringLiteral("photos"))},
                             g.model->selected()->sheets.front().id);
        EXPECT_FALSE(g.model->isBusy());
        EXPECT_EQ(g.message(), QStringList{QStringLiteral("The sheet wasn\u2019t replaced")} + pastBound);
        EXPECT_EQ(g.reader.pages("photos"), 4);
        EXPECT_EQ(g.model->selected()->sheets.size(), 4u);
        EXPECT_EQ(g.held(), 4);
        EXPECT_EQ(g.notShown(), std::set<QUuid>{});

        g.library.store->failPictureWrites(std::nullopt);
        g.library.store->failWrites(std::nullopt);
        g.save();
        EXPECT_EQ(g.held(), 0);
        g.grade();
        EXPECT_EQ(g.reader.pages("photos"), 6);
        EXPECT_EQ(picturesOnDisk(g.library, g.test.id()), picturesNamed(*g.stored()));
    }
    {
        // Only the test's file fails: the first grade's pictures are taken off the disk
        // (22 bytes), the second's would pass the bound and stay where they are.
        Grading g(30);
        g.library.store->failWrites(noSpace);
        g.grade();
        ASSERT_EQ(g.held(), 2);
        g.grade();
        EXPECT_EQ(g.held(), 2);
        EXPECT_EQ(picturesOnDisk(g.library, g.test.id()).size(), 2u);
        EXPECT_EQ(g.notShown(), std::set<QUuid>{});
        EXPECT_EQ(g.message(), (QStringList{QStringLiteral("\u201CQuiz\u201D couldn\u2019t be saved"), noSpace,
                                            JobTexts::picturesWaiting(2)}));

        g.library.store->failWrites(std::nullopt);
        g.save();
        EXPECT_EQ(g.held(), 0);
        const std::set<QUuid> named = picturesNamed(*g.stored());
        EXPECT_EQ(named.size(), 4u);
        EXPECT_EQ(picturesOnDisk(g.library, g.test.id()), named);
    }
}

// Quitting writes the held pictures with the test's last save when there is room; when
// there still isn't, they go with the process, and they leave a line on stderr.
TEST(UnsavedPictures, AtQuitHeldPicturesAreWrittenOrLeaveATrace)
{
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "room at quit" : "still no room at quit");
        Grading g;
        g.library.store->failPictureWrites(noSpace);
        g.grade();
        ASSERT_EQ(g.held(), 2);
        if (room)
            g.library.store->failPictureWrites(std::nullopt);
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
        AppModelTestAccess::prepareToQuit(*g.model);
        qInstallMessageHandler(previous);
        const std::set<QUuid> named = picturesNamed(*g.stored());
        EXPECT_EQ(named.size(), 2u);
        EXPECT_EQ(picturesOnDisk(g.library, g.test.id()), room ? named : std::set<QUuid>{});
        EXPECT_EQ(logged, room ? QStringList{} : QStringList{JobTexts::picturesLostAtQuit("Quiz", 2, noSpace)});
    }
}

// A save whose new file took the old one's place, but whose rename the disk couldn't
// confirm (the folder's sync after it failed), is told as a save that failed, and takes
// nothing away: the pictures the file in place names stay on the disk, and so does the
// old sheet's picture a rescan let go, which the old file names should it come back.
// The next save that lands lets it go.
TEST(UnsavedPictures, ASaveInPlaceButUnconfirmedTakesNothingAway)
{
    Grading g;
    g.grade();
    const QUuid oldSheet = g.model->selected()->sheets.front().id;
    const QUuid oldPicture = g.model->selected()->sheets.front().pageImages.at(0);
    const QString ioError = QStringLiteral("Input/output error");
    g.library.store->failWrites(ioError, true);

    g.grade();
    EXPECT_EQ(g.message(), (QStringList{QStringLiteral("\u201CQuiz\u201D couldn\u2019t be saved"), ioError}));
    const std::set<QUuid> named = picturesNamed(*g.stored());
    EXPECT_EQ(named.size(), 4u);
    EXPECT_EQ(picturesOnDisk(g.library, g.test.id()), named);
    EXPECT_EQ(g.held(), 0);

    g.model->setMessage(std::nullopt);
    const int attempts = g.library.store->attempts();
    g.model->startRescan({AppModel::ScanSource::fromImages({blankPage()}, QStringLiteral("photos"))}, oldSheet);
    ASSERT_TRUE(waitForJob(*g.model));
    g.waitForSave(attempts);
    EXPECT_EQ(g.message().value(0), QStringLiteral("\u201CQuiz\u201D couldn\u2019t be saved"));
    std::set<QUuid> onDisk = picturesOnDisk(g.library, g.test.id());
    EXPECT_TRUE(onDisk.contains(oldPicture));
    for (const QUuid& picture : picturesNamed(*g.stored()))
        EXPECT_TRUE(onDisk.contains(picture));

    g.library.store->failWrites(std::nullopt);
    g.save();
    EXPECT_EQ(picturesOnDisk(g.library, g.test.id()), picturesNamed(*g.stored()));
    EXPECT_FALSE(picturesOnDisk(g.library, g.test.id()).contains(oldPicture));
}

// Quitting while page pictures wait for room asks first (the window's question, here
// answered by the fake): how many aren't saved and that quitting loses them, with Quit
// Anyway beside staying. Staying keeps them and the next quit asks again; one question
// at a time. Quitting anyway quits and asks no more. When the disk has room again, the
// held pictures are written as the quit asks, and nothing is asked.
TEST(UnsavedPictures, QuittingWhilePicturesWaitForRoomAsksFirst)
{
    {
        Grading g;
        int quits = 0;
        const auto quit = [&] {
            ++quits;
            return true;
        };
        EXPECT_TRUE(g.model->mayQuit(quit));
        g.library.store->failPictureWrites(noSpace);
        g.grade();
        ASSERT_EQ(g.held(), 2);
        ModelTest::FakeUi& ui = *g.library.ui;

        ui.confirmAnswer = false;
        EXPECT_FALSE(g.model->mayQuit(quit));
        EXPECT_FALSE(g.model->mayQuit(quit));
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(ui.confirmations.size(), 1u);
        EXPECT_EQ(ui.confirmations[0].title, QStringLiteral("2 page pictures aren\u2019t saved"));
        EXPECT_EQ(ui.confirmations[0].detail,
                  QStringLiteral("They\u2019re waiting for room on the disk, and quitting now loses them. Make room on "
                                 "the disk, then quit: Ovelle saves them first."));
        EXPECT_EQ(ui.confirmations[0].confirmLabel, QStringLiteral("Quit Anyway"));
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(g.held(), 2);

        ui.confirmAnswer = true;
        EXPECT_FALSE(g.model->mayQuit(quit));
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(ui.confirmations.size(), 2u);
        EXPECT_EQ(quits, 1);
        EXPECT_TRUE(g.model->mayQuit(quit));
        EXPECT_EQ(ui.confirmations.size(), 2u);
    }
    {
        Grading g;
        g.library.store->failPictureWrites(noSpace);
        g.grade();
        ASSERT_EQ(g.held(), 2);
        g.library.store->failPictureWrites(std::nullopt);
        EXPECT_TRUE(g.model->mayQuit([] { return true; }));
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(g.library.ui->confirmations.empty());
        EXPECT_EQ(g.held(), 0);
        EXPECT_EQ(picturesOnDisk(g.library, g.test.id()), picturesNamed(*g.model->selected()));
    }
}

// A quit asks first too while a test's latest changes aren't saved: its last save failed,
// or its save still waits and fails as the quit tries it. The saves are tried again
// first; what still fails is named in the question, beside the pictures waiting for room,
// with Quit Anyway. Nothing is asked for a save whose file took its place though the disk
// couldn't confirm it, nor for a test deleted since its save failed; and once there is
// room, the quit saves the changes and asks nothing.
TEST(UnsavedPictures, AQuitWhileATestsChangesArentSavedAsksFirst)
{
    const QString ending = QStringLiteral(" Quitting now loses them. Make room on the disk, then quit: Ovelle saves them "
                                          "first.");
    const auto change = [](Grading& g) { g.model->update(g.test.id(), [](ExamDocument&) {}); };
    struct Case {
        const char* what;
        std::function<void(Grading&)> make;
        QString title;  // empty: the quit asks nothing
        QString detail;
    };
    const Case cases[] = {
        {"a change whose save failed",
         [](Grading& g) {
             g.library.store->failWrites(noSpace);
             g.save();
         },
         QStringLiteral("\u201CQuiz\u201D isn\u2019t saved"),
         QStringLiteral("The latest changes to \u201CQuiz\u201D couldn\u2019t be saved (No space left on device).") + ending},
        {"a change whose save still waits",
         [&](Grading& g) {
             g.library.store->failWrites(noSpace);
             change(g);
         },
         QStringLiteral("\u201CQuiz\u201D isn\u2019t saved"),
         QStringLiteral("The latest changes to \u201CQuiz\u201D couldn\u2019t be saved (No space left on device).") + ending},
        {"two tests, and pictures waiting for room",
         [](Grading& g) {
             g.library.store->failWrites(noSpace);
             g.library.store->failPictureWrites(noSpace);
             g.grade();
             g.model->duplicateTest(g.test.id());
         },
         QStringLiteral("2 tests and 2 page pictures aren\u2019t saved"),
         QStringLiteral("The latest changes to \u201CQuiz (Copy)\u201D and \u201CQuiz\u201D couldn\u2019t be saved (No space "
                        "left on device). 2 page pictures are waiting for room on the disk.")
             + ending},
        {"a save in place but unconfirmed",
         [](Grading& g) {
             g.library.store->failWrites(QStringLiteral("Input/output error"), true);
             g.save();
         },
         {}, {}},
        {"a test deleted since its save failed",
         [](Grading& g) {
             g.library.store->failWrites(noSpace);
             g.save();
             g.model->deleteTest(g.test.id());
         },
         {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Grading g;
        ModelTest::FakeUi& ui = *g.library.ui;
        ui.confirmAnswer = false;
        c.make(g);
        const int attempts = g.library.store->attempts();
        int quits = 0;
        const auto quit = [&] {
            ++quits;
            return true;
        };
        EXPECT_EQ(g.model->mayQuit(quit), c.title.isEmpty());
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(quits, 0);
        if (c.title.isEmpty()) {
            EXPECT_TRUE(ui.confirmations.empty());
            continue;
        }
        EXPECT_GT(g.library.store->attempts(), attempts) << "the saves weren't tried again";
        ASSERT_EQ(ui.confirmations.size(), 1u);
        EXPECT_EQ(ui.confirmations[0].title, c.title);
        EXPECT_EQ(ui.confirmations[0].detail, c.detail);
        EXPECT_EQ(ui.confirmations[0].confirmLabel, QStringLiteral("Quit Anyway"));

        // Room again: the quit saves first, and asks nothing.
        g.library.store->failWrites(std::nullopt);
        g.library.store->failPictureWrites(std::nullopt);
        EXPECT_TRUE(g.model->mayQuit(quit));
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(ui.confirmations.size(), 1u);
        for (const TestSummary& test : g.model->tests())
            EXPECT_EQ(g.library.stored(test.id).value_or(ExamDocument()), *g.model->document(test.id))
                << test.title.toStdString();
        EXPECT_EQ(g.held(), 0);
    }
}

// Quit Anyway lets through the quit it starts, not every later one: when something else
// keeps the app running (a window that won't close), the next quit asks again.
TEST(UnsavedPictures, AQuitSomethingElseDeclinedAsksAgain)
{
    for (const bool appWentOn : {true, false}) {
        SCOPED_TRACE(appWentOn ? "something declined the quit" : "the app is on its way out");
        Grading g;
        ModelTest::FakeUi& ui = *g.library.ui;
        g.library.store->failWrites(noSpace);
        g.save();
        ui.confirmAnswer = true;
        int quits = 0;
        const auto quit = [&] {
            ++quits;
            return !appWentOn;
        };
        EXPECT_FALSE(g.model->mayQuit(quit));
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(quits, 1);

        ui.confirmAnswer = false;
        EXPECT_EQ(g.model->mayQuit(quit), !appWentOn);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(ui.confirmations.size(), appWentOn ? 2u : 1u);
        EXPECT_EQ(quits, 1);
    }
}

// The store of a picture race: the window's read of one picture's file lets a failed save
// run meanwhile and waits (up to two seconds) for that save to take the file off the
// disk, as the file queue could between any two looks of the window.
class RacingStore : public ModelTest::Store {
public:
    using Store::Store;

    std::optional<QByteArray> imageData(const QUuid& image, const Exam& exam) const override
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread() && racing == image) {
            racing.reset();
            const_cast<RacingStore*>(this)->release();
            std::unique_lock lock(m_mutex);
            m_removed.wait_for(lock, std::chrono::seconds(2), [&] { return m_taken.contains(image); });
        }
        return Store::imageData(image, exam);
    }
    void removeImages(const std::vector<QUuid>& images, const Exam& exam) const override
    {
        Store::removeImages(images, exam);
        {
            const std::lock_guard lock(m_mutex);
            m_taken.insert(images.begin(), images.end());
        }
        m_removed.notify_all();
    }

    mutable std::optional<QUuid> racing;  // the picture whose read races, once

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_removed;
    mutable std::set<QUuid> m_taken;
};

// A picture moves between the disk and memory while the window looks for it (a failed
// save takes it off the disk): the window finds it in one place or the other, never in
// neither.
TEST(UnsavedPictures, APictureTakenOffTheDiskWhileItIsLookedForIsFound)
{
    Library library;
    auto store = std::make_shared<RacingStore>(library.path());
    library.store = store;
    const ExamDocument quiz = library.add(QStringLiteral("Quiz"));
    auto model = library.model();
    const QUuid picture = QUuid::createUuid();
    AppModelTestAccess::writePageImages(*model, {{picture, QByteArray("jpeg-page-1")}}, quiz.id(), nullptr);
    AppModelTestAccess::files(*model).waitUntilIdle();
    ASSERT_EQ(picturesOnDisk(library, quiz.id()), std::set<QUuid>{picture});

    store->failWrites(noSpace);
    store->hold();
    model->update(std::nullopt, [](ExamDocument&) {});
    ASSERT_TRUE(store->waitForHeldWrite());
    store->racing = picture;
    EXPECT_EQ(model->pageImageData(picture), QByteArray("jpeg-page-1"));

    AppModelTestAccess::files(*model).waitUntilIdle();
    EXPECT_EQ(picturesOnDisk(library, quiz.id()), std::set<QUuid>{});
    EXPECT_EQ(AppModelTestAccess::unsavedPictures(*model).heldCount(quiz.id()), 1);
    EXPECT_EQ(model->pageImageData(picture), QByteArray("jpeg-page-1"));
}

// A reader whose pages carry pictures of a real page picture's size (84 KB: a 1080-pixel
// gray JPEG of a sheet, as measured) and a name crop of `cropBytes`. Pages of the source
// "unreadable" read as pages without a sheet code whose picture is `unreadablePicture`.
AppModel::PageReaderFactory realSizedReader(const Exam& exam, int cropBytes, QByteArray unreadablePicture = {})
{
    return [exam, cropBytes, unreadablePicture](const Exam&, const QString& source) -> Grader::PageReading {
        return [exam, cropBytes, unreadablePicture, source](const GrayImage&, int index) {
            if (source == u"unreadable") {
                PageOutcome outcome = noCodePage(source, index);
                outcome.preview = unreadablePicture;
                return outcome;
            }
            PageOutcome outcome = Fixtures::page(exam, 0, 1, index + 1);
            outcome.source = source;
            std::mt19937 random(static_cast<unsigned>(index + 1));
            QByteArray picture(84 * 1024, Qt::Uninitialized);
            for (char& byte : picture)
                byte = static_cast<char>(random());
            outcome.preview = QByteArray("jpeg-page-") + picture;
            outcome.nameCrop = QByteArray(cropBytes, 'n');
            return outcome;
        };
    };
}

// A 10-question test without sheets.
ExamDocument quiz()
{
    return {Exam::make(QUuid::createUuid(), QStringLiteral("Quiz"), Date::now(), 10, 4, 4, Paper::letter, 11), {}, {}, {},
            Date::now()};
}

// Inside a child of runWithSmallDisk: a library on its small disk holding `test`, and a
// model over it grading with realSizedReader. `fill` leaves the disk 64 KB, which no page
// picture fits in, and `makeRoom` frees it again. (Nothing is drawn in the child: Qt's
// painting waits on helper threads that a fork leaves behind.)
struct DiskLibrary {
    std::filesystem::path disk;
    ExamDocument test = quiz();
    QString root = QString::fromStdString((disk / "Ovelle").string());
    std::shared_ptr<ModelTest::Store> store = std::make_shared<ModelTest::Store>(root);
    std::unique_ptr<AppModel> model;

    // Stores the test and makes the model; false when the test couldn't be stored.
    bool open(int cropBytes, std::chrono::milliseconds saveDelay, qsizetype heldBound = AppModel::Options().heldPictureBytes,
              QByteArray unreadablePicture = {})
    {
        if (!ExamLibrary(root).save(test).ok())
            return false;
        AppModel::Options options;
        options.libraryFolder = root;
        options.ui = std::make_shared<ModelTest::FakeUi>();
        options.store = store;
        options.pageReader = realSizedReader(test.exam, cropBytes, std::move(unreadablePicture));
        options.saveDelay = saveDelay;
        options.heldPictureBytes = heldBound;
        model = std::make_unique<AppModel>(options);
        AppModelTestAccess::files(*model).waitUntilIdle();
        return true;
    }
    bool fill() const
    {
        const int descriptor = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray chunk(64 * 1024, 'f');
        while (::write(descriptor, chunk.constData(), std::size_t(chunk.size())) > 0) {
        }
        const off_t size = ::lseek(descriptor, 0, SEEK_END);
        const bool room = ::ftruncate(descriptor, size - 64 * 1024) == 0;
        ::close(descriptor);
        return room;
    }
    void makeRoom() const { std::filesystem::remove(disk / "filler"); }

    // Waits for the save that follows a job or a change, and what it has to say.
    bool waitForSave(int attemptsBefore) const
    {
        const bool saved = QTest::qWaitFor([&] { return store->attempts() > attemptsBefore; }, 10000);
        AppModelTestAccess::files(*model).waitUntilIdle();
        QCoreApplication::sendPostedEvents();
        return saved;
    }
    // Grades `sources` and waits for the save that follows; false when either didn't end.
    bool grade(std::vector<AppModel::ScanSource> sources) const
    {
        model->setMessage(std::nullopt);
        const int attempts = store->attempts();
        model->grade(sources);
        return waitForJob(*model) && waitForSave(attempts);
    }
    // A change to the test, and its save.
    bool save() const
    {
        model->setMessage(std::nullopt);
        const int attempts = store->attempts();
        model->update(std::nullopt, [](ExamDocument&) {});
        return waitForSave(attempts);
    }
    int held() const { return AppModelTestAccess::unsavedPictures(*model).heldCount(test.id()); }
    // The pictures the test's stored file names.
    std::set<QUuid> named() const
    {
        std::set<QUuid> named;
        for (const ExamDocument& stored : ExamLibrary(root).loadAll())
            named.merge(picturesNamed(stored));
        return named;
    }
    // The stored file's pictures: how many it names and how many of those are on the disk.
    std::string stored() const
    {
        const std::set<QUuid> names = named();
        const std::set<QUuid> onDisk = picturesOnDisk(root, test.id());
        const auto there = std::count_if(names.begin(), names.end(), [&](const QUuid& p) { return onDisk.contains(p); });
        return "named " + std::to_string(names.size()) + ", on the disk " + std::to_string(there);
    }
    std::string message() const
    {
        return model->message()
            ? (QStringList{model->message()->title} + lines(model->message()->detail)).join(QStringLiteral(" | ")).toStdString()
            : std::string("no message");
    }
};

// Runs `look` in a child process in which the folder it is given is a 16 MB disk of its
// own (runWithSmallDisk).
TestSupport::ChildOutcome onSmallDisk(const std::function<std::string(const std::filesystem::path& disk)>& look)
{
    TestSupport::TemporaryFolder home;
    const std::filesystem::path disk = home.path() / "disk";
    std::filesystem::create_directory(disk);
    return TestSupport::runWithSmallDisk(disk, 16 * 1024, [&] { return look(disk); });
}

// The same on a disk that is full for real: a 16 MB memory file system of a child
// process, filled until 64 KB are left, which no page picture fits in. A two-page scan is
// graded ten times, then room is made and the test saved. Every picture stays shown from
// memory, the message left on screen says how many wait, and the save with room puts
// them all on the disk. With a test whose file no longer fits either, and with one whose
// file still does.
TEST(UnsavedPictures, OnARealFullDiskNoPictureIsLost)
{
    struct Case {
        const char* what;
        int cropBytes;  // 48 KB: the test's file passes 64 KB at its first grade
        std::string message;
        int namedBeforeRoom;
    };
    const std::string waiting = JobTexts::picturesWaiting(20).toStdString();
    const Case cases[] = {
        {"the test's file doesn't fit either", 48 * 1024,
         "\u201CQuiz\u201D couldn\u2019t be saved | No space left on device | " + waiting, 0},
        {"the test's file fits", 0,
         "Graded 2 sheets | " + flagged.toStdString() +
             " | Page pictures couldn\u2019t be saved (No space left on device). | " + waiting,
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestSupport::ChildOutcome outcome = onSmallDisk([&](const std::filesystem::path& disk) -> std::string {
            DiskLibrary d{disk};
            if (!d.open(c.cropBytes, 40ms))
                return "the test couldn't be stored";
            if (!d.fill())
                return "the disk couldn't be filled";
            const auto figures = [&] {
                int shown = 0, inMemory = 0;
                for (const QUuid& picture : picturesNamed(*d.model->selected())) {
                    ++inMemory;
                    if (const auto bytes = d.model->pageImageData(picture); bytes && bytes->startsWith("jpeg-page-"))
                        ++shown;
                }
                return QStringLiteral("named by the test's file %1, on the disk %2, held %3, shown %4 of %5\n")
                    .arg(d.named().size())
                    .arg(picturesOnDisk(d.root, d.test.id()).size())
                    .arg(d.held())
                    .arg(shown)
                    .arg(inMemory)
                    .toStdString();
            };

            for (int grade = 1; grade <= 10; ++grade)
                if (!d.grade({AppModel::ScanSource::fromImages({blankPage(), blankPage()}, QStringLiteral("photos"))}))
                    return "grade " + std::to_string(grade) + " or its save didn't end";
            std::string report = "after 10 grades: " + d.message() + "\n" + figures();

            d.makeRoom();
            if (!d.save())
                return report + "the save with room didn't come";
            return report + "room again: " + (d.model->message() ? "a message, " : "") + figures();
        });
        if (!outcome.skipped.empty())
            GTEST_SKIP() << outcome.skipped;
        ASSERT_EQ(outcome.failed, "");
        EXPECT_EQ(outcome.output, "after 10 grades: " + c.message + "\nnamed by the test's file " +
                                      std::to_string(c.namedBeforeRoom) +
                                      ", on the disk 0, held 20, shown 20 of 20\n"
                                      "room again: named by the test's file 20, on the disk 20, held 0, shown 20 of 20\n");
    }
}

// On a disk that is full for real, a sheet removed or a Review flag settled can't be saved:
// the quit asks first, naming the test, whether its save has failed already or is still
// to come. Staying keeps the change; once there is room, the quit saves it and asks
// nothing. Name crops of 160 KB: a test of one sheet doesn't fit in what the full disk
// has left.
TEST(UnsavedPictures, OnARealFullDiskAQuitKeepsAChangeThatWasntSaved)
{
    struct Case {
        const char* what;
        bool saveTried;  // the change's own save has failed before the quit
        std::function<void(AppModel&, const ScannedSheet&)> change;
        std::function<std::string(const ExamDocument&)> stored;  // the change as the stored file shows it
        std::string before;  // what `stored` says before the change, and after it
        std::string after;
    };
    const auto sheets = [](const ExamDocument& test) { return std::to_string(test.sheets.size()) + " sheets"; };
    const auto settled = [](const ExamDocument& test) {
        return test.sheets.front().flags.front().isOpen() ? std::string("the flag open") : std::string("the flag settled");
    };
    const auto removeSheet = [](AppModel& model, const ScannedSheet& sheet) { model.deleteSheet(sheet.id); };
    const auto settleFlag = [](AppModel& model, const ScannedSheet& sheet) {
        model.setResolution(Resolution::makeAccept(), sheet.flags.front().id, sheet.id);
    };
    const Case cases[] = {
        {"a sheet removed", true, removeSheet, sheets, "2 sheets", "1 sheets"},
        {"a Review flag settled", true, settleFlag, settled, "the flag open", "the flag settled"},
        {"a sheet removed, quitting before its save", false, removeSheet, sheets, "2 sheets", "1 sheets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestSupport::ChildOutcome outcome = onSmallDisk([&](const std::filesystem::path& disk) -> std::string {
            DiskLibrary d{disk};
            if (!d.open(160 * 1024, 40ms))
                return "the test couldn't be stored";
            auto& ui = static_cast<ModelTest::FakeUi&>(d.model->ui());
            if (!d.grade({AppModel::ScanSource::fromImages({blankPage(), blankPage()}, QStringLiteral("class"))}))
                return "the class wasn't graded";
            const ExamDocument graded = *d.model->selected();
            const auto stored = [&] {
                const std::vector<ExamDocument> tests = ExamLibrary(d.root).loadAll();
                return tests.size() == 1 ? c.stored(tests.front()) : "no stored test";
            };
            if (graded.sheets.size() != 2 || graded.sheets.front().flags.empty())
                return "the class didn't grade as two flagged sheets";
            std::string report = "graded: " + stored() + "\n";

            if (!d.fill())
                return "the disk couldn't be filled";
            const int attempts = d.store->attempts();
            // Without a turn of the event loop, the change's save can't start before the quit.
            c.change(*d.model, graded.sheets.front());
            if (c.saveTried) {
                if (!d.waitForSave(attempts))
                    return report + "the change's save wasn't tried";
                report += "changed: " + d.message() + "\n";
            }
            int quits = 0;
            const auto quit = [&] {
                ++quits;
                return true;
            };
            const bool quitAtOnce = d.model->mayQuit(quit);
            QCoreApplication::sendPostedEvents();
            report += std::string("quit: ") + (quitAtOnce ? "at once" : "asked") + ", " + std::to_string(quits)
                + " quits";
            for (const UiServices::Confirmation& question : ui.confirmations)
                report += " | " + question.title.toStdString() + " | " + question.detail.toStdString();
            report += "\nstored: " + stored() + "\n";

            d.makeRoom();
            const bool quitWithRoom = d.model->mayQuit(quit);
            QCoreApplication::sendPostedEvents();
            return report + "room again: quit " + (quitWithRoom ? "at once" : "asked") + ", "
                + std::to_string(ui.confirmations.size()) + " questions in all, stored: " + stored() + "\n";
        });
        if (!outcome.skipped.empty())
            GTEST_SKIP() << outcome.skipped;
        ASSERT_EQ(outcome.failed, "");
        EXPECT_EQ(outcome.output,
                  "graded: " + c.before + "\n"
                      + (c.saveTried ? "changed: \u201CQuiz\u201D couldn\u2019t be saved | No space left on device\n" : "")
                      + "quit: asked, 0 quits | \u201CQuiz\u201D isn\u2019t saved | The latest changes to \u201CQuiz\u201D "
                        "couldn\u2019t be saved (No space left on device). Quitting now loses them. Make room on the "
                        "disk, then quit: Ovelle saves them first.\nstored: "
                      + c.before + "\nroom again: quit at once, 1 questions in all, stored: " + c.after + "\n");
    }
}

// A page picture leaves the disk only once a saved test that no longer names it is there:
// the old sheet of a rescan, a deleted sheet, and a page read again from Review (once its
// new picture is written) keep their pictures until the save that drops them has landed.
// So the test's stored file names no picture that isn't on the disk, both on a disk that
// is full for real, where that save fails, and with room but the app stopped before its
// delayed save, as a crash or a power cut would stop it. Once a save lands with room, the
// pictures it no longer names go.
TEST(UnsavedPictures, APictureLeavesTheDiskOnlyOnceASavedTestNoLongerNamesIt)
{
    enum class Road { rescan, deleteSheet, readAgain };
    struct Case {
        const char* what;
        Road road;
        bool fullDisk;
        std::string expected;
    };
    const Case cases[] = {
        {"a rescan on a full disk", Road::rescan, true,
         "named 3, on the disk 3, held 1\nroom again: named 3, on the disk 3, held 0, the old picture gone\n"},
        {"a deleted sheet on a full disk", Road::deleteSheet, true,
         "named 3, on the disk 3, held 0\nroom again: named 2, on the disk 2, held 0, the old picture gone\n"},
        {"a page read again on a full disk", Road::readAgain, true,
         "named 3, on the disk 3, held 1\nroom again: named 3, on the disk 3, held 0, the old picture gone\n"},
        {"a rescan stopped before its save", Road::rescan, false, "named 3, on the disk 3, held 0\n"},
        {"a deleted sheet stopped before its save", Road::deleteSheet, false, "named 3, on the disk 3, held 0\n"},
        {"a page read again stopped before its save", Road::readAgain, false, "named 3, on the disk 3, held 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ExamDocument test = quiz();
        const QByteArray unreadablePicture = codelessPagePicture(test.exam);
        const TestSupport::ChildOutcome outcome = onSmallDisk([&](const std::filesystem::path& disk) -> std::string {
            DiskLibrary d{disk, test};
            // Name crops of 160 KB: a sheet's alone doesn't fit on the full disk, nor in the
            // room a page picture taken off it would leave.
            if (!d.open(160 * 1024, c.fullDisk ? 40ms : std::chrono::milliseconds(std::chrono::hours(1)),
                        AppModel::Options().heldPictureBytes, unreadablePicture))
                return "the test couldn't be stored";
            // Two sheets and a page without its sheet code, graded and saved with room.
            const int gradedAttempts = d.store->attempts();
            d.model->grade({AppModel::ScanSource::fromImages({blankPage(), blankPage()}, QStringLiteral("class")),
                            AppModel::ScanSource::fromImages({blankPage()}, QStringLiteral("unreadable"))});
            if (!waitForJob(*d.model))
                return "the class wasn't graded";
            d.model->update(std::nullopt, [](ExamDocument&) {});
            AppModelTestAccess::files(*d.model).waitUntilIdle();
            if (c.fullDisk && !d.waitForSave(gradedAttempts))
                return "the class wasn't saved";
            if (!c.fullDisk)
                d.model->flushSaves();
            const ExamDocument graded = *d.model->selected();
            if (graded.sheets.size() != 2 || graded.issues.size() != 1 || d.stored() != "named 3, on the disk 3")
                return "the class didn't grade as two sheets and a page: " + d.stored();
            const QUuid old = c.road == Road::readAgain ? *graded.issues[0].image : graded.sheets[0].pageImages.at(0);

            if (c.fullDisk && !d.fill())
                return "the disk couldn't be filled";
            const int attempts = d.store->attempts();
            switch (c.road) {
            case Road::rescan:
                d.model->startRescan({AppModel::ScanSource::fromImages({blankPage()}, QStringLiteral("rescan"))},
                                     graded.sheets[0].id);
                if (!waitForJob(*d.model) || d.model->selected()->sheets.size() != 2)
                    return "the sheet wasn't replaced";
                break;
            case Road::deleteSheet:
                d.model->deleteSheet(graded.sheets[0].id);
                break;
            case Road::readAgain:
                d.model->gradeIssue(graded.issues[0].id, 0);
                if (!QTest::qWaitFor([&] { return !d.model->isGradingIssue(graded.issues[0].id); }, 30000)
                    || d.model->selected()->sheets.size() != 3)
                    return "the page wasn't read again: " + d.message();
                break;
            }
            if (c.fullDisk && !d.waitForSave(attempts))
                return "the save on the full disk wasn't tried";
            // What is queued has landed, and what it had to say is said (a picture written
            // lets its old one go): everything but the delayed save.
            AppModelTestAccess::files(*d.model).waitUntilIdle();
            QCoreApplication::sendPostedEvents();
            AppModelTestAccess::files(*d.model).waitUntilIdle();
            std::string report = d.stored() + ", held " + std::to_string(d.held()) + "\n";
            if (!c.fullDisk)
                return report;

            d.makeRoom();
            if (!d.save())
                return report + "the save with room didn't come";
            return report + "room again: " + d.stored() + ", held " + std::to_string(d.held()) + ", the old picture "
                + (picturesOnDisk(d.root, d.test.id()).contains(old) ? "on the disk" : "gone") + "\n";
        });
        if (!outcome.skipped.empty())
            GTEST_SKIP() << outcome.skipped;
        ASSERT_EQ(outcome.failed, "");
        EXPECT_EQ(outcome.output, c.expected);
    }
}

// Held pictures past their bound refuse a new grade or rescan until there is room. Once
// there is, the next one writes what is held first and goes ahead, with no edit needed
// in between; any other new job tries the held pictures again too. On a disk that is
// full for real, with a bound of 1 MB (12 page pictures).
TEST(UnsavedPictures, GradingResumesOnceThereIsRoom)
{
    struct Case {
        const char* what;
        std::function<void(AppModel&)> start;
        std::string expected;
    };
    const auto photos = [](int pages) {
        return std::vector<AppModel::ScanSource>{
            AppModel::ScanSource::fromImages(std::vector<GrayImage>(std::size_t(pages), blankPage()), QStringLiteral("photos"))};
    };
    const std::string refused = "refused after 7 grades, 14 held\n";
    const Case cases[] = {
        {"a grade", [&](AppModel& model) { model.grade(photos(2)); },
         refused + "room again: it ran, held 0, named 16, on the disk 16\n"},
        {"a rescan",
         [&](AppModel& model) { model.startRescan(photos(1), model.selected()->sheets.front().id); },
         refused + "room again: it ran, held 0, named 14, on the disk 14\n"},
        {"reading a key, which makes no pictures", [&](AppModel& model) { model.readKey(photos(1)); },
         refused + "room again: it ran, held 0, named 14, on the disk 14\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestSupport::ChildOutcome outcome = onSmallDisk([&](const std::filesystem::path& disk) -> std::string {
            DiskLibrary d{disk};
            if (!d.open(0, 40ms, 1024 * 1024))
                return "the test couldn't be stored";
            if (!d.fill())
                return "the disk couldn't be filled";
            // Two-page scans graded until one is refused.
            int grades = 0;
            for (;; ++grades) {
                d.model->setMessage(std::nullopt);
                const int attempts = d.store->attempts();
                d.model->grade(photos(2));
                if (!d.model->isBusy())
                    break;
                if (grades == 20)
                    return "no grade was refused";
                if (!waitForJob(*d.model) || !d.waitForSave(attempts))
                    return "grade " + std::to_string(grades + 1) + " or its save didn't end";
            }
            std::string report = "refused after " + std::to_string(grades) + " grades, " + std::to_string(d.held())
                + " held\n";

            d.makeRoom();
            d.model->setMessage(std::nullopt);
            const int attempts = d.store->attempts();
            c.start(*d.model);
            if (!d.model->isBusy())
                return report + "room again: refused: " + d.message() + "\n";
            if (!waitForJob(*d.model))
                return report + "the job didn't end";
            // Held before anything is saved: a save writes them too.
            AppModelTestAccess::files(*d.model).waitUntilIdle();
            report += "room again: it ran, held " + std::to_string(d.held());
            d.model->update(std::nullopt, [](ExamDocument&) {});
            if (!d.waitForSave(attempts))
                return report + ", the save after the job didn't come";
            return report + ", " + d.stored() + "\n";
        });
        if (!outcome.skipped.empty())
            GTEST_SKIP() << outcome.skipped;
        ASSERT_EQ(outcome.failed, "");
        EXPECT_EQ(outcome.output, c.expected);
    }
}

} // namespace
