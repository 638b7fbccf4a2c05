#include "JobFixtures.h"
#include "TiffFixture.h"

#include "Scan/ImagePdf.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>

using ModelTest::Library;
using namespace JobFixtures;

namespace {

// Pasted data: one item offering the given MIME types, each loading the bytes given
// (none: the load fails), counting its loads.
struct Item {
    std::map<QString, std::optional<QByteArray>> data;
    std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);

    AppModel::ImportedItem imported() const
    {
        AppModel::ImportedItem item;
        for (const auto& entry : data)
            item.mimeTypes << entry.first;
        item.load = [data = data, loads = loads](const QString& type) -> std::optional<QByteArray> {
            ++*loads;
            return data.count(type) ? data.at(type) : std::nullopt;
        };
        return item;
    }
};

QByteArray onePagePDF()
{
    return ImagePdf::write({GrayImage(85, 110, 255)}, 10, QStringLiteral("scan")).value();
}

QByteArray photo()
{
    return GrayImage(60, 80, 200).pngData().value();
}

// A photo whose header is whole and whose image data is damaged: it opens as a PNG, and
// doesn't decode.
QByteArray damagedPhoto()
{
    QByteArray png = photo();
    const qsizetype data = png.indexOf("IDAT") + 4;
    for (qsizetype at = data; at < data + 8 && at < png.size(); ++at)
        png[at] = char(~png[at]);
    return png;
}

