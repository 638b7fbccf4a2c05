#include "JobFixtures.h"
#include "TiffFixture.h"

#include "Model/JobTexts.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <mutex>
#include <set>

using ModelTest::Library;
using namespace JobFixtures;

namespace {

TEST(AppModelGrading, ProgressTitlesAndOneJobAtATime)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    const auto file = [](const char* name) { return AppModel::ScanSource::fromFile(QStringLiteral("/nowhere/") + name); };
    const auto photos = AppModel::ScanSource::fromImages({blankPage()}, QStringLiteral("Imported photos"));
    struct Case {
        std::vector<AppModel::ScanSource> sources;
        QString title;
    };
    const Case cases[] = {
        {{file("Period 3.pdf")}, QStringLiteral("Reading \u201CPeriod 3.pdf\u201D\u2026")},
        {{file("a.pdf"), file("b.png"), file("c.pdf")}, QStringLiteral("Reading 3 files\u2026")},
        {{photos}, QStringLiteral("Reading Imported photos\u2026")},
        {{photos, file("a.pdf")}, QStringLiteral("Reading Imported photos\u2026")},
        {{file("a.pdf"), photos}, QStringLiteral("Reading 2 files\u2026")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        AppModel::Options options = library.options();
        Reader reader(test.exam);
        options.pageReader = reader.factory();
        AppModel model(options);
        model.setTab(AppModel::Tab::review);

        model.grade(c.sources);
        ASSERT_TRUE(model.progress().has_value());
        EXPECT_EQ(model.progress()->title, c.title);
        EXPECT_EQ(model.tab(), AppModel::Tab::grading);
        EXPECT_TRUE(model.canCancelJob());

        // A second job while this one runs is ignored, whatever its sources.
        QSignalSpy progressSpy(&model, &AppModel::progressChanged);
        model.grade({file("other.pdf")});
        model.readKey({file("other.pdf")});
        model.startRescan({file("other.pdf")}, QUuid::createUuid());
        EXPECT_EQ(progressSpy.count(), 0);
        EXPECT_EQ(model.progress()->title, c.title);
        ASSERT_TRUE(waitForJob(model));
        EXPECT_FALSE(model.canCancelJob());
    }

    // No selected test, or no sources: nothing starts.
    auto model = library.model();
    model->grade({});
    EXPECT_FALSE(model->progress().has_value());
    model->setSelectedID(std::nullopt);
    model->grade({file("a.pdf")});
    EXPECT_FALSE(model->progress().has_value());
    EXPECT_EQ(model->tab(), AppModel::Tab::builder);
}

// A clean class scan through the real reader: every sheet is stored with its pictures,
// the first new sheet is selected and the test is saved.
TEST(AppModelGrading, ACleanScanGradesEverySheet)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    const QString scan = writePDF(library.folder.path(), QStringLiteral("class.pdf"),
                                  {scanned(test.exam, student(test.exam, "1001")), scanned(test.exam, student(test.exam, "1002")),
                                   scanned(test.exam, student(test.exam, "1003", {{4, 1}})),
                                   scanned(test.exam, student(test.exam, "1004"))});
    auto model = library.model();
    QSignalSpy progressSpy(model.get(), &AppModel::progressChanged);

    model->grade({AppModel::ScanSource::fromFile(scan)});
    ASSERT_TRUE(waitForJob(*model));

    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->title, "Graded 4 sheets");
    EXPECT_EQ(model->message()->detail, "Every mark was clear.");
    const ExamDocument graded = *model->selected();
    ASSERT_EQ(graded.sheets.size(), 4u);
    EXPECT_TRUE(graded.issues.empty());
    EXPECT_EQ(graded.sheets[2].readID, "1003");
    EXPECT_EQ(graded.sheets[2].marks[4].choice, 1);
    EXPECT_EQ(model->selectedSheet(), graded.sheets[0].id);
    EXPECT_GT(graded.modified, test.modified);
    // Reports came in while reading: the last one before the end was 4 of 4.
    ASSERT_GE(progressSpy.count(), 3);
    EXPECT_FALSE(model->progress().has_value());

    AppModelTestAccess::files(*model).waitUntilIdle();
    for (const ScannedSheet& sheet : graded.sheets)
        for (const QUuid& image : sheet.pageImages)
            EXPECT_TRUE(model->pageImage(image).has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return library.store->writes() == 1; }, 5000));
    EXPECT_EQ(library.stored(test.id())->sheets.size(), 4u);
}

