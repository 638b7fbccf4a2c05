#include "Scan/Grader.h"

#include "Exam/SplitMix64.h"
#include "PdfFixture.h"
#include "Scan/ImageDecoding.h"
#include "Scan/ImagePdf.h"
#include "Scan/PdfDocument.h"
#include "Sheets/QuestionSheet.h"
#include "Sheets/SheetPDF.h"
#include "Support/Parallel.h"
#include "TestSupport.h"
#include "TiffFixture.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

using PdfFixture::Image;
using PdfFixture::ImagePlace;
using PdfFixture::Page;

namespace {

using namespace std::chrono_literals;

const Image oneBit{1, false};
const Image mask{1, true};
const Image maskWithoutBits{std::nullopt, true};
const Image gray{8, false};
const Image grayWithoutBits{std::nullopt, false};

QString writeFile(const TestSupport::TemporaryFolder& folder, const QString& name, const QByteArray& bytes)
{
    return TestSupport::writeFile(folder.path(), name, bytes);
}

// A page as a copier's gray scan of a filled sheet looks: paper a little off white
// with sensor noise, dark bars where the print and the marks are.
GrayImage scanLikePage(int width, int height, std::uint64_t seed)
{
    SplitMix64 random(seed);
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height));
    for (auto& pixel : pixels)
        pixel = std::uint8_t(236 + random.nextBelow(16));
    for (int bar = 0; bar < 60; ++bar) {
        const int x0 = int(random.nextBelow(std::uint64_t(width - 60)));
        const int y0 = int(random.nextBelow(std::uint64_t(height - 20)));
        for (int y = y0; y < y0 + 16; ++y)
            for (int x = x0; x < x0 + 50; ++x)
                pixels[std::size_t(y) * width + x] = std::uint8_t(30 + random.nextBelow(30));
    }
    return GrayImage(width, height, std::move(pixels));
}

// Mean gray over a pixel rectangle.
double meanGray(const GrayImage& image, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += image.pixel(x, y);
    return sum / double((x1 - x0) * (y1 - y0));
}

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

PageOutcome outcomeFor(const QString& source, int index)
{
    PageOutcome outcome;
    outcome.source = source;
    outcome.sourcePage = index + 1;
    return outcome;
}

// A reader that records what it was given and how many reads ran at once.
struct RecordingReader {
    QString source = QStringLiteral("test");
    std::function<std::chrono::milliseconds(int)> delay = [](int) { return 0ms; };
    std::function<void(int)> onRead = [](int) {};
    std::function<void(int)> afterRead = [](int) {};

    std::mutex mutex;
    std::vector<int> readIndexes;
    std::vector<QSize> sizes;
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::atomic<bool> ranOnCaller{false};
    std::thread::id caller = std::this_thread::get_id();

    Grader::PageReading reading()
    {
        return [this](const GrayImage& page, int index) {
            const int now = ++running;
            int seen = mostRunning.load();
            while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
            }
            if (std::this_thread::get_id() == caller)
                ranOnCaller = true;
            onRead(index);
            std::this_thread::sleep_for(delay(index));
            {
                std::lock_guard lock(mutex);
                readIndexes.push_back(index);
                sizes.push_back(QSize(int(page.width()), int(page.height())));
            }
            afterRead(index);
            --running;
            return outcomeFor(source, index);
        };
    }
};

// Lets a read wait for what other reads do, so that a test of overlap or of finishing
// order does not hang on how a loaded machine schedules the workers. Every wait is
// bounded: a loop that never lets it happen fails the test instead of hanging it.
class Rendezvous {
public:
    void mark(int event)
    {
        {
            std::lock_guard lock(mutex);
            events.insert(event);
        }
        changed.notify_all();
    }
    // Wakes the waiters to look again at state kept outside (atomics).
    void poke()
    {
        {
            std::lock_guard lock(mutex);
        }
        changed.notify_all();
    }
    bool waitFor(int event)
    {
        return waitUntil([&] { return events.count(event) > 0; });
    }
    template <typename Condition>
    bool waitUntil(Condition condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, condition);
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::set<int> events;
};

struct ProgressLog {
    std::vector<std::pair<int, int>> calls;
    bool offThread = false;
    std::thread::id caller = std::this_thread::get_id();

    Grader::Progress callback()
    {
        return [this](int done, int total) {
            calls.emplace_back(done, total);
            if (std::this_thread::get_id() != caller)
                offThread = true;
        };
    }
};

std::vector<int> sourcePages(const std::vector<PageOutcome>& outcomes)
{
    std::vector<int> pages;
    for (const auto& outcome : outcomes)
        pages.push_back(outcome.sourcePage);
    return pages;
}

std::vector<GrayImage> blankPages(int count)
{
    return std::vector<GrayImage>(std::size_t(count), GrayImage(40, 50, std::uint8_t(255)));
}

} // namespace

// --- Constants and sizes -----------------------------------------------------------------

TEST(Grader, WorkerCountFollowsTheCores)
{
    const std::vector<std::pair<int, int>> cases = {{0, 2}, {1, 2}, {2, 2}, {3, 2},  {4, 2},
                                                    {5, 2}, {6, 3}, {7, 3}, {8, 4}, {16, 4}};
    for (const auto& [cores, workers] : cases)
        EXPECT_EQ(Grader::workerCount(cores), workers) << cores << " cores";
    EXPECT_GE(Grader::workerCount(), 2);
    EXPECT_LE(Grader::workerCount(), 4);

    // The cores counted are those the thread may run on, as `taskset` leaves them.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(Parallel::availableCores(), CPU_COUNT(&all));
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all))
            allowed.push_back(cpu);
    for (const auto& [cores, workers] : std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {6, 3}, {8, 4}}) {
        if (int(allowed.size()) < cores)
            continue;
        std::thread([&, cores = cores, workers = workers] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (int i = 0; i < cores; ++i)
                CPU_SET(allowed[std::size_t(i)], &some);
            ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
            EXPECT_EQ(Parallel::availableCores(), cores);
            EXPECT_EQ(Grader::workerCount(), workers) << cores << " cores allowed";
        }).join();
    }

    const std::vector<std::pair<int, int>> recognizers = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}};
    for (const auto& [readers, count] : recognizers)
        EXPECT_EQ(Grader::recognizerCount(readers), count) << readers << " readers";
}

TEST(Grader, FailureTexts)
{
    EXPECT_EQ(Grader::text(Grader::Failure::unreadablePDF),
              QStringLiteral("That PDF couldn’t be opened. It may be damaged or password-protected."));
    EXPECT_EQ(Grader::text(Grader::Failure::noPages), QStringLiteral("That PDF has no pages."));
    EXPECT_EQ(Grader::text(Grader::Failure::pageListTooLong),
              QStringLiteral("That PDF is damaged: its list of pages is too long to follow to the end; no page was "
                             "found."));
    EXPECT_EQ(Grader::text(Grader::Failure::tooComplexPDF),
              QStringLiteral("That PDF is too complex to open. It may be damaged."));
    EXPECT_EQ(Grader::text(Grader::Failure::readerStopped),
              QStringLiteral("That PDF couldn’t be read. The system stopped Ovelle’s page reader, perhaps for lack of "
                             "memory. Close other programs, then grade it again."));
    EXPECT_EQ(Grader::text(Grader::Failure::readerBroken),
              QStringLiteral("That PDF couldn’t be read. Ovelle’s page reader is missing or won’t start. Reinstall "
                             "Ovelle, then grade it again."));
}

TEST(Grader, RenderSize)
{
    struct Case {
        QSizeF box;
        int rotation;
        double dpi;
        std::optional<QSize> expected;
    };
    const std::vector<Case> cases = {
        {{612, 792}, 0, 200, QSize(1700, 2200)},       // US Letter
        {{595.28, 841.89}, 0, 200, QSize(1654, 2339)}, // A4
        {{612, 792}, 90, 200, QSize(2200, 1700)},
        {{612, 792}, -90, 200, QSize(2200, 1700)},
        {{612, 792}, 270, 200, QSize(2200, 1700)},
        {{612, 792}, -270, 200, QSize(2200, 1700)},
        {{612, 792}, 180, 200, QSize(1700, 2200)},
        {{612, 792}, -180, 200, QSize(1700, 2200)},
        {{612, 792}, 450, 200, QSize(2200, 1700)},
        {{1512, 2000}, 0, 200, QSize(3175, 4200)},     // longer side capped at 4200
        {{1512, 1512}, 0, 200, QSize(4200, 4200)},     // exactly at the cap: 200 dpi
        {{14400, 7200}, 0, 200, QSize(4200, 2100)},
        {{612, 792}, 0, 100, QSize(850, 1100)},
        {{1.5, 792}, 0, 200, QSize(4, 2200)},          // 4.1667 rounds down
        {{0.09, 792}, 0, 200, std::nullopt},
        {{1, 792}, 0, 200, std::nullopt},              // 1 point or less: nothing
        {{612, 1}, 90, 200, std::nullopt},
        {{0, 0}, 0, 200, std::nullopt},
        {{1.0001, 5000}, 0, 200, QSize(1, 4200)},      // 0.84 px still gives 1
        {{306.18, 100}, 0, 200, QSize(851, 278)},      // 850.5 rounds away from zero
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Grader::renderSize(c.box, c.rotation, c.dpi), c.expected)
            << c.box.width() << "×" << c.box.height() << " rotated " << c.rotation;
    }
}

// --- Opening ------------------------------------------------------------------------------

TEST(Grader, FilesThatCannotBeReadFailClearly)
{
    TestSupport::TemporaryFolder folder;
    const QByteArray good = PdfFixture::write({Page{}, Page{}});
    ASSERT_FALSE(good.isEmpty());
    const QByteArray locked = PdfFixture::write({Page{}}, QStringLiteral("sesame"));
    ASSERT_FALSE(locked.isEmpty());
    ASSERT_TRUE(locked.contains("/Encrypt"));
    const QByteArray empty = PdfFixture::write({});
    ASSERT_FALSE(empty.isEmpty());

    QByteArray garbled = good.left(9);
    SplitMix64 random(7);
    for (int i = 0; i < 4000; ++i)
        garbled.append(char(random.nextBelow(256)));
    const QByteArray jpeg = GrayImage(10, 10, std::uint8_t(0)).jpegData(0.8).value_or(QByteArray());

    struct Case {
        QString name;
        QByteArray bytes;
        Grader::Failure failure;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("locked.pdf"), locked, Grader::Failure::unreadablePDF},
        {QStringLiteral("empty.pdf"), empty, Grader::Failure::noPages},
        {QStringLiteral("garbled.pdf"), garbled, Grader::Failure::unreadablePDF},
        {QStringLiteral("header-only.pdf"), QByteArray("%PDF-1.7\n"), Grader::Failure::unreadablePDF},
        // Repaired into a document, but nothing of a page tree survived.
        {QStringLiteral("stray-object.pdf"), QByteArray("%PDF-1.4\n1 0 obj\n<< /Foo 1 >>\nendobj\n"),
         Grader::Failure::unreadablePDF},
        {QStringLiteral("zero-bytes.pdf"), QByteArray(), Grader::Failure::unreadablePDF},
        {QStringLiteral("notes.pdf"), QByteArray("Dear class,\n1 0 obj << /Type /Page >> endobj\n"),
         Grader::Failure::unreadablePDF},
        {QStringLiteral("photo.jpg"), jpeg, Grader::Failure::unreadablePDF},
    };
    for (const auto& c : cases) {
        const QString path = writeFile(folder, c.name, c.bytes);
        int reads = 0;
        const auto result = Grader::grade(
            path, [&](const GrayImage&, int index) { ++reads; return outcomeFor(c.name, index); }, {});
        ASSERT_FALSE(result.ok()) << c.name.toStdString();
        EXPECT_EQ(result.error(), c.failure) << c.name.toStdString();
        EXPECT_EQ(reads, 0);
        if (c.failure == Grader::Failure::unreadablePDF) {
            EXPECT_EQ(Grader::pageCount(path), std::nullopt) << c.name.toStdString();
        }
    }
    EXPECT_EQ(Grader::pageCount(writeFile(folder, QStringLiteral("good.pdf"), good)), 2);
    EXPECT_EQ(Grader::pageCount(writeFile(folder, QStringLiteral("empty.pdf"), empty)), 0);
    const QString missing = QString::fromStdString((folder.path() / "missing.pdf").string());
    EXPECT_EQ(Grader::pageCount(missing), std::nullopt);
    EXPECT_EQ(Grader::grade(missing, RecordingReader().reading(), {}).error(), Grader::Failure::unreadablePDF);
}