// Points the temporary folder at a folder of the test's own, so what the import leaves
// there can be looked at. Made after the library, which would go there too.
struct TemporaryRoot {
    TestSupport::TemporaryFolder folder;
    QByteArray saved = qgetenv("TMPDIR");
    TemporaryRoot() { qputenv("TMPDIR", QByteArray::fromStdString(folder.path().string())); }
    ~TemporaryRoot() { saved.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", saved); }
    QStringList entries() const
    {
        return QDir(QString::fromStdString(folder.path().string())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    // Only the folders: while a scan is read, the grading run keeps its own snapshot file
    // beside them.
    QStringList folders() const
    {
        return QDir(QString::fromStdString(folder.path().string())).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

struct ImportRun {
    Library library;
    ExamDocument test = addTest(library, QStringLiteral("Quiz"));
    Reader reader{test.exam};
    std::unique_ptr<AppModel> model;

    ImportRun()
    {
        AppModel::Options options = library.options();
        options.pageReader = reader.factory();
        model = std::make_unique<AppModel>(options);
    }
    // Accepts the items and runs the event loop until the job has started (or a message
    // came instead); the progress title, or none.
    std::optional<QString> deliver(const std::vector<Item>& items)
    {
        std::vector<AppModel::ImportedItem> imported;
        for (const Item& item : items)
            imported.push_back(item.imported());
        QSignalSpy progressSpy(model.get(), &AppModel::progressChanged);
        QSignalSpy messageSpy(model.get(), &AppModel::messageChanged);
        EXPECT_TRUE(model->acceptImport(imported));
        EXPECT_TRUE(QTest::qWaitFor([&] { return progressSpy.count() + messageSpy.count() > 0; }, 10000));
        return model->progress() ? std::optional(model->progress()->title) : std::nullopt;
    }
};

// The Part's cases: what the delivered items become, and the title the job reads them
// under.
TEST(AppModelImport, ItemsBecomeSourcesInTheirOrder)
{
    const Item pdf{{{"application/pdf", onePagePDF()}}};
    const Item image{{{"image/png", photo()}}};
    const Item claimsPDF{{{"application/pdf", std::nullopt}, {"image/png", photo()}}};
    struct Case {
        const char* name;
        std::vector<Item> items;
        QString title;
        int pdfPages;
        int photoPages;
    };
    const Case cases[] = {
        {"one PDF", {pdf}, QStringLiteral("Reading \u201CImported Scan.pdf\u201D\u2026"), 1, 0},
        {"two photos", {image, image}, QStringLiteral("Reading Imported photos\u2026"), 0, 2},
        {"a photo and a PDF", {image, pdf}, QStringLiteral("Reading 2 files\u2026"), 1, 1},
        {"a PDF that delivers none", {claimsPDF}, QStringLiteral("Reading Imported photos\u2026"), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportRun run;
        TemporaryRoot temporary;
        EXPECT_EQ(run.deliver(c.items), c.title);
        ASSERT_TRUE(waitForJob(*run.model));
        EXPECT_EQ(run.reader.pages("Imported Scan.pdf"), c.pdfPages);
        EXPECT_EQ(run.reader.pages("Imported photos"), c.photoPages);
        EXPECT_EQ(run.model->selected()->sheets.size(), std::size_t(c.pdfPages + c.photoPages));
        // The PDF's private folder went with the job.
        EXPECT_EQ(temporary.entries(), QStringList());
    }
}

// Pasted pictures take the road of a dropped image file, and the pages of every picture
// are numbered on as one scan. The pasted bytes are taken whole, once, as the import opens
// them, into the sealed memory file the page helpers decode from: while the first page is
// being read, the pages after it are blackened in the pasting program's buffer, and every
// page is still read as pasted.
TEST(AppModelImport, PastedPicturesAreReadAsPasted)
{
    Library library;
    addTest(library, QStringLiteral("Quiz"));
    constexpr int tiffPages = 60;
    constexpr int width = 120, height = 160;
    const int workers = Grader::workerCount();
    ASSERT_LT(workers, tiffPages);
    QByteArray tiff = TiffFixture::write(
        std::vector<TiffFixture::Page>(tiffPages, TiffFixture::grayPage(GrayImage(width, height, 250))));
    // Each page's pixels, stored as they are, lie in one run of its own.
    std::vector<qsizetype> strips;
    for (qsizetype at = 0; at < tiff.size();) {
        qsizetype end = at;
        while (end < tiff.size() && static_cast<std::uint8_t>(tiff[end]) == 250)
            ++end;
        if (end - at == width * height)
            strips.push_back(at);
        at = std::max(end, at + 1);
    }
    ASSERT_EQ(strips.size(), std::size_t(tiffPages));
    char* const pasted = tiff.data();
    AppModel::ImportedItem item;
    item.mimeTypes = {QStringLiteral("image/tiff")};
    item.load = [pasted, size = tiff.size()](const QString&) -> std::optional<QByteArray> {
        return QByteArray::fromRawData(pasted, size);
    };

    ModelTest::Gate firstReads;
    firstReads.hold();
    std::mutex mutex;
    int reading = 0, most = 0;
    std::map<int, int> read;  // page index → its gray
    QStringList sources;
    AppModel::Options options = library.options();
    options.pageReader = [&](const Exam&, const QString& source) -> Grader::PageReading {
        return [&, source](const GrayImage& page, int index) {
            {
                const std::lock_guard lock(mutex);
                most = std::max(most, ++reading);
                read[index] = page.pixel(page.width() / 2, page.height() / 2);
                sources << source;
            }
            if (index == 0)
                firstReads.pass();
            {
                const std::lock_guard lock(mutex);
                --reading;
            }
            return noCodePage(source, index);
        };
    };
    AppModel model(options);
    ASSERT_TRUE(model.acceptImport({item, Item{{{"image/png", photo()}}}.imported()}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstReads.waiting() == 1; }, 20000));
    for (std::size_t page = 1; page < strips.size(); ++page)
        std::fill_n(pasted + strips[page], width * height, '\0');
    firstReads.release();
    ASSERT_TRUE(waitForJob(model));

    ASSERT_EQ(read.size(), std::size_t(tiffPages + 1));
    for (const auto& [index, gray] : read)
        EXPECT_EQ(gray, index < tiffPages ? 250 : 200) << "page " << index;
    EXPECT_LE(most, workers);
    sources.removeDuplicates();
    EXPECT_EQ(sources, QStringList{QStringLiteral("Imported photos")});
    EXPECT_EQ(model.selected()->issues.size(), std::size_t(tiffPages + 1));
}

// A picture pasted while a grade decodes its pages takes its room from the grade's own
// budget. A CMYK page of 60 megapixels holds 540 MB at the peak of its decoding: the
// paste's page and the grade's took 1.1 GB side by side, and one at a time take one
// page's peak. What the paste comes to is as before: graded when the grade has ended by
// the time it is read, told otherwise.
TEST(AppModelImport, APasteBesideAGradeDecodesWithinTheOneBudget)
{
    ImportRun run;
    const QByteArray cmyk = TiffFixture::write({TiffFixture::whiteDeflatedPage(8000, 7500, 4)});
    const QString scan = write(run.library.folder.path(), QStringLiteral("class.tif"), cmyk);
    QStringList titles;
    QObject::connect(run.model.get(), &AppModel::messageChanged, [&] {
        if (run.model->message())
            titles << run.model->message()->title;
    });
    TestSupport::MemoryWatch watch;
    ASSERT_TRUE(run.model->acceptImport({Item{{{"image/tiff", cmyk}}}.imported()}));
    run.model->grade({AppModel::ScanSource::fromFile(scan)});
    ASSERT_TRUE(run.model->progress().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.model->canQuitNow(); }, 120000));
    const double most = watch.mostMegabytes();
    EXPECT_EQ(run.reader.pages(QStringLiteral("class.tif")), 1);
    const bool told = titles.contains(QStringLiteral("The pasted pages weren\u2019t graded"));
    EXPECT_EQ(run.reader.pages(QStringLiteral("Imported photos")), told ? 0 : 1) << titles.join(" | ").toStdString();
    if (!TestSupport::MemoryWatch::seesTheHeap())
        GTEST_SKIP() << "the heap in use can't be looked at here";
    EXPECT_GT(most, 500) << "MB in use beyond what was before: a page's decoding not seen";
    EXPECT_LT(most, 800) << "MB in use beyond what was before";
}

// A pasted picture refused for its size is graded no more than a dropped one, and says so.
TEST(AppModelImport, APastedPictureTooLargeToDecodeIsSaidToBeSo)
{
    ImportRun run;
    const Item deep{{{"image/tiff", TiffFixture::write({TiffFixture::whiteDeflatedPage(10392, 7800, 3, 100, 16)})}}};
    run.deliver({deep});
    ASSERT_TRUE(waitForJob(*run.model));
    ASSERT_TRUE(run.model->message().has_value());
    EXPECT_EQ(run.model->message()->title, "No answer sheets were graded");
    EXPECT_EQ(run.model->message()->detail.toStdString(),
              "Imported photos: That image is too large to read; scan it at a lower resolution.");
    EXPECT_EQ(run.reader.pages("Imported photos"), 0);
}

TEST(AppModelImport, NothingUsableGivesItsMessage)
{
    for (const std::vector<Item>& items :
         {std::vector<Item>{}, std::vector<Item>{Item{{{"image/jpeg", QByteArray("not a picture")}}},
                                                 Item{{{"text/plain", QByteArray("hello")}}}}}) {
        ImportRun run;
        EXPECT_EQ(run.deliver(items), std::nullopt);
        ASSERT_TRUE(run.model->message().has_value());
        EXPECT_EQ(run.model->message()->title, "Nothing to grade came over");
        EXPECT_EQ(run.model->message()->detail, "Paste or drop a scanned PDF or photos of the answer sheets.");
    }
}

// A picture that opens but doesn't decode is left out without a word, as a phone's
// delivery is: with nothing else, nothing came over; beside a PDF or photos that decode,
// they are graded as if it hadn't come. A multi-page picture whose first page is damaged
// still brings the pages that decode, and the run says what was damaged.
TEST(AppModelImport, APictureThatDoesntDecodeIsLeftOutWithoutAWord)
{
    const Item damaged{{{"image/png", damagedPhoto()}}};
    const Item image{{{"image/png", photo()}}};
    const Item pdf{{{"application/pdf", onePagePDF()}}};
    const Item tiff{{{"image/tiff", TiffFixture::write({[] {
                                         TiffFixture::Page page = TiffFixture::grayPage(GrayImage(60, 80, 200));
                                         page.stripOffset = 0x7FFFFFF0;
                                         return page;
                                     }(),
                                                        TiffFixture::grayPage(GrayImage(60, 80, 200))})}}};
    ASSERT_TRUE(ImageDecoding::ImageFile::open(*damaged.data.begin()->second, GrayImage::maxDecodedSide));
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::optional<QString> title;
        int pdfPages;
        int photoPages;
        QStringList said;  // the message: its title, then its lines
    };
    const QString flagged = QStringLiteral("1 mark needs a look in Review before scores go out.");
    const Case cases[] = {
        {"alone", {damaged}, std::nullopt, 0, 0,
         {QStringLiteral("Nothing to grade came over"),
          QStringLiteral("Paste or drop a scanned PDF or photos of the answer sheets.")}},
        {"two of them", {damaged, damaged}, std::nullopt, 0, 0,
         {QStringLiteral("Nothing to grade came over"),
          QStringLiteral("Paste or drop a scanned PDF or photos of the answer sheets.")}},
        {"with a photo", {damaged, image}, QStringLiteral("Reading Imported photos\u2026"), 0, 1,
         {QStringLiteral("Graded 1 sheet"), flagged}},
        {"with a PDF", {damaged, pdf}, QStringLiteral("Reading \u201CImported Scan.pdf\u201D\u2026"), 1, 0,
         {QStringLiteral("Graded 1 sheet"), flagged}},
        {"a TIFF whose first page is damaged", {tiff}, QStringLiteral("Reading Imported photos\u2026"), 0, 1,
         {QStringLiteral("Graded 1 sheet"), flagged,
          QStringLiteral("Imported photos: That image file is damaged: 1 of its pages couldn\u2019t be read.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportRun run;
        EXPECT_EQ(run.deliver(c.items), c.title);
        ASSERT_TRUE(waitForJob(*run.model));
        ASSERT_TRUE(run.model->message().has_value());
        EXPECT_EQ(QStringList{run.model->message()->title} + lines(run.model->message()->detail), c.said);
        EXPECT_EQ(run.reader.pages("Imported Scan.pdf"), c.pdfPages);
        EXPECT_EQ(run.reader.pages("Imported photos"), c.photoPages);
    }
}

TEST(AppModelImport, RefusedWithoutATestOrWhileAJobRuns)
{
    const Item pdf{{{"application/pdf", onePagePDF()}}};
    ImportRun run;
    run.reader.hold();
    run.model->grade({AppModel::ScanSource::fromImages({blankPage()}, "photos")});
    EXPECT_FALSE(run.model->acceptImport({pdf.imported()}));
    run.reader.release();
    ASSERT_TRUE(waitForJob(*run.model));
    run.model->setSelectedID(std::nullopt);
    EXPECT_FALSE(run.model->acceptImport({pdf.imported()}));
    ModelTest::spin(50ms);
    EXPECT_EQ(*pdf.loads, 0);
}

// While the PDF is read its folder is private to the user; when the job ends, however it
// ends, the folder is gone.
TEST(AppModelImport, TheImportedPDFLivesInAPrivateFolderUntilTheJobEnds)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "finished");
        ImportRun run;
        TemporaryRoot temporary;
        run.reader.hold();
        run.deliver({Item{{{"application/pdf", onePagePDF()}}}});
        ASSERT_TRUE(run.reader.waitForPage("Imported Scan.pdf"));
        const QStringList entries = temporary.folders();
        ASSERT_EQ(entries.size(), 1);
        const QString folder = QString::fromStdString(temporary.folder.path().string()) + QLatin1Char('/') + entries[0];
        struct stat info = {};
        ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Imported Scan.pdf")));
        if (cancel)
            run.model->cancelJob();
        run.reader.release();
        ASSERT_TRUE(waitForJob(*run.model));
        EXPECT_EQ(temporary.entries(), QStringList());
        EXPECT_EQ(run.model->selected()->sheets.size(), cancel ? 0u : 1u);
    }
}

// A pasted PDF whose loading waits until it is released: the import is caught while it
// reads its pages.
struct HeldPDF {
    std::mutex gate;
    std::unique_lock<std::mutex> closed{gate};

    AppModel::ImportedItem item()
    {
        AppModel::ImportedItem slow;
        slow.mimeTypes = {QStringLiteral("application/pdf")};
        slow.load = [this, pdf = onePagePDF()](const QString&) -> std::optional<QByteArray> {
            const std::lock_guard wait(gate);
            return pdf;
        };
        return slow;
    }
    void release() { closed.unlock(); }
};

// An update's quit waits while pasted pages are read, as it waits for the job they become:
// quitting then would drop the paste without a word.
TEST(AppModelImport, PagesBeingReadHoldOffAQuit)
{
    ImportRun run;
    run.reader.hold();
    EXPECT_TRUE(run.model->canQuitNow());
    HeldPDF held;
    ASSERT_TRUE(run.model->acceptImport({held.item()}));
    EXPECT_FALSE(run.model->canQuitNow());
    held.release();
    // Read, the pages become a job, which holds the quit off in turn.
    ASSERT_TRUE(run.reader.waitForPage("Imported Scan.pdf"));
    EXPECT_FALSE(run.model->canQuitNow());
    run.reader.release();
    ASSERT_TRUE(waitForJob(*run.model));
    EXPECT_TRUE(run.model->canQuitNow());
}

// Another test chosen, or a job started, while the pages were loaded: they are not graded
// into the wrong test or lost behind the job without a word.
TEST(AppModelImport, ASelectionOrJobChangeMeanwhileIsToldNotDropped)
{
    for (const bool startJob : {false, true}) {
        SCOPED_TRACE(startJob ? "a job started" : "another test chosen");
        ImportRun run;
        TemporaryRoot temporary;
        const ExamDocument other = addTest(run.library, QStringLiteral("Other"), Date{10});
        run.model = nullptr;
        AppModel::Options options = run.library.options();
        options.pageReader = run.reader.factory();
        run.model = std::make_unique<AppModel>(options);

        HeldPDF held;
        ASSERT_TRUE(run.model->acceptImport({held.item()}));
        if (startJob) {
            run.reader.hold();
            run.model->grade({AppModel::ScanSource::fromImages({blankPage()}, "photos")});
        } else {
            run.model->setSelectedID(other.id());
        }
        held.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.model->message().has_value(); }, 10000));
        EXPECT_EQ(run.model->message()->title, QStringLiteral("The pasted pages weren\u2019t graded"));
        EXPECT_EQ(run.model->message()->detail,
                  QStringLiteral("Another test was chosen or a job started while they were being read. Paste or drop "
                                 "them again."));
        run.reader.release();
        ASSERT_TRUE(waitForJob(*run.model));
        EXPECT_EQ(run.reader.pages("Imported Scan.pdf"), 0);
        EXPECT_EQ(temporary.entries(), QStringList());
    }
}

} // namespace