// Two unclear marks, a page without a sheet code, and a damaged image dropped with the
// scan: three detail lines, in the Part's order. The scan's name is in capitals.
TEST(AppModelGrading, UnclearMarksABadPageAndADamagedImageEachGetTheirLine)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    SimulatedSheet light = student(test.exam, "1001");
    light.styles[2] = PencilMark::light;
    SimulatedSheet doubled = student(test.exam, "1002");
    doubled.extras.push_back({6, 0, PencilMark::solid});
    const QString scan = writePDF(library.folder.path(), QStringLiteral("SCAN.PDF"),
                                  {scanned(test.exam, light), blankPage(), scanned(test.exam, doubled)});
    const QString photo = write(library.folder.path(), QStringLiteral("photo.png"), "\x89PNG but not really");
    auto model = library.model();

    model->grade({AppModel::ScanSource::fromFile(scan), AppModel::ScanSource::fromFile(photo)});
    ASSERT_TRUE(waitForJob(*model));

    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->title, "Graded 2 sheets");
    EXPECT_EQ(lines(model->message()->detail),
              (QStringList{QStringLiteral("2 marks need a look in Review before scores go out."),
                           QStringLiteral("1 page couldn\u2019t be graded; it\u2019s listed in Review."),
                           QStringLiteral("photo.png isn\u2019t a PDF or an image Ovelle can open.")}));
    EXPECT_EQ(model->selected()->issues.size(), 1u);
}

TEST(AppModelGrading, KeySheetsOpenTheKeyCheckInsteadOfAMessage)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    struct Case {
        const char* name;
        std::vector<GrayImage> pages;
        QString note;
        std::size_t sheets;
    };
    const Case cases[] = {
        {"the key alone", {scanned(test.exam, keySheet(test.exam))}, QStringLiteral("No student sheets were in the scan."), 0},
        {"a class with its key",
         {scanned(test.exam, student(test.exam, "1001")), scanned(test.exam, keySheet(test.exam)),
          scanned(test.exam, student(test.exam, "1002"))},
         QStringLiteral("Graded 2 sheets."),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = library.model();
        QSignalSpy messageSpy(model.get(), &AppModel::messageChanged);
        model->grade({AppModel::ScanSource::fromFile(writePDF(library.folder.path(), "key.pdf", c.pages))});
        ASSERT_TRUE(waitForJob(*model));

        EXPECT_EQ(messageSpy.count(), 0);
        ASSERT_TRUE(model->keyCheck().has_value());
        EXPECT_EQ(model->keyCheck()->gradingNote, c.note);
        EXPECT_EQ(model->keyCheck()->examID, test.id());
        EXPECT_EQ(model->keyCheck()->key.choices(), (std::vector<std::optional<int>>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1}));
        EXPECT_EQ(model->selected()->sheets.size(), c.sheets);
        // Even a run that adds nothing is stamped and saved.
        EXPECT_GT(model->selected()->modified, test.modified);
    }
}

// A multi-page TIFF is read whole; with a reader that reads no sheet code, each page
// becomes a scan issue.
TEST(AppModelGrading, EveryPageOfAMultiPageTIFFIsRead)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    AppModel::Options options = library.options();
    std::atomic<int> pages = 0;
    options.pageReader = [&](const Exam&, const QString& source) -> Grader::PageReading {
        return [&, source](const GrayImage&, int index) {
            ++pages;
            return noCodePage(source, index);
        };
    };
    AppModel model(options);
    model.grade({AppModel::ScanSource::fromFile(QStringLiteral(OVELLE_TEST_DATA "/images/two-pages.tif"))});
    ASSERT_TRUE(waitForJob(model));
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(model.message()->title, "No answer sheets were graded");
    EXPECT_EQ(model.message()->detail, "2 pages couldn\u2019t be graded; they\u2019re listed in Review.");
    EXPECT_EQ(model.selected()->issues.size(), 2u);
}

// A 40-page black-and-white TIFF (150 MB once decoded, a few kilobytes a page as stored)
// is decoded a page at a time as the readers ask for it, never whole before the first
// read: while its pages are read, no more than a few pages' worth is in use.
TEST(AppModelGrading, AMultiPageTiffIsDecodedAsItsPagesAreRead)
{
    Library library;
    addTest(library, QStringLiteral("Quiz"));
    GrayImage page = blankPage();
    for (int y = 100; y < 200; ++y)
        for (int x = 100; x < 400; ++x)
            page.setPixel(x, y, 0);
    const QString scan = write(library.folder.path(), QStringLiteral("feeder.tif"),
                               TiffFixture::write(std::vector<TiffFixture::Page>(40, TiffFixture::groupFourPage(page))));
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return double(info.uordblks + info.hblkhd) / 1e6;
    };
    const double before = inUse();
    std::atomic<int> pages = 0;
    std::mutex mutex;
    double most = 0;
    AppModel::Options options = library.options();
    options.pageReader = [&](const Exam&, const QString& source) -> Grader::PageReading {
        return [&, source](const GrayImage&, int index) {
            ++pages;
            {
                const std::lock_guard lock(mutex);
                most = std::max(most, inUse() - before);
            }
            return noCodePage(source, index);
        };
    };
    AppModel model(options);
    model.grade({AppModel::ScanSource::fromFile(scan)});
    ASSERT_TRUE(waitForJob(model));
    EXPECT_EQ(pages, 40);
    EXPECT_LT(most, 60) << "MB in use beyond what was before the job";
}

