/*
 * Checks the simulated scanner from pencil marks to finished scan by rendering sheets to gray
 * images and measuring the pixels. Most tests build an exam and a filled-in sheet, call
 * ScanSimulator::renderPage with a distortion, then sample darkness at positions taken from
 * SheetLayout or decode the QR code. Randomness comes from explicit seeds, so exact pixels and
 * generator states can be compared. The neutral distortion from none() keeps page geometry intact,
 * which lets layout coordinates be used directly as sampling points. The last test wraps gray
 * images into a PDF and inspects it with external tools.
 */
#include "Sheets/ScanSimulator.h"
#include "Sheets/SheetIdentity.h"

#include "SheetTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>

#include <QPainter>
#include <gtest/gtest.h>

namespace {

constexpr double dpi = 200;

// Leaves the page straight, unscaled and on white paper, without noise or specks. The seed 11
// still matters, because it feeds the generator that draws the pencil strokes.
ScanDistortion none()
{
    return ScanDistortion{0, 0, 1, QPointF(0, 0), 0, 0, 255, 11};
}

// Answers are zero-based choices in question order, and std::nullopt leaves a question blank.
SimulatedSheet sheet(std::vector<std::optional<int>> answers = {}, std::optional<QString> id = std::nullopt)
{
    SimulatedSheet s;
    s.answers = std::move(answers);
    s.studentID = std::move(id);
    return s;
}

// Mean darkness 0 … 1 of a disc around a page point in an image rendered at `dpi`.
double darknessAt(const GrayImage& image, QPointF point, double radiusPoints = 4)
{
    // Layout positions are in points, 72 to the inch, while the image is in pixels. At 200 dpi the
    // default radius of 4 points becomes about 11.1 pixels. An image rendered at another
    // resolution would be sampled in the wrong place.
    return image.darkness(point.x() * dpi / 72, point.y() * dpi / 72, radiusPoints * dpi / 72);
}

TEST(ScanDistortion, SeededValues)
{
    // Computed independently from the generator's definition.
    const ScanDistortion d = ScanDistortion::random(3);
    // The tolerance matches the six decimals written here. A change in how random() turns a seed
    // into values fails this test, and would also alter all scans made from existing seeds.
    EXPECT_NEAR(d.rotation, -0.927719, 1e-6);
    EXPECT_NEAR(d.shear, 0.002404, 1e-6);
    EXPECT_NEAR(d.scale, 1.000324, 1e-6);
    EXPECT_NEAR(d.offset.x(), -3.417066, 1e-6);
    EXPECT_NEAR(d.offset.y(), -2.268487, 1e-6);
    EXPECT_EQ(d.noise, 14);
    EXPECT_EQ(d.specks, 60);
    EXPECT_EQ(d.paper, 244);
    EXPECT_EQ(d.seed, 3u);
}

TEST(ScanSimulator, RenderingTwiceGivesIdenticalPixels)
{
    const Exam exam = SheetTest::exam(30);
    const SimulatedSheet s = sheet({1, 2, 3, 0, std::nullopt, 2}, QStringLiteral("204501"));
    const GrayImage a = ScanSimulator::renderPage(exam, s, 1, ScanDistortion::random(9), 150);
    const GrayImage b = ScanSimulator::renderPage(exam, s, 1, ScanDistortion::random(9), 150);
    // Letter paper at 150 dpi: 8.5 × 150 = 1275 and 11 × 150 = 1650.
    EXPECT_EQ(a.width(), 1275);
    EXPECT_EQ(a.height(), 1650);
    EXPECT_TRUE(a == b);
    const GrayImage c = ScanSimulator::renderPage(exam, s, 1, ScanDistortion::random(10), 150);
    EXPECT_FALSE(a == c) << "another seed moves the page and its grain";
}

TEST(ScanSimulator, MarksAndIDLandOnTheirBubbles)
{
    const Exam exam = SheetTest::exam(30, 4, 6);
    const SheetLayout layout(exam);
    SimulatedSheet s = sheet({1, std::nullopt, 3}, QStringLiteral("12345678"));
    // Styles are keyed by zero-based question, so this turns the answer 3 of the third question
    // into an erasure.
    s.styles[2] = PencilMark::erased;
    // Question 1 has no answer of its own, so this extra light mark on choice 0 is the sole mark
    // in its row.
    s.extras.push_back({1, 0, PencilMark::light});
    const GrayImage page = ScanSimulator::renderPage(exam, s, 1, none(), dpi);
    EXPECT_GT(darknessAt(page, layout.bubbleCenter(0, 1)), 0.6);   // solid
    EXPECT_LT(darknessAt(page, layout.bubbleCenter(0, 0)), 0.15);  // untouched bubble
    const double light = darknessAt(page, layout.bubbleCenter(1, 0));
    const double erased = darknessAt(page, layout.bubbleCenter(2, 3));
    EXPECT_GT(light, 0.2);
    EXPECT_LT(light, 0.55);
    EXPECT_LT(erased, light) << "an erasure is lighter than a light mark";
    // Eight digits on a six-digit sheet: the last six, 345678.
    const int expected[] = {3, 4, 5, 6, 7, 8};
    for (int column = 0; column < 6; ++column) {
        EXPECT_GT(darknessAt(page, layout.idBubbleCenter(column, expected[column]), 3), 0.6) << column;
        // The digit five places away serves as the empty control bubble; for 7 it is (7 + 5) % 10
        // = 2.
        EXPECT_LT(darknessAt(page, layout.idBubbleCenter(column, (expected[column] + 5) % 10), 3), 0.2) << column;
    }
}

TEST(ScanSimulator, ShortIDFillsTheRightmostColumns)
{
    const Exam exam = SheetTest::exam(10, 4, 6);
    const SheetLayout layout(exam);
    // Characters other than digits are dropped, leaving 4712, which is then aligned to the right
    // of the six columns.
    const GrayImage page = ScanSimulator::renderPage(exam, sheet({}, QStringLiteral("4 a7-1 2")), 1, none(), dpi);
    // -1 equals no digit, so all ten bubbles in the first two columns must stay light.
    const int expected[] = {-1, -1, 4, 7, 1, 2};
    for (int column = 0; column < 6; ++column)
        for (int digit = 0; digit < 10; ++digit) {
            const double d = darknessAt(page, layout.idBubbleCenter(column, digit), 3);
            if (digit == expected[column])
                EXPECT_GT(d, 0.6) << column;
            else
                EXPECT_LT(d, 0.25) << column << " " << digit;
        }
    // A test without ID digits draws no ID at all.
    const Exam noID = SheetTest::exam(10, 4, 0);
    const GrayImage plain = ScanSimulator::renderPage(noID, sheet(), 1, none(), dpi);
    EXPECT_TRUE(ScanSimulator::renderPage(noID, sheet({}, QStringLiteral("123")), 1, none(), dpi) == plain);
}

TEST(ScanSimulator, DrawsEachStyleWithItsDraws)
{
    QImage canvas(50, 50, QImage::Format_RGB32);
    QPainter painter(&canvas);
    for (PencilMark style : allPencilMarks()) {
        // A fresh generator for each style makes the final state depend on that style's draws
        // alone.
        SplitMix64 random(77);
        ScanSimulator::drawMark(style, QPointF(25, 25), 6, random, painter);
        const std::uint64_t draws = style == PencilMark::check ? 2 : 16;
        // SplitMix64 adds gamma to its state once per draw, so the state reveals the number of
        // draws, with unsigned wraparound harmless on both sides. A style that drew more or fewer
        // numbers would shift the randomness of whatever is drawn after it from the same
        // generator.
        EXPECT_EQ(random.state, 77 + draws * SplitMix64::gamma) << rawValue(style).toStdString();
    }
}

TEST(ScanSimulator, QuarterTurnSwapsTheSides)
{
    const Exam exam = SheetTest::exam(20);
    ScanDistortion turn = none();
    turn.rotation = 90;
    const GrayImage page = ScanSimulator::renderPage(exam, sheet(), 1, turn, 100);
    // The image grows to fit the turned page instead of cropping it: 850 × 1100 becomes 1100 ×
    // 850.
    EXPECT_EQ(page.width(), 1100);
    EXPECT_EQ(page.height(), 850);
    turn.rotation = 180;
    const GrayImage upsideDown = ScanSimulator::renderPage(exam, sheet(), 1, turn, 100);
    EXPECT_EQ(upsideDown.width(), 850);
    EXPECT_EQ(upsideDown.height(), 1100);
    // Upside down, the QR code sits at the image's bottom left.
    const auto codes = SheetTest::decodeQR(upsideDown.toImage());
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_LT(codes[0].bounds.center().x(), 850 / 2);
    EXPECT_GT(codes[0].bounds.center().y(), 1100 / 2);
}

TEST(ScanSimulator, WithoutNoiseThePageIsAsDrawn)
{
    const Exam exam = SheetTest::exam(20);
    const GrayImage scanned = ScanSimulator::renderPage(exam, sheet({0, 1}), 1, none(), 100);
    // Builds the expected page by hand, without the scanning step, at the same 100 dpi.
    const GrayImage drawn = GrayImage::drawn(pageSize(exam.paper), 100 / 72.0, 255, [&](QPainter& painter) {
        (void)SheetRenderer::drawPage(exam, 0, 1, std::nullopt, painter);
        // Must equal the generator seed renderPage derives: distortion seed 11 times 31 plus page
        // 1, giving 342. With another seed the strokes would differ and the comparison would fail.
        SplitMix64 random(11 * 31 + 1);
        ScanSimulator::drawMarks(sheet({0, 1}), SheetLayout(exam), 1, random, painter);
    });
    // Stops here on a size mismatch, since the loop below indexes both buffers with one counter.
    ASSERT_EQ(scanned.pixels().size(), drawn.pixels().size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < drawn.pixels().size(); ++i)
        differing += std::abs(int(drawn.pixels()[i]) - int(scanned.pixels()[i])) > 2;
    // Differences of up to two gray levels are ignored as resampling error. Of the 850 × 1100 =
    // 935000 pixels, fewer than 935 may differ by more.
    EXPECT_LT(differing, drawn.pixels().size() / 1000) << "an identity transform copies the page";
}

TEST(ScanSimulator, TheCodeSurvivesTheScanner)
{
    // Versions count from 0 but pages from 1.
    for (int version : {0, 1}) {
        const Exam exam = SheetTest::exam(150, 5, 8, Paper::a4, 2);
        SimulatedSheet s = sheet({}, QStringLiteral("42"));
        s.version = version;
        for (int page : {1, 2}) {
            // Seed 3 is the distortion pinned in SeededValues: nearly a degree of rotation, noise
            // 14 and 60 specks.
            const GrayImage scan = ScanSimulator::renderPage(exam, s, page, ScanDistortion::random(3), 150);
            const auto codes = SheetTest::decodeQR(scan.toImage());
            ASSERT_EQ(codes.size(), 1u) << version << " " << page;
            const auto identity = parseSheetPayload(QString::fromStdString(codes[0].text));
            ASSERT_TRUE(identity.has_value());
            EXPECT_EQ(*identity, SheetIdentity::of(exam, version, page, false));
        }
    }
}

} // namespace