TEST(PdfDocument, LockedIsToldApartFromUnreadable)
{
    const auto locked = PdfDocument::open(PdfFixture::write({Page{}}, QStringLiteral("sesame")));
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error(), PdfDocument::OpenFailure::locked);
    const auto junk = PdfDocument::open(QByteArray("not a PDF at all"));
    ASSERT_FALSE(junk.ok());
    EXPECT_EQ(junk.error(), PdfDocument::OpenFailure::unreadable);
}

TEST(PdfDocument, ATruncatedFileIsRepairedAndRead)
{
    // The cross-reference table and trailer are cut off, as an interrupted copy leaves
    // a file: the objects are still there and the pages come back.
    const QByteArray good = PdfFixture::write({Page{.topLeftSquare = true}, Page{.topLeftSquare = true}});
    const QByteArray truncated = good.left(good.lastIndexOf("xref"));
    auto document = PdfDocument::open(truncated);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(document->pageCount(), 2);
    EXPECT_TRUE(document->wasRepaired());
    const auto page = Grader::renderPage(*document, 1);
    ASSERT_TRUE(page);
    EXPECT_LT(meanGray(*page, 10, 10, 250, 250), 10);
}

// --- Rendering ----------------------------------------------------------------------------

TEST(Grader, RendersPagesAtTheirSizeTurnedByTheirRotation)
{
    // A black square at the unrotated page's top-left corner: a viewer turns the page
    // clockwise by /Rotate, so the square ends up at the corner that rotation brings
    // the top-left to.
    enum Corner { topLeft, topRight, bottomRight, bottomLeft };
    struct Case {
        int rotation;
        QSize size;
        Corner corner;
    };
    const std::vector<Case> cases = {
        {0, {1700, 2200}, topLeft},    {90, {2200, 1700}, topRight},  {-90, {2200, 1700}, bottomLeft},
        {180, {1700, 2200}, bottomRight}, {-180, {1700, 2200}, bottomRight}, {270, {2200, 1700}, bottomLeft},
        {-270, {2200, 1700}, topRight}, {-450, {2200, 1700}, bottomLeft},
        // Not a quarter turn (invalid PDF): drawn at the nearest one, and sized to match.
        {45, {2200, 1700}, topRight},
    };
    std::vector<Page> pages;
    for (const auto& c : cases)
        pages.push_back(Page{.rotation = c.rotation, .topLeftSquare = true});
    auto document = PdfDocument::open(PdfFixture::write(pages));
    ASSERT_TRUE(document.ok());
    ASSERT_EQ(document->pageCount(), int(cases.size()));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.rotation);
        EXPECT_EQ(document->pageBox(int(i)), (PdfDocument::PageBox{QSizeF(612, 792), c.rotation}));
        const auto image = Grader::renderPage(*document, int(i));
        ASSERT_TRUE(image);
        ASSERT_EQ(QSize(int(image->width()), int(image->height())), c.size);
        // The square is 100 pt = 278 px; look well inside each corner.
        const int w = c.size.width();
        const int h = c.size.height();
        const double corners[4] = {meanGray(*image, 20, 20, 250, 250), meanGray(*image, w - 250, 20, w - 20, 250),
                                   meanGray(*image, w - 250, h - 250, w - 20, h - 20),
                                   meanGray(*image, 20, h - 250, 250, h - 20)};
        for (int corner = 0; corner < 4; ++corner) {
            if (corner == c.corner)
                EXPECT_LT(corners[corner], 5) << "corner " << corner;
            else
                EXPECT_GT(corners[corner], 250) << "corner " << corner;
        }
        // The square's edge lands where 100 pt at 200 dpi puts it.
        if (c.corner == topLeft) {
            EXPECT_LT(image->pixel(275, 100), 40);
            EXPECT_GT(image->pixel(281, 100), 215);
        }
    }
}

TEST(Grader, RendersLargePagesWithTheLongerSideAt4200)
{
    auto document = PdfDocument::open(PdfFixture::write(
        {Page{.size = {1512, 2000}, .topLeftSquare = true}, Page{.size = {0.5, 792}}, Page{.size = {612, 1}}}));
    ASSERT_TRUE(document.ok());
    const auto large = Grader::renderPage(*document, 0);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width(), 3175);
    EXPECT_EQ(large->height(), 4200);
    // 100 pt at 2.1 px/pt.
    EXPECT_LT(large->pixel(205, 100), 40);
    EXPECT_GT(large->pixel(215, 100), 215);

    EXPECT_FALSE(Grader::renderPage(*document, 1));  // too narrow to render
    EXPECT_FALSE(Grader::renderPage(*document, 2));
    EXPECT_FALSE(Grader::renderPage(*document, 3));  // no such page
    EXPECT_FALSE(Grader::renderPage(*document, -1));
}

// A copier's page, one gray JPEG at the size it is rendered, is decoded straight from the
// JPEG; that must give exactly the pixels MuPDF's drawing gives, and every other page must
// still be drawn.
TEST(PdfDocument, APageThatIsOneJpegAtItsSizeIsDecodedToTheDrawnPixels)
{
    const GrayImage letter = scanLikePage(1700, 2200, 5);
    const GrayImage a4 = scanLikePage(1654, 2339, 6);
    const GrayImage smaller = scanLikePage(1500, 2000, 7);
    // The second page is centred on the first page's size, with paper around it.
    const QByteArray scan = *ImagePdf::write({letter, smaller}, 200, QStringLiteral("Scan"));
    // A JPEG cut short by an end marker in its middle: libjpeg warns, MuPDF draws what it
    // recovers.
    QByteArray damaged = scan;
    const qsizetype jpegStart = damaged.indexOf("\xff\xd8\xff");
    const qsizetype jpegEnd = damaged.indexOf("endstream", jpegStart);
    ASSERT_GT(jpegStart, 0);
    ASSERT_GT(jpegEnd, jpegStart + 1000);
    damaged.replace((jpegStart + jpegEnd) / 2, 2, QByteArray("\xff\xd9", 2));

    struct Case {
        const char* name;
        QByteArray pdf;
        QSize size;
        bool decoded;
    };
    const Case cases[] = {
        {"200-dpi Letter scan", scan, {1700, 2200}, true},
        {"200-dpi A4 scan", *ImagePdf::write({a4}, 200, QStringLiteral("Scan")), {1654, 2339}, true},
        {"200-dpi scan placed at 96 dpi, at its own density", *ImagePdf::write({letter}, 96, QStringLiteral("Scan")),
         {1700, 2200}, true},
        {"rendered a pixel narrower", scan, {1699, 2200}, false},
        {"rendered at 150 dpi", scan, {1275, 1650}, false},
        {"damaged JPEG", damaged, {1700, 2200}, false},
        {"raw gray image, not a JPEG", PdfFixture::write({Page{.images = {gray}}}), {1700, 2200}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = PdfDocument::open(c.pdf);
        ASSERT_TRUE(document.ok());
        const auto decoded = document->soleJpegDecoded(0, c.size.width(), c.size.height());
        EXPECT_EQ(decoded.has_value(), c.decoded);
        const auto rendered = document->render(0, c.size.width(), c.size.height());
        const auto drawn = document->renderByDrawing(0, c.size.width(), c.size.height());
        ASSERT_TRUE(rendered && drawn);
        EXPECT_TRUE(*rendered == *drawn) << "the rendered page differs from MuPDF's drawing";
        if (decoded) {
            EXPECT_TRUE(*decoded == *drawn);
        }
    }

    // The smaller page, with paper around its image, is drawn.
    auto document = PdfDocument::open(scan);
    ASSERT_TRUE(document.ok());
    EXPECT_FALSE(document->soleJpegDecoded(1, 1700, 2200));
    const auto margins = document->render(1, 1700, 2200);
    ASSERT_TRUE(margins);
    EXPECT_TRUE(*margins == *document->renderByDrawing(1, 1700, 2200));
    EXPECT_EQ(margins->pixel(20, 20), 255);
}

// A page declared larger than the paper whose only drawing is a scanned image renders at
// that image's density, one pixel for one; pages at their paper's size, and oversized
// pages that draw anything else, render at 200 dpi as always.
TEST(Grader, OversizedScanPagesRenderAtTheirImagesOwnDensity)
{
    struct Case {
        const char* name;
        QSize image;
        double placedDpi;   // the resolution the PDF declares the image at
        double resolution;  // the grading run's rendering resolution
        QSize rendered;
    };
    const Case cases[] = {
        {"200-dpi Letter scan at its size", {1700, 2200}, 200, 200, {1700, 2200}},
        {"150-dpi Letter scan at its size, upsampled as before", {1275, 1650}, 150, 200, {1700, 2200}},
        {"300-dpi Letter scan at its size", {2550, 3300}, 300, 200, {1700, 2200}},
        {"200-dpi A4 scan at its size", {1654, 2339}, 200, 200, {1654, 2339}},
        {"100-dpi Letter scan at its size, upsampled as before", {850, 1100}, 100, 200, {1700, 2200}},
        {"200-dpi scan placed at 96 dpi (17.7 × 22.9 in)", {1700, 2200}, 96, 96, {1700, 2200}},
        {"200-dpi scan placed at 72 dpi", {1700, 2200}, 72, 72, {1700, 2200}},
        {"150-dpi scan placed at 96 dpi", {1275, 1650}, 96, 96, {1275, 1650}},
        {"300-dpi scan placed at 150 dpi", {2550, 3300}, 150, 150, {2550, 3300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pdf = ImagePdf::write({scanLikePage(c.image.width(), c.image.height(), 3)}, c.placedDpi,
                                         QStringLiteral("Scan"));
        ASSERT_TRUE(pdf);
        auto document = PdfDocument::open(*pdf);
        ASSERT_TRUE(document.ok());
        const auto drawn = document->soleImage(0);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->pixels, c.image);
        EXPECT_NEAR(drawn->points.width(), c.image.width() * 72 / c.placedDpi, 0.01);
        EXPECT_NEAR(Grader::renderResolution(*document, 0), c.resolution, 0.01);

        // The run itself renders at that size.
        TestSupport::TemporaryFolder folder;
        RecordingReader reader;
        ASSERT_TRUE(Grader::grade(writeFile(folder, QStringLiteral("scan.pdf"), *pdf), reader.reading(), {}, {}, 1).ok());
        ASSERT_EQ(reader.sizes.size(), 1u);
        EXPECT_EQ(reader.sizes[0], c.rendered);
    }

    // Oversized pages that draw more than one image, or vector art, render at 200 dpi.
    auto document = PdfDocument::open(PdfFixture::write({Page{.size = {1300, 1700}, .images = {gray, gray}},
                                                         Page{.size = {1300, 1700}, .images = {gray}, .topLeftSquare = true},
                                                         Page{.size = {1300, 1700}, .topLeftSquare = true},
                                                         Page{.size = {1300, 1700}, .images = {gray}}}));
    ASSERT_TRUE(document.ok());
    EXPECT_FALSE(document->soleImage(0));
    EXPECT_FALSE(document->soleImage(1));
    EXPECT_FALSE(document->soleImage(2));
    EXPECT_EQ(Grader::renderResolution(*document, 0), 200);
    EXPECT_EQ(Grader::renderResolution(*document, 1), 200);
    EXPECT_EQ(Grader::renderResolution(*document, 2), 200);
    // One 8 × 8 image drawn 100 points wide is all the last page shows.
    ASSERT_TRUE(document->soleImage(3));
    EXPECT_EQ(document->soleImage(3)->pixels, QSize(8, 8));
    EXPECT_NEAR(Grader::renderResolution(*document, 3), 8 / (100.0 / 72), 0.01);
    EXPECT_FALSE(document->soleImage(4));

    for (const auto& [size, oversized] : std::vector<std::pair<QSizeF, bool>>{{{612, 792}, false},
                                                                               {{595.28, 841.89}, false},
                                                                               {{842, 595}, false},
                                                                               {{612, 1008}, true},
                                                                               {{1275, 1650}, true},
                                                                               {{660, 792}, true}})
        EXPECT_EQ(Grader::isOversized(size), oversized) << size.width() << " × " << size.height();
}

// --- Drawing within a budget --------------------------------------------------------------

namespace {

// A Letter page drawing `content` (stored compressed, so a few kilobytes stand for
// megabytes of operators), with `resources`; `pages` pages share that one content stream.
QByteArray drawingPdf(const QByteArray& content, int pages = 1, const QByteArray& resources = {},
                      const std::vector<QByteArray>& others = {})
{
    PdfFixture::HandMadePdf pdf;
    const QByteArray packed = qCompress(content, 9).mid(4);
    const int stream = pdf.add("<< /Filter /FlateDecode /Length " + QByteArray::number(packed.size())
                               + " >>\nstream\n" + packed + "\nendstream");
    for (const QByteArray& other : others)
        pdf.add(other);
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                                           + QByteArray::number(stream) + " 0 R /Resources << " + resources
                                           + " >> >>"))
            + " 0 R ";
    pdf.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    return pdf.bytes();
}

// Grades the PDF at `path` on `workers`, into `tally`; the pages (numbered from 1, in order)
// read as the white placeholder, none when the file couldn't be graded. Every page is read.
std::optional<std::vector<int>> placeholderPages(const QString& path, int workers, Grader::PageTally& tally)
{
    std::mutex mutex;
    std::vector<int> placeholders;
    const auto outcomes = Grader::grade(
        path,
        [&](const GrayImage& page, int index) {
            std::lock_guard lock(mutex);
            if (page == Grader::placeholderPage())
                placeholders.push_back(index + 1);
            return outcomeFor(QStringLiteral("placeholders.pdf"), index);
        },
        {}, {}, workers, &tally);
    if (!outcomes.ok())
        return std::nullopt;
    EXPECT_EQ(int(outcomes->size()), tally.found);
    std::sort(placeholders.begin(), placeholders.end());
    return placeholders;
}

} // namespace

