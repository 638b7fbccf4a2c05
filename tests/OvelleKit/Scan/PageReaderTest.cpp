#include "Scan/PageReader.h"

#include "Scan/Grader.h"
#include "Library/Assembly.h"
#include "TestSupport.h"

#include "ReadingFixtures.h"

#include "Sheets/QRMatrix.h"

#include <QFile>
#include <QPainterPath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <tuple>

using namespace Reading;

namespace {

// The page read cleanly: its identity, exactly the positions printed on it with one
// fill per choice, the ID columns of a first page, no misread and no clean row flagged.
void expectReadAsDrawn(const Trip& trip, int version = 0)
{
    SCOPED_TRACE(trip.label);
    ASSERT_FALSE(trip.read.problem) << trip.read.problem->title().toStdString();
    ASSERT_TRUE(trip.read.identity);
    EXPECT_EQ(trip.read.identity->examCode, trip.exam.shortCode());
    EXPECT_EQ(trip.read.identity->page, trip.page);
    EXPECT_EQ(trip.read.identity->version, version);
    ASSERT_TRUE(trip.read.straightened);
    EXPECT_EQ(QSize(int(trip.read.straightened->width()), int(trip.read.straightened->height())),
              SheetLayout(trip.exam).straightenedSize(PageReader::scale));
    ASSERT_TRUE(trip.read.method);

    const SheetLayout::QuestionRange range = SheetLayout(trip.exam).questionRange(trip.page);
    ASSERT_EQ(int(trip.read.questions.size()), range.count());
    for (int i = 0; i < range.count(); ++i) {
        EXPECT_EQ(trip.read.questions[std::size_t(i)].position, range.begin + i);
        EXPECT_EQ(int(trip.read.questions[std::size_t(i)].mark.fills.size()), trip.exam.choiceCount);
    }
    const int idColumns = trip.page == 1 ? trip.exam.idDigits : 0;
    ASSERT_EQ(int(trip.read.idColumns.size()), idColumns);
    for (const MarkRead& column : trip.read.idColumns)
        EXPECT_EQ(column.fills.size(), 10u);
    if (trip.page != 1) {
        EXPECT_FALSE(trip.read.name) << "only a first page has a name line";
    }

    EXPECT_EQ(trip.tally.misread, 0) << trip.tally.dump;
    EXPECT_EQ(trip.tally.cleanFlagged, 0) << trip.tally.dump;
    EXPECT_EQ(trip.tally.asDrawn + trip.tally.sentToReview + trip.tally.cleanFlagged + trip.tally.misread,
              trip.tally.rows);
}

QPointF codeCentre(const Exam& exam)
{
    return SheetLayout(exam).codeBox().center();
}

// --- round trips ---------------------------------------------------------------------------

TEST(PageReaderRoundTrip, UprightAtBothResolutions)
{
    const Exam e = exam(100, 5, 6);
    const SimulatedSheet sheet = solidSheet(e, 1, 0, QStringLiteral("204518"));
    for (const double dpi : {gradingDpi, sampleDpi}) {
        const Trip trip = roundTrip("upright " + std::to_string(int(dpi)) + " dpi", e, sheet, 1, clean(), dpi);
        expectReadAsDrawn(trip);
        EXPECT_EQ(trip.read.method, CornerMethod::vision);
    }
}

TEST(PageReaderRoundTrip, TurnedPagesReadInPrintedOrder)
{
    const Exam e = exam(60, 4, 4);
    const SimulatedSheet sheet = solidSheet(e, 2, 0, QStringLiteral("7314"));
    struct Case {
        double rotation;
        const char* where;  // the image corner the sheet's top right lands in
    };
    for (const Case& c : {Case{0, "top right"}, Case{90, "bottom right"}, Case{180, "bottom left"},
                          Case{270, "top left"}, Case{-90, "top left"}}) {
        for (const double dpi : {gradingDpi, sampleDpi}) {
            const Trip trip = roundTrip("turned " + std::to_string(int(c.rotation)) + " at " + std::to_string(int(dpi)),
                                        e, sheet, 1, clean(c.rotation), dpi);
            // A quarter turn swaps the scanned image's sides.
            const bool swapped = std::lround(c.rotation / 90) % 2 != 0;
            EXPECT_EQ(trip.image.width() > trip.image.height(), swapped) << trip.label;
            expectReadAsDrawn(trip);

            const std::optional<PageReader::CodeRead> code = PageReader::readCode(trip.image);
            ASSERT_TRUE(code);
            const bool right = code->position.x() > trip.image.width() / 2.0;
            const bool top = code->position.y() < trip.image.height() / 2.0;
            EXPECT_EQ(std::string(top ? "top " : "bottom ") + (right ? "right" : "left"), c.where) << trip.label;
        }
    }
}

TEST(PageReaderRoundTrip, CopierDistortionsOverManySeeds)
{
    // Small turns, shear, scale, shift, paper tone, grain and specks, each page also with
    // a quarter or half turn now and then, and a class's mix of pencil habits, at both
    // resolutions. (Seed 20 at 200 dpi is a page whose code the detector finds only with
    // its downscaled pass: it keeps that pass switched on.)
    const Exam e = exam(100, 5, 8);
    Tally total;
    int pages = 0;
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        const double turn = seed % 6 == 0 ? 180 : seed % 6 == 3 ? 90 : seed % 6 == 4 ? 270 : 0;
        const SimulatedSheet sheet = mixedSheet(e, seed * 101, QString::number(10000000 + seed * 7919));
        for (const double dpi : {gradingDpi, sampleDpi}) {
            const Trip trip = roundTrip("seed " + std::to_string(seed) + " at " + std::to_string(int(dpi)), e, sheet, 1,
                                        copier(seed, turn), dpi);
            expectReadAsDrawn(trip);
            total.add(trip.tally);
            ++pages;
        }
    }
    std::printf("[ copier ] %d pages, %d rows: %d as drawn, %d sent to Review, %d clean rows flagged, %d misread\n",
                pages, total.rows, total.asDrawn, total.sentToReview, total.cleanFlagged, total.misread);
    EXPECT_EQ(total.misread, 0);
    EXPECT_EQ(total.cleanFlagged, 0);
}

TEST(PageReaderRoundTrip, PencilStyles)
{
    // One row per habit, read with the copier's distortion at both resolutions.
    const Exam e = exam(8, 5, 0);
    SimulatedSheet sheet;
    sheet.answers = {2, 1, 3, 0, 4, std::nullopt, 2, 1};
    sheet.styles[0] = PencilMark::light;
    sheet.styles[1] = PencilMark::check;
    sheet.extras.push_back({2, 1, PencilMark::erased});   // erased B beside a solid D
    sheet.extras.push_back({3, 3, PencilMark::solid});    // A and D both solid
    sheet.styles[6] = PencilMark::erased;                 // only an erasure
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        const double dpi = seed % 2 ? gradingDpi : sampleDpi;
        const Trip trip = roundTrip("styles seed " + std::to_string(seed), e, sheet, 1, copier(seed), dpi);
        expectReadAsDrawn(trip);
        ASSERT_EQ(trip.read.questions.size(), 8u);
        const auto mark = [&](int position) { return trip.read.questions[std::size_t(position)].mark; };
        const std::string rows = trip.tally.dump + describe(mark(0)) + " | " + describe(mark(1)) + " | "
            + describe(mark(2)) + " | " + describe(mark(6));
        // Light: faint, or the choice when dark enough.
        EXPECT_TRUE(mark(0).flag == MarkFlag::faint || mark(0).choice == 2) << rows;
        // Check: a flag or the choice.
        EXPECT_TRUE(mark(1).flag || mark(1).choice == 1) << rows;
        // Erased beside a solid answer: the answer or double.
        EXPECT_TRUE(mark(2).choice == 3 || mark(2).flag == MarkFlag::double_) << rows;
        EXPECT_EQ(mark(3).flag, MarkFlag::double_) << rows;
        EXPECT_EQ(mark(4).choice, 4) << rows;
        EXPECT_EQ(mark(5).flag, MarkFlag::blank) << rows;
        // Only an erasure: blank or faint, never a choice.
        EXPECT_FALSE(mark(6).choice) << rows;
        EXPECT_EQ(mark(7).choice, 1) << rows;
    }
}

TEST(PageReaderRoundTrip, TwoPagesOf150Questions)
{
    const Exam e = exam(150, 4, 6);
    const SimulatedSheet sheet = solidSheet(e, 3, 0, QStringLiteral("555123"));
    for (const int page : {1, 2}) {
        const Trip trip = roundTrip("page " + std::to_string(page), e, sheet, page, copier(40 + page), gradingDpi);
        expectReadAsDrawn(trip);
        ASSERT_FALSE(trip.read.questions.empty());
        EXPECT_EQ(trip.read.questions.front().position, page == 1 ? 0 : 100);
        EXPECT_EQ(trip.read.questions.back().position, page == 1 ? 99 : 149);
        EXPECT_EQ(trip.read.idColumns.empty(), page == 2);
    }
}

TEST(PageReaderRoundTrip, PapersChoicesAndIDDigits)
{
    std::uint64_t seed = 50;
    for (const PaperCase& c : paperCases) {
        const Exam e = exam(c.questions, c.choices, c.digits, c.paper);
        const SimulatedSheet sheet = solidSheet(e, seed, 0, QStringLiteral("9081726354"));
        for (const double dpi : {gradingDpi, sampleDpi}) {
            const std::string label = rawValue(c.paper).toStdString() + " " + std::to_string(c.questions) + "q "
                + std::to_string(c.choices) + "c " + std::to_string(c.digits) + "d " + std::to_string(int(dpi));
            expectReadAsDrawn(roundTrip(label, e, sheet, 1, copier(seed++), dpi));
        }
    }
}

TEST(PageReaderRoundTrip, VersionsWithShuffledChoicesReadPrintedChoices)
{
    const Exam e = exam(40, 4, 0, Paper::letter, 4, true);
    for (int version = 0; version < 4; ++version) {
        const SimulatedSheet sheet = solidSheet(e, 60 + std::uint64_t(version), version);
        expectReadAsDrawn(roundTrip("version " + std::to_string(version), e, sheet, 1, copier(70 + version), gradingDpi),
                          version);
    }
}