namespace {

TEST(ScanSimulator, ScanPDFHasOneLetterPagePerImage)
{
    // An empty image list yields no PDF rather than one without pages.
    EXPECT_FALSE(ScanSimulator::scanPDF({}, 150).has_value());
    // The resolution sets the page size: 1275 / 150 × 72 = 612 points and 1650 / 150 × 72 = 792.
    const auto pdf = ScanSimulator::scanPDF({GrayImage(1275, 1650, 200), GrayImage(1275, 1650, 90)}, 150);
    ASSERT_TRUE(pdf.has_value());
    const TestSupport::PdfFile file(*pdf, QStringLiteral("scan.pdf"));
    const auto info = file.info();
    EXPECT_EQ(file.pageCount(), 2);
    EXPECT_EQ(info.at(QStringLiteral("Page size")), QStringLiteral("612 x 792 pts (letter)"));
    EXPECT_EQ(info.at(QStringLiteral("Title")), QStringLiteral("Scan"));
    EXPECT_EQ(info.at(QStringLiteral("Creator")), QStringLiteral("Ovelle"));
    // Stored as 8-bit gray images, the way a copier's gray scan is.
    const QString images =
        QString::fromUtf8(TestSupport::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file.path()}));
    // The pattern follows the pdfimages columns width, height, color, components and bits per
    // component, with \s+ absorbing the padding between them.
    EXPECT_TRUE(images.contains(QRegularExpression(QStringLiteral("1275\\s+1650\\s+gray\\s+1\\s+8")))) << images.toStdString();
}

} // namespace