// A page's content runs within a budget of tokens, drawing calls and area painted: what a
// page asks for past it is not drawn, and the page reads as one that can't be drawn. Each
// limit holds exactly, wherever the content comes from.
TEST(PdfDocument, APageWhoseContentGoesPastTheDrawingBudgetIsSetAside)
{
    constexpr PdfDocument::DrawingBudget budget = PdfDocument::drawingBudget;
    const QByteArray fill = "0 0 9 9 re f\n";
    const QByteArray wholePage = "0 0 612 792 re f\n";
    const QByteArray nothing = "0 0 m n\n";  // four tokens, no drawing
    // A form of 1,000 fills, drawn again and again.
    const QByteArray form = "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length "
        + QByteArray::number(fill.size() * 1000) + " >>\nstream\n" + fill.repeated(1000) + "\nendstream";
    struct Case {
        const char* name;
        QByteArray content;
        QByteArray resources;
        std::vector<QByteArray> others;
        bool fits;
    };
    const int formCalls = budget.drawingCalls / 1000;
    const std::vector<Case> cases = {
        {"as many fills as the budget's calls", fill.repeated(budget.drawingCalls), {}, {}, true},
        {"one fill more", fill.repeated(budget.drawingCalls + 1), {}, {}, false},
        {"whole-page fills as many as the budget's areas", wholePage.repeated(int(budget.paintedPages)), {}, {}, true},
        {"one whole-page fill more", wholePage.repeated(int(budget.paintedPages) + 1), {}, {}, false},
        // A clip other than an upright rectangle is drawn into a mask of its box.
        {"whole-page triangle clips as many as the budget's areas",
         QByteArray("q 0 0 m 612 0 l 0 792 l h W n Q\n").repeated(int(budget.paintedPages)), {}, {}, true},
        {"one triangle clip more", QByteArray("q 0 0 m 612 0 l 0 792 l h W n Q\n").repeated(int(budget.paintedPages) + 1),
         {}, {}, false},
        {"whole-page rectangle clips, far more", QByteArray("q 0 0 612 792 re W n Q\n").repeated(1000), {}, {}, true},
        {"content that draws nothing, a little under the budget's tokens",
         nothing.repeated(budget.contentTokens / 4 * 95 / 100), {}, {}, true},
        {"content that draws nothing, a little over the budget's tokens",
         nothing.repeated(budget.contentTokens / 4 * 105 / 100), {}, {}, false},
        {"a form of fills drawn as often as the calls allow", "/F Do\n" + QByteArray("/F Do\n").repeated(formCalls - 1),
         "/XObject << /F 4 0 R >>", {form}, false},
        {"the same form drawn one time fewer", QByteArray("/F Do\n").repeated(formCalls - 1),
         "/XObject << /F 4 0 R >>", {form}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray pdf = drawingPdf(c.content, 1, c.resources, c.others);
        ASSERT_LT(pdf.size(), 64 * 1024);
        auto document = PdfDocument::open(pdf);
        ASSERT_TRUE(document.ok());
        const auto page = document->render(0, 1700, 2200);
        EXPECT_EQ(page.has_value(), c.fits);
        EXPECT_EQ(document->overDrawingBudget(0), !c.fits);
        if (!c.fits) {
            // Every road to the page gives none once it is known.
            EXPECT_FALSE(document->renderByDrawing(0, 1700, 2200));
            EXPECT_FALSE(document->soleImage(0));
            EXPECT_FALSE(Grader::renderPage(*document, 0));
            // Each road finds it out by itself too, in a copy that hasn't met the page.
            auto fresh = PdfDocument::open(pdf);
            EXPECT_FALSE(fresh->renderByDrawing(0, 1700, 2200));
            EXPECT_FALSE(PdfDocument::open(pdf)->soleImage(0));
        }
    }
}

// The fullest sheets Ovelle prints (200 questions of five choices, a 10-digit ID, on Letter
// and A4, and the answer-key sheet with every answer filled), a question sheet with its
// teacher's page, and a scanned page, all draw within a tenth of the budget, to the same
// pixels as with the whole budget.
TEST(PdfDocument, PrintedSheetsAndScannedPagesDrawWithinATenthOfTheBudget)
{
    constexpr PdfDocument::DrawingBudget whole = PdfDocument::drawingBudget;
    constexpr PdfDocument::DrawingBudget tenth{whole.contentTokens / 10, whole.drawingCalls / 10,
                                               whole.paintedPages / 10, whole.ceilingMilliseconds};
    std::vector<std::pair<QString, QByteArray>> pdfs;
    for (const Paper paper : {Paper::letter, Paper::a4}) {
        Exam exam = Exam::make(QUuid::fromString(QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA")),
                               QStringLiteral("Cells and Tissues"), Date{700000000}, 200, 5, 10, paper, 42);
        std::vector<ExamQuestion> questions;
        for (int q = 0; q < 200; ++q)
            questions.push_back({QStringLiteral("Which of these structures is found in plant cells but not in "
                                                "animal cells, question %1?").arg(q + 1),
                                 {QStringLiteral("Cell wall"), QStringLiteral("Nucleus"), QStringLiteral("Ribosome"),
                                  QStringLiteral("Mitochondrion"), QStringLiteral("Cell membrane")},
                                 {}});
        exam.questions = questions;
        for (int q = 0; q < 200; ++q)
            exam.setAnswer(q, q % 5);
        const QString name = paper == Paper::letter ? QStringLiteral("Letter") : QStringLiteral("A4");
        pdfs.emplace_back(name + QStringLiteral(" answer sheet"), SheetPDF::pdf(exam, {SheetJob{0, 1, {}}}).value());
        pdfs.emplace_back(name + QStringLiteral(" answer-key sheet"),
                          SheetPDF::pdf(exam, {SheetJob{0, 1, {SheetFill::answerKey()}}}).value());
        pdfs.emplace_back(name + QStringLiteral(" question sheet"), QuestionSheet::pdf(exam, 0, true).value());
    }
    pdfs.emplace_back(QStringLiteral("scanned page"),
                      *ImagePdf::write({scanLikePage(1700, 2200, 4)}, 200, QStringLiteral("Scan")));
    for (const auto& [name, pdf] : pdfs) {
        auto document = PdfDocument::open(pdf);
        ASSERT_TRUE(document.ok());
        for (int i = 0; i < document->pageCount(); ++i) {
            SCOPED_TRACE(name.toStdString() + ", page " + std::to_string(i + 1));
            const auto size = Grader::renderSize(document->pageBox(i)->mediaSize, 0);
            const auto withATenth = document->renderByDrawing(i, size->width(), size->height(), tenth);
            ASSERT_TRUE(withATenth);
            EXPECT_TRUE(*withATenth == *PdfDocument::open(pdf)->renderByDrawing(i, size->width(), size->height()));
            EXPECT_FALSE(document->overDrawingBudget(i));
        }
    }
}

TEST(Grader, PagesTooComplexToDrawAreSetAsideAndTheRunGoesOn)
{
    TestSupport::TemporaryFolder folder;
    // The second of three pages fills 60,000 small squares; the others draw one.
    PdfFixture::HandMadePdf three;
    QByteArray kids;
    for (const QByteArray& content : {QByteArray("0 0 9 9 re f"), QByteArray("0 0 9 9 re f\n").repeated(60000),
                                      QByteArray("0 0 9 9 re f")}) {
        const QByteArray packed = qCompress(content, 9).mid(4);
        const int stream = three.add("<< /Filter /FlateDecode /Length " + QByteArray::number(packed.size())
                                     + " >>\nstream\n" + packed + "\nendstream");
        kids += QByteArray::number(three.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                                             + QByteArray::number(stream) + " 0 R >>"))
            + " 0 R ";
    }
    three.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");

    struct Case {
        const char* name;
        QByteArray pdf;
        std::vector<int> placeholders;  // page numbers read as the white placeholder
        QString message;
    };
    const std::vector<Case> cases = {
        {"one page of three", three.bytes(), {2},
         QStringLiteral("That PDF is damaged: 1 of its 3 pages is too complex to draw and wasn’t read.")},
        // 20 pages sharing one content stream of 200,000 fills: before, every one was drawn in
        // full, for seconds each.
        {"every page of twenty sharing one stream", drawingPdf(QByteArray("0 0 9 9 re f\n").repeated(200000), 20),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
         QStringLiteral("That PDF is damaged: 20 of its 20 pages are too complex to draw and weren’t read.")},
        {"the one page of a file", drawingPdf(QByteArray("0 0 612 792 re f\n").repeated(40)), {1},
         QStringLiteral("That PDF is damaged: its 1 page is too complex to draw and wasn’t read.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(folder, QStringLiteral("complex.pdf"), c.pdf);
        Grader::PageTally tally;
        EXPECT_EQ(placeholderPages(path, 2, tally), c.placeholders);
        EXPECT_EQ(Grader::pageTallyText(tally).toStdString(), c.message.toStdString());
    }
}

// Pages whose drawing takes minutes or never ends, in a few kilobytes each: a Type 3 font
// whose every glyph draws a million operators (50 s a page before), a tiling pattern
// stepping a thousandth of a point, a mesh of 200,000 triangles each covering the page
// (both still drawing at 120 s). Each is one drawing call, or content no budget of the page
// counts, so they are held from outside the drawing: each ends at the ceiling, and is set
// aside with the budget's words.
TEST(Grader, PagesThatDrawOnAndOnEndAtTheCeilingAndAreSetAside)
{
    using TestSupport::EndlessPage;
    TestSupport::TemporaryFolder folder;
    const QByteArray pdf =
        TestSupport::endlessPagesPdf({EndlessPage::type3Glyphs, EndlessPage::tinyTiles, EndlessPage::coveringMesh});
    ASSERT_LT(pdf.size(), 64 * 1024);
    const QString path = writeFile(folder, QStringLiteral("endless.pdf"), pdf);
    Grader::PageTally tally;
    const auto started = std::chrono::steady_clock::now();
    const auto placeholders = placeholderPages(path, 3, tally);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(placeholders, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(tally.tooComplex, 3);
    EXPECT_EQ(Grader::pageTallyText(tally).toStdString(),
              "That PDF is damaged: 3 of its 3 pages are too complex to draw and weren’t read.");
    // The three side by side, each within the ceiling, and a margin for starting the helpers
    // on a loaded machine.
    EXPECT_LT(took, std::chrono::milliseconds(PdfDocument::drawingBudget.ceilingMilliseconds) + 5s);
}

// A cross-reference of `sections` sections of one free entry each, none next to another:
// MuPDF walks the sections it has for every new one (100,000 in 2.8 MB took 29 s to open).
QByteArray manySectionsPdf(int sections)
{
    PdfFixture::HandMadePdf pdf;
    const QByteArray square = "0 g 0 0 100 100 re f";
    const int stream = pdf.add("<< /Length " + QByteArray::number(square.size()) + " >>\nstream\n" + square
                               + "\nendstream");
    const int page = pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                             + QByteArray::number(stream) + " 0 R >>");
    pdf.set(2, "<< /Type /Pages /Kids [" + QByteArray::number(page) + " 0 R] /Count 1 >>");
    QByteArray bytes = pdf.bytes();
    QByteArray table;
    for (int i = 0; i < sections; ++i)
        table += QByteArray::number(10 + 2 * i) + " 1\n0000000000 65535 f \n";
    const qsizetype trailer = bytes.lastIndexOf("trailer");
    bytes.insert(trailer, table);
    const qsizetype size = bytes.indexOf("/Size ", trailer) + 6;
    bytes.replace(size, bytes.indexOf(' ', size) - size, QByteArray::number(10 + 2 * sections));
    const qsizetype xref = bytes.lastIndexOf("startxref\n") + 10;
    const qsizetype xrefAt = bytes.indexOf("xref\n");
    bytes.replace(xref, bytes.indexOf('\n', xref) - xref, QByteArray::number(xrefAt));
    return bytes;
}

// `pages` blank pages whose resources share one XObject dictionary of `names` entries, each
// naming the same one-bit image: the look for pages scanned in black and white read the
// whole dictionary for every page (2,000 pages and 200,000 names took 209 s).
QByteArray sharedImagesPdf(int pages, int names)
{
    PdfFixture::HandMadePdf pdf;
    const int image = pdf.add("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 1 /Length 1 >>\nstream\n\x80\nendstream");
    QByteArray dictionary = "<<";
    for (int i = 0; i < names; ++i)
        dictionary += " /Im" + QByteArray::number(i) + ' ' + QByteArray::number(image) + " 0 R";
    const int shared = pdf.add(dictionary + " >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject "
                                           + QByteArray::number(shared) + " 0 R >> >>"))
            + " 0 R ";
    pdf.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    return pdf.bytes();
}

// A cancel ends a job at once whatever step its file is at, and whatever the step asks for:
// a page that never finishes drawing, a CMYK page at the size caps (7–10 s to decode), a
// picture of 20,000 scans (22 s, and a cancel heard after 38 s), a cross-reference of 100,000
// sections (29 s to open, a cancel heard after 6.5 s), the look at 2,000 pages sharing one
// dictionary of 200,000 images (209 s, a cancel heard after 73 s). A page cut off is not read,
// and the run returns within a second of the stop.
TEST(Grader, ACancelEndsTheJobWhateverStepItIsAt)
{
    TestSupport::TemporaryFolder folder;
    const QString endless = writeFile(folder, QStringLiteral("endless.pdf"),
                                      TestSupport::endlessPagesPdf({TestSupport::EndlessPage::tinyTiles}));
    const QString sections = writeFile(folder, QStringLiteral("sections.pdf"), manySectionsPdf(100000));
    const QString shared = writeFile(folder, QStringLiteral("shared.pdf"), sharedImagesPdf(2000, 200000));
    const QByteArray cmyk = TiffFixture::write({TiffFixture::whiteDeflatedPage(10000, 12000, 4)});
    const QByteArray scans = TestSupport::manyScanJpeg(4000, 2999, 20000);
    ASSERT_FALSE(scans.isEmpty());
    const auto pdf = [](const QString& path) {
        return [path](const Grader::PageReading& read, std::stop_token stop) {
            const auto outcomes = Grader::grade(path, read, {}, stop, 1);
            return outcomes.ok() ? outcomes->size() : std::size_t(0);
        };
    };
    const auto picture = [](const QByteArray& bytes) {
        return [bytes](const Grader::PageReading& read, std::stop_token stop) {
            return Grader::gradeImageFile(bytes, read, {}, stop, 1).value_or(std::vector<PageOutcome>{}).size();
        };
    };
    struct Case {
        const char* name;
        std::function<std::size_t(const Grader::PageReading&, std::stop_token)> run;  // the pages read
        std::size_t mostRead;  // pages that may be read before the stop
    };
    const std::vector<Case> cases = {
        {"a page that never finishes drawing", pdf(endless), 0},
        {"a CMYK page at the size caps", picture(cmyk), 0},
        {"a picture of 20,000 scans", picture(scans), 0},
        {"a cross-reference of 100,000 sections", pdf(sections), 0},
        // Looked at once, the dictionary takes no time: the blank pages after it are read.
        {"2,000 pages sharing 200,000 images", pdf(shared), 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReader reader;
        std::stop_source stop;
        std::size_t pagesRead = 0;
        std::thread run([&] { pagesRead = c.run(reader.reading(), stop.get_token()); });
        std::this_thread::sleep_for(500ms);
        const auto stopped = std::chrono::steady_clock::now();
        stop.request_stop();
        run.join();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
        EXPECT_LE(pagesRead, c.mostRead);
    }
}

// What a file costs grows with its bytes, not with its pages times the drawing ceiling:
// pages whose content and resources are those of a page already past the ceiling are set
// aside at once, and so is the rest of a file once a few of its pages have gone past it.
// Forty pages drawing one never-ending stream (1.15 KB) took 101 s, every page paying the
// ceiling again; 5,000 would have taken hours.
TEST(PdfDocument, ManyPagesPastTheCeilingCostAboutOneCeiling)
{
    // Every page filled with a tiling pattern that steps a thousandth of a point, from one
    // content stream; the pattern named in resources shared, or in each page's own.
    const auto sharing = [](int pages, bool sameResources) {
        PdfFixture::HandMadePdf pdf;
        const QByteArray fill = "/Pattern cs /P0 scn 0 0 612 792 re f";
        const int stream = pdf.add("<< /Length " + QByteArray::number(fill.size()) + " >>\nstream\n" + fill
                                   + "\nendstream");
        const int pattern = pdf.add("<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
                                    "/XStep 0.001 /YStep 0.001 /Resources << >> /Length 12 >>\nstream\n0 0 1 1 re f"
                                    "\nendstream");
        const QByteArray named = "<< /Pattern << /P0 " + QByteArray::number(pattern) + " 0 R >> >>";
        const int shared = pdf.add(named);
        QByteArray kids;
        for (int i = 0; i < pages; ++i) {
            const QByteArray resources = sameResources ? QByteArray::number(shared) + " 0 R" : named;
            kids += QByteArray::number(pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                                               + QByteArray::number(stream) + " 0 R /Resources " + resources + " >>"))
                + " 0 R ";
        }
        pdf.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
        return pdf.bytes();
    };
    PdfDocument::DrawingBudget budget = PdfDocument::drawingBudget;
    budget.ceilingMilliseconds = 1000;
    const auto ceiling = std::chrono::milliseconds(budget.ceilingMilliseconds);
    struct Case {
        const char* name;
        bool sameResources;
        int workers;
        int ceilings;  // the most the file may cost
    };
    const std::vector<Case> cases = {
        // The first page past the ceiling, the others set aside for drawing what it drew.
        {"one content and resources, one worker", true, 1, 2},
        // Four pages past the ceiling side by side, the rest set aside for the file's sake.
        {"one content, resources of each page's own, four workers", false, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = sharing(40, c.sameResources);
        ASSERT_LT(bytes.size(), 8 * 1024);
        auto document = PdfDocument::open(bytes);
        ASSERT_TRUE(document.ok());
        ASSERT_EQ(document->pageCount(), 40);
        // Each worker draws its own copy's pages, as a grading run's do.
        std::atomic<int> next{0};
        std::atomic<int> drawn{0};
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int w = 0; w < c.workers; ++w)
            workers.emplace_back([&] {
                auto own = document->openAgain();
                for (int i; (i = next++) < 40;)
                    drawn += own->renderByDrawing(i, 850, 1100, budget) ? 1 : 0;
            });
        for (std::thread& worker : workers)
            worker.join();
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(drawn.load(), 0);
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(document->overDrawingBudget(i)) << "page " << i + 1;
        EXPECT_LT(took, c.ceilings * ceiling);
    }
}

TEST(Grader, PagesThatCannotBeRenderedAreReadAsTheWhitePlaceholder)
{
    TestSupport::TemporaryFolder folder;
    const QString path = writeFile(folder, QStringLiteral("slivers.pdf"),
                                   PdfFixture::write({Page{}, Page{.size = {0.5, 792}}, Page{.size = {300, 400}}}));
    std::vector<GrayImage> seen(3);
    std::mutex mutex;
    Grader::PageTally tally;
    const auto result = Grader::grade(
        path,
        [&](const GrayImage& page, int index) {
            std::lock_guard lock(mutex);
            seen[std::size_t(index)] = page;
            return outcomeFor(QStringLiteral("slivers.pdf"), index);
        },
        {}, {}, 2, &tally);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(sourcePages(*result), (std::vector<int>{1, 2, 3}));
    // The placeholder read in its place is no page read, and the result says so.
    EXPECT_EQ(tally, (Grader::PageTally{3, 3, 0, false, 1}));
    EXPECT_EQ(Grader::pageTallyText(tally), QStringLiteral("That PDF is damaged: 1 of its 3 pages couldn’t be read."));
    EXPECT_EQ(seen[0].width(), 1700);
    EXPECT_EQ(seen[1], Grader::placeholderPage());
    EXPECT_EQ(seen[1].width(), 850);
    EXPECT_EQ(seen[1].height(), 1100);
    EXPECT_EQ(std::count(seen[1].pixels().begin(), seen[1].pixels().end(), 255), 850 * 1100);
    EXPECT_EQ(seen[2].width(), 833);
    EXPECT_EQ(seen[2].height(), 1111);
}

// --- Black and white ----------------------------------------------------------------------

TEST(Grader, BlackAndWhitePagesAreThoseWhoseOwnImagesAreAllOneBit)
{
    struct Case {
        const char* name;
        Page page;
        bool blackAndWhite;
    };
    const std::vector<Case> cases = {
        {"one 1-bit image", Page{.images = {oneBit}}, true},
        {"one image mask", Page{.images = {mask}}, true},
        {"an image mask without /BitsPerComponent", Page{.images = {maskWithoutBits}}, true},
        {"two 1-bit images", Page{.images = {oneBit, mask}}, true},
        {"a 1-bit and an 8-bit image", Page{.images = {oneBit, gray}}, false},
        {"an 8-bit image and a 1-bit one", Page{.images = {gray, oneBit}}, false},
        {"vector art only", Page{.topLeftSquare = true}, false},
        {"a gray image", Page{.images = {gray}}, false},
        {"a gray image without /BitsPerComponent", Page{.images = {grayWithoutBits}}, false},
        {"1-bit images inherited from the page tree", Page{.images = {oneBit}, .place = ImagePlace::inherited},
         false},
        {"a 1-bit image inside a form", Page{.images = {oneBit}, .place = ImagePlace::insideForm}, false},
    };
    for (const auto& c : cases) {
        auto document = PdfDocument::open(PdfFixture::write({c.page}));
        ASSERT_TRUE(document.ok()) << c.name;
        EXPECT_EQ(Grader::blackAndWhitePages(*document), c.blackAndWhite ? std::set<int>{0} : std::set<int>{})
            << c.name;
    }
}

TEST(Grader, PdfRunMarksBlackAndWhitePages)
{
    TestSupport::TemporaryFolder folder;
    const QString path = writeFile(
        folder, QStringLiteral("mixed scan.pdf"),
        PdfFixture::write({Page{.images = {gray}}, Page{.images = {oneBit}}, Page{.images = {oneBit, gray}},
                           Page{.images = {mask}}, Page{}}));
    RecordingReader reader;
    reader.source = QStringLiteral("mixed scan.pdf");
    // Pages finish out of order, so marking must follow the page, not the finishing order.
    reader.delay = [](int index) { return std::chrono::milliseconds(10 * (5 - index)); };
    ProgressLog progress;
    const auto result = Grader::grade(path, reader.reading(), progress.callback(), {}, 3);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->size(), 5u);
    std::vector<bool> marks;
    for (const auto& outcome : *result) {
        EXPECT_EQ(outcome.source, QStringLiteral("mixed scan.pdf"));
        marks.push_back(outcome.blackAndWhite);
    }
    EXPECT_EQ(marks, (std::vector<bool>{false, true, false, true, false}));
    EXPECT_EQ(sourcePages(*result), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Grader::sourceName(path), QStringLiteral("mixed scan.pdf"));

    // The PDF's note is for the grading message: a name read keeps the note the page
    // reader gave it from the pixels, 1-bit page or not.
    const auto named = Grader::grade(
        path,
        [](const GrayImage&, int index) {
            PageOutcome outcome = outcomeFor(QStringLiteral("mixed scan.pdf"), index);
            outcome.name = NameRead{QStringLiteral("Ada Grey"), {}, 0.9};
            outcome.name->blackAndWhite = index == 0;
            return outcome;
        },
        {}, {}, 2);
    ASSERT_TRUE(named.ok());
    ASSERT_EQ(named->size(), 5u);
    for (const PageOutcome& outcome : *named) {
        ASSERT_TRUE(outcome.name);
        EXPECT_EQ(outcome.name->blackAndWhite, outcome.sourcePage == 1) << outcome.sourcePage;
    }
}

// --- The page loop ------------------------------------------------------------------------

TEST(Grader, ProgressIsReportedOncePerPageFromTheCallingThread)
{
    for (int workers : {1, 2, 4}) {
        SCOPED_TRACE(workers);
        RecordingReader reader;
        // Later pages finish first where they can.
        reader.delay = [](int index) { return std::chrono::milliseconds(3 * (7 - index)); };
        ProgressLog progress;
        const auto outcomes = Grader::grade(blankPages(7), reader.reading(), progress.callback(), {}, workers);
        EXPECT_EQ(sourcePages(outcomes), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
        std::vector<std::pair<int, int>> expected;
        for (int done = 1; done <= 7; ++done)
            expected.emplace_back(done, 7);
        EXPECT_EQ(progress.calls, expected);
        EXPECT_FALSE(progress.offThread);
        EXPECT_FALSE(reader.ranOnCaller);
    }
}

TEST(Grader, NeverMoreReadsInFlightThanWorkers)
{
    for (int workers : {1, 2, 3, 4}) {
        SCOPED_TRACE(workers);
        RecordingReader reader;
        // The first reads wait until `workers` of them run at once, however slowly the
        // machine starts the threads; each then still takes a while, so a loop that
        // started more than `workers` would be seen running them together.
        Rendezvous allBusy;
        std::atomic<bool> gathered{true};
        reader.onRead = [&](int) {
            allBusy.poke();
            if (!allBusy.waitUntil([&] { return reader.mostRunning.load() >= workers; }))
                gathered = false;
        };
        reader.delay = [](int) { return 30ms; };
        int rendered = 0;
        const auto run = Grader::readPages(
            10,
            [&](int) {
                ++rendered;
                return std::optional<GrayImage>(GrayImage(20, 20, std::uint8_t(255)));
            },
            reader.reading(), {}, {}, workers);
        EXPECT_EQ(run.outcomes.size(), 10u);
        EXPECT_EQ(rendered, 10);
        EXPECT_TRUE(gathered) << "the workers never all ran at once";
        EXPECT_EQ(run.mostInFlight, workers);
        EXPECT_EQ(reader.mostRunning, workers);
    }
}

// A worker that gets its own pages (from a page helper) gets the page after the one it reads
// meanwhile: the reading of a page waits, here, until the next page has been asked for, and
// the run ends. No more pages are held than twice the workers.
TEST(Grader, AWorkerGetsItsNextPageWhileItReads)
{
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(std::to_string(workers) + " worker(s)");
        constexpr int count = 12;
        Rendezvous asked;
        std::atomic<int> held{0};
        std::atomic<int> mostHeld{0};
        std::atomic<bool> overlapped{true};
        const Grader::WorkerPages pages = [&]() -> Grader::PageProvider {
            return [&](int index) {
                asked.mark(index);
                const int now = ++held;
                int seen = mostHeld.load();
                while (now > seen && !mostHeld.compare_exchange_weak(seen, now)) {
                }
                return std::optional<GrayImage>(GrayImage(20, 20, std::uint8_t(255)));
            };
        };
        RecordingReader reader;
        reader.onRead = [&](int index) {
            // Some worker is to read the page `workers` on from this one: it is asked for before
            // this read ends.
            if (index + workers < count && !asked.waitFor(index + workers))
                overlapped = false;
        };
        reader.afterRead = [&](int) { --held; };
        const auto run = Grader::readPagesRenderedByWorkers(count, pages, reader.reading(), {}, {}, workers);
        EXPECT_EQ(run.outcomes.size(), std::size_t(count));
        EXPECT_TRUE(overlapped) << "a page was asked for only once the one before it was read";
        EXPECT_LE(mostHeld.load(), 2 * workers);
    }
}

TEST(Grader, PagesAreRenderedOnlyWhenAWorkerIsFree)
{
    // However long the scan, only `workers` page images exist at once: the provider is
    // asked for page i + workers only after page i's read has finished.
    RecordingReader reader;
    reader.delay = [](int) { return 5ms; };
    std::vector<std::pair<int, int>> renderedAfter;  // (page, reads finished by then)
    ProgressLog progress;
    const auto run = Grader::readPages(
        12,
        [&](int index) {
            renderedAfter.emplace_back(index, int(progress.calls.size()));
            return std::optional<GrayImage>(GrayImage(10, 10, std::uint8_t(255)));
        },
        reader.reading(), progress.callback(), {}, 3);
    ASSERT_EQ(renderedAfter.size(), 12u);
    for (const auto& [page, done] : renderedAfter)
        EXPECT_EQ(done, std::max(0, page - 2)) << "page " << page;
    EXPECT_EQ(run.outcomes.size(), 12u);
}

TEST(Grader, CancellingStopsStartingPagesAndKeepsThoseStarted)
{
    {
        // Cancelled as soon as the first page has started: nothing else starts.
        std::stop_source stop;
        RecordingReader reader;
        ProgressLog progress;
        const auto run = Grader::readPages(
            10,
            [&](int index) {
                if (index == 0)
                    stop.request_stop();
                return std::optional<GrayImage>(GrayImage(10, 10, std::uint8_t(255)));
            },
            reader.reading(), progress.callback(), stop.get_token(), 4);
        EXPECT_EQ(sourcePages(run.outcomes), (std::vector<int>{1}));
        EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{1, 10}}));
    }
    {
        // Cancelled while the first two pages are being read: both finish and are kept,
        // in page order though the second finishes first; no third page starts. The first
        // page cancels only once the second has started; the second finishes only once
        // the run is cancelled, and the first only once the second has finished, whatever
        // the machine's load.
        enum Event { secondStarted, cancelled, secondFinished };
        std::stop_source stop;
        Rendezvous events;
        std::atomic<bool> inStep{true};
        RecordingReader reader;
        reader.onRead = [&](int index) {
            if (index == 1) {
                events.mark(secondStarted);
                inStep = events.waitFor(cancelled) && inStep;
            } else if (index == 0) {
                inStep = events.waitFor(secondStarted) && inStep;
                stop.request_stop();
                events.mark(cancelled);
                inStep = events.waitFor(secondFinished) && inStep;
            }
        };
        reader.afterRead = [&](int index) {
            if (index == 1)
                events.mark(secondFinished);
        };
        ProgressLog progress;
        const auto outcomes = Grader::grade(blankPages(10), reader.reading(), progress.callback(), stop.get_token(), 2);
        EXPECT_EQ(sourcePages(outcomes), (std::vector<int>{1, 2}));
        EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{1, 10}, {2, 10}}));
        EXPECT_EQ(reader.readIndexes, (std::vector<int>{1, 0}));
        EXPECT_TRUE(inStep) << "the second page never started or never finished";
    }
    {
        // Cancelled before the run: nothing is read, progress never called.
        std::stop_source stop;
        stop.request_stop();
        RecordingReader reader;
        ProgressLog progress;
        const auto outcomes = Grader::grade(blankPages(3), reader.reading(), progress.callback(), stop.get_token(), 2);
        EXPECT_TRUE(outcomes.empty());
        EXPECT_TRUE(progress.calls.empty());
    }
}

