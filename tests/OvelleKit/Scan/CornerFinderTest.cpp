#include "Scan/CornerFinder.h"
#include "Scan/RectangleDetector.h"

#include "Exam/SplitMix64.h"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// --- synthetic pages ---------------------------------------------------------------------

// A US Letter page at 200 dpi: corner squares of 18 points are 50 pixels, their centres
// 36 points (100 pixels) in from each edge.
constexpr int pageWidth = 1700;
constexpr int pageHeight = 2200;
constexpr double side = 50;
const CornerFinder::Corners uprightCentres = {QPointF(100, 100), QPointF(1600, 100), QPointF(1600, 2100),
                                             QPointF(100, 2100)};

struct Square {
    QPointF centre;
    double side = 50;
    double degrees = 0;
};

void drawSquare(QPainter& painter, const Square& square)
{
    painter.save();
    painter.translate(square.centre);
    painter.rotate(square.degrees);
    painter.fillRect(QRectF(-square.side / 2, -square.side / 2, square.side, square.side), Qt::black);
    painter.restore();
}

// What else a sheet prints near its corners: header text bars, rows of bubbles (some
// filled), and a QR-like block of modules in the top-right area.
void drawSheetClutter(QPainter& painter, SplitMix64& random)
{
    painter.setPen(QPen(Qt::black, 2));
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 5; ++column) {
            const QPointF centre(220 + column * 45, 300 + row * 40);
            painter.setBrush(random.nextBelow(4) == 0 ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
            painter.drawEllipse(centre, 14, 14);
            painter.drawEllipse(centre + QPointF(1100, 1450), 14, 14);
        }
    painter.setBrush(Qt::NoBrush);
    painter.fillRect(QRectF(200, 150, 600, 22), Qt::black);
    painter.fillRect(QRectF(200, 190, 300, 14), Qt::black);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 29; ++x)
            if (random.nextBelow(2) == 0)
                painter.fillRect(QRectF(1300 + x * 6, 180 + y * 6, 6, 6), Qt::black);
    painter.fillRect(QRectF(1300, 180, 42, 42), Qt::black); // a finder-pattern-sized block
}

// Scanner noise: every pixel moved by up to ±amplitude, and a few pixels in a thousand
// flipped to black or white.
void addNoise(GrayImage& image, std::uint64_t seed, int amplitude)
{
    SplitMix64 random(seed);
    for (std::int64_t y = 0; y < image.height(); ++y)
        for (std::int64_t x = 0; x < image.width(); ++x) {
            int value = image.pixel(x, y) + int(random.nextBelow(std::uint64_t(2 * amplitude + 1))) - amplitude;
            const std::uint64_t speck = random.nextBelow(1000);
            if (speck < 2)
                value = 0;
            else if (speck < 4)
                value = 255;
            image.setPixel(x, y, static_cast<std::uint8_t>(std::clamp(value, 0, 255)));
        }
}

// The squares and, when asked, the sheet's other printing, all turned by `degrees`
// about the page's centre as a crooked scan shows them.
// A scanner's softness: two passes of a 3 × 3 box blur.
void blur(GrayImage& image)
{
    for (int pass = 0; pass < 2; ++pass) {
        const GrayImage source = image;
        for (std::int64_t y = 1; y + 1 < image.height(); ++y)
            for (std::int64_t x = 1; x + 1 < image.width(); ++x) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += source.pixel(x + dx, y + dy);
                image.setPixel(x, y, static_cast<std::uint8_t>((sum + 4) / 9));
            }
    }
}

GrayImage drawPage(const std::vector<Square>& squares, double degrees = 0, bool clutter = false,
                   std::uint64_t seed = 1)
{
    return GrayImage::drawn(QSizeF(pageWidth, pageHeight), 1, 255, [&](QPainter& painter) {
        painter.translate(pageWidth / 2.0, pageHeight / 2.0);
        painter.rotate(degrees);
        painter.translate(-pageWidth / 2.0, -pageHeight / 2.0);
        for (const Square& square : squares)
            drawSquare(painter, square);
        if (clutter) {
            SplitMix64 random(seed);
            drawSheetClutter(painter, random);
        }
    });
}