// Cancelled while the second of three files is read: once its pages in flight are done
// the job ends with nothing stored, no picture written and no message.
TEST(AppModelGrading, CancellingStoresNothingAndShowsNothing)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    const auto folder = library.folder.path();
    const std::vector<GrayImage> two{blankPage(), blankPage()};
    const std::vector<AppModel::ScanSource> sources{AppModel::ScanSource::fromFile(writePDF(folder, "one.pdf", two)),
                                                    AppModel::ScanSource::fromFile(writePDF(folder, "two.pdf", two)),
                                                    AppModel::ScanSource::fromFile(writePDF(folder, "three.pdf", two))};
    Reader reader(test.exam);
    reader.heldSource = QStringLiteral("two.pdf");
    reader.hold();
    AppModel::Options options = library.options();
    options.pageReader = reader.factory();
    AppModel model(options);
    QSignalSpy messageSpy(&model, &AppModel::messageChanged);

    model.grade(sources);
    ASSERT_TRUE(reader.waitForPage(QStringLiteral("two.pdf")));
    model.cancelJob();
    ModelTest::spin(50ms);
    EXPECT_TRUE(model.progress().has_value());  // until the pages in flight are done
    reader.release();
    ASSERT_TRUE(waitForJob(model));
    ModelTest::spin(200ms);

    EXPECT_EQ(reader.pages(QStringLiteral("three.pdf")), 0);
    EXPECT_EQ(messageSpy.count(), 0);
    EXPECT_FALSE(model.keyCheck().has_value());
    EXPECT_TRUE(model.selected()->sheets.empty());
    EXPECT_EQ(model.selected()->modified, test.modified);
    AppModelTestAccess::files(model).waitUntilIdle();
    EXPECT_FALSE(QDir(library.path() + QStringLiteral("/Images")).exists());
    EXPECT_EQ(library.store->writes(), 0);
}

// A cancel from the progress banner ends the job within moments, whatever the page being
// read asks for: a page that never finishes drawing (still drawing 60 s after the cancel
// before), a CMYK picture at the size caps (7–10 s of decoding before).
TEST(AppModelGrading, ACancelEndsTheJobWhateverItsPageAsks)
{
    const std::pair<QString, QByteArray> scans[] = {
        {QStringLiteral("endless.pdf"), TestSupport::endlessPagesPdf({TestSupport::EndlessPage::tinyTiles})},
        {QStringLiteral("cmyk.tif"), TiffFixture::write({TiffFixture::whiteDeflatedPage(10000, 12000, 4)})},
    };
    for (const auto& [name, bytes] : scans) {
        SCOPED_TRACE(name.toStdString());
        Library library;
        const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
        AppModel model(library.options());
        QSignalSpy messageSpy(&model, &AppModel::messageChanged);
        model.grade({AppModel::ScanSource::fromFile(write(library.folder.path(), name, bytes))});
        ModelTest::spin(500ms);
        ASSERT_TRUE(model.progress().has_value());
        QElapsedTimer clock;
        clock.start();
        model.cancelJob();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.progress(); }, 2000)) << clock.elapsed() << " ms";
        ASSERT_TRUE(waitForJob(model));
        EXPECT_EQ(messageSpy.count(), 0);
        EXPECT_TRUE(model.selected()->sheets.empty());
    }
}

// The results go to the test the job was started for, whatever is selected when it
// ends; a sheet the teacher has selected stays selected.
TEST(AppModelGrading, ResultsGoToTheTestTheJobWasStartedFor)
{
    Library library;
    const ExamDocument first = addTest(library, QStringLiteral("First"), Date{300});
    const ExamDocument second = addTest(library, QStringLiteral("Second"), Date{200});
    Reader reader(first.exam);
    AppModel::Options options = library.options();
    options.pageReader = reader.factory();
    AppModel model(options);
    const auto scan = AppModel::ScanSource::fromImages({blankPage(), blankPage()}, QStringLiteral("photos"));

    reader.hold();
    model.grade({scan});
    ASSERT_TRUE(reader.waitForPage(QStringLiteral("photos")));
    model.setSelectedID(second.id());
    reader.release();
    ASSERT_TRUE(waitForJob(model));
    EXPECT_EQ(model.document(first.id())->sheets.size(), 2u);
    EXPECT_TRUE(model.document(second.id())->sheets.empty());
    EXPECT_FALSE(model.selectedSheet().has_value());

    model.setSelectedID(first.id());
    const QUuid chosen = model.selected()->sheets[1].id;
    model.setSelectedSheet(chosen);
    model.grade({scan});
    ASSERT_TRUE(waitForJob(model));
    EXPECT_EQ(model.selected()->sheets.size(), 4u);
    EXPECT_EQ(model.selectedSheet(), chosen);
}

