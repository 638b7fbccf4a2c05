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
// gray JPEG of a sheet, as measured) and a name crop of `cropBytes`.
AppModel::PageReaderFactory realSizedReader(const Exam& exam, int cropBytes)
{
    return [exam, cropBytes](const Exam&, const QString& source) -> Grader::PageReading {
        return [exam, cropBytes, source](const GrayImage&, int index) {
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
        TestSupport::TemporaryFolder home;
        const std::filesystem::path disk = home.path() / "disk";
        std::filesystem::create_directory(disk);
        const TestSupport::ChildOutcome outcome = TestSupport::runWithSmallDisk(disk, 16 * 1024, [&]() -> std::string {
            const QString root = QString::fromStdString((disk / "Ovelle").string());
            ExamDocument test;
            test.exam = Exam::make(QUuid::createUuid(), QStringLiteral("Quiz"), Date::now(), 10, 4, 4, Paper::letter, 11);
            if (!ExamLibrary(root).save(test).ok())
                return "the test couldn't be stored";
            auto store = std::make_shared<ModelTest::Store>(root);
            AppModel::Options options;
            options.libraryFolder = root;
            options.ui = std::make_shared<ModelTest::FakeUi>();
            options.store = store;
            options.pageReader = realSizedReader(test.exam, c.cropBytes);
            options.saveDelay = 40ms;
            AppModel model(options);
            AppModelTestAccess::files(model).waitUntilIdle();

            const std::filesystem::path filler = disk / "filler";
            {
                const int descriptor = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                const QByteArray chunk(64 * 1024, 'f');
                while (::write(descriptor, chunk.constData(), std::size_t(chunk.size())) > 0) {
                }
                const off_t size = ::lseek(descriptor, 0, SEEK_END);
                const bool room = ::ftruncate(descriptor, size - 64 * 1024) == 0;
                ::close(descriptor);
                if (!room)
                    return "the disk couldn't be filled";
            }
            // Waits for the save that follows a job or a change, and what it has to say.
            const auto waitForSave = [&](int attemptsBefore) {
                const bool saved = QTest::qWaitFor([&] { return store->attempts() > attemptsBefore; }, 10000);
                AppModelTestAccess::files(model).waitUntilIdle();
                QCoreApplication::sendPostedEvents();
                return saved;
            };
            const auto figures = [&] {
                std::set<QUuid> named;
                for (const ExamDocument& stored : ExamLibrary(root).loadAll())
                    named.merge(picturesNamed(stored));
                int shown = 0, inMemory = 0;
                for (const QUuid& picture : picturesNamed(*model.selected())) {
                    ++inMemory;
                    if (const auto bytes = model.pageImageData(picture); bytes && bytes->startsWith("jpeg-page-"))
                        ++shown;
                }
                return QStringLiteral("named by the test's file %1, on the disk %2, held %3, shown %4 of %5\n")
                    .arg(named.size())
                    .arg(picturesOnDisk(root, test.id()).size())
                    .arg(AppModelTestAccess::unsavedPictures(model).heldCount(test.id()))
                    .arg(shown)
                    .arg(inMemory)
                    .toStdString();
            };

            for (int grade = 1; grade <= 10; ++grade) {
                model.setMessage(std::nullopt);
                const int attempts = store->attempts();
                model.grade({AppModel::ScanSource::fromImages({blankPage(), blankPage()}, QStringLiteral("photos"))});
                if (!waitForJob(model) || !waitForSave(attempts))
                    return "grade " + std::to_string(grade) + " or its save didn't end";
            }
            std::string report = "after 10 grades: " +
                                 (model.message() ? (QStringList{model.message()->title} + lines(model.message()->detail))
                                                        .join(QStringLiteral(" | "))
                                                        .toStdString()
                                                  : std::string("no message")) +
                                 "\n" + figures();

            std::filesystem::remove(filler);
            model.setMessage(std::nullopt);
            const int attempts = store->attempts();
            model.update(std::nullopt, [](ExamDocument&) {});
            if (!waitForSave(attempts))
                return report + "the save with room didn't come";
            return report + "room again: " + (model.message() ? "a message, " : "") + figures();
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

} // namespace