// The upright centres turned by `degrees` about the page's centre.
CornerFinder::Corners turnedCentres(double degrees)
{
    const double a = degrees * std::numbers::pi / 180;
    const QPointF middle(pageWidth / 2.0, pageHeight / 2.0);
    CornerFinder::Corners turned;
    for (std::size_t k = 0; k < 4; ++k) {
        const QPointF d = uprightCentres[k] - middle;
        turned[k] = middle + QPointF(d.x() * std::cos(a) - d.y() * std::sin(a), d.x() * std::sin(a) + d.y() * std::cos(a));
    }
    return turned;
}

std::vector<Square> cornerSquares(const CornerFinder::Corners& centres)
{
    std::vector<Square> squares;
    for (const QPointF& centre : centres)
        squares.push_back({centre, side, 0});
    return squares;
}

void expectCorners(const std::optional<CornerFinder::Corners>& found, const CornerFinder::Corners& expected,
                   double tolerance)
{
    ASSERT_TRUE(found) << "no corners found";
    for (std::size_t k = 0; k < 4; ++k) {
        const double error = std::hypot((*found)[k].x() - expected[k].x(), (*found)[k].y() - expected[k].y());
        EXPECT_LE(error, tolerance) << "corner " << k << " found at (" << (*found)[k].x() << ", " << (*found)[k].y()
                                    << "), expected (" << expected[k].x() << ", " << expected[k].y() << ")";
    }
}

// --- CornerMethod ------------------------------------------------------------------------------

TEST(CornerMethod, IsStoredAsItsRawValue)
{
    for (CornerMethod method : {CornerMethod::vision, CornerMethod::blobs}) {
        EXPECT_EQ(cornerMethodFromRawValue(rawValue(method)), method);
        const auto bytes = Json::encodeValue(method);
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(*bytes, "\"" + rawValue(method).toUtf8() + "\"");
        const auto back = Json::decodeValue<CornerMethod>(*bytes);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, method);
    }
    EXPECT_EQ(rawValue(CornerMethod::vision), "vision");
    EXPECT_EQ(rawValue(CornerMethod::blobs), "blobs");
    for (const char* bad : {"\"Vision\"", "\"blob\"", "\"\"", "1", "null", "{}"})
        EXPECT_FALSE(Json::decodeValue<CornerMethod>(bad).ok()) << bad;
    EXPECT_FALSE(cornerMethodFromRawValue(QStringLiteral("BLOBS")));
}

// --- threshold and regions -----------------------------------------------------------------

TEST(CornerFinder, ThresholdIsOtsusFirstMaximumClamped)
{
    const auto halves = [](std::uint8_t dark, std::uint8_t light) {
        GrayImage image(100, 100, light);
        for (std::int64_t y = 0; y < 50; ++y)
            for (std::int64_t x = 0; x < 100; ++x)
                image.setPixel(x, y, dark);
        return image;
    };
    EXPECT_EQ(CornerFinder::threshold(GrayImage(100, 100, 255)), 128); // one level: no split
    EXPECT_EQ(CornerFinder::threshold(GrayImage(100, 100, 30)), 128);
    EXPECT_EQ(CornerFinder::threshold(halves(0, 255)), 70);    // split at 0, clamped up
    EXPECT_EQ(CornerFinder::threshold(halves(200, 255)), 180); // dark background, split at 200
    EXPECT_EQ(CornerFinder::threshold(halves(100, 220)), 100); // the first of the equal maxima

    // A large page is sampled (every 11th pixel of 2 200 000 here); the split between
    // ink and paper still lands on the ink's level.
    GrayImage page(1000, 2200, 240);
    for (std::int64_t y = 0; y < 2200; ++y)
        for (std::int64_t x = 0; x < 300; ++x)
            page.setPixel(x, y, 90);
    EXPECT_EQ(CornerFinder::threshold(page), 90);
}

TEST(CornerFinder, SearchRegionsAreTheCornerThirds)
{
    const std::array<QRectF, 4> regions = CornerFinder::searchRegions(1001, 1305);
    EXPECT_EQ(regions[0], QRectF(0, 0, 300, 391));
    EXPECT_EQ(regions[1], QRectF(701, 0, 300, 391));
    EXPECT_EQ(regions[2], QRectF(701, 914, 300, 391));
    EXPECT_EQ(regions[3], QRectF(0, 914, 300, 391));
}