// A job whose test is no longer on screen when it ends keeps to that test: the other
// test's screens don't show its progress, the step and the sheet selection stay, and
// the result names the test it went to. Each reading job alike.
TEST(AppModelGrading, AJobForATestNotOnScreenNamesItsTest)
{
    Library library;
    ExamDocument first = addTest(library, QStringLiteral("First"), Date{300});
    first.sheets = {Fixtures::sheet(1, "1001")};
    ASSERT_TRUE(library.library().save(first).ok());
    const ExamDocument second = addTest(library, QStringLiteral("Second"), Date{200});
    Reader reader(first.exam);
    AppModel::Options options = library.options();
    options.pageReader = reader.factory();
    AppModel model(options);
    const auto scan = AppModel::ScanSource::fromImages({blankPage()}, QStringLiteral("photos"));

    struct Case {
        const char* name;
        std::function<void()> start;
        std::optional<QString> title;  // of the message; none: the key check's note
    };
    const Case cases[] = {
        {"grading", [&] { model.grade({scan}); }, QStringLiteral("Graded 1 sheet")},
        {"key read", [&] { model.readKey({scan}); }, std::nullopt},
        {"rescan", [&] { model.startRescan({scan}, first.sheets[0].id); }, QStringLiteral("Sheet 1 replaced")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setSelectedID(first.id());
        model.setMessage(std::nullopt);
        model.setKeyCheck(std::nullopt);
        reader.hold();
        c.start();
        ASSERT_TRUE(model.selectedTestProgress().has_value());
        EXPECT_EQ(model.selectedTestProgress(), model.progress());
        ASSERT_TRUE(reader.waitForPage(QStringLiteral("photos")));
        model.setSelectedID(second.id());
        model.setTab(AppModel::Tab::builder);
        EXPECT_TRUE(model.isBusy());
        EXPECT_FALSE(model.selectedTestProgress().has_value());
        reader.release();
        ASSERT_TRUE(waitForJob(model));

        EXPECT_EQ(model.selectedID(), second.id());
        EXPECT_EQ(model.tab(), AppModel::Tab::builder);
        EXPECT_FALSE(model.selectedSheet().has_value());
        QString result;
        if (c.title) {
            ASSERT_TRUE(model.message().has_value());
            EXPECT_EQ(model.message()->title, *c.title);
            result = model.message()->detail;
        } else {
            ASSERT_TRUE(model.keyCheck() && model.keyCheck()->gradingNote);
            EXPECT_EQ(model.keyCheck()->examID, first.id());
            result = *model.keyCheck()->gradingNote;
        }
        EXPECT_EQ(lines(result).value(0), QStringLiteral("For the test \u201CFirst\u201D."));
        EXPECT_TRUE(model.document(second.id())->sheets.empty());
    }
}

// What can't be read is a line in the result, never a hang: a FIFO named like a PDF or a
// picture, a folder, and a picture over the size cap.
TEST(AppModelGrading, InputsThatAreNotFilesGetTheirWarningLine)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    const auto folder = library.folder.path();
    const auto path = [&](const char* name) { return QString::fromStdString((folder / name).string()); };
    ASSERT_EQ(::mkfifo(path("pipe.pdf").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("pipe.png").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(path("folder.jpg")));
    QFile huge(path("huge.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write("\x89PNG\r\n\x1a\n");
    ASSERT_TRUE(huge.resize(qint64(513) * 1024 * 1024));  // sparse: takes no disk
    huge.close();
    Reader reader(test.exam);
    AppModel::Options options = library.options();
    options.pageReader = reader.factory();
    AppModel model(options);

    std::vector<AppModel::ScanSource> sources;
    for (const char* name : {"pipe.pdf", "pipe.png", "folder.jpg", "huge.png"})
        sources.push_back(AppModel::ScanSource::fromFile(path(name)));
    model.grade(sources);
    ASSERT_TRUE(waitForJob(model));

    EXPECT_EQ(model.message()->title, "No answer sheets were graded");
    EXPECT_EQ(lines(model.message()->detail),
              (QStringList{QStringLiteral("pipe.pdf: ") + Grader::text(Grader::Failure::unreadablePDF),
                           JobTexts::notReadable("pipe.png"), JobTexts::notReadable("folder.jpg"),
                           JobTexts::notReadable("huge.png")}));
}

// Damaged files: a PDF whose page tree lists more pages than it holds, or fewer, and a
// TIFF whose last page points past the end of the file. The pages they hold are graded,
// and the result says in one line what was wrong, so missing students don't go unnoticed.
TEST(AppModelGrading, PagesADamagedFileListsAndHoldsDifferentlyAreReported)
{
    const auto recounted = [](int pages, int claimed) {
        QByteArray pdf = ScanSimulator::scanPDF(std::vector<GrayImage>(std::size_t(pages), blankPage()), dpi).value();
        EXPECT_EQ(pdf.count("/Count " + QByteArray::number(pages)), 1);
        pdf.replace("/Count " + QByteArray::number(pages), "/Count " + QByteArray::number(claimed));
        return pdf;
    };
    std::vector<TiffFixture::Page> tiffPages(6, TiffFixture::groupFourPage(blankPage()));
    tiffPages[5].stripOffset = 80'000'000;
    // A page scanned in 16-bit colour, 81 megapixels: within the pixel cap, yet 648 MB
    // decoded.
    std::vector<TiffFixture::Page> deepColour(3, TiffFixture::groupFourPage(blankPage()));
    deepColour[1] = TiffFixture::whiteDeflatedPage(10392, 7800, 3, 100, 16);
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
        int read;
        QString line;
    };
    const Case cases[] = {
        {"a PDF listing 5 and holding 2", QStringLiteral("Period 1.pdf"), recounted(2, 5), 2,
         QStringLiteral("Period 1.pdf: That PDF is damaged: 3 of the pages it lists couldn\u2019t be found.")},
        {"a PDF listing 1 and holding 3", QStringLiteral("Period 1.pdf"), recounted(3, 1), 3,
         QStringLiteral("Period 1.pdf: That PDF is damaged: it lists 1 page but holds 3, and all 3 were read.")},
        {"a TIFF whose sixth page is past its end", QStringLiteral("Period 1.tif"), TiffFixture::write(tiffPages), 5,
         QStringLiteral("Period 1.tif: That image file is damaged: 1 of its pages couldn\u2019t be read.")},
        {"a TIFF with a page too large to decode", QStringLiteral("Period 1.tif"), TiffFixture::write(deepColour), 2,
         QStringLiteral("Period 1.tif: 1 of its pages is too large to read; scan it at a lower resolution.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library library;
        const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
        const QString scan = write(library.folder.path(), c.file, c.bytes);
        const QString whole = writePDF(library.folder.path(), QStringLiteral("Period 2.pdf"), {blankPage()});
        Reader reader(test.exam);
        AppModel::Options options = library.options();
        options.pageReader = reader.factory();
        AppModel model(options);

        model.grade({AppModel::ScanSource::fromFile(scan), AppModel::ScanSource::fromFile(whole)});
        ASSERT_TRUE(waitForJob(model));

        ASSERT_TRUE(model.message().has_value());
        EXPECT_EQ(model.message()->title, QStringLiteral("Graded %1 sheets").arg(c.read + 1));
        // The line stands with the reading's warnings, after the counts, and only for the
        // damaged file.
        const QStringList detail = lines(model.message()->detail);
        EXPECT_EQ(detail.back(), c.line);
        EXPECT_EQ(detail.filter(QStringLiteral("Period")).size(), 1);
        EXPECT_EQ(reader.pages(c.file), c.read);
    }
}

// A picture refused for its size says so, not that it is no image: a 16-bit colour scan
// of 81 megapixels (648 MB decoded) in a file of kilobytes.
TEST(AppModelGrading, APictureTooLargeToDecodeIsSaidToBeSo)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    const QString scan = write(library.folder.path(), QStringLiteral("deep.tif"),
                               TiffFixture::write({TiffFixture::whiteDeflatedPage(10392, 7800, 3, 100, 16)}));
    Reader reader(test.exam);
    AppModel::Options options = library.options();
    options.pageReader = reader.factory();
    AppModel model(options);

    model.grade({AppModel::ScanSource::fromFile(scan)});
    ASSERT_TRUE(waitForJob(model));
    ASSERT_TRUE(model.message().has_value());
    EXPECT_EQ(model.message()->title, "No answer sheets were graded");
    EXPECT_EQ(model.message()->detail.toStdString(),
              "deep.tif: That image is too large to read; scan it at a lower resolution.");
    EXPECT_EQ(reader.pages(QStringLiteral("deep.tif")), 0);
}

// Page pictures are the only copy of the scan: when they can't be written, the result
// says so while it is still shown, and a message of its own says so otherwise; the sheets
// show them from memory all the same.
TEST(AppModelGrading, PicturesThatCantBeWrittenAreReported)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    // A file where the picture folder should be: no folder can be made there.
    write(library.folder.path(), "Images", "in the way");
    Reader reader(test.exam);
    AppModel::Options options = library.options();
    options.pageReader = reader.factory();
    AppModel model(options);
    const auto scan = AppModel::ScanSource::fromImages({blankPage()}, QStringLiteral("photos"));

    model.grade({scan});
    ASSERT_TRUE(waitForJob(model));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.message() && model.message()->detail.contains("Page pictures"); }, 5000));
    EXPECT_EQ(model.message()->title, "Graded 1 sheet");
    const QStringList detail = lines(model.message()->detail);
    ASSERT_EQ(detail.size(), 3);
    const QString said = QStringLiteral("Page pictures couldn\u2019t be saved (");
    EXPECT_TRUE(detail[1].startsWith(said)) << detail[1].toStdString();
    EXPECT_TRUE(detail[1].endsWith(QStringLiteral(")."))) << detail[1].toStdString();
    EXPECT_EQ(detail[2], JobTexts::picturesWaiting(1));
    ASSERT_EQ(model.selected()->sheets.size(), 1u);  // the sheets are stored all the same
    EXPECT_EQ(model.pageImageData(model.selected()->sheets[0].pageImages.at(0)), QByteArray("jpeg-page-1"));

    // The teacher closed the result before the write failed.
    library.store->hold();
    model.grade({scan});
    ASSERT_TRUE(waitForJob(model));
    model.setMessage(std::nullopt);
    library.store->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.message().has_value(); }, 5000));
    EXPECT_EQ(model.message()->title, QStringLiteral("Page pictures couldn\u2019t be saved"));
    const QString error = detail[1].mid(said.size()).chopped(2);
    EXPECT_EQ(lines(model.message()->detail), (QStringList{error, JobTexts::picturesWaiting(2)}));
}