TEST(Grader, CancellingAPdfRunKeepsItsMarks)
{
    TestSupport::TemporaryFolder folder;
    const QString path = writeFile(folder, QStringLiteral("bw.pdf"),
                                   PdfFixture::write({Page{.images = {oneBit}}, Page{.images = {oneBit}},
                                                      Page{.images = {oneBit}}}));
    std::stop_source stop;
    RecordingReader reader;
    reader.onRead = [&](int) { stop.request_stop(); };
    const auto result = Grader::grade(path, reader.reading(), {}, stop.get_token(), 1);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->size(), 1u);
    EXPECT_TRUE(result->front().blackAndWhite);
}

TEST(Grader, AnEmptyImageListReadsNothing)
{
    RecordingReader reader;
    ProgressLog progress;
    const auto outcomes = Grader::grade(std::vector<GrayImage>{}, reader.reading(), progress.callback());
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_TRUE(reader.readIndexes.empty());
    EXPECT_EQ(Grader::readPages(0, {}, reader.reading(), progress.callback(), {}, 4).mostInFlight, 0);
}

TEST(Grader, ImagesAreReadAsGiven)
{
    std::vector<GrayImage> images;
    for (int i = 0; i < 5; ++i)
        images.push_back(GrayImage(100 + i, 200, std::uint8_t(255)));
    RecordingReader reader;
    reader.source = QStringLiteral("phone scan");
    const auto outcomes = Grader::grade(images, reader.reading(), {}, {}, 2);
    ASSERT_EQ(outcomes.size(), 5u);
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(outcome.source, QStringLiteral("phone scan"));
        EXPECT_FALSE(outcome.blackAndWhite);
    }
    ASSERT_EQ(reader.readIndexes.size(), 5u);
    for (std::size_t k = 0; k < reader.readIndexes.size(); ++k)
        EXPECT_EQ(reader.sizes[k].width(), 100 + reader.readIndexes[k]);
}