TEST(PageReaderRoundTrip, GradingAScannedPDF)
{
    // The grading run's own read: a copier's PDF of a sheet's two pages, the first fed in
    // upside down, and a blank page, rendered back at 200 dpi and read on two workers.
    const Exam e = exam(150, 4, 6);
    const SimulatedSheet sheet = solidSheet(e, 14, 0, QStringLiteral("600613"));
    const std::vector<GrayImage> scans = {ScanSimulator::renderPage(e, sheet, 1, copier(14, 180), gradingDpi),
                                          ScanSimulator::renderPage(e, sheet, 2, copier(15), gradingDpi),
                                          GrayImage(1700, 2200, 250)};
    const std::optional<QByteArray> pdf = ScanSimulator::scanPDF(scans, gradingDpi);
    ASSERT_TRUE(pdf);
    TestSupport::TemporaryFolder folder;
    const QString path = QString::fromStdString((folder.path() / "period 3.pdf").string());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pdf);
    }
    const auto result = Grader::grade(path, e, {}, {}, 2);
    ASSERT_TRUE(result.ok());
    const std::vector<PageOutcome>& outcomes = *result;
    ASSERT_EQ(outcomes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(outcomes[std::size_t(i)].source, QStringLiteral("period 3.pdf"));
        EXPECT_EQ(outcomes[std::size_t(i)].sourcePage, i + 1);
    }
    for (int page = 1; page <= 2; ++page) {
        const PageOutcome& outcome = outcomes[std::size_t(page - 1)];
        ASSERT_FALSE(outcome.problem) << page;
        EXPECT_EQ(outcome.identity, SheetIdentity::of(e, 0, page, false));
        PageRead read;
        read.questions = outcome.questions;
        read.idColumns = outcome.idColumns;
        const Tally tally = judgeRead("PDF page " + std::to_string(page), e, sheet, page, read);
        EXPECT_EQ(tally.rows, page == 1 ? 106 : 50);
        EXPECT_EQ(tally.misread, 0) << tally.dump;
        EXPECT_EQ(tally.cleanFlagged, 0) << tally.dump;
        EXPECT_TRUE(outcome.preview);
    }
    EXPECT_EQ(outcomes[2].problem, PageProblem::noCode());
}

// --- the sheet code ------------------------------------------------------------------------

TEST(PageReaderCode, FirstPayloadThatParsesWins)
{
    const Exam e = exam(30, 4, 0);
    const QString sheetPayload = SheetIdentity::of(e, 1, 1, false).payload();
    const QString otherPayload = SheetIdentity::of(exam(30, 4, 0, Paper::letter, 1, false, otherTestID), 0, 1, false)
                                     .payload();
    using PageReader::DetectedCode;
    const std::vector<DetectedCode> codes = {{"HELLO", QPointF(1, 1)},
                                             {"OV1|short|A|1|30|4|0|L", QPointF(2, 2)},
                                             {sheetPayload.toStdString(), QPointF(3, 3)},
                                             {otherPayload.toStdString(), QPointF(4, 4)}};
    const auto first = PageReader::firstSheetCode(codes);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, SheetIdentity::of(e, 1, 1, false));
    EXPECT_EQ(first->second.center, QPointF(3, 3));
    EXPECT_FALSE(PageReader::firstSheetCode({{"HELLO", QPointF(1, 1)}}));
    EXPECT_FALSE(PageReader::firstSheetCode({}));
}

TEST(PageReaderCode, ForeignQRCodeBesideTheSheetCode)
{
    const Exam e = exam(50, 4, 6);
    const SimulatedSheet sheet = solidSheet(e, 4, 0, QStringLiteral("123456"));
    const GrayImage printed = ScanSimulator::renderPage(e, sheet, 1, clean(), gradingDpi);
    // Another product's symbol in the top-left margin, above the title.
    const std::optional<QRMatrix> hello = QRMatrix::make(QStringLiteral("HELLO"));
    ASSERT_TRUE(hello);
    const GrayImage page = paintedOver(printed, [&](QPainter& painter) {
        const double module = 1.6 * gradingDpi / 72;
        const QPointF origin = pixelOf(QPointF(150, 6), gradingDpi);
        for (int y = 0; y < hello->size; ++y)
            for (int x = 0; x < hello->size; ++x)
                if (hello->lookup(x, y))
                    painter.fillRect(QRectF(origin.x() + x * module, origin.y() + y * module, module, module), Qt::black);
    });

    const std::vector<PageReader::DetectedCode> codes = PageReader::detectCodes(PageReader::GrayView::of(page));
    std::string texts;
    for (const auto& code : codes)
        texts += code.text + " ; ";
    ASSERT_EQ(codes.size(), 2u) << texts;
    EXPECT_EQ(codes.front().text, "HELLO") << "the foreign symbol comes first: " << texts;

    const std::optional<PageReader::CodeRead> code = PageReader::readCode(page);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->identity, SheetIdentity::of(e, 0, 1, false));
    EXPECT_EQ(code->route, PageReader::CodeRoute::cornerArea);
    const QPointF expected = pixelOf(codeCentre(e), gradingDpi);
    EXPECT_NEAR(code->position.x(), expected.x(), 6);
    EXPECT_NEAR(code->position.y(), expected.y(), 6);

    const PageRead read = PageReader::read(page, e, std::nullopt, MarkThresholds::grading());
    Trip trip{"foreign QR", e, sheet, 1, page, read, judgeRead("foreign QR", e, sheet, 1, read)};
    expectReadAsDrawn(trip);
}

TEST(PageReaderCode, CodeAreasLieOnTheDetectorsGrid)
{
    for (const QSize size : {QSize(1700, 2200), QSize(2200, 1700), QSize(1654, 2339), QSize(1275, 1650), QSize(425, 550),
                             QSize(7, 5)}) {
        SCOPED_TRACE(size.width());
        const QRect page(QPoint(0, 0), size);
        for (const QRect& area : PageReader::codeAreas(size.width(), size.height())) {
            EXPECT_TRUE(page.contains(area) || area.isEmpty());
            // From the page's corner at least 0.3 of each side inward.
            EXPECT_GE(area.width(), 0.3 * size.width());
            EXPECT_GE(area.height(), 0.3 * size.height());
            EXPECT_TRUE(area.left() == 0 || area.right() == page.right());
            EXPECT_TRUE(area.top() == 0 || area.bottom() == page.bottom());
            EXPECT_EQ(area.x() % 8, 0);
            EXPECT_EQ(area.y() % 24, 0);
        }
    }
}

// The corner area gives the code exactly as the whole page's search gives it, identity
// and position, in every turn, on both papers, from 100 to 300 dpi; a code away from the
// corners is still found on the whole page.
TEST(PageReaderCode, CornerAreaFindsWhatTheWholePageFinds)
{
    struct Case {
        Paper paper;
        double rotation;
        double dpi;
        std::uint64_t seed;
    };
    const Case cases[] = {{Paper::letter, 0, 200, 1},   {Paper::letter, 90, 200, 2},  {Paper::letter, 180, 200, 3},
                          {Paper::letter, 270, 200, 4}, {Paper::a4, 0, 150, 5},       {Paper::a4, 180, 300, 6},
                          {Paper::a4, -90, 100, 7},     {Paper::letter, 0, 300, 8}};
    for (const Case& c : cases) {
        const Exam e = exam(50, 4, 6, c.paper);
        const GrayImage page = ScanSimulator::renderPage(e, solidSheet(e, c.seed), 1, copier(c.seed, c.rotation), c.dpi);
        SCOPED_TRACE(testing::Message() << rawValue(c.paper).toStdString() << " " << c.rotation << "° " << c.dpi << " dpi");
        const auto whole = PageReader::detectCode(PageReader::GrayView::of(page));
        ASSERT_TRUE(whole);
        const std::optional<PageReader::CodeRead> code = PageReader::readCode(page);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->route, PageReader::CodeRoute::cornerArea);
        EXPECT_EQ(code->identity, whole->first);
        EXPECT_EQ(code->position.x(), whole->second.center.x());
        EXPECT_EQ(code->position.y(), whole->second.center.y());
        EXPECT_EQ(code->side, whole->second.side);
    }

    // A photo with a wide margin: the sheet in the middle of an image twice its size.
    const Exam e = exam(50, 4, 6);
    const GrayImage sheet = ScanSimulator::renderPage(e, solidSheet(e, 9), 1, clean(), 100);
    GrayImage photo(sheet.width() * 2, sheet.height() * 2, 255);
    for (std::int64_t y = 0; y < sheet.height(); ++y)
        for (std::int64_t x = 0; x < sheet.width(); ++x)
            photo.setPixel(x + sheet.width() / 2, y + sheet.height() / 2, sheet.pixel(x, y));
    const auto whole = PageReader::detectCode(PageReader::GrayView::of(photo));
    ASSERT_TRUE(whole);
    const std::optional<PageReader::CodeRead> code = PageReader::readCode(photo);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->route, PageReader::CodeRoute::wholePage);
    EXPECT_EQ(code->position.x(), whole->second.center.x());
    EXPECT_EQ(code->position.y(), whole->second.center.y());
}