// --- darkCentroid ----------------------------------------------------------------------------

TEST(CornerFinder, DarkCentroidWindows)
{
    const GrayImage black(20, 20, 0);
    // Clipped to a single column at the left edge, or a single row at the bottom: none.
    EXPECT_FALSE(CornerFinder::darkCentroid(black, 128, QPointF(0.2, 10), 0.5));
    EXPECT_FALSE(CornerFinder::darkCentroid(black, 128, QPointF(10, 19.6), 0.5));
    // Wholly outside, or nowhere.
    EXPECT_FALSE(CornerFinder::darkCentroid(black, 128, QPointF(std::nan(""), 10), 2));
    EXPECT_FALSE(CornerFinder::darkCentroid(black, 128, QPointF(-5, 10), 2));
    EXPECT_FALSE(CornerFinder::darkCentroid(black, 128, QPointF(30, 10), 2));
    // A 2 × 2 window of dark pixels: its centre.
    EXPECT_EQ(CornerFinder::darkCentroid(black, 128, QPointF(1, 1), 0.5), QPointF(1, 1));
    EXPECT_EQ(CornerFinder::darkCentroid(black, 128, QPointF(10.7, 10.2), 0.5), QPointF(11, 10));

    // Three dark pixels are too few; a fourth makes their mean.
    GrayImage sparse(20, 20, 255);
    sparse.setPixel(5, 5, 0);
    sparse.setPixel(6, 5, 0);
    sparse.setPixel(5, 8, 0);
    EXPECT_FALSE(CornerFinder::darkCentroid(sparse, 128, QPointF(6, 6), 3));
    sparse.setPixel(8, 8, 0);
    EXPECT_EQ(CornerFinder::darkCentroid(sparse, 128, QPointF(6, 6), 3), QPointF(6.5, 7));
    // Dark means strictly below the threshold.
    GrayImage atThreshold(20, 20, 128);
    EXPECT_FALSE(CornerFinder::darkCentroid(atThreshold, 128, QPointF(10, 10), 4));
    EXPECT_TRUE(CornerFinder::darkCentroid(atThreshold, 129, QPointF(10, 10), 4));
}

// --- both routes on drawn pages ----------------------------------------------------------------

TEST(CornerFinder, BothRoutesFindTheSquaresOfAnUprightPage)
{
    const GrayImage page = drawPage(cornerSquares(uprightCentres), 0, true);
    const std::uint8_t t = CornerFinder::threshold(page);
    expectCorners(CornerFinder::findWithVision(page, t, side), uprightCentres, 0.5);
    expectCorners(CornerFinder::findBlobs(page, t, side), uprightCentres, 0.5);
}

TEST(CornerFinder, BothRoutesFindTheSquaresOfCrookedNoisyScans)
{
    const double angles[] = {-4, -1.5, 0.7, 2, 3.5};
    std::uint64_t seed = 11;
    for (double degrees : angles) {
        SCOPED_TRACE(testing::Message() << "turned " << degrees << "°");
        const CornerFinder::Corners expected = turnedCentres(degrees);
        GrayImage page = drawPage(cornerSquares(uprightCentres), degrees, true, seed);
        if (seed % 2 == 0)
            blur(page);
        addNoise(page, seed++, 40);
        const std::uint8_t t = CornerFinder::threshold(page);
        expectCorners(CornerFinder::findWithVision(page, t, side), expected, 1.5);
        expectCorners(CornerFinder::findBlobs(page, t, side), expected, 1.5);
    }
}

TEST(CornerFinder, SquaresOfAnotherScaleWithinTheBoundsAreFound)
{
    // A page scanned a little larger or smaller than expected: sides 0.8 s and 1.5 s.
    for (double scale : {0.8, 1.5}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        std::vector<Square> squares = cornerSquares(uprightCentres);
        for (Square& square : squares)
            square.side = side * scale;
        const GrayImage page = drawPage(squares);
        expectCorners(CornerFinder::findWithVision(page, 128, side), uprightCentres, 0.5);
        expectCorners(CornerFinder::findBlobs(page, 128, side), uprightCentres, 0.5);
    }
}