TEST(Grader, WorkBesideTheReadersIsDoneOnceAndAwaited)
{
    struct Case {
        int images;
        int workers;
        int readers;  // what the work beside is told
    };
    for (const Case& c : {Case{5, 3, 3}, Case{2, 4, 2}, Case{1, 1, 1}}) {
        std::atomic<int> calls{0};
        std::atomic<int> toldReaders{0};
        std::atomic<bool> finished{false};
        const Grader::Alongside alongside = [&](int readers) {
            ++calls;
            toldReaders = readers;
            std::this_thread::sleep_for(50ms);  // longer than the reads
            finished = true;
        };
        RecordingReader reader;
        const auto outcomes = Grader::grade(blankPages(c.images), reader.reading(), {}, {}, c.workers, alongside);
        EXPECT_EQ(int(outcomes.size()), c.images);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(toldReaders, c.readers);
        EXPECT_TRUE(finished) << "the run returned before the work beside it was done";
    }
}

// --- A whole PDF scan ---------------------------------------------------------------------

TEST(Grader, ReadsATenPageGrayScan)
{
    std::vector<GrayImage> pages;
    for (int i = 0; i < 10; ++i) {
        GrayImage page = scanLikePage(1700, 2200, std::uint64_t(i + 1));
        // A black block whose position tells the pages apart.
        for (int y = 100; y < 300; ++y)
            for (int x = 100 + 120 * i; x < 200 + 120 * i; ++x)
                page.setPixel(x, y, 0);
        pages.push_back(std::move(page));
    }
    const auto pdf = ImagePdf::write(pages, 200, QStringLiteral("Period 3"));
    ASSERT_TRUE(pdf);
    TestSupport::TemporaryFolder folder;
    const QString path = writeFile(folder, QStringLiteral("period 3.pdf"), *pdf);

    std::mutex mutex;
    std::vector<std::optional<GrayImage>> seen(10);
    ProgressLog progress;
    const auto result = Grader::grade(
        path,
        [&](const GrayImage& page, int index) {
            std::lock_guard lock(mutex);
            seen[std::size_t(index)] = page;
            return outcomeFor(Grader::sourceName(path), index);
        },
        progress.callback(), {}, 4);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(sourcePages(*result), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(progress.calls.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(seen[std::size_t(i)]);
        const GrayImage& page = *seen[std::size_t(i)];
        ASSERT_EQ(page.width(), 1700);
        ASSERT_EQ(page.height(), 2200);
        EXPECT_FALSE((*result)[std::size_t(i)].blackAndWhite);
        EXPECT_LT(meanGray(page, 110 + 120 * i, 110, 190 + 120 * i, 290), 20);
        EXPECT_GT(meanGray(page, 110 + 120 * i, 320, 190 + 120 * i, 400), 200);
    }
}

TEST(Grader, SeveralRunsAtOnceOnTheirOwnThreads)
{
    // Each run renders on its own thread with its own MuPDF context and document; the
    // contexts share one store and font cache under the locks table.
    TestSupport::TemporaryFolder folder;
    std::vector<QString> paths;
    for (int file = 0; file < 3; ++file) {
        std::vector<Page> pages;
        for (int page = 0; page < 6; ++page)
            pages.push_back(Page{.rotation = 90 * ((file + page) % 4), .images = {page % 2 ? oneBit : gray},
                                 .topLeftSquare = true});
        paths.push_back(writeFile(folder, QStringLiteral("class %1.pdf").arg(file), PdfFixture::write(pages)));
    }
    std::vector<std::vector<PageOutcome>> results(paths.size());
    std::vector<std::vector<QSize>> sizes(paths.size(), std::vector<QSize>(6));
    {
        std::vector<std::jthread> runs;
        for (std::size_t file = 0; file < paths.size(); ++file) {
            runs.emplace_back([&, file] {
                std::mutex mutex;
                const auto result = Grader::grade(
                    paths[file],
                    [&](const GrayImage& page, int index) {
                        std::lock_guard lock(mutex);
                        sizes[file][std::size_t(index)] = QSize(int(page.width()), int(page.height()));
                        return outcomeFor(Grader::sourceName(paths[file]), index);
                    },
                    {}, {}, 2);
                if (result.ok())
                    results[file] = *result;
            });
        }
    }
    for (std::size_t file = 0; file < paths.size(); ++file) {
        SCOPED_TRACE(file);
        ASSERT_EQ(results[file].size(), 6u);
        for (int page = 0; page < 6; ++page) {
            const PageOutcome& outcome = results[file][std::size_t(page)];
            EXPECT_EQ(outcome.source, QStringLiteral("class %1.pdf").arg(file));
            EXPECT_EQ(outcome.blackAndWhite, page % 2 == 1);
            const bool turned = (int(file) + page) % 2 == 1;
            EXPECT_EQ(sizes[file][std::size_t(page)], turned ? QSize(2200, 1700) : QSize(1700, 2200));
        }
    }
}

TEST(Grader, EightWorkersDrawPagesOfSeveralImagesAtOnce)
{
    // Each worker draws from its own document, but MuPDF's store of decoded images is
    // shared: a worker that cleared the whole store after its page pulled images from
    // under another worker's page, and two runs of this test in three crashed.
    TestSupport::TemporaryFolder folder;
    std::vector<Page> pages;
    for (int page = 0; page < 40; ++page)
        pages.push_back(Page{.rotation = 90 * (page % 4), .images = {oneBit, gray, mask, gray}, .topLeftSquare = true});
    const QString path = writeFile(folder, QStringLiteral("class.pdf"), PdfFixture::write(pages));
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::mutex mutex;
        std::vector<QSize> sizes(pages.size());
        const auto result = Grader::grade(
            path,
            [&](const GrayImage& page, int index) {
                std::lock_guard lock(mutex);
                sizes[std::size_t(index)] = QSize(int(page.width()), int(page.height()));
                return outcomeFor(Grader::sourceName(path), index);
            },
            {}, {}, 8);
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(sourcePages(*result), [] {
            std::vector<int> numbers(40);
            std::iota(numbers.begin(), numbers.end(), 1);
            return numbers;
        }());
        for (std::size_t page = 0; page < pages.size(); ++page)
            ASSERT_EQ(sizes[page], page % 2 ? QSize(2200, 1700) : QSize(1700, 2200)) << "page " << page + 1;
    }
}