// A grade whose save fails (a full disk) leaves none of its pictures on the disk, however
// often it is tried: they are newer than the test's file, so no start-up would ever take
// them. The pictures the saved test names stay; the new sheets still show their scans,
// and the next save that lands writes their pictures again, ahead of the test that names
// them. The save at quit follows the same rule.
TEST(AppModelGrading, AFailedSaveLeavesNoneOfItsPicturesOnTheDisk)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    Reader reader(test.exam);
    AppModel::Options options = library.options();
    options.pageReader = reader.factory();
    auto model = std::make_unique<AppModel>(options);
    const auto scan = AppModel::ScanSource::fromImages({blankPage(), blankPage()}, QStringLiteral("photos"));
    const auto messageSays = [&](const QString& title) {
        return QTest::qWaitFor([&] { return model->message() && model->message()->title == title; }, 5000);
    };

    model->grade({scan});
    ASSERT_TRUE(waitForJob(*model));
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.store->writes() == 1; }, 5000));
    const std::set<QUuid> saved = picturesNamed(*library.stored(test.id()));
    ASSERT_EQ(saved.size(), 2u);
    ASSERT_EQ(picturesOnDisk(library, test.id()), saved);

    library.store->failWrites(QStringLiteral("No space left on device"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        model->setMessage(std::nullopt);
        model->grade({scan});
        ASSERT_TRUE(waitForJob(*model));
        ASSERT_TRUE(messageSays(QStringLiteral("\u201CQuiz\u201D couldn\u2019t be saved")));
        AppModelTestAccess::files(*model).waitUntilIdle();
        EXPECT_EQ(picturesOnDisk(library, test.id()), saved) << "only what the saved test names";
    }
    const ExamDocument graded = *model->selected();
    ASSERT_EQ(graded.sheets.size(), 8u);
    std::map<QUuid, QByteArray> shown;
    for (const QUuid& picture : picturesNamed(graded)) {
        const auto bytes = model->pageImageData(picture);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(bytes->startsWith("jpeg-page-"));
        shown[picture] = *bytes;
    }

    library.store->failWrites(std::nullopt);
    model->setMessage(std::nullopt);
    model->update(std::nullopt, [](ExamDocument&) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.store->writes() == 2; }, 5000));
    AppModelTestAccess::files(*model).waitUntilIdle();
    EXPECT_EQ(library.stored(test.id())->sheets.size(), 8u);
    EXPECT_EQ(picturesOnDisk(library, test.id()), picturesNamed(graded));
    for (const auto& [picture, bytes] : shown)
        EXPECT_EQ(library.library().imageData(picture, test.exam), bytes);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(model->message().has_value());
    model.reset();

    // At quit, with no save before it: the flushed save fails, and takes its pictures.
    options.saveDelay = std::chrono::hours(1);
    AppModel quitting(options);
    quitting.grade({scan});
    ASSERT_TRUE(waitForJob(quitting));
    AppModelTestAccess::files(quitting).waitUntilIdle();
    ASSERT_EQ(picturesOnDisk(library, test.id()).size(), 10u) << "written before the save";
    library.store->failWrites(QStringLiteral("No space left on device"));
    AppModelTestAccess::prepareToQuit(quitting);
    EXPECT_EQ(picturesOnDisk(library, test.id()), picturesNamed(graded));
}

