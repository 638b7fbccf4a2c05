#include "PhotoFixture.h"
#include "ReadingFixtures.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace Reading;

namespace {

std::string shotLabel(const PhotoFixture::Shot& shot)
{
    char text[96];
    std::snprintf(text, sizeof text, "fill %.0f %%, far edge %.0f %% narrower, turned %+.0f°", shot.fill * 100,
                  shot.narrowing * 100, shot.turn);
    return text;
}

// The side of a corner square near the sheet's top edge, in picture pixels: the top
// edge's corner-square centres lie (page width − 72) points apart.
double topSquareSide(const PhotoFixture::Photo& photo, const Exam& exam)
{
    const QPointF top = photo.cornerCentres[1] - photo.cornerCentres[0];
    return std::hypot(top.x(), top.y()) / (SheetLayout(exam).pageSize().width() - 72) * SheetLayout::cornerSize;
}

// The sheet photographed at the edge of the frame's room: the page fills 60 to 90 % of the
// picture's height, its far edge up to 9 % narrower and turned up to 6°. Every page is read,
// with no mark misread and no clean row sent to Review. (Before the corner squares were
// looked for at the size the sheet code measures, the pages below 75 % were set aside as
// "Corner squares not found".)
TEST(PhonePhotos, SheetsSmallInTheFrameReadAsDrawn)
{
    const Exam e = exam(50, 4, 6);
    const PhotoFixture::Shot shots[] = {
        {0.60, 0.00, 0, 1},  {0.60, 0.08, -6, 2}, {0.65, 0.04, 6, 3}, {0.70, 0.06, -3, 4},
        {0.75, 0.09, 4, 5},  {0.80, 0.06, -6, 6}, {0.90, 0.03, 2, 7},
    };
    Tally total;
    for (const PhotoFixture::Shot& shot : shots) {
        const std::string label = shotLabel(shot);
        SCOPED_TRACE(label);
        const SimulatedSheet sheet = mixedSheet(e, 40 + shot.seed, QString::number(271800 + shot.seed));
        const PhotoFixture::Photo photo = PhotoFixture::photograph(e, sheet, shot, 1800);
        const PageRead read = PageReader::read(photo.image, e, std::nullopt, MarkThresholds::grading());
        ASSERT_FALSE(read.problem) << read.problem->title().toStdString();
        EXPECT_EQ(read.identity, SheetIdentity::of(e, 0, 1, false));
        ASSERT_TRUE(read.method);
        ASSERT_EQ(read.questions.size(), 50u);
        ASSERT_EQ(read.idColumns.size(), 6u);
        const Tally tally = judgeRead(label, e, sheet, 1, read);
        EXPECT_EQ(tally.misread, 0) << tally.dump;
        EXPECT_EQ(tally.cleanFlagged, 0) << tally.dump;
        total.add(tally);
    }
    std::printf("[ photos ] %zu pages, %d rows: %d as drawn, %d sent to Review, %d clean rows flagged, %d misread\n",
                std::size(shots), total.rows, total.asDrawn, total.sentToReview, total.cleanFlagged, total.misread);
}

// A photo that can't be read still says why, and keeps what its code said: a far edge so
// much narrower than the near one that the corners fail the check of a sheet's shape (all
// four squares are in the picture: the teacher is told the photo was taken at an angle,
// not that squares are missing); a corner square outside the picture; a code scribbled
// over, so that nothing measures the squares (the page taken as a chosen version is not
// read either).
TEST(PhonePhotos, PhotosThatCantBeReadSayWhy)
{
    const Exam e = exam(50, 4, 6);
    const SimulatedSheet sheet = solidSheet(e, 9, 0, QStringLiteral("600613"));
    const SheetIdentity printed = SheetIdentity::of(e, 0, 1, false);

    struct Case {
        PhotoFixture::Shot shot;
        const char* why;
        PageProblem problem;
    };
    for (const Case& c : {Case{{0.70, 0.12, 0, 11}, "far edge 12 % narrower", PageProblem::angledPhoto()},
                          Case{{0.65, 0.12, -5, 12}, "far edge 12 % narrower, small", PageProblem::angledPhoto()},
                          Case{{0.97, 0.03, -6, 13}, "a corner square outside the picture", PageProblem::noMarks()}}) {
        SCOPED_TRACE(c.why);
        const PhotoFixture::Photo photo = PhotoFixture::photograph(e, sheet, c.shot, 1800);
        if (c.shot.narrowing < 0.1) {
            const QRectF frame(0, 0, double(photo.image.width()), double(photo.image.height()));
            ASSERT_FALSE(std::all_of(photo.cornerCentres.begin(), photo.cornerCentres.end(),
                                     [&](QPointF p) { return frame.contains(p); }));
        }
        const PageRead read = PageReader::read(photo.image, e, std::nullopt, MarkThresholds::grading());
        EXPECT_EQ(read.problem, c.problem) << (read.problem ? read.problem->title().toStdString() : "read");
        EXPECT_EQ(read.identity, printed);
        EXPECT_TRUE(read.questions.empty());
        EXPECT_FALSE(read.straightened);
    }

    const PhotoFixture::Photo photo = PhotoFixture::photograph(e, sheet, {0.65, 0.04, 3, 14}, 1800);
    const std::optional<PageReader::CodeRead> code = PageReader::readCode(photo.image);
    ASSERT_TRUE(code);
    const QRectF box(code->position - QPointF(code->side * 0.7, code->side * 0.7),
                     QSizeF(code->side * 1.4, code->side * 1.4));
    const GrayImage scribbled = paintedOver(photo.image, [&](QPainter& painter) {
        painter.setPen(QPen(Qt::black, code->side / 12, Qt::SolidLine, Qt::RoundCap));
        QPainterPath scribble(box.topLeft());
        for (int i = 0; i < 16; ++i)
            scribble.lineTo(i % 2 ? box.left() : box.right(), box.top() + (i + 1) * box.height() / 16);
        painter.drawPath(scribble);
    });
    ASSERT_FALSE(PageReader::readCode(scribbled));
    EXPECT_EQ(PageReader::read(scribbled, e, std::nullopt, MarkThresholds::grading()).problem,
              PageProblem::noCode());
    const PageRead asChosen = PageReader::read(scribbled, e, printed, MarkThresholds::grading());
    EXPECT_EQ(asChosen.problem, PageProblem::noMarks());
    EXPECT_EQ(asChosen.identity, printed);
}

// The sheet code's symbol measures the corner squares: on scans at any resolution it
// gives the printed 18 points, and within 10 % of what the page's size implies (so a
// scan is never searched a second time); on a photo, the squares at the top of the sheet
// where the code is printed.
TEST(PhonePhotos, TheSheetCodeMeasuresTheCornerSquares)
{
    struct ScanCase {
        Paper paper;
        double rotation;
        double dpi;
        std::uint64_t seed;
    };
    for (const ScanCase& c : {ScanCase{Paper::letter, 0, 100, 1}, ScanCase{Paper::letter, 90, 200, 2},
                              ScanCase{Paper::a4, 180, 150, 3}, ScanCase{Paper::a4, 0, 300, 4},
                              ScanCase{Paper::letter, 270, 72, 5}}) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, turned " << c.rotation);
        const Exam e = exam(40, 5, 8, c.paper);
        const GrayImage page = ScanSimulator::renderPage(e, solidSheet(e, c.seed), 1, copier(c.seed, c.rotation), c.dpi);
        const std::optional<PageReader::CodeRead> code = PageReader::readCode(page);
        ASSERT_TRUE(code);
        const std::optional<double> side = PageReader::squareSideFromCode(*code);
        ASSERT_TRUE(side);
        // The copier scales by 0.985 to 1.01.
        EXPECT_NEAR(*side / (SheetLayout::cornerSize * c.dpi / 72), 1, 0.03);
        const double implied =
            double(std::max(page.width(), page.height())) / SheetLayout(e).pageSize().height() * SheetLayout::cornerSize;
        EXPECT_LT(std::abs(*side / implied - 1), 0.1);
    }

    const Exam e = exam(50, 4, 6);
    for (const PhotoFixture::Shot& shot : {PhotoFixture::Shot{0.6, 0, 0, 21}, PhotoFixture::Shot{0.7, 0.1, -6, 22},
                                           PhotoFixture::Shot{0.9, 0.05, 5, 23}}) {
        SCOPED_TRACE(shotLabel(shot));
        const PhotoFixture::Photo photo = PhotoFixture::photograph(e, solidSheet(e, 20), shot, 1800);
        const std::optional<PageReader::CodeRead> code = PageReader::readCode(photo.image);
        ASSERT_TRUE(code);
        const std::optional<double> side = PageReader::squareSideFromCode(*code);
        ASSERT_TRUE(side);
        EXPECT_NEAR(*side / topSquareSide(photo, e), 1, 0.05);
    }

    // Nothing measured, nothing estimated.
    PageReader::CodeRead unmeasured{SheetIdentity::of(e, 0, 1, false), QPointF(100, 100)};
    EXPECT_FALSE(PageReader::squareSideFromCode(unmeasured));
    unmeasured.side = std::nan("");
    EXPECT_FALSE(PageReader::squareSideFromCode(unmeasured));
}

} // namespace