TEST(Grader, MemoryStaysFlatOverALongScan)
{
    // 60 distinct scanned pages, read with a reader that does nothing: once the first
    // pages are through, resident memory must not climb with each page. A page image is
    // 3.7 MB, so keeping pages or their decoded JPEGs would add 150 MB over the last 40.
    std::vector<GrayImage> pages;
    for (int i = 0; i < 60; ++i)
        pages.push_back(scanLikePage(1700, 2200, std::uint64_t(100 + i)));
    const auto pdf = ImagePdf::write(pages, 200, QStringLiteral("Long"));
    ASSERT_TRUE(pdf);
    pages.clear();
    TestSupport::TemporaryFolder folder;
    const QString path = writeFile(folder, QStringLiteral("long.pdf"), *pdf);

    std::vector<std::size_t> resident;
    const auto result = Grader::grade(
        path, [](const GrayImage&, int index) { return outcomeFor(QStringLiteral("long.pdf"), index); },
        [&](int, int) { resident.push_back(residentBytes()); }, {}, 4);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(resident.size(), 60u);
    const double growthMB = (double(resident[59]) - double(resident[19])) / 1e6;
    std::printf("RSS after page 1: %.1f MB, 20: %.1f MB, 60: %.1f MB\n", resident[0] / 1e6, resident[19] / 1e6, resident[59] / 1e6);
    EXPECT_LT(growthMB, 25) << "RSS after page 20: " << resident[19] / 1e6 << " MB, after page 60: "
                            << resident[59] / 1e6 << " MB";
}

// --- Writing scanned pages ----------------------------------------------------------------

TEST(ImagePdf, WritesGrayJpegPagesCentredOnTheFirstPagesSize)
{
    const GrayImage first = scanLikePage(400, 500, 1);
    const GrayImage small(200, 100, std::uint8_t(0));
    const auto pdf = ImagePdf::write({first, small}, 100, QStringLiteral("Période 2 – “scan”"));
    ASSERT_TRUE(pdf);

    auto document = PdfDocument::open(*pdf);
    ASSERT_TRUE(document.ok());
    ASSERT_EQ(document->pageCount(), 2);
    EXPECT_EQ(document->pageBox(0), (PdfDocument::PageBox{QSizeF(288, 360), 0}));
    EXPECT_EQ(document->pageBox(1), (PdfDocument::PageBox{QSizeF(288, 360), 0}));
    EXPECT_EQ(PdfFixture::infoText(*pdf, "Title"), QStringLiteral("Période 2 – “scan”"));
    EXPECT_EQ(PdfFixture::infoText(*pdf, "Creator"), QStringLiteral("Ovelle"));
    // Not black and white: these are 8-bit gray images.
    EXPECT_TRUE(Grader::blackAndWhitePages(*document).empty());

    for (int index = 0; index < 2; ++index) {
        const auto images = PdfFixture::pageImages(*pdf, index);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].filter, QStringLiteral("DCTDecode"));
        EXPECT_EQ(images[0].colorSpace, QStringLiteral("DeviceGray"));
        EXPECT_EQ(images[0].bitsPerComponent, 8);
        // The stored stream is the JPEG itself, with one component (SOF0 … 0x01 frame).
        EXPECT_TRUE(images[0].data.startsWith("\xFF\xD8"));
        const qsizetype sof = images[0].data.indexOf("\xFF\xC0");
        ASSERT_GE(sof, 0);
        EXPECT_EQ(images[0].data.at(sof + 9), 1) << "components";
    }
    EXPECT_EQ(PdfFixture::pageImages(*pdf, 0)[0].width, 400);
    EXPECT_EQ(PdfFixture::pageImages(*pdf, 1)[0].height, 100);

    // Read back at the writing resolution: the first page is the image again, within
    // JPEG's loss; the small black image sits in the middle of the second page.
    const auto back = document->render(0, 400, 500);
    ASSERT_TRUE(back);
    double difference = 0;
    for (std::size_t i = 0; i < back->pixels().size(); ++i)
        difference += std::abs(int(back->pixels()[i]) - int(first.pixels()[i]));
    EXPECT_LT(difference / double(back->pixels().size()), 4);
    const auto centred = document->render(1, 400, 500);
    ASSERT_TRUE(centred);
    EXPECT_LT(meanGray(*centred, 102, 202, 298, 298), 8);
    EXPECT_GT(meanGray(*centred, 0, 0, 400, 198), 250);
    EXPECT_GT(meanGray(*centred, 0, 302, 400, 500), 250);
    EXPECT_GT(meanGray(*centred, 0, 200, 98, 300), 250);
    EXPECT_GT(meanGray(*centred, 302, 200, 400, 300), 250);
}

TEST(ImagePdf, NothingToWrite)
{
    EXPECT_FALSE(ImagePdf::write({}, 200, QStringLiteral("None")));
    EXPECT_FALSE(ImagePdf::write({GrayImage()}, 0, QStringLiteral("No resolution")));
    EXPECT_FALSE(ImagePdf::write({GrayImage()}, -200, QStringLiteral("No resolution")));
    EXPECT_FALSE(ImagePdf::write({GrayImage(400, 10, std::uint8_t(255))}, 1, QStringLiteral("Too wide")));
    EXPECT_TRUE(ImagePdf::write({GrayImage(200, 10, std::uint8_t(255))}, 1, QStringLiteral("200 inches")));
}

TEST(ImagePdf, WritesFromSeveralThreadsAtOnce)
{
    std::vector<std::optional<QByteArray>> written(4);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&written, t] {
                written[std::size_t(t)] =
                    ImagePdf::write({scanLikePage(300, 400, std::uint64_t(t)), scanLikePage(300, 400, 9)}, 150,
                                    QStringLiteral("Thread %1").arg(t));
            });
    }
    for (int t = 0; t < 4; ++t) {
        ASSERT_TRUE(written[std::size_t(t)]);
        auto document = PdfDocument::open(*written[std::size_t(t)]);
        ASSERT_TRUE(document.ok());
        EXPECT_EQ(document->pageCount(), 2);
        EXPECT_EQ(PdfFixture::infoText(*written[std::size_t(t)], "Title"), QStringLiteral("Thread %1").arg(t));
    }
}

// --- Files that lie or change ------------------------------------------------------------

namespace {

// A PDF written by hand (PdfFixture::HandMadePdf): object 1 the catalog, object 2 the
// page-tree root, then `others` as objects 3, 4 and so on.
QByteArray handMadePdf(const QByteArray& pagesObject, const std::vector<QByteArray>& others = {})
{
    PdfFixture::HandMadePdf pdf;
    pdf.set(2, pagesObject);
    for (const QByteArray& object : others)
        pdf.add(object);
    return pdf.bytes();
}

// A leaf page whose media box is `width` points wide, so that which page MuPDF found for an
// index shows in its size.
QByteArray leafPage(int parent, int width)
{
    return "<< /Type /Page /Parent " + QByteArray::number(parent) + " 0 R /MediaBox [0 0 " + QByteArray::number(width)
        + " 300] >>";
}

} // namespace

TEST(Grader, PagesAFileListsButDoesNotHoldAreReportedOnce)
{
    TestSupport::TemporaryFolder folder;
    // A file that lists pages and holds none is damaged: it fails once, at once, with no
    // page read (before, a billion placeholder pages were read, or 2000 of them).
    struct Case {
        QString name;
        QByteArray bytes;
    };
    const std::vector<Case> empty = {
        {QStringLiteral("billion.pdf"), handMadePdf("<< /Type /Pages /Kids [] /Count 1000000000 >>")},
        {QStringLiteral("two-thousand.pdf"), handMadePdf("<< /Type /Pages /Kids [] /Count 2000 >>")},
        {QStringLiteral("own-kid.pdf"), handMadePdf("<< /Type /Pages /Kids [2 0 R] /Count 7 >>")},
    };
    for (const Case& c : empty) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = writeFile(folder, c.name, c.bytes);
        int reads = 0;
        Grader::PageTally tally;
        const auto started = std::chrono::steady_clock::now();
        const auto result = Grader::grade(
            path, [&](const GrayImage&, int index) { ++reads; return outcomeFor(c.name, index); }, {}, {}, 2,
            &tally);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), Grader::Failure::unreadablePDF);
        EXPECT_EQ(reads, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(Grader::pageCount(path), std::nullopt);
    }

    // Two real pages listed as nine: the two are read, the seven reported as one number.
    QByteArray nine = PdfFixture::write({Page{.topLeftSquare = true}, Page{.topLeftSquare = true}});
    ASSERT_EQ(nine.count("/Count 2"), 1);
    nine.replace("/Count 2", "/Count 9");
    const QString path = writeFile(folder, QStringLiteral("nine.pdf"), nine);
    Grader::PageTally tally;
    RecordingReader reader;
    const auto result = Grader::grade(path, reader.reading(), {}, {}, 2, &tally);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->size(), 2u);
    EXPECT_EQ(tally, (Grader::PageTally{9, 2}));
    EXPECT_EQ(Grader::pageCount(path), 2);
    Grader::PageTally whole;
    ASSERT_TRUE(Grader::grade(writeFile(folder, QStringLiteral("whole.pdf"), PdfFixture::write({Page{}})),
                              reader.reading(), {}, {}, 2, &whole)
                    .ok());
    EXPECT_EQ(whole, (Grader::PageTally{1, 1}));
}