// The same on a disk that is full for real: a small memory file system of a child
// process, filled until two pages are left, room for a grade's two pictures and not for
// the test that names them. Each failed grade gives its room back; once there is room
// again, the next save writes every picture of the three grades and the test.
TEST(AppModelGrading, FailedGradesOnAFullDiskGiveTheirRoomBack)
{
    TestSupport::TemporaryFolder home;
    const std::filesystem::path disk = home.path() / "disk";
    std::filesystem::create_directory(disk);
    const TestSupport::ChildOutcome outcome = TestSupport::runWithSmallDisk(disk, 512, [&]() -> std::string {
        const QString root = QString::fromStdString((disk / "Ovelle").string());
        ExamDocument test;
        test.exam = Exam::make(QUuid::createUuid(), QStringLiteral("Quiz"), Date::now(), 10, 4, 4, Paper::letter, 11);
        if (!ExamLibrary(root).save(test).ok())
            return "the test couldn't be stored";
        Reader reader(test.exam);
        AppModel::Options options;
        options.libraryFolder = root;
        options.ui = std::make_shared<ModelTest::FakeUi>();
        options.pageReader = reader.factory();
        options.saveDelay = 40ms;
        AppModel model(options);
        AppModelTestAccess::files(model).waitUntilIdle();

        const auto freeBytes = [&] {
            struct statvfs status {};
            return ::statvfs(disk.c_str(), &status) == 0 ? qint64(status.f_bavail) * qint64(status.f_frsize) : -1;
        };
        const std::filesystem::path filler = disk / "filler";
        {
            const int descriptor = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const QByteArray chunk(64 * 1024, 'f');
            while (::write(descriptor, chunk.constData(), std::size_t(chunk.size())) > 0) {
            }
            const off_t size = ::lseek(descriptor, 0, SEEK_END);
            const bool room = ::ftruncate(descriptor, size - 2 * ::sysconf(_SC_PAGESIZE)) == 0;
            ::close(descriptor);
            if (!room)
                return "the disk couldn't be filled";
        }
        const qint64 left = freeBytes();
        std::string report;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            model.setMessage(std::nullopt);
            model.grade({AppModel::ScanSource::fromImages({blankPage(), blankPage()}, QStringLiteral("photos"))});
            if (!waitForJob(model))
                return report + "a grade didn't end";
            // The report below says which message came, if any: no need to fail here.
            (void)QTest::qWaitFor([&] { return model.message() && model.message()->title.contains(u"saved"); }, 5000);
            AppModelTestAccess::files(model).waitUntilIdle();
            report += QStringLiteral("%1: %2 (%3); %4 pictures; %5\n")
                          .arg(attempt)
                          .arg(model.message() ? model.message()->title : QStringLiteral("no message"),
                               model.message() ? model.message()->detail : QString())
                          .arg(picturesOnDisk(root, test.id()).size())
                          .arg(freeBytes() == left ? QStringLiteral("room as before") : QStringLiteral("room taken"))
                          .toStdString();
        }
        std::filesystem::remove(filler);
        model.update(std::nullopt, [](ExamDocument&) {});
        model.flushSaves();
        const auto stored = ExamLibrary(root).loadAll();
        std::set<QUuid> named;
        for (const ExamDocument& document : stored)
            named.merge(picturesNamed(document));
        const std::set<QUuid> onDisk = picturesOnDisk(root, test.id());
        report += QStringLiteral("room again: %1 sheets stored, %2 pictures, %3\n")
                      .arg(stored.empty() ? 0 : stored.front().sheets.size())
                      .arg(onDisk.size())
                      .arg(onDisk == named ? QStringLiteral("each one named") : QStringLiteral("not as named"))
                      .toStdString();
        return report;
    });
    if (!outcome.skipped.empty())
        GTEST_SKIP() << outcome.skipped;
    ASSERT_EQ(outcome.failed, "");
    const std::string unsaved =
        "\u201CQuiz\u201D couldn\u2019t be saved (No space left on device\n%1); 0 pictures; room as before\n";
    const auto attempt = [&](int held) {
        return QString::fromStdString(unsaved).arg(JobTexts::picturesWaiting(held)).toStdString();
    };
    EXPECT_EQ(outcome.output, "1: " + attempt(2) + "2: " + attempt(4) + "3: " + attempt(6) +
                                  "room again: 6 sheets stored, 6 pictures, each one named\n");
}