TEST(PageReaderCode, SmallCodeFoundInTheEnlargedCornerCrop)
{
    // At 50 dpi the symbol's modules are under two pixels: on these copier pages the whole
    // page gives nothing, the enlarged and sharpened corner crop reads it, and its
    // position, mapped back to the page, still turns the page the right way.
    const Exam e = exam(40, 4, 4);
    const SimulatedSheet sheet = solidSheet(e, 5, 0, QStringLiteral("2468"));
    constexpr double lowDpi = 50;
    struct Case {
        double rotation;
        std::uint64_t seed;
        PageReader::CodeRoute route;
    };
    for (const Case& c : {Case{0, 2, PageReader::CodeRoute::topRightCrop},
                          Case{180, 2, PageReader::CodeRoute::bottomLeftCrop},
                          Case{270, 1, PageReader::CodeRoute::topLeftCrop},
                          Case{90, 4, PageReader::CodeRoute::bottomRightCrop}}) {
        const GrayImage page = ScanSimulator::renderPage(e, sheet, 1, copier(c.seed, c.rotation), lowDpi);
        SCOPED_TRACE(c.rotation);
        EXPECT_FALSE(PageReader::detectCode(PageReader::GrayView::of(page))) << "the whole page should not read";
        const std::optional<PageReader::CodeRead> code = PageReader::readCode(page);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->route, c.route);
        EXPECT_EQ(code->identity, SheetIdentity::of(e, 0, 1, false));
        if (c.rotation == 0) {
            // The copier shifts the page by up to 4 points and turns it by up to 1.2°.
            const QPointF expected = pixelOf(codeCentre(e), lowDpi);
            EXPECT_NEAR(code->position.x(), expected.x(), 12);
            EXPECT_NEAR(code->position.y(), expected.y(), 12);
        }
        // The symbol measured on the enlarged crop, in the page's own pixels.
        const std::optional<double> square = PageReader::squareSideFromCode(*code);
        ASSERT_TRUE(square);
        EXPECT_NEAR(*square, SheetLayout::cornerSize * lowDpi / 72, 0.6);
        const PageRead read = PageReader::read(page, e, std::nullopt, MarkThresholds::grading());
        Trip trip{"50 dpi", e, sheet, 1, page, read, judgeRead("50 dpi", e, sheet, 1, read)};
        expectReadAsDrawn(trip);
    }
}

TEST(PageReaderCode, FallbackIdentityWhenTheCodeIsScribbledOver)
{
    const Exam e = exam(30, 4, 6);
    const SimulatedSheet sheet = solidSheet(e, 6, 0, QStringLiteral("121212"));
    const GrayImage printed = ScanSimulator::renderPage(e, sheet, 1, copier(6), gradingDpi);
    const GrayImage page = paintedOver(printed, [&](QPainter& painter) {
        const QRectF box = QRectF(pixelOf(SheetLayout(e).codeBox().topLeft(), gradingDpi),
                                  pixelOf(SheetLayout(e).codeBox().bottomRight(), gradingDpi))
                               .adjusted(-10, -10, 10, 10);
        painter.setPen(QPen(Qt::black, 9, Qt::SolidLine, Qt::RoundCap));
        QPainterPath scribble(box.topLeft());
        for (int i = 0; i < 14; ++i)
            scribble.lineTo(i % 2 ? box.left() : box.right(), box.top() + (i + 1) * box.height() / 14);
        painter.drawPath(scribble);
    });
    ASSERT_FALSE(PageReader::readCode(page));

    const PageRead none = PageReader::read(page, e, std::nullopt, MarkThresholds::grading());
    EXPECT_EQ(none.problem, PageProblem::noCode());
    EXPECT_FALSE(none.identity);
    EXPECT_TRUE(none.questions.empty());
    EXPECT_FALSE(none.straightened);

    const SheetIdentity fallback = SheetIdentity::of(e, 0, 1, false);
    const PageRead read = PageReader::read(page, e, fallback, MarkThresholds::grading());
    Trip trip{"fallback", e, sheet, 1, page, read, judgeRead("fallback", e, sheet, 1, read)};
    expectReadAsDrawn(trip);
    EXPECT_EQ(read.identity, fallback);
}

// --- pages that can't be read --------------------------------------------------------------

TEST(PageReaderProblems, AnotherTestsPageKeepsItsIdentity)
{
    const Exam e = exam(30, 4, 6);
    const Exam other = exam(30, 4, 6, Paper::letter, 1, false, otherTestID);
    const GrayImage page = ScanSimulator::renderPage(other, solidSheet(other, 7), 1, copier(7), gradingDpi);
    const PageRead read = PageReader::read(page, e, std::nullopt, MarkThresholds::grading());
    ASSERT_TRUE(read.problem);
    EXPECT_EQ(*read.problem, PageProblem::otherExam(QStringLiteral("3F2A9C01")));
    EXPECT_EQ(read.problem->detail().toStdString(), "Its code is 3F2A9C01. Grade it with that test.");
    EXPECT_EQ(read.identity, SheetIdentity::of(other, 0, 1, false));
    EXPECT_TRUE(read.questions.empty());
    EXPECT_TRUE(read.idColumns.empty());
    EXPECT_FALSE(read.straightened);
    EXPECT_FALSE(read.method);
}

TEST(PageReaderProblems, AVersionTheTestNoLongerHasIsNeverGraded)
{
    // Sheets printed for four versions, the test cut back to two before grading: the
    // C and D pages must not be scored as blank answers of some version.
    const Exam printed = exam(20, 4, 0, Paper::letter, 4, true);
    Exam reduced = printed;
    reduced.setVersionCount(2);
    ASSERT_EQ(reduced.signature(), printed.signature());
    for (const int version : {2, 3}) {
        const GrayImage page =
            ScanSimulator::renderPage(printed, solidSheet(printed, 7, version), 1, copier(7), gradingDpi);
        const PageRead read = PageReader::read(page, reduced, std::nullopt, MarkThresholds::grading());
        ASSERT_TRUE(read.problem) << version;
        EXPECT_EQ(*read.problem, PageProblem::versionRemoved(version));
        EXPECT_EQ(read.identity, SheetIdentity::of(printed, version, 1, false));
        EXPECT_TRUE(read.questions.empty());
    }
    EXPECT_EQ(PageProblem::versionRemoved(2).title(), QStringLiteral("Printed for version C"));
    EXPECT_EQ(PageProblem::versionRemoved(2).detail(),
              QStringLiteral("This page was printed as version C, which the test no longer has. Add versions up "
                             "to C on the Test step, then grade the scan again."));
    // Version B, still in the test, reads as ever.
    const SimulatedSheet b = solidSheet(printed, 8, 1);
    const GrayImage page = ScanSimulator::renderPage(printed, b, 1, copier(8), gradingDpi);
    const PageRead read = PageReader::read(page, reduced, std::nullopt, MarkThresholds::grading());
    expectReadAsDrawn(Trip{"version B", reduced, b, 1, page, read, judgeRead("version B", reduced, b, 1, read)}, 1);
}

TEST(PageReaderProblems, ChangedLayoutTellsThePrintedOne)
{
    const Exam printed = exam(40, 5, 0, Paper::a4);
    Exam changed = printed;
    changed.setQuestionCount(41);
    const GrayImage page = ScanSimulator::renderPage(printed, solidSheet(printed, 8), 1, copier(8), gradingDpi);
    const PageRead read = PageReader::read(page, changed, std::nullopt, MarkThresholds::grading());
    ASSERT_TRUE(read.problem);
    EXPECT_EQ(*read.problem, PageProblem::layoutChanged(printed.signature()));
    EXPECT_EQ(read.problem->detail(), QStringLiteral("It was printed for 40 questions, A–E, 0-digit ID, A4. "
                                                     "Change the test back, or reprint the sheets."));
    EXPECT_EQ(read.identity, SheetIdentity::of(printed, 0, 1, false));
    EXPECT_TRUE(read.questions.empty());
    EXPECT_FALSE(read.straightened);
}

TEST(PageReaderProblems, BlankAndNoisePagesHaveNoCode)
{
    const Exam e = exam(30, 4, 6);
    GrayImage cat(1700, 2200, 255);
    SplitMix64 random(99);
    for (std::int64_t y = 0; y < cat.height(); ++y)
        for (std::int64_t x = 0; x < cat.width(); ++x)
            cat.setPixel(x, y, static_cast<std::uint8_t>(random.next() >> 56));
    struct Case {
        const char* name;
        GrayImage image;
    };
    const Case cases[] = {{"blank", GrayImage(1700, 2200, 255)},
                          {"black", GrayImage(1275, 1650, 0)},
                          {"cat", cat},
                          {"tiny", GrayImage(1, 1, 255)},
                          {"sliver", GrayImage(3000, 2, 128)}};
    for (const Case& c : cases) {
        const PageRead read = PageReader::read(c.image, e, std::nullopt, MarkThresholds::grading());
        EXPECT_EQ(read.problem, PageProblem::noCode()) << c.name;
        EXPECT_FALSE(read.identity) << c.name;
        // With a fallback the code no longer matters: there are no corner squares.
        const SheetIdentity fallback = SheetIdentity::of(e, 0, 1, false);
        const PageRead withFallback = PageReader::read(c.image, e, fallback, MarkThresholds::grading());
        EXPECT_EQ(withFallback.problem, PageProblem::noMarks()) << c.name;
        EXPECT_EQ(withFallback.identity, fallback) << c.name;
    }
}

TEST(PageReaderProblems, CornersCutOffGiveNoMarks)
{
    const Exam e = exam(30, 4, 6);
    const GrayImage printed = ScanSimulator::renderPage(e, solidSheet(e, 9), 1, clean(), gradingDpi);
    // The scanner's glass missed a band along every edge, corner squares and all.
    const GrayImage page = paintedOver(printed, [&](QPainter& painter) {
        const double band = 48 * gradingDpi / 72;
        const double w = double(printed.width()), h = double(printed.height());
        painter.fillRect(QRectF(0, 0, w, band), Qt::white);
        painter.fillRect(QRectF(0, h - band, w, band), Qt::white);
        painter.fillRect(QRectF(0, 0, band, h), Qt::white);
        painter.fillRect(QRectF(w - band, 0, band, h), Qt::white);
    });
    const PageRead read = PageReader::read(page, e, std::nullopt, MarkThresholds::grading());
    EXPECT_EQ(read.problem, PageProblem::noMarks());
    EXPECT_EQ(read.identity, SheetIdentity::of(e, 0, 1, false));
    EXPECT_TRUE(read.questions.empty());
    EXPECT_FALSE(read.straightened);
    EXPECT_FALSE(read.method);
}