TEST(Grader, APageTreeAndItsCountDisagreeingIsToldInOneLine)
{
    const std::pair<Grader::PageTally, QString> cases[] = {
        {{9, 2}, QStringLiteral("That PDF is damaged: 7 of the pages it lists couldn’t be found.")},
        {{3, 2}, QStringLiteral("That PDF is damaged: 1 of the pages it lists couldn’t be found.")},
        {{2, 6}, QStringLiteral("That PDF is damaged: it lists 2 pages but holds 6, and all 6 were read.")},
        {{1, 2}, QStringLiteral("That PDF is damaged: it lists 1 page but holds 2, and all 2 were read.")},
        {{0, 1}, QStringLiteral("That PDF is damaged: it lists no pages but holds 1, which was read.")},
        {{0, 6}, QStringLiteral("That PDF is damaged: it lists no pages but holds 6, and all 6 were read.")},
        {{6, 6}, QString()},
        // Entries of the tree skipped: said even when the counts agree.
        {{6, 6, 2}, QStringLiteral("That PDF is damaged: its list of pages is broken, though all 6 pages it lists "
                                   "were found and read.")},
        {{1, 1, 1}, QStringLiteral("That PDF is damaged: its list of pages is broken, though the 1 page it lists "
                                   "was found and read.")},
        {{9, 2, 3}, QStringLiteral("That PDF is damaged: 7 of the pages it lists couldn’t be found.")},
        // A count short only by the pages the tree listed again misses nothing; beyond
        // them, what is short is missing.
        {{2, 1, 1, false, 0, 1}, QStringLiteral("That PDF is damaged: its list of pages is broken, though the 1 page it "
                                                "lists was found and read.")},
        {{8, 3, 2, false, 0, 5}, QStringLiteral("That PDF is damaged: its list of pages is broken, though all 3 pages it "
                                                "lists were found and read.")},
        {{9, 3, 3, false, 0, 2}, QStringLiteral("That PDF is damaged: 4 of the pages it lists couldn’t be found.")},
        {{4, 2, 1, false, 1, 2}, QStringLiteral("That PDF is damaged: its list of pages is broken, and 1 of the 2 pages it "
                                                "lists couldn’t be read.")},
        // Pages found that couldn't be drawn are never said to have been read.
        {{3, 3, 0, false, 1}, QStringLiteral("That PDF is damaged: 1 of its 3 pages couldn’t be read.")},
        {{1, 1, 0, false, 1}, QStringLiteral("That PDF is damaged: its 1 page couldn’t be read.")},
        {{2, 6, 0, false, 2}, QStringLiteral("That PDF is damaged: it lists 2 pages but holds 6, and 2 of them couldn’t "
                                             "be read.")},
        {{0, 1, 0, false, 1}, QStringLiteral("That PDF is damaged: it lists no pages but holds 1, which couldn’t be "
                                             "read.")},
        {{9, 2, 0, false, 1}, QStringLiteral("That PDF is damaged: 7 of the pages it lists couldn’t be found, and 1 of "
                                             "the 2 it holds couldn’t be read.")},
        {{6, 6, 1, false, 6}, QStringLiteral("That PDF is damaged: its list of pages is broken, and 6 of the 6 pages it "
                                             "lists couldn’t be read.")},
        // A walk stopped at its bounds, whatever the counts.
        {{3, 100000, 0, true}, QStringLiteral("That PDF is damaged: its list of pages is too long to follow to the end; "
                                              "only the first 100000 pages found were read.")},
        {{1, 1, 999999, true}, QStringLiteral("That PDF is damaged: its list of pages is too long to follow to the end; "
                                              "only the first page found was read.")},
        {{100001, 100000, 0, true, 4}, QStringLiteral("That PDF is damaged: its list of pages is too long to follow to "
                                                      "the end; of the first 100000 pages found, 4 couldn’t be read.")},
        // Pages too complex to draw: their own words when nothing else was wrong, and which
        // of the pages that couldn't be read they were beside other damage.
        {{1, 1, 0, false, 1, 0, 1}, QStringLiteral("That PDF is damaged: its 1 page is too complex to draw and wasn’t "
                                                   "read.")},
        {{30, 30, 0, false, 1, 0, 1}, QStringLiteral("That PDF is damaged: 1 of its 30 pages is too complex to draw and "
                                                     "wasn’t read.")},
        {{30, 30, 0, false, 3, 0, 3}, QStringLiteral("That PDF is damaged: 3 of its 30 pages are too complex to draw and "
                                                     "weren’t read.")},
        {{30, 30, 0, false, 3, 0, 1}, QStringLiteral("That PDF is damaged: 3 of its 30 pages couldn’t be read. 1 of them "
                                                     "is too complex to draw.")},
        {{30, 30, 0, false, 4, 0, 2}, QStringLiteral("That PDF is damaged: 4 of its 30 pages couldn’t be read. 2 of them "
                                                     "are too complex to draw.")},
        {{9, 2, 0, false, 1, 0, 1}, QStringLiteral("That PDF is damaged: 7 of the pages it lists couldn’t be found, and 1 "
                                                   "of the 2 it holds couldn’t be read. It is too complex to draw.")},
        {{100001, 100000, 0, true, 4, 0, 4}, QStringLiteral("That PDF is damaged: its list of pages is too long to "
                                                            "follow to the end; of the first 100000 pages found, 4 "
                                                            "couldn’t be read. They are too complex to draw.")},
        {{2, 6, 0, false, 2, 0, 1}, QStringLiteral("That PDF is damaged: it lists 2 pages but holds 6, and 2 of them "
                                                   "couldn’t be read. 1 of them is too complex to draw.")},
        // More said too complex than couldn't be read is a slip of the caller's: no more are said.
        {{30, 30, 0, false, 1, 0, 5}, QStringLiteral("That PDF is damaged: 1 of its 30 pages is too complex to draw and "
                                                     "wasn’t read.")},
        // Pages no page reader drew, for a cause that isn't the file's: never damaged, never too
        // complex, whatever else the counts say; what to do, said once.
        {{30, 30, 0, false, 3, 0, 0, 3, PageHelper::Trouble::stopped},
         QStringLiteral("That PDF wasn’t read in full: 3 of its 30 pages weren’t drawn. The system stopped Ovelle’s page "
                        "reader, perhaps for lack of memory. Close other programs, then grade those pages again.")},
        {{30, 30, 2, false, 30, 0, 0, 30, PageHelper::Trouble::unavailable},
         QStringLiteral("That PDF wasn’t read: none of its 30 pages was drawn. Ovelle couldn’t start its page reader: "
                        "the system is short of memory or processes. Close other programs, then grade it again.")},
        {{1, 1, 0, false, 1, 0, 0, 1, PageHelper::Trouble::broken},
         QStringLiteral("That PDF wasn’t read: its page wasn’t drawn. Ovelle’s page reader is missing or won’t start. "
                        "Reinstall Ovelle, then grade it again.")},
    };
    for (const auto& [tally, text] : cases)
        EXPECT_EQ(Grader::pageTallyText(tally).toStdString(), text.toStdString())
            << tally.claimed << " claimed, " << tally.found << " found, " << tally.skippedEntries << " skipped, "
            << tally.unrendered << " not drawn, " << tally.repeatedPages << " repeated, " << tally.tooComplex
            << " too complex" << (tally.cutShort ? ", cut short" : "");
    EXPECT_EQ(Grader::unreadablePagesText(1), QStringLiteral("That image file is damaged: 1 of its pages couldn’t be read."));
}

