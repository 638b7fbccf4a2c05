#include "SpoiledPages.h"

#include "Scan/CornerFinder.h"
#include "Scan/Registration.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Reading;
using Spoiled::Spoil;

namespace {

// --- the pages -------------------------------------------------------------------------------

// Binder holes, a staple and a pencil stroke on Letter and A4, one and two pages, two to
// five choices, upright and turned: no row is ever read as a choice that was not drawn,
// and the page is read from its three good squares rather than set aside.
TEST(SpoiledCorners, NeverMisreadAndReadFromTheGoodSquares)
{
    struct Case {
        Paper paper;
        int questions;
        int choices;
        Spoil spoil;
        double rotation;
        std::uint64_t seed;
    };
    const Case cases[] = {
        {Paper::letter, 40, 5, Spoil::holesAndStaple, 0, 3},
        {Paper::letter, 40, 4, Spoil::holeAndStroke, 0, 4},
        {Paper::letter, 60, 2, Spoil::stapleOnly, 180, 5},
        {Paper::a4, 150, 3, Spoil::holesAndStaple, 180, 6},
        {Paper::a4, 30, 5, Spoil::holeAndStroke, 90, 7},
        {Paper::letter, 150, 5, Spoil::holeAndStroke, 270, 8},
        {Paper::a4, 20, 4, Spoil::stapleOnly, 0, 9},
    };
    for (const Case& c : cases) {
        const Exam e = exam(c.questions, c.choices, 6, c.paper);
        const SimulatedSheet sheet = solidSheet(e, c.seed, 0, QStringLiteral("314159"));
        for (int page = 1; page <= SheetLayout(e).pageCount(); ++page) {
            const std::string label = Spoiled::name(c.spoil) + (c.paper == Paper::a4 ? " A4 " : " Letter ")
                + std::to_string(c.choices) + " choices page " + std::to_string(page) + " turned "
                + std::to_string(int(c.rotation));
            SCOPED_TRACE(label);
            const GrayImage image = Spoiled::scan(e, sheet, page, c.spoil, c.rotation, c.seed, gradingDpi);
            const PageRead read = PageReader::read(image, e, std::nullopt, MarkThresholds::grading());
            const Tally tally = judgeRead(label, e, sheet, page, read);
            EXPECT_EQ(tally.misread, 0) << tally.dump;
            ASSERT_FALSE(read.problem) << read.problem->title().toStdString();
            EXPECT_EQ(tally.cleanFlagged, 0) << tally.dump;
        }
    }
}

// --- the pieces ------------------------------------------------------------------------------

TEST(SpoiledCorners, ABinderHoleIsNoSquare)
{
    // The hole alone in the top-left region, the square whited out: the blob route offers
    // nothing there, whatever its size or the page's turn.
    const Exam e = exam(40, 4, 4);
    const SheetLayout layout(e);
    const GrayImage printed = ScanSimulator::renderPage(e, solidSheet(e, 2), 1, clean(), gradingDpi);
    const GrayImage page = paintedOver(printed, [&](QPainter& painter) {
        painter.scale(gradingDpi / 72, gradingDpi / 72);
        painter.fillRect(layout.cornerSquare(0).adjusted(-3, -3, 3, 3), Qt::white);
        Spoiled::drawHoles(painter, layout.pageSize(), true);
    });
    const double side = 2200.0 / 792 * 18;
    const auto candidates = CornerFinder::blobCandidates(page, CornerFinder::threshold(page), side);
    EXPECT_TRUE(candidates[0].empty()) << candidates[0].front().x() << "," << candidates[0].front().y();
    for (std::size_t r = 1; r < 4; ++r)
        EXPECT_EQ(candidates[r].size(), 1u) << r;

    // The fill of the smallest rectangle tells a disc from a square at any turn.
    const auto pixelsOf = [](const std::function<bool(double, double)>& inside) {
        std::vector<QPoint> pixels;
        for (int y = -40; y <= 40; ++y)
            for (int x = -40; x <= 40; ++x)
                if (inside(x + 0.5, y + 0.5))
                    pixels.emplace_back(x, y);
        return pixels;
    };
    EXPECT_NEAR(CornerFinder::rectangleFill(pixelsOf([](double x, double y) { return x * x + y * y < 625; })),
                M_PI / 4, 0.03);
    for (const double degrees : {0.0, 7.0, 30.0, 45.0}) {
        const double a = degrees * M_PI / 180;
        const auto square = pixelsOf([&](double x, double y) {
            const double u = x * std::cos(a) + y * std::sin(a), v = -x * std::sin(a) + y * std::cos(a);
            return std::abs(u) < 20 && std::abs(v) < 20;
        });
        EXPECT_GT(CornerFinder::rectangleFill(square), 0.93) << degrees;
    }
}

TEST(SpoiledCorners, RegistrationProvesOnlyTheRightStraightening)
{
    // The same page straightened from its own corners and from a binder hole taken for
    // the top-left one: the rings and the code prove the first and refute the second.
    const Exam e = exam(100, 5, 6);
    const SheetLayout layout(e);
    const SimulatedSheet sheet = solidSheet(e, 12, 0, QStringLiteral("271828"));
    const GrayImage page = Spoiled::scan(e, sheet, 1, Spoil::holesAndStaple, 0, 1, gradingDpi);
    const std::optional<PageReader::CodeRead> code = PageReader::readCode(page);
    ASSERT_TRUE(code);

    const auto at = [&](QPointF point) { return pixelOf(point, gradingDpi); };
    const std::array<QPointF, 4> centres = layout.cornerCenters();
    const CornerFinder::Corners printed{at(centres[0]), at(centres[1]), at(centres[2]), at(centres[3])};
    CornerFinder::Corners holed = printed;
    holed[0] = at(QPointF(27, 396 - 306));
    // Both pass the corner checks that came before.
    EXPECT_TRUE(PageReader::cornersPlausible(holed, layout.pageSize()));

    struct Case {
        const char* name;
        CornerFinder::Corners corners;
        bool proven;
    };
    // The copier shifted and turned the page slightly, so the printed centres are only
    // near the squares: find them as the reader does.
    const auto found = CornerFinder::blobCandidates(page, CornerFinder::threshold(page), 2200.0 / 792 * 18);
    ASSERT_FALSE(found[1].empty());
    ASSERT_FALSE(found[2].empty());
    ASSERT_FALSE(found[3].empty());
    CornerFinder::Corners real{found[1][0] + found[3][0] - found[2][0], found[1][0], found[2][0], found[3][0]};
    CornerFinder::Corners withHole = real;
    withHole[0] = holed[0];
    for (const Case& c : {Case{"from the squares", real, true}, Case{"from a binder hole", withHole, false}}) {
        const std::optional<GrayImage> straightened = PageReader::straighten(page, c.corners, layout);
        ASSERT_TRUE(straightened) << c.name;
        const auto codeCenter = PageReader::straightenedPosition(code->position, c.corners, layout);
        ASSERT_TRUE(codeCenter) << c.name;
        const Registration::Result result = Registration::check(*straightened, layout, 1, PageReader::scale, codeCenter);
        EXPECT_EQ(result.proven(), c.proven) << c.name << ": worst " << result.worstOffset();
        if (c.proven) {
            EXPECT_LT(result.worstOffset(), 1.5) << c.name;
        }
    }
}

} // namespace