TEST(PageReaderProblems, OneMissingCornerSquareIsPutWhereTheOtherThreeSayAndProven)
{
    // A torn or unscanned corner takes one square away. The rectangle route then offers
    // the sheet code's finder pattern for the top-right corner, which passes as plausible
    // and would skew the sheet by a bubble or two. The page is read only from the three
    // squares left, the fourth put where they place it, once the rings prove it.
    const Exam e = exam(100, 5, 6);
    const SimulatedSheet sheet = solidSheet(e, 11, 0, QStringLiteral("123456"));
    const SheetLayout layout(e);
    for (const double rotation : {0.0, 180.0}) {
        for (int corner = 0; corner < 4; ++corner) {
            const GrayImage printed = ScanSimulator::renderPage(e, sheet, 1, clean(rotation), gradingDpi);
            const GrayImage page = paintedOver(printed, [&](QPainter& painter) {
                QRectF square = layout.cornerSquare(corner).adjusted(-3, -3, 3, 3);
                if (rotation == 180)
                    square.moveCenter(QPointF(612, 792) - square.center());
                painter.fillRect(QRectF(pixelOf(square.topLeft(), gradingDpi), square.size() * (gradingDpi / 72)),
                                 Qt::white);
            });
            const std::string label = "corner " + std::to_string(corner) + " turned " + std::to_string(int(rotation));
            const PageRead read = PageReader::read(page, e, std::nullopt, MarkThresholds::grading());
            expectReadAsDrawn(Trip{label, e, sheet, 1, page, read, judgeRead(label, e, sheet, 1, read)});
        }
    }

    // What the guard stops: with the top-right square gone, the rectangle route still
    // returns four corners, but one of them is not on solid ink.
    const GrayImage printed = ScanSimulator::renderPage(e, sheet, 1, clean(), gradingDpi);
    const GrayImage page = paintedOver(printed, [&](QPainter& painter) {
        const QRectF square = layout.cornerSquare(1).adjusted(-3, -3, 3, 3);
        painter.fillRect(QRectF(pixelOf(square.topLeft(), gradingDpi), square.size() * (gradingDpi / 72)), Qt::white);
    });
    const double side = 2200.0 / 792 * 18;
    const auto offered = CornerFinder::findWithVision(page, CornerFinder::threshold(page), side);
    ASSERT_TRUE(offered);
    const QPointF finder = (*offered)[1];
    EXPECT_TRUE(SheetLayout(e).codeBox().contains(finder * (72 / gradingDpi))) << finder.x() << "," << finder.y();
    EXPECT_FALSE(PageReader::cornersOnSquares(page, *offered, side));
    const auto ordered = PageReader::orderCorners({offered->begin(), offered->end()}, std::nullopt);
    EXPECT_TRUE(PageReader::cornersPlausible(*ordered, layout.pageSize())) << "plausibility alone lets it through";
}

TEST(PageReaderCorners, BlobsStepInWhenRectanglesTakeTheFinderPattern)
{
    // At 65 and 70 dpi the rectangle route can miss a corner square among the code's
    // modules and take a finder pattern instead; the blob route then finds the squares.
    const Exam e = exam(40, 4, 4);
    const SimulatedSheet sheet = solidSheet(e, 5, 0, QStringLiteral("2468"));
    struct Case {
        double dpi;
        double rotation;
        std::uint64_t seed;
    };
    for (const Case& c : {Case{65, 0, 5}, Case{70, 180, 7}}) {
        const GrayImage page = ScanSimulator::renderPage(e, sheet, 1, copier(c.seed, c.rotation), c.dpi);
        const double side = double(std::max(page.width(), page.height())) / 792 * 18;
        const auto offered = CornerFinder::findWithVision(page, CornerFinder::threshold(page), side);
        ASSERT_TRUE(offered) << c.dpi;
        EXPECT_FALSE(PageReader::cornersOnSquares(page, *offered, side)) << c.dpi;
        const PageRead read = PageReader::read(page, e, std::nullopt, MarkThresholds::grading());
        const std::string label = std::to_string(int(c.dpi)) + " dpi";
        Trip trip{label, e, sheet, 1, page, read, judgeRead(label, e, sheet, 1, read)};
        expectReadAsDrawn(trip);
        EXPECT_EQ(read.method, CornerMethod::blobs) << label;
    }
}

TEST(PageReaderCorners, SolidSquaresAgainstFinderPatterns)
{
    // Corner squares of side 50 and finder patterns of the same size (7 modules of 50/7:
    // a 3-module centre, a white ring, a black ring), in black ink and in a pale copy's.
    GrayImage page(600, 400, 250);
    const auto box = [&](double x0, double y0, double size, std::uint8_t value) {
        for (int y = int(y0); y < int(y0 + size); ++y)
            for (int x = int(x0); x < int(x0 + size); ++x)
                page.setPixel(x, y, value);
    };
    const auto finderAt = [&](double x0, double y0, std::uint8_t ink) {
        const double module = 50.0 / 7;
        box(x0, y0, 50, ink);
        box(x0 + module, y0 + module, 5 * module, 250);
        box(x0 + 2 * module, y0 + 2 * module, 3 * module, ink);
    };
    box(75, 75, 50, 20);
    finderAt(275, 75, 20);
    box(75, 275, 50, 150);
    finderAt(275, 275, 150);
    const QPointF black(100, 100), blackFinder(300, 100), pale(100, 300), paleFinder(300, 300), paper(500, 200);
    EXPECT_TRUE(PageReader::cornersOnSquares(page, {black, black, black, black}, 50));
    EXPECT_TRUE(PageReader::cornersOnSquares(page, {black, pale, black, pale}, 50));
    EXPECT_FALSE(PageReader::cornersOnSquares(page, {black, blackFinder, black, black}, 50));
    EXPECT_FALSE(PageReader::cornersOnSquares(page, {pale, pale, paleFinder, pale}, 50));
    EXPECT_FALSE(PageReader::cornersOnSquares(page, {black, black, black, paper}, 50));
    EXPECT_FALSE(PageReader::cornersOnSquares(page, {black, black, black, QPointF(std::nan(""), 100)}, 50));
    // Off its square's centre by a tenth of the side, a corner still counts.
    EXPECT_TRUE(PageReader::cornersOnSquares(page, {black + QPointF(5, 0), black, black, black}, 50));
}

// --- corners -------------------------------------------------------------------------------

TEST(PageReaderCorners, OrderTurnsTheCodesCornerToTopRight)
{
    const std::vector<QPointF> found = {QPointF(100, 100), QPointF(1600, 100), QPointF(1600, 2100),
                                        QPointF(100, 2100)};
    using C = CornerFinder::Corners;
    struct Case {
        std::optional<QPointF> code;
        C expected;
    };
    const Case cases[] = {
        {std::nullopt, C{found[0], found[1], found[2], found[3]}},        // upright
        {QPointF(1440, 260), C{found[0], found[1], found[2], found[3]}},  // code top right
        {QPointF(260, 1940), C{found[2], found[3], found[0], found[1]}},  // upside down
        {QPointF(1440, 1940), C{found[1], found[2], found[3], found[0]}}, // quarter turn clockwise
        {QPointF(260, 260), C{found[3], found[0], found[1], found[2]}},   // quarter turn counter-clockwise
        // Equally near corners 1 and 2: the lower index wins.
        {QPointF(1600, 1100), C{found[0], found[1], found[2], found[3]}},
        // Equally near all four: corner 0.
        {QPointF(850, 1100), C{found[3], found[0], found[1], found[2]}},
    };
    for (const Case& c : cases) {
        const auto ordered = PageReader::orderCorners(found, c.code);
        ASSERT_TRUE(ordered);
        EXPECT_EQ(*ordered, c.expected) << (c.code ? c.code->x() : -1) << "," << (c.code ? c.code->y() : -1);
    }
    EXPECT_FALSE(PageReader::orderCorners({found[0], found[1], found[2]}, std::nullopt));
    EXPECT_FALSE(PageReader::orderCorners({found[0], found[1], found[2], found[3], found[0]}, QPointF(0, 0)));
    EXPECT_FALSE(PageReader::orderCorners({}, std::nullopt));
}

// The corner centres of a Letter page at 200 dpi, 1500 × 2000 pixels apart, reshaped.
CornerFinder::Corners frame(double topWidth, double bottomWidth, double leftHeight, double rightHeight,
                            double shearX = 0)
{
    const double cx = 850, cy = 1100;
    return {QPointF(cx - topWidth / 2 - shearX, cy - leftHeight / 2),
            QPointF(cx + topWidth / 2 - shearX, cy - rightHeight / 2),
            QPointF(cx + bottomWidth / 2 + shearX, cy + rightHeight / 2),
            QPointF(cx - bottomWidth / 2 + shearX, cy + leftHeight / 2)};
}