TEST(Grader, EveryPageATreeHoldsIsReadWhateverItsCountsSay)
{
    // Six leaves, objects 3 to 8, 110 to 160 points wide, listed in a tree whose counts
    // are wrong: the root's, or an inner node's, which MuPDF skips whole subtrees by.
    struct Case {
        const char* name;
        QByteArray root;
        std::vector<QByteArray> others;
        int claimed;
    };
    std::vector<QByteArray> flat;
    for (int i = 0; i < 6; ++i)
        flat.push_back(leafPage(2, 110 + 10 * i));
    std::vector<QByteArray> nested = flat;
    nested[0] = leafPage(9, 110);
    nested[1] = leafPage(9, 120);
    nested[2] = leafPage(9, 130);
    nested.push_back("<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R 5 0 R] /Count 1 >>");
    const std::vector<Case> cases = {
        {"root count 2 over six kids", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 2 >>", flat, 2},
        {"root count 0 over six kids", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 0 >>", flat, 0},
        {"an inner node's count 1 over three kids", "<< /Type /Pages /Kids [9 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>",
         nested, 6},
    };
    TestSupport::TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray pdf = handMadePdf(c.root, c.others);
        const auto document = PdfDocument::open(pdf);
        ASSERT_TRUE(document.ok());
        EXPECT_EQ(document->claimedPageCount(), c.claimed);
        ASSERT_EQ(document->pageCount(), 6);
        for (int i = 0; i < 6; ++i) {
            const auto box = document->pageBox(i);
            ASSERT_TRUE(box) << "page " << i + 1;
            EXPECT_EQ(box->mediaSize, QSizeF(110 + 10 * i, 300)) << "page " << i + 1;
        }

        const QString path = writeFile(folder, QStringLiteral("tree.pdf"), pdf);
        RecordingReader reader;
        Grader::PageTally tally;
        const auto result = Grader::grade(path, reader.reading(), {}, {}, 1, &tally);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(sourcePages(*result), (std::vector<int>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(tally, (Grader::PageTally{c.claimed, 6}));
        std::vector<int> widths;
        for (const QSize& size : reader.sizes)
            widths.push_back(size.width());
        // 200 dpi: 110 points are 306 pixels, each further 10 points 28 more (rounded).
        EXPECT_EQ(widths, (std::vector<int>{306, 333, 361, 389, 417, 444}));
        EXPECT_EQ(Grader::pageCount(path), 6);
    }

    // Nodes listing the same node 50 times over, three levels deep, stand for 125,000 pages
    // in a few hundred bytes: each object is walked once, so the one page is found once, at
    // once, and the 147 entries listed again are damage.
    const auto fifty = [](int object) {
        QByteArray kids;
        for (int i = 0; i < 50; ++i)
            kids += QByteArray::number(object) + " 0 R ";
        return "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>";
    };
    const auto started = std::chrono::steady_clock::now();
    const auto shared = PdfDocument::open(handMadePdf(fifty(3), {fifty(4), fifty(5), leafPage(4, 200)}));
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(shared->pageCount(), 1);
    EXPECT_EQ(shared->claimedPageCount(), 3);
    EXPECT_EQ(shared->pageBox(0)->mediaSize, QSizeF(200, 300));
    EXPECT_EQ(shared->pageTreeDamage(), (PdfDocument::PageTreeDamage{147, false, 147}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

namespace {

std::vector<TiffFixture::Page> scanLikeTiffPages(int count, int width, int height)
{
    std::vector<TiffFixture::Page> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back(TiffFixture::groupFourPage(scanLikePage(width, height, std::uint64_t(7 + i))));
    return pages;
}

} // namespace

TEST(Grader, EveryTiffPageThatDecodesIsReadAndTheOthersCounted)
{
    std::vector<TiffFixture::Page> damaged = scanLikeTiffPages(6, 300, 400);
    damaged[5].stripOffset = 50'000'000;
    std::vector<TiffFixture::Page> hollow = scanLikeTiffPages(3, 300, 400);
    for (TiffFixture::Page& page : hollow)
        page.stripOffset = 50'000'000;
    const QByteArray whole = TiffFixture::write(scanLikeTiffPages(6, 300, 400));
    // One directory libtiff refuses, the pages around it intact.
    const auto refused = [](int count, int bad, const std::function<void(TiffFixture::Page&)>& damage) {
        std::vector<TiffFixture::Page> pages = scanLikeTiffPages(count, 300, 400);
        damage(pages[std::size_t(bad)]);
        return TiffFixture::write(pages);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<std::vector<int>> read;  // none: the file is no image Ovelle reads
        int unreadable;
        int total;
    };
    const Case cases[] = {
        {"whole", whole, std::vector<int>{1, 2, 3, 4, 5, 6}, 0, 6},
        {"the second of four pages without strip offsets",
         refused(4, 1, [](TiffFixture::Page& page) { page.hasStripOffsets = false; }), std::vector<int>{1, 3, 4}, 1, 4},
        {"a first directory with 0 bits per sample",
         refused(5, 0, [](TiffFixture::Page& page) { page.bitsPerSample = 0; }), std::vector<int>{2, 3, 4, 5}, 1, 5},
        {"a first directory with 0 rows per strip",
         refused(5, 0, [](TiffFixture::Page& page) { page.rowsPerStrip = 0; }), std::vector<int>{2, 3, 4, 5}, 1, 5},
        {"a first directory with 0 samples per pixel",
         refused(5, 0, [](TiffFixture::Page& page) { page.samplesPerPixel = 0; }), std::vector<int>{2, 3, 4, 5}, 1, 5},
        {"a first directory 0 pixels wide",
         refused(5, 0, [](TiffFixture::Page& page) { page.width = 0; }), std::vector<int>{2, 3, 4, 5}, 1, 5},
        {"a first directory 0 pixels high",
         refused(5, 0, [](TiffFixture::Page& page) { page.height = 0; }), std::vector<int>{2, 3, 4, 5}, 1, 5},
        {"a third directory with 0 bits per sample",
         refused(5, 2, [](TiffFixture::Page& page) { page.bitsPerSample = 0; }), std::vector<int>{1, 2, 4, 5}, 1, 5},
        {"the sixth page's strip past the end", TiffFixture::write(damaged), std::vector<int>{1, 2, 3, 4, 5}, 1, 6},
        {"cut short in the sixth page", whole.left(whole.size() - 200), std::vector<int>{1, 2, 3, 4, 5}, 1, 6},
        {"no page that decodes", TiffFixture::write(hollow), std::nullopt, 0, 0},
        {"a PNG", *scanLikePage(300, 400, 1).pngData(), std::vector<int>{1}, 0, 1},
        {"a TIFF header and nothing behind it", QByteArray("II*\0 and then nothing of a TIFF"), std::nullopt, 0, 0},
        {"not an image", QByteArray("just words"), std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReader reader;
        ProgressLog progress;
        Grader::ImageTally tally;
        const auto outcomes = Grader::gradeImageFile(c.bytes, reader.reading(), progress.callback(), {}, 2, &tally);
        ASSERT_EQ(outcomes.has_value(), c.read.has_value());
        EXPECT_FALSE(reader.ranOnCaller);
        if (!outcomes)
            continue;
        EXPECT_EQ(sourcePages(*outcomes), *c.read);
        EXPECT_EQ(tally, (Grader::ImageTally{c.total, c.unreadable, 0, false}));
        for (const QSize& size : reader.sizes)
            EXPECT_EQ(size, QSize(300, 400));
        // Every page listed counts once as done, read or not.
        ASSERT_EQ(int(progress.calls.size()), c.total);
        EXPECT_EQ(progress.calls.back(), std::make_pair(c.total, c.total));
    }
}

using TestSupport::MemoryWatch;

TEST(Grader, ATiffPageOverThePixelCapIsCountedTooLargeWithoutBeingDecoded)
{
    // 14000 × 14000 RGB pages in a file of kilobytes: 196 megapixels each, which decoded
    // take 600 MB or more apiece. Refused from their directories, they never take memory,
    // and the intact pages around them are read. They are too large, not damaged.
    const TiffFixture::Page huge = TiffFixture::whiteDeflatedPage(14000, 14000, 3);
    std::vector<TiffFixture::Page> pages = scanLikeTiffPages(4, 300, 400);
    pages.insert(pages.begin() + 1, huge);
    pages.insert(pages.begin() + 3, huge);
    const QByteArray tiff = TiffFixture::write(pages);
    EXPECT_LT(tiff.size(), 100'000);

    RecordingReader reader;
    Grader::ImageTally tally;
    MemoryWatch watch;
    const auto outcomes = Grader::gradeImageFile(tiff, reader.reading(), {}, {}, 2, &tally);
    EXPECT_LT(watch.mostMegabytes(), 50) << "MB in use beyond what was before the run";
    ASSERT_TRUE(outcomes);
    EXPECT_EQ(sourcePages(*outcomes), (std::vector<int>{1, 3, 5, 6}));
    EXPECT_EQ(tally, (Grader::ImageTally{6, 0, 2, false}));
}

TEST(Grader, WorkersDecodeLargePagesOneAtATimeWithinOneBudget)
{
    // Two CMYK pages of 60 megapixels in a file of kilobytes: each holds 540 MB at the
    // peak of its decoding (its ARGB32 image, a white canvas as large, a gray copy), more
    // than half the budget. Side by side they took 1.1 GB; one at a time, each page's
    // peak alone, and both are still read.
    const TiffFixture::Page cmyk = TiffFixture::whiteDeflatedPage(8000, 7500, 4);
    const QByteArray tiff = TiffFixture::write({cmyk, cmyk});
    EXPECT_LT(tiff.size(), 50'000);

    RecordingReader reader;
    Grader::ImageTally tally;
    MemoryWatch watch;
    const auto outcomes = Grader::gradeImageFile(tiff, reader.reading(), {}, {}, 4, &tally);
    const double most = watch.mostMegabytes();
    ASSERT_TRUE(outcomes);
    EXPECT_EQ(sourcePages(*outcomes), (std::vector<int>{1, 2}));
    EXPECT_EQ(tally, (Grader::ImageTally{2, 0, 0, false}));
    EXPECT_EQ(reader.sizes, (std::vector<QSize>{QSize(4000, 3750), QSize(4000, 3750)}));
    if (!MemoryWatch::seesTheHeap())
        GTEST_SKIP() << "the heap in use can't be looked at here";
    EXPECT_GT(most, 500) << "MB in use beyond what was before the run: a page's decoding not seen";
    EXPECT_LT(most, 800) << "MB in use beyond what was before the run";
}

TEST(Grader, ImageFilesWhosePagesWerentAllReadAreToldInOneLine)
{
    const std::pair<Grader::ImageTally, QString> cases[] = {
        {{6, 0, 0, false}, QString()},
        {{1, 0, 0, false}, QString()},
        {{6, 2, 0, false}, QStringLiteral("That image file is damaged: 2 of its pages couldn’t be read.")},
        {{1, 0, 1, false}, QStringLiteral("That image is too large to read; scan it at a lower resolution.")},
        {{6, 0, 1, false}, QStringLiteral("1 of its pages is too large to read; scan it at a lower resolution.")},
        {{6, 0, 3, false}, QStringLiteral("3 of its pages are too large to read; scan them at a lower resolution.")},
        {{6, 2, 3, false}, QStringLiteral("That image file is damaged: 2 of its pages couldn’t be read. 3 of its pages "
                                          "are too large to read; scan them at a lower resolution.")},
        // More pages listed than are looked for: said as a PDF's list too long is.
        {{100000, 0, 0, true}, QStringLiteral("That image file is damaged: its list of pages is too long to follow to "
                                              "the end; only the first 100000 pages found were read.")},
        {{100000, 4, 0, true}, QStringLiteral("That image file is damaged: its list of pages is too long to follow to "
                                              "the end; of the first 100000 pages found, 4 couldn’t be read.")},
        {{100000, 4, 1, true}, QStringLiteral("That image file is damaged: its list of pages is too long to follow to "
                                              "the end; of the first 100000 pages found, 5 couldn’t be read. 1 of its "
                                              "pages is too large to read; scan it at a lower resolution.")},
        // Pages no page reader decoded: the reader's words, not the file's damage.
        {{6, 0, 0, false, 2, PageHelper::Trouble::stopped},
         QStringLiteral("That image file wasn’t read in full: 2 of its 6 pages weren’t decoded. The system stopped "
                        "Ovelle’s page reader, perhaps for lack of memory. Close other programs, then grade those "
                        "pages again.")},
        {{1, 0, 0, false, 1, PageHelper::Trouble::unavailable},
         QStringLiteral("That image wasn’t read. Ovelle couldn’t start its page reader: the system is short of memory "
                        "or processes. Close other programs, then grade it again.")},
        // Pages whose decoding went on past its ceiling.
        {{1, 1, 0, false, 0, {}, 1}, QStringLiteral("That image is too complex to decode. It may be damaged.")},
        {{6, 3, 0, false, 0, {}, 2}, QStringLiteral("That image file is damaged: 3 of its pages couldn’t be read. 2 of "
                                                    "them are too complex to decode.")},
    };
    for (const auto& [tally, text] : cases)
        EXPECT_EQ(Grader::imageTallyText(tally).toStdString(), text.toStdString())
            << tally.pages << " pages, " << tally.unreadable << " unreadable, " << tally.tooLarge << " too large"
            << (tally.cutShort ? ", cut short" : "");
}

TEST(Grader, ATiffListingMorePagesThanAreLookedForSaysSo)
{
    // Tiny pages, one more than the bound: the first 100,000 are read, and the run says
    // the rest were not looked for.
    std::vector<TiffFixture::Page> pages(ImageDecoding::maxTiffPages + 1, TiffFixture::grayPage(GrayImage(4, 4, 255)));
    const QByteArray tiff = TiffFixture::write(pages);
    pages.pop_back();
    const QByteArray atTheBound = TiffFixture::write(pages);

    std::atomic<int> reads = 0;
    const Grader::PageReading count = [&](const GrayImage&, int) { ++reads; return PageOutcome{}; };
    Grader::ImageTally tally;
    const auto outcomes = Grader::gradeImageFile(tiff, count, {}, {}, 2, &tally);
    ASSERT_TRUE(outcomes);
    EXPECT_EQ(reads, ImageDecoding::maxTiffPages);
    EXPECT_EQ(tally, (Grader::ImageTally{ImageDecoding::maxTiffPages, 0, 0, true}));
    EXPECT_EQ(Grader::imageTallyText(tally), QStringLiteral("That image file is damaged: its list of pages is too long "
                                                            "to follow to the end; only the first 100000 pages found "
                                                            "were read."));

    // As many pages as are looked for: all of them, and nothing to say.
    const auto whole = ImageDecoding::ImageFile::open(atTheBound, GrayImage::maxDecodedSide);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->pageCount(), ImageDecoding::maxTiffPages);
    EXPECT_FALSE(whole->pagesCutShort());
}

TEST(Grader, ATiffIsDecodedPageByPageAsItIsRead)
{
    // 40 Letter pages at 200 dpi: 150 MB once decoded, a few kilobytes each in Group 4.
    // Read two at a time, the memory in use doesn't grow with the pages: 40 pages take what
    // 8 take, give or take two pages' worth (the page helpers they are decoded in keep their
    // buffers from page to page, and the watch counts what they hold); and a cancel in the
    // first page's read stops the run there.
    const auto mostFor = [](const QByteArray& tiff, std::size_t pages) {
        TestSupport::MemoryWatch watch;
        RecordingReader reader;
        const auto outcomes = Grader::gradeImageFile(tiff, reader.reading(), {}, {}, 2);
        const double most = watch.mostMegabytes();
        EXPECT_TRUE(outcomes && outcomes->size() == pages);
        return most;
    };
    const double eight = mostFor(TiffFixture::write(scanLikeTiffPages(8, 1700, 2200)), 8);
    const QByteArray tiff = TiffFixture::write(scanLikeTiffPages(40, 1700, 2200));
    const double forty = mostFor(tiff, 40);
    if (TestSupport::MemoryWatch::seesTheHeap()) {
        EXPECT_LT(forty, eight + 2 * 1700 * 2200 / 1e6) << "MB in use beyond what was before the run, against "
                                                        << eight << " for 8 pages";
    }

    std::stop_source stop;
    RecordingReader cancelling;
    cancelling.onRead = [&](int index) {
        if (index == 0)
            stop.request_stop();
    };
    const auto cancelled = Grader::gradeImageFile(tiff, cancelling.reading(), {}, stop.get_token(), 1);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(sourcePages(*cancelled), (std::vector<int>{1}));
}

TEST(Grader, TheRunsSnapshotHasNoNameWhileItIsRead)
{
    // The run reads from its own copy of the scan, not from memory, so a long scan no
    // longer grows the memory. The copy is the teacher's only: its name is gone once it
    // is open, so no other user can open it and no kill can leave it behind.
    TestSupport::TemporaryFolder folder;
    TestSupport::TemporaryFolder temporary;
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(temporary.path().string()));
    const QDir snapshots(QString::fromStdString(temporary.path().string()));
    const QString path = writeFile(folder, QStringLiteral("scan.pdf"),
                                   PdfFixture::write(std::vector<Page>(3, Page{.topLeftSquare = true})));
    std::optional<QStringList> seen;
    const Grader::PageReading read = [&](const GrayImage&, int index) {
        return outcomeFor(QStringLiteral("scan.pdf"), index);
    };
    const Grader::Progress progress = [&](int, int) {
        if (!seen)
            seen = snapshots.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    const auto result = Grader::grade(path, read, progress, {}, 2);
    savedTemp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", savedTemp);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->size(), 3u) << "every page read from the nameless copy";
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, QStringList()) << "nothing named in the temporary folder mid-run";
    EXPECT_TRUE(snapshots.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(Grader, AFileReplacedMidRunIsNeverMixedIn)
{
    // A copier or a sync folder writes the next scan under the same name while the run
    // reads: every page must still come from the file the run opened.
    TestSupport::TemporaryFolder folder;
    const QByteArray first = PdfFixture::write(std::vector<Page>(4, Page{.topLeftSquare = true}));
    const QByteArray next = PdfFixture::write(std::vector<Page>(6, Page{}));
    const QString path = writeFile(folder, QStringLiteral("scan.pdf"), first);
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced by a new file");
        writeFile(folder, QStringLiteral("scan.pdf"), first);
        std::mutex mutex;
        std::map<int, double> corners;
        const Grader::PageReading read = [&](const GrayImage& page, int index) {
            const std::lock_guard lock(mutex);
            corners[index] = page.width() > 200 ? meanGray(page, 10, 10, 100, 100) : 255;
            return outcomeFor(QStringLiteral("scan.pdf"), index);
        };
        bool replaced = false;
        const Grader::Progress progress = [&](int, int) {
            if (replaced)
                return;
            replaced = true;
            if (inPlace) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(next);
            } else {
                const QString other = writeFile(folder, QStringLiteral("next.pdf"), next);
                ASSERT_EQ(::rename(other.toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
            }
        };
        const auto result = Grader::grade(path, read, progress, {}, 1);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(replaced);
        ASSERT_EQ(result->size(), 4u);
        ASSERT_EQ(corners.size(), 4u);
        for (const auto& [index, gray] : corners)
            EXPECT_LT(gray, 10) << "page " << index + 1 << " came from another file";
    }
}
