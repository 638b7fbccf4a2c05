#include "PhotoFixture.h"
#include "ReadingFixtures.h"

#include "Library/Assembly.h"

#include <QPainterPath>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

using namespace Reading;

namespace {

std::string shotLabel(const PhotoFixture::Shot& shot)
{
    char text[200];
    std::snprintf(text, sizeof text, "%sfill %.0f %%, far edge %.0f %% narrower, turned %+.0f°",
                  shot.sideways ? "held sideways, " : "", shot.fill * 100, shot.narrowing * 100, shot.turn);
    std::string label = text;
    if (shot.shadow.cover > 0 || shot.shadow.through) {
        std::snprintf(text, sizeof text, ", a shadow over %.0f %% from %.0f°, %.0f %% light, edge %.2f",
                      shot.shadow.cover * 100, shot.shadow.from, shot.shadow.light * 100, shot.shadow.edge);
        label += text;
    }
    return label;
}

// Photographs a mixed sheet for every shot, reads it as the grading run does and expects
// every page read, no mark misread and no clean row sent to Review. Prints the rows'
// totals under `title`.
void expectReadAsDrawn(const char* title, const Exam& e, const std::vector<PhotoFixture::Shot>& shots,
                       int frameHeight)
{
    Tally total;
    for (const PhotoFixture::Shot& shot : shots) {
        const std::string label = shotLabel(shot);
        SCOPED_TRACE(label);
        const SimulatedSheet sheet = mixedSheet(e, 40 + shot.seed, QString::number(271800 + shot.seed));
        const PhotoFixture::Photo photo = PhotoFixture::photograph(e, sheet, shot, frameHeight);
        const PageRead read = PageReader::read(photo.image, e, std::nullopt, MarkThresholds::grading());
        ASSERT_FALSE(read.problem) << read.problem->title().toStdString();
        EXPECT_EQ(read.identity, SheetIdentity::of(e, 0, 1, false));
        ASSERT_TRUE(read.method);
        ASSERT_EQ(read.questions.size(), std::size_t(e.questionCount));
        ASSERT_EQ(read.idColumns.size(), std::size_t(e.idDigits));
        const Tally tally = judgeRead(label, e, sheet, 1, read);
        EXPECT_EQ(tally.misread, 0) << tally.dump;
        EXPECT_EQ(tally.cleanFlagged, 0) << tally.dump;
        total.add(tally);
    }
    std::printf("[ %s ] %zu pages, %d rows: %d as drawn, %d sent to Review, %d clean rows flagged, %d misread\n", title,
                shots.size(), total.rows, total.asDrawn, total.sentToReview, total.cleanFlagged, total.misread);
}

// A photo of the sheet in a 2000-pixel frame, sent through JPEG as a phone sends it and
// read as the grading run reads it.
PageRead readAsSent(const Exam& e, const SimulatedSheet& sheet, const PhotoFixture::Shot& shot)
{
    const GrayImage image = PhotoFixture::photograph(e, sheet, shot, 2000).image;
    return PageReader::read(*GrayImage::decode(*image.jpegData(0.9)), e, std::nullopt, MarkThresholds::grading());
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
    expectReadAsDrawn("photos", exam(50, 4, 6),
                      {
                          {0.60, 0.00, 0, 1},
                          {0.60, 0.08, -6, 2},
                          {0.65, 0.04, 6, 3},
                          {0.70, 0.06, -3, 4},
                          {0.75, 0.09, 4, 5},
                          {0.80, 0.06, -6, 6},
                          {0.90, 0.03, 2, 7},
                      },
                      1800);
}

// The phone held sideways: a landscape frame with the sheet upright in it, filling 60 to
// 80 % of the frame's height, so that its corner squares lie well inside the frame's
// corner areas. (They were set aside as "Corner squares not found" while the squares
// were looked for only in the frame's own corners.)
TEST(PhonePhotos, SidewaysFramesReadAsDrawn)
{
    expectReadAsDrawn("sideways photos", exam(50, 4, 6),
                      {
                          {0.60, 0.00, 0, 31, true},
                          {0.60, 0.09, -6, 32, true},
                          {0.65, 0.05, 6, 33, true},
                          {0.70, 0.09, 3, 34, true},
                          {0.75, 0.03, -3, 35, true},
                          {0.80, 0.09, 6, 36, true},
                          {0.80, 0.00, -6, 37, true},
                      },
                      1800);
}

// A soft shadow over a quarter to half of the sheet, from every side, the light there 55
// to 75 % of the rest: the empty bubbles under it read blank and the marks as drawn, on
// upright and sideways frames alike. (Judged against one paper level for the whole page,
// the empty bubbles under the shadow read as marked and their rows came to Review as
// "double".)
TEST(PhonePhotos, ShadedSheetsReadAsDrawn)
{
    expectReadAsDrawn("shaded photos", exam(50, 4, 6),
                      {
                          {0.80, 0.03, 2, 51, false, {0.25, 0.55, 0, 0.04}},
                          {0.75, 0.06, -4, 52, false, {0.50, 0.60, 90, 0.06}},
                          {0.90, 0.00, 0, 53, false, {0.40, 0.55, 180, 0.10}},
                          {0.70, 0.09, 6, 54, false, {0.35, 0.65, 270, 0.05}},
                          {0.85, 0.04, -6, 55, false, {0.50, 0.75, 315, 0.08}},
                          {0.65, 0.02, 3, 56, false, {0.30, 0.55, 135, 0.04}},
                          {0.80, 0.00, -2, 57, false, {0.45, 0.70, 225, 0.10}},
                          {0.70, 0.06, 4, 58, true, {0.40, 0.60, 45, 0.06}},
                          {0.80, 0.09, -6, 59, true, {0.50, 0.55, 300, 0.05}},
                      },
                      1800);
}

// A shadow that darkens the paper around a corner square as much as the desk, or whose
// soft edge runs by one, hides the square from both routes at the page's one dark level:
// these photos were set aside as "Corner squares not found". The squares are looked for
// again in even light, and the sheets read as drawn.
TEST(PhonePhotos, CornerSquaresFoundUnderAShadow)
{
    expectReadAsDrawn("corners in shade", exam(50, 4, 6),
                      {
                          {0.70, 0.00, 6, 100619, false, {0.28, 0.61, 126, 0.05}},
                          {0.75, 0.06, 3, 101025, false, {0.35, 0.55, 310, 0.09}},
                          {0.85, 0.06, 0, 101578, false, {0.41, 0.58, 234, 0.05}},
                          {0.95, 0.00, 6, 102019, false, {0.36, 0.56, 111, 0.05}},
                      },
                      2000);
}

// The sheet code's position, size and direction place the sheet: on photos upright and
// sideways, turned and narrowing, every corner-square centre lies within a tenth of the
// sheet's height of where the code puts it, and the area around them holds every square
// whole. On a scan, turned any way, they land within a few pixels and the area is the
// whole page.
TEST(PhonePhotos, TheSheetCodePlacesTheSheet)
{
    const Exam e = exam(50, 4, 6);
    const SheetLayout layout(e);
    for (const PhotoFixture::Shot& shot :
         {PhotoFixture::Shot{0.6, 0.09, -6, 61, true}, PhotoFixture::Shot{0.8, 0.0, 6, 62, true},
          PhotoFixture::Shot{0.7, 0.09, 6, 63, false}, PhotoFixture::Shot{0.95, 0.05, -3, 64, false}}) {
        SCOPED_TRACE(shotLabel(shot));
        const PhotoFixture::Photo photo = PhotoFixture::photograph(e, solidSheet(e, 60), shot, 1800);
        const std::optional<PageReader::CodeRead> code = PageReader::readCode(photo.image);
        ASSERT_TRUE(code);
        ASSERT_TRUE(code->angle);
        const std::optional<CornerFinder::Corners> placed = PageReader::cornersFromCode(*code, layout);
        ASSERT_TRUE(placed);
        const double sheetHeight = shot.fill * 1800;
        const double side = topSquareSide(photo, e);
        const std::optional<QRect> area =
            PageReader::sheetAreaFromCode(*code, layout, photo.image.width(), photo.image.height());
        ASSERT_TRUE(area);
        for (std::size_t i = 0; i < 4; ++i) {
            const QPointF off = (*placed)[i] - photo.cornerCentres[i];
            EXPECT_LT(std::hypot(off.x(), off.y()), 0.1 * sheetHeight) << "corner " << i;
            // The nearer edge is wider: its squares are up to a tenth bigger than the top's.
            const QPointF reach(0.6 * side * 1.1, 0.6 * side * 1.1);
            const QRectF square(photo.cornerCentres[i] - reach, photo.cornerCentres[i] + reach);
            EXPECT_TRUE(QRectF(*area).contains(square)) << "corner " << i;
        }
    }

    for (const double turn : {0.0, 90.0, 180.0, 270.0}) {
        SCOPED_TRACE(testing::Message() << "a scan turned " << turn);
        const double dpi = 150;
        const GrayImage page = ScanSimulator::renderPage(e, solidSheet(e, 65), 1, clean(turn), dpi);
        const std::optional<PageReader::CodeRead> code = PageReader::readCode(page);
        ASSERT_TRUE(code);
        const std::optional<CornerFinder::Corners> placed = PageReader::cornersFromCode(*code, layout);
        ASSERT_TRUE(placed);
        // The page turned about its centre: the printed corners as they land on it.
        const QPointF centre(double(page.width()) / 2, double(page.height()) / 2);
        const QPointF printedCentre(layout.pageSize().width() * dpi / 144, layout.pageSize().height() * dpi / 144);
        const double radians = turn * std::numbers::pi / 180;
        for (std::size_t i = 0; i < 4; ++i) {
            const QPointF from = layout.cornerCenters()[i] * (dpi / 72) - printedCentre;
            const QPointF expected = centre + QPointF(from.x() * std::cos(radians) - from.y() * std::sin(radians),
                                                      from.x() * std::sin(radians) + from.y() * std::cos(radians));
            const QPointF off = (*placed)[i] - expected;
            EXPECT_LT(std::hypot(off.x(), off.y()), 12) << "corner " << i;
        }
        EXPECT_EQ(PageReader::sheetAreaFromCode(*code, layout, page.width(), page.height()),
                  QRect(0, 0, int(page.width()), int(page.height())));
    }

    // Without the symbol's direction or size, nothing is placed.
    PageReader::CodeRead unmeasured{SheetIdentity::of(e, 0, 1, false), QPointF(100, 100), PageReader::CodeRoute::wholePage,
                                    60};
    EXPECT_FALSE(PageReader::cornersFromCode(unmeasured, layout));
    unmeasured.angle = 0;
    unmeasured.side = 0;
    EXPECT_FALSE(PageReader::cornersFromCode(unmeasured, layout));
    EXPECT_FALSE(PageReader::sheetAreaFromCode(unmeasured, layout, 1000, 1000));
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
                          Case{{0.70, 0.12, 4, 15, true}, "held sideways, far edge 12 % narrower",
                               PageProblem::angledPhoto()},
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

// Shadows from 55 % of the light down to 15 %: no row is graded wrong. Where the paper
// is darker than the darkest light the reader sees through, the rows go to Review, read
// in a shadow, with a note that names the shadow and says to take the photo again in even
// light; no clean row is sent there for anything else, and under a shadow the reader sees
// through, none at all. (Evened out only down to 0.4 of the light, blank rows under
// shadows of 25 and 20 % were graded as a letter; sent to Review under 0.4, a third of
// the clear rows under a 30 % shadow went there.)
TEST(PhonePhotos, RowsUnderADarkShadowGoToReviewAndAreNeverGraded)
{
    const Exam e = exam(50, 4, 6);
    struct Case {
        PhotoFixture::Shot shot;
        bool tooDark;  // some rows lie under paper darker than MarkReading::darkestLight
    };
    static_assert(MarkReading::darkestLight > 0.2 && MarkReading::darkestLight < 0.3);
    const Case cases[] = {
        {{0.80, 0.03, 2, 501, false, {0.45, 0.55, 30, 0.06}}, false},
        {{0.75, 0.05, -4, 502, false, {0.40, 0.45, 200, 0.05}}, false},
        {{0.85, 0.02, 3, 503, false, {0.40, 0.30, 100, 0.06}}, false},
        {{0.80, 0.04, -2, 504, false, {0.45, 0.20, 300, 0.05}}, true},
        {{0.75, 0.06, 5, 505, true, {0.40, 0.15, 160, 0.08}}, true},
    };
    for (const Case& c : cases) {
        const std::string label = shotLabel(c.shot);
        SCOPED_TRACE(label);
        const SimulatedSheet sheet = mixedSheet(e, c.shot.seed, QString::number(100000 + c.shot.seed));
        const PageRead read = readAsSent(e, sheet, c.shot);
        ASSERT_FALSE(read.problem) << read.problem->title().toStdString();
        const Tally tally = judgeRead(label, e, sheet, 1, read);
        EXPECT_EQ(tally.misread, 0) << tally.dump;
        const std::vector<RowExpectation> drawn = expectations(e, sheet);
        int inShadow = 0;
        for (const QuestionRead& question : read.questions) {
            const RowExpectation& expected = drawn[std::size_t(question.position)];
            const MarkRead& mark = question.mark;
            if (mark.inShadow) {
                ++inShadow;
                // Paper the reader sees through sends no clear row to Review.
                if (!c.tooDark) {
                    EXPECT_FALSE(expected.cleanBlank || expected.cleanMark)
                        << "Q" << question.position + 1 << " clear, sent as in a shadow: " << describe(mark);
                }
                EXPECT_FALSE(mark.choice);
                EXPECT_TRUE(Assembly::flagNote(*mark.flag, mark).contains(QStringLiteral("shadow")));
                EXPECT_TRUE(Assembly::flagNote(*mark.flag, mark).contains(QStringLiteral("even light")));
            } else if (!mark.choice && expected.cleanBlank) {
                EXPECT_EQ(mark.flag, MarkFlag::blank) << "Q" << question.position + 1 << " " << describe(mark);
            } else if (!mark.choice && expected.cleanMark) {
                ADD_FAILURE() << "Q" << question.position + 1 << " clean mark flagged: " << describe(mark);
            }
        }
        for (const MarkRead& column : read.idColumns)
            inShadow += column.inShadow;
        if (c.tooDark) {
            EXPECT_GT(inShadow, 0);
        }
    }
}

// Printed rings at a column's end that a shadow hides: under paper too dark to see
// through (a shadow at 20 % of the light over the right half of a sheet small in its
// photo), or under the soft edge of a shadow at 45 % down a column, which loses the rings
// it crosses though the paper on each side is seen through. No ink covers them, and
// copying the answers onto a new sheet would not help: the page says that the shadow is
// why and to take the photo again in even light. (Both were set aside as "Bubbles covered
// by marks"; the edge's, where the rings' own paper was lit to 0.75 or more.)
TEST(PhonePhotos, RingsHiddenByAShadowAreNoMarks)
{
    const Exam e = exam(50, 4, 6);
    PhotoFixture::Shot edge{0.75, 0.06, -6, 100174, false, {0, 0.45, -5.75377772, 0.0208828629}};
    edge.shadow.through = QPointF(372.5, 489.5);
    for (const PhotoFixture::Shot& shot :
         {PhotoFixture::Shot{0.60, 0.03, -6, 100013, false, {0.437171, 0.2, 355.811, 0.0823923}}, edge}) {
        SCOPED_TRACE(shotLabel(shot));
        const SimulatedSheet sheet = mixedSheet(e, shot.seed, QString::number(100000 + shot.seed % 900000));
        const PageRead read = readAsSent(e, sheet, shot);
        ASSERT_TRUE(read.problem);
        EXPECT_EQ(*read.problem, PageProblem::inShadow()) << read.problem->title().toStdString();
        EXPECT_EQ(read.identity, SheetIdentity::of(e, 0, 1, false));
        EXPECT_TRUE(read.questions.empty());
    }
}

// A hand's shadow at 15 to 18 % of the light over the sheet's top-right corner: its corner
// square and the sheet code lie under it. A person sees the square at once, far darker
// than the shaded paper around it: it is found and the sheet is read, no row misread. Under
// a shadow nearly black (3 to 4 % of the light) the square is lost: the page says that the
// shadow is why and to take the photo again in even light, not that a square is missing.
// (Both were set aside as "Corner squares not found".)
TEST(PhonePhotos, ACornerSquareUnderADarkShadow)
{
    const Exam e = exam(50, 4, 6);
    struct Case {
        PhotoFixture::Shot shot;
        bool read;
    };
    const Case cases[] = {
        {{0.80, 0.03, 2, 601, false, {0.10, 0.15, 315, 0.05}}, true},
        {{0.75, 0.05, -3, 602, false, {0.15, 0.18, 300, 0.06}}, true},
        {{0.70, 0.06, 4, 604, true, {0.10, 0.17, 320, 0.05}}, true},
        {{0.80, 0.03, 2, 605, false, {0.10, 0.04, 135, 0.05}}, false},
        {{0.75, 0.05, -3, 606, false, {0.12, 0.03, 120, 0.04}}, false},
    };
    for (const Case& c : cases) {
        const std::string label = shotLabel(c.shot);
        SCOPED_TRACE(label);
        const SimulatedSheet sheet = mixedSheet(e, c.shot.seed, QString::number(100000 + c.shot.seed));
        const PageRead read = readAsSent(e, sheet, c.shot);
        EXPECT_EQ(read.identity, SheetIdentity::of(e, 0, 1, false));
        if (c.read) {
            ASSERT_FALSE(read.problem) << read.problem->title().toStdString();
            const Tally tally = judgeRead(label, e, sheet, 1, read);
            EXPECT_EQ(tally.misread, 0) << tally.dump;
        } else {
            ASSERT_TRUE(read.problem);
            EXPECT_EQ(*read.problem, PageProblem::inShadow()) << read.problem->title().toStdString();
            EXPECT_TRUE(read.problem->detail().contains(QStringLiteral("shadow")));
            EXPECT_TRUE(read.problem->detail().contains(QStringLiteral("even light")));
        }
    }
}

// A hand's shadow at 3 to 8 % of the light over the sheet's top-right corner, or one at 20 %
// over its right half: the sheet code under it can't be read, and the paper there is too
// dark to see through. The page says that the shadow is why, to take the photo again in
// even light or grade it as a chosen version, and keeps the case that offers that (it was
// "No Ovelle code found", as for a page with no code). Upright and held sideways, on US
// Letter and A4. A page without a readable code whose paper at the code box is not in such
// a shadow keeps the words it had: a sheet without a code, or with it covered by a marker,
// or torn off with its corner on a dark desk, in even light; a shadow over the code at 28 %
// of the light, dark but still seen through; a blank page; a page of shapes.
TEST(PhonePhotos, ASheetCodeUnderADarkShadow)
{
    const Exam letter = exam(50, 4, 6);
    const Exam a4 = exam(50, 4, 6, Paper::a4);
    // Paints over the photo in the sheet's page points.
    using Spoil = std::function<void(QPainter&, const SheetLayout&)>;
    const auto over = [](const QRectF& box, QColor colour) -> Spoil {
        return [=](QPainter& painter, const SheetLayout&) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawRect(box);
        };
    };
    const auto aroundTheCode = [](const SheetLayout& layout) { return layout.codeBox().adjusted(-4, -4, 4, 4); };
    const Spoil codeCutOut = [&](QPainter& painter, const SheetLayout& layout) {
        over(aroundTheCode(layout), QColor(226, 226, 226))(painter, layout);
    };
    const Spoil codeBlackedOut = [&](QPainter& painter, const SheetLayout& layout) {
        over(aroundTheCode(layout), QColor(25, 25, 25))(painter, layout);
    };
    // The desk dark everywhere, seen where the corner and its code are torn off.
    const Spoil cornerTornOnADarkDesk = [](QPainter& painter, const SheetLayout& layout) {
        const QSizeF page = layout.pageSize();
        QPainterPath desk;
        desk.addRect(QRectF(-2000, -2000, page.width() + 4000, page.height() + 4000));
        desk.addPolygon(QPolygonF({QPointF(0, 0), QPointF(page.width() - 300, 0), QPointF(page.width(), 300),
                                   QPointF(page.width(), page.height()), QPointF(0, page.height()), QPointF(0, 0)}));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 40, 40));
        painter.drawPath(desk);
    };

    struct Case {
        const char* what;
        const Exam* exam;
        PhotoFixture::Shot shot;
        Spoil spoil;
        PageProblem problem;
    };
    const Case cases[] = {
        {"a hand's shadow at 4 % over the code's corner", &letter,
         {0.80, 0.04, 3, 701, false, {0.12, 0.04, 315, 0.05}}, {}, PageProblem::codeInShadow()},
        {"at 8 %, the sheet small in the frame", &letter,
         {0.60, 0.04, -6, 718, false, {0.08, 0.08, 320, 0.05}}, {}, PageProblem::codeInShadow()},
        {"at 20 % over the right half, the far edge 9 % narrower", &letter,
         {0.65, 0.09, 0, 100087, false, {0.389428, 0.2, 15.2913, 0.0507526}}, {}, PageProblem::codeInShadow()},
        {"at 3 %, held sideways", &letter,
         {0.70, 0.04, 4, 773, true, {0.12, 0.03, 310, 0.05}}, {}, PageProblem::codeInShadow()},
        {"at 5 %, A4", &a4, {0.80, 0.03, -3, 705, false, {0.12, 0.05, 310, 0.05}}, {}, PageProblem::codeInShadow()},
        {"at 5 %, A4 held sideways", &a4,
         {0.75, 0.03, 3, 706, true, {0.12, 0.05, 305, 0.05}}, {}, PageProblem::codeInShadow()},
        {"at 28 %, seen through", &letter,
         {0.60, 0.04, -6, 835, true, {0.08, 0.28, 330, 0.05}}, {}, PageProblem::noCode()},
        {"no code, in even light", &letter, {0.75, 0.03, 2, 711}, codeCutOut, PageProblem::noCode()},
        {"the code blacked out, in even light", &letter, {0.70, 0.03, -2, 712, true}, codeBlackedOut,
         PageProblem::noCode()},
        {"the corner torn off, on a dark desk, in even light", &letter, {0.70, 0.04, 3, 713}, cornerTornOnADarkDesk,
         PageProblem::noCode()},
        {"the corner torn off, on a dark desk, held sideways", &letter, {0.65, 0.04, -3, 714, true},
         cornerTornOnADarkDesk, PageProblem::noCode()},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.what) + ": " + shotLabel(c.shot);
        SCOPED_TRACE(label);
        const Exam& e = *c.exam;
        const SheetLayout layout(e);
        const SimulatedSheet sheet = mixedSheet(e, c.shot.seed, QString::number(100000 + c.shot.seed));
        const PhotoFixture::Photo photo = PhotoFixture::photograph(e, sheet, c.shot, 2000);
        GrayImage image = photo.image;
        if (c.spoil) {
            const std::array<QPointF, 4> printed = layout.cornerCenters();
            QTransform pageToPicture;
            ASSERT_TRUE(QTransform::quadToQuad(QPolygonF(printed.begin(), printed.end()),
                                               QPolygonF(photo.cornerCentres.begin(), photo.cornerCentres.end()),
                                               pageToPicture));
            image = paintedOver(image, [&](QPainter& painter) {
                painter.setTransform(pageToPicture);
                c.spoil(painter, layout);
            });
        }
        const GrayImage sent = *GrayImage::decode(*image.jpegData(0.9));
        ASSERT_FALSE(PageReader::readCode(sent));
        const PageRead read = PageReader::read(sent, e, std::nullopt, MarkThresholds::grading());
        ASSERT_TRUE(read.problem);
        EXPECT_EQ(*read.problem, c.problem) << read.problem->title().toStdString();
        EXPECT_EQ(read.problem->kind, PageProblem::Kind::noCode);
        EXPECT_FALSE(read.identity);
        EXPECT_TRUE(read.questions.empty());
    }

    for (const bool shapes : {false, true}) {
        SCOPED_TRACE(shapes ? "a page of shapes" : "a blank page");
        GrayImage page(1500, 2000, std::vector<std::uint8_t>(1500 * 2000, 235));
        if (shapes) {
            SplitMix64 random(65);
            page = paintedOver(page, [&](QPainter& painter) {
                painter.setPen(Qt::NoPen);
                for (int i = 0; i < 300; ++i) {
                    painter.setBrush(QColor::fromHsv(0, 0, int(random.nextBelow(256))));
                    const QPointF at(random.nextUniform(0, 1500), random.nextUniform(0, 2000));
                    const double size = random.nextUniform(8, 160);
                    if (i % 2)
                        painter.drawRect(QRectF(at, QSizeF(size, size)));
                    else
                        painter.drawEllipse(at, size, random.nextUniform(8, 160));
                }
            });
        }
        EXPECT_EQ(PageReader::read(page, letter, std::nullopt, MarkThresholds::grading()).problem,
                  PageProblem::noCode());
    }
}

} // namespace