// Bisection for a monotone measure: the argument in [lo, hi] where it reaches target.
double solve(const std::function<double(double)>& measure, double lo, double hi, double target)
{
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (measure(mid) < target ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

double length(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

TEST(PageReaderCorners, PlausibilityLimits)
{
    const QSizeF letter = pageSize(Paper::letter);
    const auto keystone = [](double ratio) {  // top ÷ bottom = ratio, same mean width
        const double bottom = 3000 / (1 + ratio);
        return frame(ratio * bottom, bottom, 2000, 2000);
    };
    const auto leaning = [](double ratio) {
        const double right = 4000 / (1 + ratio);
        return frame(1500, 1500, ratio * right, right);
    };
    const auto diagonals = [](double ratio) {
        const double shear = solve(
            [](double s) {
                const auto c = frame(1500, 1500, 2000, 2000, s);
                return length(c[0], c[2]) / length(c[1], c[3]);
            },
            0, 400, ratio);
        return frame(1500, 1500, 2000, 2000, shear);
    };
    struct Case {
        const char* name;
        CornerFinder::Corners corners;
        bool plausible;
        bool sidesEven;  // only a frame failing this is one seen from the side
    };
    const Case cases[] = {
        {"the printed frame", frame(1500, 1500, 2000, 2000), true, true},
        {"top 9% longer", keystone(1.09), true, true},
        {"top 11% longer", keystone(1.11), false, false},
        // Measured as top ÷ bottom: a bottom 11% longer is 0.901, still within 0.1.
        {"bottom 11% longer", keystone(1 / 1.11), true, true},
        {"bottom 12% longer", keystone(1 / 1.12), false, false},
        {"left 9% longer", leaning(1.09), true, true},
        {"left 11% longer", leaning(1.11), false, false},
        {"7% too wide", frame(1605, 1605, 2000, 2000), true, true},
        {"9% too wide", frame(1635, 1635, 2000, 2000), false, true},
        {"A4 proportions", frame(1500, 1500, 1500 / (523.28 / 769.89), 1500 / (523.28 / 769.89)), false, true},
        {"diagonals 7% apart", diagonals(1.07), true, true},
        {"diagonals 9% apart", diagonals(1.09), false, true},
        {"shortest sides of 20.5 pixels", frame(20.5, 20.5, 20.5 / 0.75, 20.5 / 0.75), true, true},
        {"shortest sides of 20 pixels", frame(20, 20, 20 / 0.75, 20 / 0.75), false, true},
        {"one spot", frame(0, 0, 0, 0), false, false},
        {"a corner at NaN", {QPointF(std::nan(""), 100), QPointF(1600, 100), QPointF(1600, 2100), QPointF(100, 2100)},
         false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageReader::cornersPlausible(c.corners, letter), c.plausible) << c.name;
        EXPECT_EQ(PageReader::oppositeSidesEven(c.corners), c.sidesEven) << c.name;
    }
    // Sanity of the shear fixture: the sides stay equal, only the diagonals differ.
    const auto sheared = diagonals(1.09);
    EXPECT_NEAR(length(sheared[0], sheared[1]) / length(sheared[3], sheared[2]), 1, 1e-9);
}

// A rendered page warped so that its corner-square centres form a keystone: the top side
// `ratio` times the bottom side, as a page photographed at an angle.
GrayImage keystoned(const GrayImage& page, double ratio)
{
    const double w = double(page.width()), h = double(page.height());
    const double inset = 36 * gradingDpi / 72;  // corner-square centres
    const double frameWidth = w - 2 * inset;
    const double bottom = 2 * frameWidth / (1 + ratio);
    const double top = ratio * bottom;
    const cv::Point2f source[4] = {{float(inset), float(inset)},
                                   {float(w - inset), float(inset)},
                                   {float(w - inset), float(h - inset)},
                                   {float(inset), float(h - inset)}};
    const cv::Point2f target[4] = {{float(w / 2 - top / 2), float(inset)},
                                   {float(w / 2 + top / 2), float(inset)},
                                   {float(w / 2 + bottom / 2), float(h - inset)},
                                   {float(w / 2 - bottom / 2), float(h - inset)}};
    const cv::Mat transform = cv::getPerspectiveTransform(source, target);
    std::vector<std::uint8_t> pixels(page.pixels().size());
    const cv::Mat in(int(page.height()), int(page.width()), CV_8UC1, const_cast<std::uint8_t*>(page.data()));
    cv::Mat out(int(page.height()), int(page.width()), CV_8UC1, pixels.data());
    cv::warpPerspective(in, out, transform, out.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
    return GrayImage(page.width(), page.height(), std::move(pixels));
}

TEST(PageReaderCorners, KeystonedScanEndToEnd)
{
    const Exam e = exam(100, 5, 6);
    const SimulatedSheet sheet = solidSheet(e, 10, 0, QStringLiteral("864209"));
    const GrayImage printed = ScanSimulator::renderPage(e, sheet, 1, clean(), gradingDpi);

    const GrayImage mild = keystoned(printed, 1.09);
    const PageRead read = PageReader::read(mild, e, std::nullopt, MarkThresholds::grading());
    Trip trip{"keystone 9%", e, sheet, 1, mild, read, judgeRead("keystone 9%", e, sheet, 1, read)};
    expectReadAsDrawn(trip);

    // All four squares are found; only the frame's shape sets the page aside, and it says so.
    const PageRead tooMuch = PageReader::read(keystoned(printed, 1.11), e, std::nullopt, MarkThresholds::grading());
    EXPECT_EQ(tooMuch.problem, PageProblem::angledPhoto())
        << (tooMuch.problem ? tooMuch.problem->title().toStdString() : "read");
    EXPECT_EQ(tooMuch.identity, SheetIdentity::of(e, 0, 1, false));
}

// --- straightening and sampling --------------------------------------------------------------

TEST(PageReaderStraighten, CornerCentresLandOnTheImageCorners)
{
    // A synthetic page whose corner centres are 750 × 1000 pixels apart: straightening to
    // 1350 × 1800 enlarges it 1.8 times, so a half-pixel slip in the pixel-centre
    // convention would move everything by 0.4 pixels.
    const Exam e = exam(30, 4, 0);
    const SheetLayout layout(e);
    GrayImage page(1000, 1300, 255);
    const CornerFinder::Corners corners = {QPointF(100, 100), QPointF(850, 100), QPointF(850, 1100),
                                           QPointF(100, 1100)};
    // A dark block covering (400, 500)–(410, 510), centred at (405, 505).
    for (int y = 500; y < 510; ++y)
        for (int x = 400; x < 410; ++x)
            page.setPixel(x, y, 0);
    const std::optional<GrayImage> straight = PageReader::straighten(page, corners, layout);
    ASSERT_TRUE(straight);
    EXPECT_EQ(straight->width(), 1350);
    EXPECT_EQ(straight->height(), 1800);
    double sum = 0, sx = 0, sy = 0;
    for (std::int64_t y = 0; y < straight->height(); ++y)
        for (std::int64_t x = 0; x < straight->width(); ++x) {
            const double ink = 255 - straight->pixel(x, y);
            sum += ink;
            sx += ink * (double(x) + 0.5);
            sy += ink * (double(y) + 0.5);
        }
    ASSERT_GT(sum, 0);
    // ((405 − 100) × 1.8, (505 − 100) × 1.8)
    EXPECT_NEAR(sx / sum, 549, 0.1);
    EXPECT_NEAR(sy / sum, 729, 0.1);

    const CornerFinder::Corners collinear = {QPointF(100, 100), QPointF(500, 100), QPointF(900, 100),
                                             QPointF(100, 1100)};
    EXPECT_FALSE(PageReader::straighten(page, collinear, layout));
    const CornerFinder::Corners spot = {QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), QPointF(5, 5)};
    EXPECT_FALSE(PageReader::straighten(page, spot, layout));
}

TEST(PageReaderSampling, OneCalibrationOverQuestionsAndID)
{
    // A straightened Letter sheet drawn by hand: question 1 marked C, question 2 blank,
    // and the ID bubbles of 3 and 7; everything else white paper.
    const Exam e = exam(2, 4, 2);
    const SheetLayout layout(e);
    GrayImage straight(1350, 1800, 250);
    const auto fill = [&](QPointF point, double radius, std::uint8_t value) {
        const QPointF p = SheetLayout::straightenedPoint(point, PageReader::scale);
        for (int y = int(p.y() - radius) - 1; y <= int(p.y() + radius) + 1; ++y)
            for (int x = int(p.x() - radius) - 1; x <= int(p.x() + radius) + 1; ++x)
                if (std::hypot(x + 0.5 - p.x(), y + 0.5 - p.y()) <= radius)
                    straight.setPixel(x, y, value);
    };
    fill(layout.bubbleCenter(0, 2), 12, 40);
    fill(layout.idBubbleCenter(0, 3), 10, 40);
    fill(layout.idBubbleCenter(1, 7), 10, 40);
    const auto [questions, id] = PageReader::sampleBubbles(straight, layout, 1, MarkThresholds::grading());
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].position, 0);
    EXPECT_EQ(questions[0].mark.choice, 2) << describe(questions[0].mark);
    EXPECT_EQ(questions[1].mark.flag, MarkFlag::blank) << describe(questions[1].mark);
    ASSERT_EQ(id.size(), 2u);
    EXPECT_EQ(id[0].choice, 3) << describe(id[0]);
    EXPECT_EQ(id[1].choice, 7) << describe(id[1]);
    // Paper 250 is the 30th percentile, the three marks the ink: all fills are 0 or ~1.
    EXPECT_NEAR(questions[0].mark.fills[2], 1, 0.05);
    EXPECT_EQ(questions[0].mark.fills[0], 0);
}

// A straightened sheet with a shadow laid over part of it: the paper around the bubbles
// tells the light apart from the marks, so the empty bubbles under the shadow read blank
// and the marks there as drawn, wherever the shadow lies. The same sheet in even light is
// read with the page's one paper level, as it always was.
TEST(PageReaderSampling, BubblesInAShadowAreJudgedAgainstThePaperAroundThem)
{
    // Four columns of questions and ten ID digits: the bubbles reach every side of the sheet.
    const Exam e = exam(100, 5, 10);
    const SheetLayout layout(e);
    const SimulatedSheet sheet = mixedSheet(e, 77, QStringLiteral("4815162342"));
    // At 180 dpi a page is 2.5 pixels a point; from the top-left corner-square centre on,
    // it is the straightened sheet.
    const GrayImage page = ScanSimulator::renderPage(e, sheet, 1, clean(), 180);
    const GrayImage straight = page.cropped(QRectF(90, 90, 1350, 1800));
    ASSERT_EQ(straight.width(), 1350);
    ASSERT_EQ(straight.height(), 1800);
    EXPECT_FALSE(MarkReading::unevenLight(PageReader::paperAround(straight, layout, 1)));

    struct Shadow {
        const char* from;
        QPointF direction;  // towards the shadow
        double edge;        // pixels along the direction where the light is half-way
        double soft;        // the soft edge's width, pixels
        double light;
    } shadows[] = {
        {"the right, over the ID grid", QPointF(1, 0), 900, 80, 0.55},
        {"the bottom, over half the questions", QPointF(0, 1), 1200, 150, 0.6},
        {"the bottom left, a soft diagonal", QPointF(-0.7071, 0.7071), 100, 250, 0.7},
        {"the top, its edge across the first rows", QPointF(0, -1), -700, 60, 0.75},
    };
    for (const Shadow& shadow : shadows) {
        SCOPED_TRACE(shadow.from);
        GrayImage shaded = straight;
        for (std::int64_t y = 0; y < shaded.height(); ++y)
            for (std::int64_t x = 0; x < shaded.width(); ++x) {
                const double along = (double(x) + 0.5) * shadow.direction.x() + (double(y) + 0.5) * shadow.direction.y();
                const double t = std::clamp((along - shadow.edge) / shadow.soft + 0.5, 0.0, 1.0);
                const double light = 1 - (1 - shadow.light) * t * t * (3 - 2 * t);
                shaded.setPixel(x, y, std::uint8_t(std::lround(straight.pixel(x, y) * light)));
            }
        ASSERT_TRUE(MarkReading::unevenLight(PageReader::paperAround(shaded, layout, 1)));
        PageRead read;
        read.identity = SheetIdentity::of(e, 0, 1, false);
        std::tie(read.questions, read.idColumns) =
            PageReader::sampleBubbles(shaded, layout, 1, MarkThresholds::grading());
        const Tally tally = judgeRead(shadow.from, e, sheet, 1, read);
        EXPECT_EQ(tally.rows, 110);
        EXPECT_EQ(tally.misread, 0) << tally.dump;
        EXPECT_EQ(tally.cleanFlagged, 0) << tally.dump;
    }
}

// ID columns under a shadow darker than the reader sees through are never read as a
// digit, not even the one drawn there: they read as unclear, so the sheet waits in Review
// on the student-ID road and is matched to no student by itself, though the roster holds
// the ID drawn. Columns in the light beside them read as drawn.
TEST(PageReaderSampling, IDColumnsUnderADarkShadowAreUnclear)
{
    const Exam e = exam(100, 5, 10);
    const SheetLayout layout(e);
    const QString drawnID = QStringLiteral("4815162342");
    const SimulatedSheet sheet = mixedSheet(e, 77, drawnID);
    const GrayImage page = ScanSimulator::renderPage(e, sheet, 1, clean(), 180);
    const GrayImage straight = page.cropped(QRectF(90, 90, 1350, 1800));
    const auto at = [&](int column, int digit) {
        return SheetLayout::straightenedPoint(layout.idBubbleCenter(column, digit), PageReader::scale);
    };
    const double columnPitch = SheetLayout::idColumnWidth * PageReader::scale;
    const double dark = MarkReading::darkestLight * 0.6;
    struct Shadow {
        const char* from;
        QPointF direction;  // towards the shadow
        double edge;        // pixels along the direction where the light is half-way
        double light;
        int firstDark;      // the first column wholly under it
    } shadows[] = {
        {"the top, over the whole ID grid", QPointF(0, -1), -(at(0, 9).y() + 60), dark, 0},
        {"the right, its edge between the fifth and sixth columns", QPointF(1, 0), at(4, 0).x() + columnPitch / 2,
         dark, 5},
        {"the right, nearly black, over the last two columns", QPointF(1, 0), at(7, 0).x() + columnPitch / 2, 0.03, 8},
    };
    for (const Shadow& shadow : shadows) {
        SCOPED_TRACE(shadow.from);
        constexpr double soft = 30;
        GrayImage shaded = straight;
        for (std::int64_t y = 0; y < shaded.height(); ++y)
            for (std::int64_t x = 0; x < shaded.width(); ++x) {
                const double along = (double(x) + 0.5) * shadow.direction.x() + (double(y) + 0.5) * shadow.direction.y();
                const double t = std::clamp((along - shadow.edge) / soft + 0.5, 0.0, 1.0);
                const double light = 1 - (1 - shadow.light) * t * t * (3 - 2 * t);
                shaded.setPixel(x, y, std::uint8_t(std::lround(straight.pixel(x, y) * light)));
            }
        const auto [questions, id] = PageReader::sampleBubbles(shaded, layout, 1, MarkThresholds::grading());
        ASSERT_EQ(id.size(), std::size_t(e.idDigits));
        for (int column = 0; column < e.idDigits; ++column) {
            const MarkRead& read = id[std::size_t(column)];
            if (column >= shadow.firstDark) {
                EXPECT_TRUE(read.inShadow) << "column " << column + 1 << ": " << describe(read);
                EXPECT_FALSE(read.choice) << "column " << column + 1 << ": " << describe(read);
            } else {
                EXPECT_EQ(read.choice, drawnID[column].digitValue()) << "column " << column + 1 << ": " << describe(read);
            }
        }
        ScannedSheet scanned;
        scanned.number = 1;
        scanned.idColumns = id;
        scanned.readID = Assembly::readIDString(id);
        EXPECT_EQ(scanned.readID, drawnID.left(shadow.firstDark) + QString(e.idDigits - shadow.firstDark, u'?'));
        const std::vector<Student> roster = {{drawnID, QStringLiteral("Ada"), QStringLiteral("Grey")}};
        scanned.flags = Assembly::studentIDFlags(scanned, e, roster, {});
        ASSERT_EQ(scanned.flags.size(), 1u);
        EXPECT_EQ(scanned.flags[0].kind, FlagKind::studentID);
        EXPECT_TRUE(scanned.flags[0].note.startsWith(QStringLiteral("Some ID digits are unclear")))
            << scanned.flags[0].note.toStdString();
        EXPECT_FALSE(scanned.effectiveStudentID());
    }
}

// The rows of a straightened page as one paper and ink level for the whole page reads
// them, as every scan was read before shadows were looked for.
std::pair<std::vector<QuestionRead>, std::vector<MarkRead>> oneLevelRead(const GrayImage& straight,
                                                                        const SheetLayout& layout, int page)
{
    std::vector<int> positions;
    std::vector<std::vector<double>> rows;
    std::vector<double> all;
    const SheetLayout::QuestionRange range = layout.questionRange(page);
    for (int position = range.begin; position < range.end; ++position) {
        std::vector<double> row;
        for (int choice = 0; choice < layout.signature().choiceCount; ++choice) {
            const QPointF p = SheetLayout::straightenedPoint(layout.bubbleCenter(position, choice), PageReader::scale);
            row.push_back(straight.darkness(p.x(), p.y(), 9.3));
        }
        all.insert(all.end(), row.begin(), row.end());
        positions.push_back(position);
        rows.push_back(std::move(row));
    }
    std::vector<std::vector<double>> columns;
    for (int column = 0; page == 1 && column < layout.signature().idDigits; ++column) {
        std::vector<double> digits;
        for (int digit = 0; digit < 10; ++digit) {
            const QPointF p = SheetLayout::straightenedPoint(layout.idBubbleCenter(column, digit), PageReader::scale);
            digits.push_back(straight.darkness(p.x(), p.y(), 8.06));
        }
        all.insert(all.end(), digits.begin(), digits.end());
        columns.push_back(std::move(digits));
    }
    const auto [paper, ink] = MarkReading::calibrate(all);
    std::pair<std::vector<QuestionRead>, std::vector<MarkRead>> result;
    result.first = PageReader::readRows(positions, rows, paper, ink, MarkThresholds::grading());
    for (const std::vector<double>& digits : columns)
        result.second.push_back(MarkReading::read(MarkReading::normalize(digits, paper, ink)));
    return result;
}

// A heavy mark that overflows its bubble to 12 to 14 points darkens the paper around that
// bubble and half of its neighbours'. That is ink, not light: a copier page with such
// marks, on one mark of a double or on a clean single mark, in the middle of a column or
// at its corners, reads row for row as the page's one paper level reads it, doubles as
// doubles and clean marks unflagged. (Taken for a shadow, the page was judged bubble by
// bubble against the paper around each: light marks beside a spill read blank, spilled
// marks at a column's corner faint.)
TEST(PageReaderSampling, MarksSpillingOverTheirBubblesAreNoShadow)
{
    const Exam e = exam(50, 4, 6);
    const SheetLayout layout(e);
    for (const double radius : {12.0, 13.0, 14.0}) {
        for (const bool doubles : {true, false}) {
            for (const std::uint64_t seed : {1013, 1031}) {
                SCOPED_TRACE(testing::Message() << "radius " << radius << (doubles ? ", doubles" : ", clean marks")
                                                << ", seed " << seed);
                SimulatedSheet sheet = doubles ? solidSheet(e, seed, 0, QStringLiteral("600613"))
                                               : mixedSheet(e, seed, QStringLiteral("600613"));
                const std::vector<RowExpectation> drawn = expectations(e, sheet);
                std::vector<Spill> spills;
                for (int position = 0; position < e.questionCount; ++position) {
                    const std::optional<int> answer = sheet.answers[std::size_t(position)];
                    // Every third row, and the rows at the columns' corners.
                    const bool spilled = position % 3 == 0 || position == 24 || position == 25 || position == 49;
                    if (!answer || !spilled)
                        continue;
                    if (doubles) {
                        const int other = (*answer + 1 + position % 3) % e.choiceCount;
                        sheet.extras.push_back({position, other, PencilMark::solid});
                        spills.push_back({position, position % 2 ? other : *answer, radius});
                    } else if (drawn[std::size_t(position)].cleanMark) {
                        spills.push_back({position, *answer, radius});
                    }
                }
                const GrayImage page = renderWithSpills(e, sheet, 1, spills, copier(seed), gradingDpi);
                const PageRead read = PageReader::read(page, e, std::nullopt, MarkThresholds::grading());
                ASSERT_FALSE(read.problem) << read.problem->title().toStdString();
                const auto [questions, id] = oneLevelRead(*read.straightened, layout, 1);
                ASSERT_EQ(read.questions.size(), questions.size());
                for (std::size_t i = 0; i < questions.size(); ++i)
                    EXPECT_EQ(read.questions[i].mark, questions[i].mark)
                        << "Q" << i + 1 << ": " << describe(read.questions[i].mark) << " against "
                        << describe(questions[i].mark);
                EXPECT_EQ(read.idColumns, id);
                for (const Spill& spill : spills) {
                    const MarkRead& mark = read.questions[std::size_t(spill.position)].mark;
                    if (doubles)
                        EXPECT_EQ(mark.flag, MarkFlag::double_) << "Q" << spill.position + 1 << " " << describe(mark);
                    else
                        EXPECT_EQ(mark.choice, spill.choice) << "Q" << spill.position + 1 << " " << describe(mark);
                }
            }
        }
    }
}

// A straightened sheet with the corner of a shadow (a hand's, a finger's) on an empty
// bubble C of a blank row, its soft edges across the bubble: the paper around the bubble,
// lit on three sides, tells its light only roughly, and the bubble reads darker than the
// paper. The row comes to Review saying that the shadow is why, without a darkest mark to
// take: not as a light mark on C with a "Use C" button. No blank row reads as a choice.
TEST(PageReaderSampling, AShadowsEdgeAcrossAnEmptyBubbleIsNoLightMark)
{
    const Exam e = exam(50, 4, 0);
    const SheetLayout layout(e);
    SimulatedSheet sheet = solidSheet(e, 5);
    const int blankRow = 3;
    sheet.answers[std::size_t(blankRow)].reset();
    const GrayImage page = ScanSimulator::renderPage(e, sheet, 1, copier(5), 180);
    const GrayImage straight = page.cropped(QRectF(90, 90, 1350, 1800));
    const QPointF c = SheetLayout::straightenedPoint(layout.bubbleCenter(blankRow, 2), PageReader::scale);
    int unclear = 0;
    for (const double light : {0.55, 0.45}) {
        for (const QPointF off : {QPointF(-4, -4), QPointF(0, 0), QPointF(4, 0), QPointF(-4, 4)}) {
            for (const double soft : {8.0, 16.0}) {
                GrayImage shaded = straight;
                const auto step = [&](double from, double at) {
                    const double t = std::clamp((at - from) / soft + 0.5, 0.0, 1.0);
                    return t * t * (3 - 2 * t);
                };
                // The shadow lies right of and below its corner, over a quarter of the sheet.
                for (std::int64_t y = 0; y < shaded.height(); ++y)
                    for (std::int64_t x = 0; x < shaded.width(); ++x) {
                        const double shade = step(c.x() + off.x(), x + 0.5) * step(c.y() + off.y(), y + 0.5);
                        shaded.setPixel(x, y, std::uint8_t(std::lround(straight.pixel(x, y) * (1 - (1 - light) * shade))));
                    }
                const auto [questions, id] = PageReader::sampleBubbles(shaded, layout, 1, MarkThresholds::grading());
                const MarkRead& mark = questions[std::size_t(blankRow)].mark;
                SCOPED_TRACE(testing::Message() << "light " << light << ", corner off " << off.x() << "," << off.y()
                                                << " px, edge " << soft << " px: " << describe(mark));
                for (const QuestionRead& question : questions) {
                    if (!sheet.answers[std::size_t(question.position)]) {
                        EXPECT_FALSE(question.mark.choice) << "Q" << question.position + 1;
                    }
                }
                if (mark.flag == MarkFlag::blank)
                    continue;
                ++unclear;
                EXPECT_TRUE(mark.inShadow);
                EXPECT_FALSE(mark.strongest);
                EXPECT_EQ(mark.flag, MarkFlag::faint);
            }
        }
    }
    // The corner does make the row unclear: the test looks at it.
    EXPECT_GT(unclear, 0);
}

// The soft edge of a dark shadow (a wrist's, 14 to 20 points wide as on a phone's photo)
// runs down a column of bubbles: through the middle of its A bubbles or up to 6 points to
// either side, the shadow right or left of it, at 45 % of the light down to the darkest the
// reader sees through. The edge's darkness across an empty bubble is no mark: no row reads
// a letter it wasn't drawn with, and no row marked once reads as marked twice. Every clear
// row reads as drawn, and none waits in Review as in a shadow. (Judged by the light of the
// paper's middle gaps alone, blank rows read as A with no flag, and rows marked once came
// to Review as "B and A are both marked."; read again in the light of the darkest gap,
// they came to Review as in a shadow.)
TEST(PageReaderSampling, AShadowsEdgeDownAColumnIsNoMark)
{
    const Exam e = exam(50, 4, 0);
    const SheetLayout layout(e);
    SimulatedSheet sheet = solidSheet(e, 11);
    // Down the second column: blank rows, rows marked on B, C or D, and rows marked on A.
    for (int position = 25; position < 50; ++position)
        sheet.answers[std::size_t(position)] =
            position % 4 == 0 ? std::nullopt : std::optional<int>(position % 4 == 3 ? 0 : 1 + position % 3);
    const std::vector<RowExpectation> drawn = expectations(e, sheet);
    const GrayImage page = ScanSimulator::renderPage(e, sheet, 1, clean(), 180);
    const GrayImage straight = page.cropped(QRectF(90, 90, 1350, 1800));
    const double column = SheetLayout::straightenedPoint(layout.bubbleCenter(25, 0), PageReader::scale).x();
    for (const double light : {0.45, 0.35, 0.30, 0.27, MarkReading::darkestLight}) {
        for (const double offset : {-6.0, -3.0, 0.0, 3.0, 6.0}) {
            for (const double soft : {35.0, 50.0}) {
                for (const double side : {1.0, -1.0}) {
                    SCOPED_TRACE(testing::Message() << "light " << light << ", the edge " << offset << " pt from A's centre, "
                                                    << soft << " px wide, the shadow to its "
                                                    << (side > 0 ? "right" : "left"));
                    const double edge = column + offset * PageReader::scale;
                    GrayImage shaded = straight;
                    for (std::int64_t x = 0; x < shaded.width(); ++x) {
                        const double t = std::clamp(side * (double(x) + 0.5 - edge) / soft + 0.5, 0.0, 1.0);
                        const double l = 1 - (1 - light) * t * t * (3 - 2 * t);
                        for (std::int64_t y = 0; y < shaded.height(); ++y)
                            shaded.setPixel(x, y, std::uint8_t(std::lround(straight.pixel(x, y) * l)));
                    }
                    PageRead read;
                    read.identity = SheetIdentity::of(e, 0, 1, false);
                    std::tie(read.questions, read.idColumns) =
                        PageReader::sampleBubbles(shaded, layout, 1, MarkThresholds::grading());
                    const Tally tally = judgeRead("edge", e, sheet, 1, read);
                    EXPECT_EQ(tally.misread, 0) << tally.dump;
                    for (const QuestionRead& question : read.questions) {
                        const RowExpectation& expected = drawn[std::size_t(question.position)];
                        const MarkRead& mark = question.mark;
                        EXPECT_FALSE(mark.inShadow) << "Q" << question.position + 1 << " " << describe(mark);
                        if (!(expected.cleanBlank || expected.cleanMark))
                            continue;
                        EXPECT_EQ(mark.choice, expected.cleanMark) << "Q" << question.position + 1 << " " << describe(mark);
                        EXPECT_NE(mark.flag, MarkFlag::double_) << "Q" << question.position + 1 << " " << describe(mark);
                    }
                }
            }
        }
    }
}

// A straightened page under a light that `light` gives at each pixel's centre (0 … 1).
GrayImage underLight(const GrayImage& straight, const std::function<double(double, double)>& light)
{
    GrayImage shaded = straight;
    for (std::int64_t y = 0; y < shaded.height(); ++y)
        for (std::int64_t x = 0; x < shaded.width(); ++x)
            shaded.setPixel(x, y, std::uint8_t(std::lround(straight.pixel(x, y) * light(double(x) + 0.5, double(y) + 0.5))));
    return shaded;
}

// The light under a shadow whose soft edge (`soft` pixels wide) has its middle at `middle`
// along a coordinate, the shadow beyond it: 1 before, `light` past it.
double beyondEdge(double along, double middle, double soft, double light)
{
    const double t = std::clamp((along - middle) / soft + 0.5, 0.0, 1.0);
    return 1 - (1 - light) * t * t * (3 - 2 * t);
}

// A crisp shadow's edge (a phone's or a head's in direct sun, 3 to 8 pixels wide) that
// runs past a row, between its bubbles and the next row's or between two of its choices,
// crosses no bubble's ring. Every row reads as it does in even light, those in full light
// beside the edge and those wholly under the shadow, and none waits in Review as in a
// shadow. (The paper between the rows lay under the edge, and marks in full light beside it
// were read again in that paper's light: clear rows came to Review as "In shadow".)
TEST(PageReaderSampling, RowsBesideACrispEdgeReadAsInEvenLight)
{
    const Exam e = exam(50, 4, 0);
    const SheetLayout layout(e);
    const SimulatedSheet sheet = mixedSheet(e, 23);
    const std::vector<RowExpectation> drawn = expectations(e, sheet);
    const GrayImage page = ScanSimulator::renderPage(e, sheet, 1, clean(), 180);
    const GrayImage straight = page.cropped(QRectF(90, 90, 1350, 1800));
    const std::vector<QuestionRead> even = PageReader::sampleBubbles(straight, layout, 1, MarkThresholds::grading()).first;
    const auto at = [&](int position, int choice) {
        return SheetLayout::straightenedPoint(layout.bubbleCenter(position, choice), PageReader::scale);
    };
    const double betweenRows = (at(9, 0).y() + at(10, 0).y()) / 2;
    const double betweenChoices = (at(0, 1).x() + at(0, 2).x()) / 2;
    const double point = PageReader::scale;
    struct Edge {
        const char* where;
        bool across;   // along the rows (else down the columns)
        double side;   // 1: the shadow below or right of the edge, -1: above or left
        double middle; // pixels
        double soft;   // pixels
        double light;
    } edges[] = {
        {"between rows 10 and 11, the shadow below", true, 1, betweenRows, 4, 0.35},
        {"between rows 10 and 11, 1 point nearer row 10", true, 1, betweenRows - point, 4, 0.45},
        {"between rows 10 and 11, the shadow above", true, -1, betweenRows, 8, 0.3},
        {"between B and C, the shadow right", false, 1, betweenChoices, 4, 0.4},
        {"between B and C, the shadow left", false, -1, betweenChoices, 3, 0.5},
    };
    for (const Edge& edge : edges) {
        SCOPED_TRACE(testing::Message() << edge.where << ", " << edge.soft << " px, light " << edge.light);
        const GrayImage shaded = underLight(straight, [&](double x, double y) {
            return beyondEdge(edge.side * (edge.across ? y : x), edge.side * edge.middle, edge.soft, edge.light);
        });
        ASSERT_TRUE(MarkReading::unevenLight(PageReader::paperAround(shaded, layout, 1)));
        PageRead read;
        read.identity = SheetIdentity::of(e, 0, 1, false);
        std::tie(read.questions, read.idColumns) = PageReader::sampleBubbles(shaded, layout, 1, MarkThresholds::grading());
        const Tally tally = judgeRead(edge.where, e, sheet, 1, read);
        EXPECT_EQ(tally.misread, 0) << tally.dump;
        EXPECT_EQ(tally.cleanFlagged, 0) << tally.dump;
        for (const QuestionRead& question : read.questions) {
            const MarkRead& mark = question.mark;
            const MarkRead& inEvenLight = even[std::size_t(question.position)].mark;
            EXPECT_FALSE(mark.inShadow) << "Q" << question.position + 1 << " " << describe(mark);
            if (drawn[std::size_t(question.position)].cleanMark || drawn[std::size_t(question.position)].cleanBlank) {
                EXPECT_EQ(mark.choice, inEvenLight.choice) << "Q" << question.position + 1 << " " << describe(mark);
                EXPECT_EQ(mark.flag, inEvenLight.flag) << "Q" << question.position + 1 << " " << describe(mark);
            }
        }
    }
}

// A crisp edge across the bubbles themselves: a hard-edged shadow's (3 to 10 pixels wide,
// 30 to 50 % of the light) down a column through its A bubbles, at their centre or up to 4
// points to either side, and window blinds' bands (12 to 30 pixels wide, 40 to 55 % of the
// light, 20° off the rows or the columns) over the whole sheet. The edge is a thin line of
// changing light across a bubble, a pencil mark fills it: a clear mark the edge crosses
// stays a clear mark, and a blank row under it is never read as a letter. (Read again in
// the light of the bubble's darkest side, marks in full light but for a sliver fell under
// the mark's level: 10 to 20 % of such rows came to Review as "In shadow".)
TEST(PageReaderSampling, ClearMarksUnderACrispEdgeStayClear)
{
    const Exam e = exam(50, 4, 6);
    const SheetLayout layout(e);
    SimulatedSheet sheet = solidSheet(e, 31, 0, QStringLiteral("271828"));
    // Down the first column: blank rows, and marks on A and on B.
    for (int position = 0; position < 25; ++position)
        sheet.answers[std::size_t(position)] = position % 3 == 0 ? std::nullopt : std::optional<int>(position % 3 - 1);
    const std::vector<RowExpectation> drawn = expectations(e, sheet);
    const GrayImage page = ScanSimulator::renderPage(e, sheet, 1, clean(), 180);
    const GrayImage straight = page.cropped(QRectF(90, 90, 1350, 1800));
    const double column = SheetLayout::straightenedPoint(layout.bubbleCenter(0, 0), PageReader::scale).x();
    struct Shadow {
        std::string what;
        std::function<double(double, double)> light;
    };
    std::vector<Shadow> shadows;
    for (const double offset : {-4.0, -2.0, 0.0, 2.0, 4.0})
        for (const auto& [soft, light] : {std::pair{3.0, 0.3}, std::pair{6.0, 0.4}, std::pair{10.0, 0.5}}) {
            const double middle = column + offset * PageReader::scale;
            shadows.push_back({"a hard edge " + std::to_string(offset) + " pt from A's centre, " + std::to_string(soft)
                                   + " px, light " + std::to_string(light),
                               [=](double x, double) { return beyondEdge(x, middle, soft, light); }});
        }
    for (const double turn : {20.0, 110.0})
        for (const auto& [period, soft, light] : {std::tuple{140.0, 12.0, 0.4}, std::tuple{230.0, 30.0, 0.55}}) {
            const double angle = turn * std::numbers::pi / 180;
            const double band = 0.45 * period;
            shadows.push_back({"blinds turned " + std::to_string(turn) + "°, every " + std::to_string(period) + " px, "
                                   + std::to_string(soft) + " px, light " + std::to_string(light),
                               [=](double x, double y) {
                                   double t = std::fmod(x * std::cos(angle) + y * std::sin(angle), period);
                                   if (t > (band + period) / 2)
                                       t -= period;
                                   const double into = 1 - beyondEdge(t, 0, soft, 0);
                                   const double outOf = 1 - beyondEdge(t, band, soft, 0);
                                   return 1 - (1 - light) * into * (1 - outOf);
                               }});
        }
    int crossed = 0;
    for (const Shadow& shadow : shadows) {
        SCOPED_TRACE(shadow.what);
        const GrayImage shaded = underLight(straight, shadow.light);
        PageRead read;
        read.identity = SheetIdentity::of(e, 0, 1, false);
        std::tie(read.questions, read.idColumns) = PageReader::sampleBubbles(shaded, layout, 1, MarkThresholds::grading());
        const Tally tally = judgeRead("edge", e, sheet, 1, read);
        EXPECT_EQ(tally.misread, 0) << tally.dump;
        EXPECT_EQ(tally.cleanFlagged, 0) << tally.dump;
        for (const QuestionRead& question : read.questions) {
            const RowExpectation& expected = drawn[std::size_t(question.position)];
            EXPECT_EQ(question.mark.choice, expected.cleanMark) << "Q" << question.position + 1 << " " << describe(question.mark);
            // Rows whose bubbles the edge crosses: the test looks at them.
            for (int choice = 0; choice < e.choiceCount; ++choice) {
                const QPointF c = SheetLayout::straightenedPoint(layout.bubbleCenter(question.position, choice), PageReader::scale);
                const double low = std::min({shadow.light(c.x() - 12, c.y()), shadow.light(c.x() + 12, c.y()),
                                             shadow.light(c.x(), c.y() - 12), shadow.light(c.x(), c.y() + 12)});
                const double high = std::max({shadow.light(c.x() - 12, c.y()), shadow.light(c.x() + 12, c.y()),
                                              shadow.light(c.x(), c.y() - 12), shadow.light(c.x(), c.y() + 12)});
                crossed += expected.cleanMark == choice && high - low > 0.2;
            }
        }
    }
    EXPECT_GT(crossed, 100);
}

// A copier scan of a two-choice sheet where a third of the rows carry marks spilling over
// their neighbours' rings, so that at some column's end three rows in a row show none:
// the four corner squares are plain, and the rings no ink covers further in prove where
// the page lies. It is read, and no row is misread. (It was set aside as "Corner squares
// not found".) When ink covers the rings of a column's first six rows, nothing
// proves it, and the page says so in words of its own.
TEST(PageReaderRegistration, RingsThatNoInkCoversProveThePage)
{
    const Exam e = exam(60, 2, 0);
    for (const std::uint64_t seed : {3002, 3007, 3010, 3013, 3021}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const SimulatedSheet sheet = solidSheet(e, seed, 0, QStringLiteral("4711"));
        SplitMix64 random(seed ^ 0x77);
        std::vector<Spill> spills;
        for (int position = 0; position < e.questionCount; ++position)
            if (sheet.answers[std::size_t(position)] && random.nextBelow(3) == 0)
                spills.push_back({position, *sheet.answers[std::size_t(position)], random.nextUniform(12, 14)});
        const GrayImage page = renderWithSpills(e, sheet, 1, spills, copier(seed), gradingDpi);
        const PageRead read = PageReader::read(page, e, std::nullopt, MarkThresholds::grading());
        ASSERT_FALSE(read.problem) << read.problem->title().toStdString();
        const Tally tally = judgeRead("two choices", e, sheet, 1, read);
        EXPECT_EQ(tally.misread, 0) << tally.dump;
        const auto [questions, id] = oneLevelRead(*read.straightened, SheetLayout(e), 1);
        ASSERT_EQ(read.questions.size(), questions.size());
        for (std::size_t i = 0; i < questions.size(); ++i)
            EXPECT_EQ(read.questions[i].mark, questions[i].mark)
                << "Q" << i + 1 << ": " << describe(read.questions[i].mark) << " against " << describe(questions[i].mark);
    }

    SimulatedSheet sheet = solidSheet(e, 3002, 0, QStringLiteral("4711"));
    std::vector<Spill> spills;
    for (int position = 0; position < 6; ++position) {
        sheet.answers[std::size_t(position)] = position % 2;
        spills.push_back({position, position % 2, 14});
    }
    const GrayImage page = renderWithSpills(e, sheet, 1, spills, copier(3002), gradingDpi);
    const PageRead read = PageReader::read(page, e, std::nullopt, MarkThresholds::grading());
    EXPECT_EQ(read.problem, PageProblem::coveredRings()) << (read.problem ? read.problem->title().toStdString() : "read");
    EXPECT_EQ(read.identity, SheetIdentity::of(e, 0, 1, false));
    EXPECT_TRUE(read.questions.empty());
}

TEST(PageReaderSampling, ReadRowsNormalizesWithThePagesLevels)
{
    const std::vector<QuestionRead> rows = PageReader::readRows(
        {100, 101, 102}, {{0.05, 0.6, 0.05}, {0.05, 0.05, 0.05}, {0.6, 0.6, 0.05}}, 0.05, 0.6,
        MarkThresholds::grading());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].position, 100);
    EXPECT_EQ(rows[0].mark, MarkReading::read({0, 1, 0}));
    EXPECT_EQ(rows[1].mark.flag, MarkFlag::blank);
    EXPECT_EQ(rows[2].position, 102);
    EXPECT_EQ(rows[2].mark.flag, MarkFlag::double_);
}

TEST(PageReaderBlackAndWhite, PagesOfTwoLevels)
{
    // A 1-bit scan decodes to two levels, whichever two; anything with a third is not one.
    const auto page = [](std::vector<std::uint8_t> levels) {
        GrayImage image(40, 30, levels.front());
        for (std::size_t i = 1; i < levels.size(); ++i)
            image.setPixel(std::int64_t(i * 7), std::int64_t(i * 3), levels[i]);
        return image;
    };
    struct Case {
        std::vector<std::uint8_t> levels;
        bool twoLevels;
    } cases[] = {
        {{255}, true},
        {{255, 0, 0}, true},
        {{0, 255}, true},
        {{230, 40}, true},       // a two-colour picture of another paper and ink
        {{255, 0, 128}, false},
        {{255, 254, 0}, false},  // grain
        {{244, 230, 60, 255}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageReader::hasTwoLevels(page(c.levels)), c.twoLevels) << c.levels.size() << " levels given";
}

} // namespace