// At quit (and when the model goes) a running job is cancelled and its thread joined
// before anything else goes; nothing of it is stored.
TEST(AppModelGrading, QuittingDuringAJobStopsItFirst)
{
    Library library;
    const ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    Reader reader(test.exam);
    reader.hold();
    AppModel::Options options = library.options();
    options.pageReader = reader.factory();
    {
        AppModel model(options);
        model.grade({AppModel::ScanSource::fromImages(std::vector<GrayImage>(40, GrayImage(40, 50, 255)), QStringLiteral("photos"))});
        ASSERT_TRUE(reader.waitForPage(QStringLiteral("photos")));
        // The pages in flight end while the quit waits for them; no further page starts.
        std::jthread releaser([&] {
            std::this_thread::sleep_for(100ms);
            reader.release();
        });
        AppModelTestAccess::prepareToQuit(model);
        EXPECT_LE(reader.pages(QStringLiteral("photos")), Grader::workerCount());
    }
    EXPECT_TRUE(library.stored(test.id())->sheets.empty());
}

TEST(GradingTexts, ResultTitleAndLines)
{
    using JobTexts::GradingCounts;
    struct Case {
        GradingCounts counts;
        QString title;
        QStringList lines;
    };
    const QString bw = QStringLiteral(
        " scanned in black and white, which can drop light pencil marks. If an answer in Review looks blank but was "
        "marked, scan that sheet again in grayscale.");
    const Case cases[] = {
        {{1, 0, 0, 0, false}, "Graded 1 sheet", {}},
        {{12, 0, 0, 0, false}, "Graded 12 sheets", {}},
        {{0, 0, 0, 0, true}, "No student sheets were in the scan", {}},
        {{0, 0, 2, 0, false}, "No answer sheets were graded",
         {QStringLiteral("2 pages couldn\u2019t be graded; they\u2019re listed in Review.")}},
        {{3, 1, 1, 1, false}, "Graded 3 sheets",
         {QStringLiteral("1 mark needs a look in Review before scores go out."),
          QStringLiteral("1 page couldn\u2019t be graded; it\u2019s listed in Review."), QStringLiteral("1 page was") + bw}},
        {{3, 5, 0, 4, false}, "Graded 3 sheets",
         {QStringLiteral("5 marks need a look in Review before scores go out."), QStringLiteral("4 pages were") + bw}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JobTexts::gradingTitle(c.counts), c.title);
        EXPECT_EQ(JobTexts::gradingLines(c.counts, {}), c.lines) << c.title.toStdString();
        EXPECT_EQ(JobTexts::gradingLines(c.counts, {"w.png: x"}), c.lines + QStringList{"w.png: x"});
    }
}