TEST(CornerFinder, TheSquareNearerTheCornerWins)
{
    // In the top-left region the far square comes first in reading order (higher up)
    // and would win if the first found were taken.
    std::vector<Square> squares = cornerSquares(uprightCentres);
    squares[0].centre = QPointF(90, 150);
    squares.push_back({QPointF(400, 80), side, 0});
    const GrayImage page = drawPage(squares);
    CornerFinder::Corners expected = uprightCentres;
    expected[0] = QPointF(90, 150);
    expectCorners(CornerFinder::findWithVision(page, 128, side), expected, 0.5);
    expectCorners(CornerFinder::findBlobs(page, 128, side), expected, 0.5);

    // And in the bottom-right region, where the target is the far corner of the page.
    squares = cornerSquares(uprightCentres);
    squares.push_back({QPointF(1500, 2000), side, 0});
    const GrayImage second = drawPage(squares);
    expectCorners(CornerFinder::findWithVision(second, 128, side), uprightCentres, 0.5);
    expectCorners(CornerFinder::findBlobs(second, 128, side), uprightCentres, 0.5);
}

TEST(CornerFinder, BlobsKeepTheFirstOfEquallyNearSquares)
{
    // Two squares exactly as far from the top-left corner: the one met first in reading
    // order (the upper one) stays.
    std::vector<Square> squares = cornerSquares(uprightCentres);
    squares[0].centre = QPointF(100, 300);
    squares.push_back({QPointF(300, 100), side, 0});
    const std::optional<CornerFinder::Corners> found = CornerFinder::findBlobs(drawPage(squares), 128, side);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[0], QPointF(300, 100));
}

TEST(CornerFinder, BlobsRejectASquareCutNarrowByTheEdge)
{
    // The top-left square pushed off the left edge so that only part of it shows.
    const auto withVisibleWidth = [](double visible) {
        std::vector<Square> squares = cornerSquares(uprightCentres);
        squares[0].centre = QPointF(visible - side / 2, 100);
        return drawPage(squares);
    };
    EXPECT_FALSE(CornerFinder::findBlobs(withVisibleWidth(0.5 * side), 128, side)); // narrower than 0.55 s
    const std::optional<CornerFinder::Corners> wide = CornerFinder::findBlobs(withVisibleWidth(0.65 * side), 128, side);
    ASSERT_TRUE(wide);
    EXPECT_NEAR((*wide)[0].x(), 0.65 * side / 2, 0.5);
    EXPECT_NEAR((*wide)[0].y(), 100, 0.5);
}

