/*
 * Checks what PageOutcome::make keeps of a page read: the copied fields, a JPEG preview, and PNG
 * crops of the flagged rows, the ID box and the name line. The earlier tests pass in reads built
 * by hand, so the expected pixel sizes follow from the sheet's layout alone; the last two render a
 * sheet, read it with PageReader and hand that read over with the page. Stored pictures are
 * decoded again to compare sizes, and their format is told by their first bytes. The tests share
 * only the helpers below and no state.
 */
#include "Scan/PageOutcome.h"

#include "ReadingFixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <set>

using namespace Reading;

namespace {

// A missing picture and one that won't decode both give the default QSize, which is invalid and so
// equals no real size. Callers can therefore compare the result directly, without testing the
// optional first.
QSize decodedSize(const std::optional<QByteArray>& bytes, const char* format)
{
    if (!bytes)
        return {};
    const QImage image = QImage::fromData(*bytes, format);
    return image.isNull() ? QSize() : image.size();
}

bool isJPEG(const QByteArray& bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF");
}

// The signature holds no zero byte, so the plain C string compares all eight of its bytes.
bool isPNG(const QByteArray& bytes)
{
    return bytes.startsWith("\x89PNG\r\n\x1A\n");
}

// One bubble filled fully and the rest empty: clear(2, 5) reads {0, 0, 1, 0, 0}. The choice must
// lie in 0 … count − 1, as the index isn't checked.
MarkRead clear(int choice, int count)
{
    std::vector<double> fills(std::size_t(count), 0.0);
    fills[std::size_t(choice)] = 1;
    return MarkReading::read(fills);
}

// A read as the page reader returns it, over a plain straightened sheet, with rows
// flagged where `flagged` says.
PageRead syntheticRead(const Exam& exam, int page, const std::set<int>& flagged)
{
    const SheetLayout layout(exam);
    PageRead read;
    read.identity = SheetIdentity::of(exam, 0, page, false);
    // The sheet has the size the layout gives at the reader's scale, 1350 × 1800 for Letter, so
    // that positions taken from the layout fall where they would on a real straightened page.
    const QSize size = layout.straightenedSize(PageReader::scale);
    read.straightened = GrayImage(size.width(), size.height(), 240);
    read.method = CornerMethod::blobs;
    const SheetLayout::QuestionRange range = layout.questionRange(page);
    // The range's end is exclusive. A flagged row gets fills of zero, which read as blank; any
    // other gets one clear mark that moves along with the position: row 37 of a five-choice test
    // is marked on choice 37 % 5 = 2.
    for (int position = range.begin; position < range.end; ++position)
        read.questions.push_back({position, flagged.count(position)
                                                ? MarkReading::read(std::vector<double>(std::size_t(exam.choiceCount), 0.0))
                                                : clear(position % exam.choiceCount, exam.choiceCount)});
    if (page == 1)
        for (int column = 0; column < exam.idDigits; ++column)
            read.idColumns.push_back(clear(column % 10, 10));
    // The name is set whatever the page, so a test that wants a read without one has to reset it.
    read.name = NameRead{QStringLiteral("Ada Lovelace"), {QStringLiteral("Ada Lovelacc")}, 0.8};
    return read;
}

TEST(PageOutcome, CopiesTheReadAndPreviewsTheStraightenedSheet)
{
    const Exam e = exam(40, 5, 6);
    const PageRead read = syntheticRead(e, 1, {});
    // The page passed beside the read has another size than the straightened sheet. As a preview
    // it would come out 1082 × 1400, so the 810 × 1080 expected below also proves which of the two
    // pictures was used.
    const PageOutcome outcome = PageOutcome::make(QStringLiteral("scan.pdf"), 3, read, GrayImage(1700, 2200, 255));
    EXPECT_EQ(outcome.source, QStringLiteral("scan.pdf"));
    EXPECT_EQ(outcome.sourcePage, 3);
    EXPECT_EQ(outcome.identity, read.identity);
    EXPECT_FALSE(outcome.problem);
    EXPECT_EQ(outcome.questions, read.questions);
    EXPECT_EQ(outcome.idColumns, read.idColumns);
    EXPECT_EQ(outcome.method, CornerMethod::blobs);
    EXPECT_EQ(outcome.name, read.name);
    EXPECT_FALSE(outcome.blackAndWhite);
    // An ASSERT, because the next line dereferences the preview.
    ASSERT_TRUE(outcome.preview);
    EXPECT_TRUE(isJPEG(*outcome.preview));
    // About 1.5 pixels per point between the corner-square centres.
    EXPECT_EQ(decodedSize(outcome.preview, "JPEG"), QSize(810, 1080));
    EXPECT_TRUE(outcome.crops.empty()) << "no row is flagged";

    // The width follows the sheet's proportions: 1308 × 1154 / 1925 = 784.1, so 784.
    const Exam a4 = exam(40, 5, 6, Paper::a4);
    const PageOutcome a4Outcome = PageOutcome::make(QStringLiteral("a4.pdf"), 1, syntheticRead(a4, 1, {}),
                                                    GrayImage(1654, 2339, 255));
    // 1308 × 1925 straightened; int(769.89 × 1.5) = 1154 on the long side.
    EXPECT_EQ(decodedSize(a4Outcome.preview, "JPEG"), QSize(784, 1154));
}

TEST(PageOutcome, CropsOnlyTheFlaggedRowsByPosition)
{
    // With 150 questions the first page holds positions 0 to 99, so the flagged rows are its
    // first, one in the middle and its last.
    const Exam e = exam(150, 5, 6);
    const std::set<int> flagged = {0, 37, 99};
    // The page as received is an empty image here: the crops have to come from the read's
    // straightened sheet.
    const PageOutcome outcome = PageOutcome::make(QStringLiteral("s"), 1, syntheticRead(e, 1, flagged), GrayImage());
    std::set<int> keys;
    for (const auto& [position, png] : outcome.crops) {
        keys.insert(position);
        EXPECT_TRUE(isPNG(png));
        // (5 × 17 + 28 + 8) × 2.5 = 302.5 wide and (19 + 6) × 2.5 = 62.5 high, taken
        // outward to whole pixels, never scaled.
        const QSize size = decodedSize(png, "PNG");
        // The extra pixel depends on where the row starts: 10 to 312.5 touches 303 pixels, 10.75
        // to 313.25 touches 304.
        EXPECT_GE(size.width(), 303) << position;
        EXPECT_LE(size.width(), 304) << position;
        EXPECT_GE(size.height(), 63) << position;
        EXPECT_LE(size.height(), 64) << position;
    }
    EXPECT_EQ(keys, flagged);

    // Page 2 of the same sheet: rows from 100 on, still by their printed position.
    const PageOutcome second = PageOutcome::make(QStringLiteral("s"), 2, syntheticRead(e, 2, {100, 149}), GrayImage());
    std::set<int> secondKeys;
    for (const auto& entry : second.crops)
        secondKeys.insert(entry.first);
    EXPECT_EQ(secondKeys, (std::set<int>{100, 149}));
}

TEST(PageOutcome, IDAndNameCropsOnTheFirstPageOnly)
{
    struct Case {
        int questions;
        int digits;
        int page;
        QSize idCrop;    // empty: none
        QSize nameCrop;  // empty: none
    };
    // The scaled sides are rounded: 270 × 360 / 455 = 213.6 gives 214, 420 × 360 / 455 = 332.3
    // gives 332, and 85 × 900 / 955 = 80.1 gives 80. Ten digits widen the ID box by 60 points and
    // shorten the name line by as much: (200 + 4) × 2.5 = 510.
    const Case cases[] = {
        // ID box (102 + 6) × (176 + 6) points = 270 × 455 pixels, scaled to 360 high.
        // Name line (260 + 4) × (30 + 4) points = 660 × 85 pixels, under 900: kept.
        {40, 6, 1, QSize(214, 360), QSize(660, 85)},
        // Ten digits: the box is (162 + 6) × 182 points = 420 × 455 pixels.
        {40, 10, 1, QSize(332, 360), QSize(510, 85)},
        // No ID: the name line reaches 16 points before the code box, 382 × 34 points =
        // 955 × 85 pixels, scaled to 900 wide.
        {40, 0, 1, QSize(), QSize(900, 80)},
        {150, 6, 2, QSize(), QSize()},
    };
    for (const Case& c : cases) {
        const Exam e = exam(c.questions, 4, c.digits);
        // The source page is 1 in every case; the sheet's own page number reaches make only
        // through the read. The last case, page 2 of a sheet, has a name in its read and still
        // expects no name crop.
        const PageOutcome outcome = PageOutcome::make(QStringLiteral("s"), 1, syntheticRead(e, c.page, {}), GrayImage());
        SCOPED_TRACE(std::to_string(c.digits) + " digits, page " + std::to_string(c.page));
        // A default QSize is invalid, which turns "none" in the table into an optional expected to
        // be empty.
        EXPECT_EQ(outcome.idCrop.has_value(), c.idCrop.isValid());
        EXPECT_EQ(outcome.nameCrop.has_value(), c.nameCrop.isValid());
        if (outcome.idCrop) {
            EXPECT_TRUE(isPNG(*outcome.idCrop));
            EXPECT_EQ(decodedSize(outcome.idCrop, "PNG"), c.idCrop);
        }
        if (outcome.nameCrop) {
            EXPECT_TRUE(isPNG(*outcome.nameCrop));
            EXPECT_EQ(decodedSize(outcome.nameCrop, "PNG"), c.nameCrop);
        }
    }
}

TEST(PageOutcome, NotesPagesDrawnInTwoLevels)
{
    // A black-and-white page: black ink on white, nothing between.
    GrayImage twoLevels(850, 1100, 255);
    for (int y = 100; y < 140; ++y)
        for (int x = 100; x < 400; ++x)
            twoLevels.data()[std::size_t(y) * 850 + std::size_t(x)] = 0;
    GrayImage gray = twoLevels;
    // A single pixel of a third value is enough to make the page gray.
    gray.data()[0] = 128;
    const Exam e = exam(40, 4, 6);
    const PageRead plain = syntheticRead(e, 1, {});
    PageRead noted = plain;
    noted.name->blackAndWhite = true;
    PageRead unnamed = syntheticRead(e, 2, {});
    unnamed.name.reset();
    const PageRead problem = PageRead::failure(std::nullopt, PageProblem::noCode());
    // The reads and pages are held by reference, so they must outlive the table.
    struct Case {
        const char* name;
        const PageRead& read;
        const GrayImage& page;
        bool twoLevels;
    };
    // In the first two cases the name's note and the picture disagree, and the note is expected to
    // win. The picture decides only where the read has no name.
    for (const Case& c : {
             Case{"a name read noted", noted, gray, true},           // the reader has told
             Case{"a name read not noted", plain, twoLevels, false},
             Case{"no name, two levels", unnamed, twoLevels, true},
             Case{"no name, gray", unnamed, gray, false},
             Case{"a problem page of two levels", problem, twoLevels, true},
             Case{"a gray problem page", problem, gray, false},
         }) {
        const PageOutcome outcome = PageOutcome::make(QStringLiteral("s"), 1, c.read, c.page);
        EXPECT_EQ(outcome.twoLevels, c.twoLevels) << c.name;
        EXPECT_FALSE(outcome.blackAndWhite) << c.name << ": only the PDF's own note sets it";
        if (outcome.name) {
            EXPECT_EQ(outcome.name->blackAndWhite, c.read.name->blackAndWhite) << c.name;
        }
    }

    // Graded again from its picture, a JPEG, the page is told, its name read with it.
    PageOutcome again = PageOutcome::make(QStringLiteral("s"), 1, plain, gray);
    // Neither the note nor the gray picture says two levels before this call, so both values
    // checked below come from it.
    again.markTwoLevels();
    EXPECT_TRUE(again.twoLevels);
    ASSERT_TRUE(again.name);
    EXPECT_TRUE(again.name->blackAndWhite);
}

TEST(PageOutcome, ProblemPagesShowThePageAsReceived)
{
    struct Case {
        QSize page;
        QSize preview;
    };
    // The long side is brought down to 1400 and the other follows: 1700 × 1400 / 2200 = 1081.8, so
    // 1082. A page already smaller is not enlarged.
    for (const Case& c : {Case{QSize(1700, 2200), QSize(1082, 1400)}, Case{QSize(850, 1100), QSize(850, 1100)},
                          Case{QSize(4000, 3000), QSize(1400, 1050)}}) {
        const PageRead read = PageRead::failure(std::nullopt, PageProblem::noCode());
        const PageOutcome outcome =
            PageOutcome::make(QStringLiteral("s"), 1, read, GrayImage(c.page.width(), c.page.height(), 200));
        EXPECT_EQ(outcome.problem, PageProblem::noCode());
        ASSERT_TRUE(outcome.preview);
        EXPECT_TRUE(isJPEG(*outcome.preview));
        EXPECT_EQ(decodedSize(outcome.preview, "JPEG"), c.preview);
        EXPECT_TRUE(outcome.crops.empty());
        EXPECT_FALSE(outcome.idCrop);
        EXPECT_FALSE(outcome.nameCrop);
    }

    // A page of another test keeps its identity, but has nothing straightened to crop.
    const Exam e = exam(40, 4, 6);
    const PageRead other = PageRead::failure(SheetIdentity::of(e, 0, 1, false), PageProblem::otherExam("3F2A9C01"));
    const PageOutcome outcome = PageOutcome::make(QStringLiteral("s"), 2, other, GrayImage(1275, 1650, 255));
    EXPECT_EQ(outcome.identity, other.identity);
    EXPECT_EQ(decodedSize(outcome.preview, "JPEG"), QSize(1082, 1400));
    EXPECT_FALSE(outcome.idCrop);
    EXPECT_FALSE(outcome.nameCrop);
}

TEST(PageOutcome, ReadPagesEndToEnd)
{
    // A real page with a blank row and a doubled one: crops of exactly the flagged rows.
    const Exam e = exam(30, 4, 6);
    SimulatedSheet sheet = solidSheet(e, 12, 0, QStringLiteral("314159"));
    sheet.answers[4] = std::nullopt;
    // The next choice round, so that the second mark never falls on the first: an answer of 3 gets
    // its extra mark on 0.
    sheet.extras.push_back({7, (*sheet.answers[7] + 1) % 4, PencilMark::solid});
    const GrayImage page = ScanSimulator::renderPage(e, sheet, 1, copier(12), gradingDpi);
    const PageRead read = PageReader::read(page, e, std::nullopt, MarkThresholds::grading());
    ASSERT_FALSE(read.problem);
    const PageOutcome outcome = PageOutcome::make(QStringLiteral("class.pdf"), 1, read, page);
    // The expected rows are taken from the read itself, so the crops must match whatever it
    // flagged; the check on rows 4 and 7 makes sure that the two altered rows are among them.
    std::set<int> flagged, cropped;
    for (const QuestionRead& row : read.questions)
        if (row.mark.flag)
            flagged.insert(row.position);
    for (const auto& entry : outcome.crops)
        cropped.insert(entry.first);
    EXPECT_TRUE(flagged.count(4) && flagged.count(7));
    EXPECT_EQ(cropped, flagged);
    EXPECT_EQ(decodedSize(outcome.preview, "JPEG"), QSize(810, 1080));
    EXPECT_TRUE(outcome.idCrop);
    EXPECT_TRUE(outcome.nameCrop);

    // Each crop shows its own row: the doubled row's holds two marks' worth of ink more
    // than the blank row's.
    const auto ink = [](const QByteArray& png) {
        // One byte per pixel, which the indexing of the scan lines below relies on.
        const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_Grayscale8);
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += 255 - image.constScanLine(y)[x];
        // The mean darkness per pixel, 0 for white and 255 for black. Dividing by the area keeps
        // crops comparable when rounding makes one a pixel larger.
        return sum / (image.width() * image.height());
    };
    EXPECT_GT(ink(outcome.crops.at(7)), ink(outcome.crops.at(4)) + 10);
}