// What is said of page pictures held for want of room, in the singular and the plural.
TEST(GradingTexts, PicturesWaitingForRoom)
{
    EXPECT_EQ(JobTexts::picturesWaiting(1),
              QStringLiteral("1 page picture is waiting for room on the disk. Ovelle keeps it until it\u2019s saved: "
                             "make room before you quit."));
    EXPECT_EQ(JobTexts::picturesWaiting(20),
              QStringLiteral("20 page pictures are waiting for room on the disk. Ovelle keeps them until they\u2019re "
                             "saved: make room before you quit."));
    EXPECT_EQ(JobTexts::picturesPastBound(QStringLiteral("No space left on device"), 1),
              (QStringList{QStringLiteral("No space left on device"),
                           QStringLiteral("1 page picture is already waiting for room on the disk, as many as Ovelle "
                                          "keeps. Make room, then try again.")}));
    EXPECT_EQ(JobTexts::picturesPastBound(QString(), 3012),
              QStringList{QStringLiteral("3012 page pictures are already waiting for room on the disk, as many as "
                                         "Ovelle keeps. Make room, then try again.")});
    EXPECT_EQ(JobTexts::picturesLostAtQuit(QStringLiteral("Quiz"), 1, QStringLiteral("No space left on device")),
              QStringLiteral("\u201CQuiz\u201D: 1 page picture couldn\u2019t be saved (No space left on device) and "
                             "is lost."));
    EXPECT_EQ(JobTexts::picturesLostAtQuit(QStringLiteral("Quiz"), 2, QStringLiteral("No space left on device")),
              QStringLiteral("\u201CQuiz\u201D: 2 page pictures couldn\u2019t be saved (No space left on device) and "
                             "are lost."));
}

} // namespace