TEST(CornerFinder, ASmudgeInOneCornerGivesNothing)
{
    std::vector<Square> squares = cornerSquares(uprightCentres);
    squares.pop_back(); // no square bottom left
    const GrayImage page = GrayImage::drawn(QSizeF(pageWidth, pageHeight), 1, 255, [&](QPainter& painter) {
        for (const Square& square : squares)
            drawSquare(painter, square);
        // A thumb smudge: a dark, ragged stroke where the square should be.
        QPainterPath smudge;
        smudge.moveTo(60, 2060);
        smudge.cubicTo(120, 2040, 90, 2140, 170, 2120);
        painter.setPen(QPen(QColor(40, 40, 40), 14, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(smudge);
        painter.setPen(QPen(QColor(90, 90, 90), 6));
        painter.drawLine(QPointF(70, 2150), QPointF(160, 2080));
    });
    const std::uint8_t t = CornerFinder::threshold(page);
    EXPECT_FALSE(CornerFinder::findWithVision(page, t, side));
    EXPECT_FALSE(CornerFinder::findBlobs(page, t, side));

    // The same three squares with the fourth in place are found: the smudge alone failed.
    squares.push_back({uprightCentres[3], side, 0});
    const GrayImage whole = drawPage(squares);
    EXPECT_TRUE(CornerFinder::findWithVision(whole, t, side));
    EXPECT_TRUE(CornerFinder::findBlobs(whole, t, side));
}

TEST(CornerFinder, OutlinesAndDiscsAreNotSquares)
{
    // Outlined squares in every corner: the detector finds their outlines, but they are
    // hollow; their ink is too thin a share of their box for a blob.
    const GrayImage outlines = GrayImage::drawn(QSizeF(pageWidth, pageHeight), 1, 255, [&](QPainter& painter) {
        painter.setPen(QPen(Qt::black, 5));
        for (const QPointF& centre : uprightCentres)
            painter.drawRect(QRectF(centre - QPointF(25, 25), QSizeF(50, 50)));
    });
    EXPECT_FALSE(CornerFinder::findWithVision(outlines, 128, side));
    EXPECT_FALSE(CornerFinder::findBlobs(outlines, 128, side));

    // Filled discs of the squares' size are no rectangles. (The blob route does take
    // them: its bounds on area, box and fill admit a disc; it runs only when this one
    // fails.)
    const GrayImage discs = GrayImage::drawn(QSizeF(pageWidth, pageHeight), 1, 255, [&](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (const QPointF& centre : uprightCentres)
            painter.drawEllipse(centre, 28, 28);
    });
    EXPECT_FALSE(CornerFinder::findWithVision(discs, 128, side));
}

TEST(CornerFinder, TinyImagesGiveNothing)
{
    // Regions of 0 × 0 pixels, and regions too small to hold a square.
    EXPECT_FALSE(CornerFinder::findWithVision(GrayImage(3, 3, 0), 128, side));
    EXPECT_FALSE(CornerFinder::findBlobs(GrayImage(3, 3, 0), 128, side));
    EXPECT_FALSE(CornerFinder::findWithVision(GrayImage(100, 100, 0), 128, side));
    EXPECT_FALSE(CornerFinder::findBlobs(GrayImage(100, 100, 0), 128, side));
}

TEST(CornerFinder, TimingOnALetterPage)
{
    const CornerFinder::Corners expected = turnedCentres(1.5);
    GrayImage page = drawPage(cornerSquares(uprightCentres), 1.5, true, 5);
    addNoise(page, 5, 30);
    const int runs = 10;
    std::optional<CornerFinder::Corners> vision;
    std::optional<CornerFinder::Corners> blobs;
    double thresholdMs = 0;
    double visionMs = 0;
    double blobsMs = 0;
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (int run = 0; run < runs; ++run) {
        const auto t0 = Clock::now();
        const std::uint8_t t = CornerFinder::threshold(page);
        const auto t1 = Clock::now();
        vision = CornerFinder::findWithVision(page, t, side);
        const auto t2 = Clock::now();
        blobs = CornerFinder::findBlobs(page, t, side);
        const auto t3 = Clock::now();
        thresholdMs += ms(t1 - t0);
        visionMs += ms(t2 - t1);
        blobsMs += ms(t3 - t2);
    }
    std::printf("[ timing   ] 1700 x 2200 page, mean of %d: threshold %.2f ms, findWithVision %.2f ms, "
                "findBlobs %.2f ms\n",
                runs, thresholdMs / runs, visionMs / runs, blobsMs / runs);
    expectCorners(vision, expected, 1.5);
    expectCorners(blobs, expected, 1.5);
}

// --- the rectangle detector ------------------------------------------------------------------

TEST(RectangleDetector, FindsQuadrilateralsWithTheirCornersInOrder)
{
    const GrayImage image = GrayImage::drawn(QSizeF(300, 200), 1, 255, [](QPainter& painter) {
        painter.fillRect(QRectF(20, 30, 60, 50), Qt::black);   // 60 × 50, aspect 0.83
        drawSquare(painter, {QPointF(200, 100), 60, 30});      // turned 30° clockwise
        painter.fillRect(QRectF(100, 150, 120, 20), Qt::black); // a bar, aspect 0.17
        painter.setBrush(Qt::black);
        painter.drawEllipse(QPointF(150, 50), 25, 25);          // a disc
    });
    RectangleDetector::Options options;
    options.minimumSize = 0.1;
    const std::vector<RectangleDetector::Rectangle> found = RectangleDetector::detect(image, options);
    ASSERT_EQ(found.size(), 2u);
    for (const RectangleDetector::Rectangle& rectangle : found)
        EXPECT_GT(rectangle.confidence, 0.9);

    const auto near = [](const std::array<QPointF, 4>& corners, const std::array<QPointF, 4>& expected,
                         double tolerance) {
        for (std::size_t k = 0; k < 4; ++k)
            if (std::hypot(corners[k].x() - expected[k].x(), corners[k].y() - expected[k].y()) > tolerance)
                return false;
        return true;
    };
    // Traced outlines run through the centres of the edge pixels.
    const std::array<QPointF, 4> block = {QPointF(20.5, 30.5), QPointF(79.5, 30.5), QPointF(79.5, 79.5),
                                          QPointF(20.5, 79.5)};
    // The turned square's corners keep their order: its top-left corner (now the top
    // one) has the smallest x + y.
    std::array<QPointF, 4> turned;
    const std::array<QPointF, 4> upright = {QPointF(-30, -30), QPointF(30, -30), QPointF(30, 30), QPointF(-30, 30)};
    const double c = std::cos(std::numbers::pi / 6);
    const double s = std::sin(std::numbers::pi / 6);
    for (std::size_t k = 0; k < 4; ++k)
        turned[k] = QPointF(200 + upright[k].x() * c - upright[k].y() * s, 100 + upright[k].x() * s + upright[k].y() * c);
    // Antialiased corners trace a little inside the exact points.
    int blocks = 0;
    int turnedOnes = 0;
    for (const RectangleDetector::Rectangle& rectangle : found) {
        blocks += near(rectangle.corners, block, 0.01);
        turnedOnes += near(rectangle.corners, turned, 2.0);
    }
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(turnedOnes, 1);
}

TEST(RectangleDetector, HonoursItsOptions)
{
    // Twenty squares, one of them a fifth too tall.
    const GrayImage image = GrayImage::drawn(QSizeF(500, 400), 1, 255, [](QPainter& painter) {
        for (int k = 0; k < 20; ++k)
            painter.fillRect(QRectF(10 + (k % 5) * 95, 10 + (k / 5) * 95, 60, k == 7 ? 75 : 60), Qt::black);
    });
    RectangleDetector::Options options;
    options.minimumSize = 0.1;
    std::vector<RectangleDetector::Rectangle> found = RectangleDetector::detect(image, options);
    EXPECT_EQ(found.size(), 12u);
    for (std::size_t k = 1; k < found.size(); ++k)
        EXPECT_GE(found[k - 1].confidence, found[k].confidence);

    options.maximumObservations = 30;
    EXPECT_EQ(RectangleDetector::detect(image, options).size(), 20u);
    options.minimumAspectRatio = 0.9; // 60 / 75 = 0.8 falls out
    EXPECT_EQ(RectangleDetector::detect(image, options).size(), 19u);
    options.minimumSize = 61.0 / 400; // shorter sides of 59 traced pixels fall out
    EXPECT_TRUE(RectangleDetector::detect(image, options).empty());

    // A blank image and a single dark level have nothing to outline.
    EXPECT_TRUE(RectangleDetector::detect(GrayImage(50, 50, 255), {}).empty());
    EXPECT_TRUE(RectangleDetector::detect(GrayImage(50, 50, 0), {}).empty());
}

TEST(RectangleDetector, RejectsCornersFarFromRight)
{
    // Sheared squares: corners of 75° and 105° are within the 30° tolerance, corners of
    // 50° and 130° beyond it.
    const auto rhombus = [](double degrees) {
        return GrayImage::drawn(QSizeF(200, 200), 1, 255, [&](QPainter& painter) {
            painter.translate(100, 100);
            painter.shear(std::tan((90 - degrees) * std::numbers::pi / 180), 0);
            painter.fillRect(QRectF(-40, -40, 80, 80), Qt::black);
        });
    };
    RectangleDetector::Options options;
    options.minimumAspectRatio = 0.1;
    EXPECT_EQ(RectangleDetector::detect(rhombus(75), options).size(), 1u);
    EXPECT_TRUE(RectangleDetector::detect(rhombus(50), options).empty());
}

} // namespace