TEST(PageOutcome, FallbackPagesGetTheFallbacksPictures)
{
    // An unreadable page graded as a chosen version: its code is scribbled over, the
    // fallback's layout places the crops.
    const Exam e = exam(30, 4, 6);
    SimulatedSheet sheet = solidSheet(e, 13, 0, QStringLiteral("271828"));
    sheet.answers[2] = std::nullopt;
    const GrayImage printed = ScanSimulator::renderPage(e, sheet, 1, copier(13), gradingDpi);
    const GrayImage page = paintedOver(printed, [&](QPainter& painter) {
        const QRectF box = SheetLayout(e).codeBox();
        // Layout positions are in points, 72 to the inch, hence the factor gradingDpi / 72 on the
        // box's size.
        painter.fillRect(QRectF(pixelOf(box.topLeft(), gradingDpi), box.size() * (gradingDpi / 72)), Qt::black);
    });
    // The fallback names the version and page the sheet was really printed as, so the layout it
    // brings fits the picture.
    const SheetIdentity fallback = SheetIdentity::of(e, 0, 1, false);
    const PageRead read = PageReader::read(page, e, fallback, MarkThresholds::grading());
    ASSERT_FALSE(read.problem);
    const PageOutcome outcome = PageOutcome::make(QStringLiteral("rescan"), 1, read, page);
    EXPECT_EQ(outcome.identity, fallback);
    EXPECT_EQ(decodedSize(outcome.preview, "JPEG"), QSize(810, 1080));
    EXPECT_TRUE(outcome.crops.count(2));
    // The same sizes as the six-digit case built by hand above: neither the copier's distortion
    // nor the way the sheet was identified changes them.
    EXPECT_EQ(decodedSize(outcome.idCrop, "PNG"), QSize(214, 360));
    EXPECT_EQ(decodedSize(outcome.nameCrop, "PNG"), QSize(660, 85));
}

} // namespace
