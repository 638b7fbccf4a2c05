#include "Sheets/SheetRenderer.h"

#include "SheetTestSupport.h"
#include "Sheets/SheetIdentity.h"
#include "Sheets/SheetLayout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>


namespace {

using SheetTest::darkestIn;
using SheetTest::meanIn;
using SheetTest::meanInDisc;
using SheetTest::render;

// --- text ----------------------------------------------------------------------------

// The horizontal extent of a text's ink in points, drawn at 10 pixels a point.
double inkSpan(const QString& text, double size, bool bold)
{
    QImage image(2000, 400, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    painter.scale(10, 10);
    SheetRenderer::drawText(painter, text, QPointF(5, 30), size, bold, Qt::black);
    painter.end();
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.constScanLine(y)[x] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return (right - left + 1) / 10.0;
}

// Text is drawn at its exact size, fractional sizes included (Qt's font database would
// round 8.5 points to 9), and advances by the widths measured for it.
TEST(SheetRenderer, DrawsTextAtItsExactSize)
{
    for (double size : {5.8, 6.5, 8.5, 10.0, 30.0})
        for (bool bold : {false, true}) {
            const double advance = SheetRenderer::textWidth(QStringLiteral("0"), size, bold);
            EXPECT_NEAR(advance, 0.556 * size, 0.001) << size;
            const double nine = inkSpan(QStringLiteral("0000000000"), size, bold) - inkSpan(QStringLiteral("0"), size, bold);
            EXPECT_NEAR(nine, 9 * advance, 0.25) << size << (bold ? " bold" : "");
        }
}

// Widths in points from Helvetica's published metrics (1/1000 em per glyph). Measured
// the way a 96-dpi screen would, they would come out a third wider.
TEST(SheetRenderer, TextWidthsAreHelveticasAtSeventyTwoDpi)
{
    struct Case {
        QString text;
        double size;
        bool bold;
        double width;
    } cases[] = {
        {QStringLiteral("0123456789"), 10, false, 55.6},          // every digit 556
        {QStringLiteral("0123456789"), 8.5, true, 47.26},
        {QStringLiteral("Name"), 9, true, (722 + 556 + 889 + 556) * 0.009},
        {QStringLiteral("Date"), 9, true, (722 + 556 + 333 + 556) * 0.009},
        {QStringLiteral("ABCDE"), 6.5, false, (667 + 667 + 722 + 722 + 667) * 0.0065},
        {QString(), 10, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SheetRenderer::textWidth(c.text, c.size, c.bold), c.width, 0.01)
            << c.text.toStdString() << " " << c.size << (c.bold ? " bold" : "");
}

TEST(SheetRenderer, FittedTextEndsInAnEllipsis)
{
    const QString shortText = QStringLiteral("Cells");
    EXPECT_EQ(SheetRenderer::fitted(shortText, 15, true, 200), shortText);

    const QString longText = QStringLiteral("Cells, tissues, organs and the systems that hold them together");
    const QString fitted = SheetRenderer::fitted(longText, 15, true, 150);
    ASSERT_TRUE(fitted.endsWith(QChar(0x2026))) << fitted.toStdString();
    EXPECT_TRUE(longText.startsWith(fitted.chopped(1)));
    EXPECT_GT(fitted.size(), 5);
    EXPECT_LE(SheetRenderer::textWidth(fitted, 15, true), 150);
    // As much of the text as fits is kept.
    EXPECT_GT(SheetRenderer::textWidth(fitted, 15, true), 150 - 15);
}

TEST(SheetRenderer, AVeryLongTitleIsCutQuicklyAndAsBefore)
{
    // A 100 KB title used to be laid out whole on every page while it was cut: a second a
    // page. Only a head of it that is already too wide is laid out now.
    QString title;
    while (title.size() < 100000)
        title += QStringLiteral("Cells, tissues and organs ");
    const auto started = std::chrono::steady_clock::now();
    QString fitted;
    for (int page = 0; page < 30; ++page)
        fitted = SheetRenderer::fitted(title, 15, true, 400);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("30 cuts of a 100 KB title: %.3f s\n", seconds);
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(fitted, SheetRenderer::fitted(title.left(200), 15, true, 400)) << "the same cut as a short head gives";
    ASSERT_TRUE(fitted.endsWith(QChar(0x2026)));
    EXPECT_LE(SheetRenderer::textWidth(fitted, 15, true), 400);

    // Cuts never split a character: surrogate pairs and combining marks around the
    // points where heads are taken.
    const QString pair = QString::fromUtf8("\xF0\x9F\xA7\xAC");    // one character, two UTF-16 units
    const QString marked = QString::fromUtf8("e\xCC\x81\xCC\xA3");  // e with two combining marks
    for (const QString& unit : {pair, marked, QStringLiteral("W")}) {
        QString text;
        while (text.size() < 5000)
            text += unit;
        const QString cut = SheetRenderer::fitted(text, 15, true, 300);
        ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
        EXPECT_EQ(cut.chopped(1).size() % unit.size(), 0) << cut.toStdString();
        EXPECT_TRUE(text.startsWith(cut.chopped(1)));
        EXPECT_LE(SheetRenderer::textWidth(cut, 15, true), 300);
    }
}

// --- the page, read back from its pixels ------------------------------------------------

// The sheet code of every printed page decodes back to that page's identity: versions
// A to D, both pages, student and key sheets.
TEST(SheetRenderer, SheetCodeReadsBackFromThePixels)
{
    for (Paper paper : allPapers()) {
        const Exam exam = SheetTest::exam(150, 5, 6, paper, 4);
        const SheetLayout layout(exam);
        const QRectF codePixels(layout.codeBox().topLeft() * SheetTest::scale,
                                layout.codeBox().size() * SheetTest::scale);
        for (int version = 0; version < 4; ++version)
            for (int page = 1; page <= 2; ++page)
                for (bool key : {false, true}) {
                    const std::optional<SheetFill> fill =
                        key ? std::optional(SheetFill::answerKey()) : std::optional<SheetFill>();
                    bool drawn = false;
                    const QImage image = render(exam, version, page, fill, &drawn);
                    ASSERT_TRUE(drawn);
                    const auto found = SheetTest::decodeQR(image);
                    const std::string what = "version " + std::to_string(version) + " page " + std::to_string(page)
                        + (key ? " key" : "");
                    ASSERT_EQ(found.size(), 1u) << what;
                    const auto identity = parseSheetPayload(QString::fromStdString(found[0].text));
                    EXPECT_EQ(identity, SheetIdentity::of(exam, version, page, key)) << what << ": " << found[0].text;
                    EXPECT_EQ(found[0].ecLevel, "Q");
                    EXPECT_TRUE(codePixels.contains(found[0].bounds)) << what;
                }
    }
}

TEST(SheetRenderer, CornerSquaresAreDarkWhereTheLayoutPutsThem)
{
    for (Paper paper : allPapers()) {
        const Exam exam = SheetTest::exam(30, 4, 6, paper);
        const SheetLayout layout(exam);
        const QImage image = render(exam, 0, 1, std::nullopt);
        for (int i = 0; i < 4; ++i) {
            const QRectF square = layout.cornerSquare(i);
            EXPECT_LT(meanIn(image, square.adjusted(0.5, 0.5, -0.5, -0.5)), 3) << i;
            // Nothing around them: a ring 1 to 6 points outside the square is white.
            for (const QRectF& beside : {square.translated(19, 0), square.translated(-19, 0),
                                         square.translated(0, 19), square.translated(0, -19)})
                EXPECT_GT(meanIn(image, beside.intersected(QRectF(QPointF(0, 0), layout.pageSize()))), 254) << i;
        }
    }
}

TEST(SheetRenderer, PrefilledIDBubblesAreDarkAndTheOthersLight)
{
    const Exam exam = SheetTest::exam(30, 4, 6);
    const SheetLayout layout(exam);
    struct Case {
        std::optional<SheetFill> fill;
        std::vector<std::optional<int>> digits;  // per column
    } cases[] = {
        {SheetFill{QStringLiteral("Ada Lovelace"), QStringLiteral("123"), false}, {0, 0, 0, 1, 2, 3}},
        {SheetFill{QStringLiteral("Ada"), QStringLiteral("98765432"), false}, {7, 6, 5, 4, 3, 2}},
        {SheetFill{QStringLiteral("Ada"), QStringLiteral("ID 4-05/6"), false}, {0, 0, 4, 0, 5, 6}},
        {SheetFill{QStringLiteral("Ada"), QStringLiteral("1½3"), false}, {0, 0, 0, 1, std::nullopt, 3}},
        {SheetFill{QStringLiteral("ANSWER KEY"), QStringLiteral("123456"), true}, {{}, {}, {}, {}, {}, {}}},
        {std::nullopt, {{}, {}, {}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        const QImage image = render(exam, 0, 1, c.fill);
        const std::string what = c.fill ? c.fill->studentID.toStdString() : "blank";
        for (int k = 0; k < 6; ++k) {
            const std::optional<int> digit = c.digits[static_cast<std::size_t>(k)];
            for (int g = 0; g <= 9; ++g) {
                const double mean = meanInDisc(image, layout.idBubbleCenter(k, g), 4.5);
                if (digit == g)
                    EXPECT_LT(mean, 40) << what << " column " << k << " digit " << g;
                else
                    EXPECT_GT(mean, 190) << what << " column " << k << " digit " << g;
            }
            // The digit is written in its box; an empty box stays white inside.
            const QRectF inside = layout.idWriteInBox(k).adjusted(1.5, 1.5, -1.5, -1.5);
            if (digit)
                EXPECT_LT(darkestIn(image, inside), 80) << what << " column " << k;
            else
                EXPECT_GT(darkestIn(image, inside), 250) << what << " column " << k;
        }
    }
}

TEST(SheetRenderer, SecondPageNumbersOnAndHasNoIDGrid)
{
    const Exam exam = SheetTest::exam(150, 4, 6);
    const SheetLayout layout(exam);
    const QImage first = render(exam, 0, 1, std::nullopt);
    const QImage second = render(exam, 0, 2, std::nullopt);
    const QRectF idBox = *layout.idBox();
    EXPECT_LT(meanIn(first, idBox), 240);
    EXPECT_EQ(darkestIn(second, idBox.adjusted(-2, -2, 2, 2)), 255);

    // Page 2 holds positions 100 … 149: two columns of 25, numbered from 101.
    for (int q : {100, 124, 125, 149}) {
        const QPointF a = layout.bubbleCenter(q, 0);
        EXPECT_LT(darkestIn(second, QRectF(a.x() - 6.5, a.y() - 1, 1.5, 2)), 160) << q;  // the outline
        EXPECT_LT(darkestIn(second, layout.numberRect(q)), 120) << q;                   // its number
    }
    // Nothing where a third column would be.
    const QPointF third = layout.bubbleCenter(149, 0) + QPointF(layout.columnLayout(2).pitch, 0);
    EXPECT_EQ(darkestIn(second, QRectF(third.x() - 8, 252, 100, 475)), 255);
}

TEST(SheetRenderer, GuideRulesEveryFiveRowsButNotUnderTheLast)
{
    struct Case {
        int questions;
        std::vector<int> ruled, plain;  // row indexes in the first column
    } cases[] = {
        {30, {4, 9}, {3, 5, 13, 14}},
        {100, {4, 9, 14, 19}, {0, 18, 23, 24}},
    };
    for (const Case& c : cases) {
        const Exam exam = SheetTest::exam(c.questions, 4, 0);
        const SheetLayout layout(exam);
        const QImage image = render(exam, 0, 1, std::nullopt);
        const double width = exam.choiceCount * SheetLayout::bubblePitch + SheetLayout::numberWidth;
        auto band = [&](int row) {
            const QRectF cell = layout.numberRect(row);
            return QRectF(cell.left() + 1, cell.top() + SheetLayout::rowHeight - 0.7, width - 2, 1.4);
        };
        for (int row : c.ruled) {
            const int darkest = darkestIn(image, band(row));
            EXPECT_LT(darkest, 235) << c.questions << " row " << row;
            EXPECT_GT(darkest, 180) << c.questions << " row " << row;  // a light gray rule
        }
        for (int row : c.plain)
            EXPECT_EQ(darkestIn(image, band(row)), 255) << c.questions << " row " << row;
    }
}

TEST(SheetRenderer, AnswerKeyBadgeAndFooter)
{
    const Exam exam = SheetTest::exam(30, 4, 6);
    const SheetLayout layout(exam);
    const QRectF v = layout.versionBox();
    const QRectF badge(v.left() + 4, v.top() + 66, v.width() - 8, 16);
    EXPECT_EQ(badge, QRectF(612 - 130, 206, 72, 16));
    const QImage key = render(exam, 0, 1, SheetFill::answerKey());
    const QImage student = render(exam, 0, 1, std::nullopt);
    // Black with white letters on the key; nothing there on a student's sheet.
    const double inBadge = meanIn(key, badge.adjusted(1, 1, -1, -1));
    EXPECT_LT(inBadge, 120);
    EXPECT_GT(inBadge, 10);
    EXPECT_EQ(darkestIn(student, badge), 255);
    // The footer stands centred above the bottom edge.
    const QRectF footer(150, 792 - 40, 612 - 300, 8);
    EXPECT_LT(darkestIn(student, footer), 200);
    EXPECT_EQ(darkestIn(student, QRectF(50, 792 - 40, 90, 8)), 255);
}

TEST(SheetRenderer, LongTitleStopsAtTheHeaderEdge)
{
    const QString title(80, QLatin1Char('W'));
    for (int digits : {0, 6}) {
        const Exam exam = SheetTest::exam(30, 4, digits, Paper::letter, 1, title);
        const SheetLayout layout(exam);
        const QImage image = render(exam, 0, 1, SheetFill{QString(60, QLatin1Char('M')), QString(), false});
        const double right = layout.headerRight();
        // Title (baseline 72) and name (baseline 99) reach close to the edge but not past it.
        EXPECT_LT(darkestIn(image, QRectF(right - 30, 60, 28, 14)), 100) << digits;
        EXPECT_EQ(darkestIn(image, QRectF(right + 0.5, 58, 14, 50)), 255) << digits;
    }
}

TEST(SheetRenderer, PainterStateIsUnchanged)
{
    const Exam exam = SheetTest::exam(30);
    QImage image(200, 200, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    painter.scale(0.25, 0.25);
    const QPen pen(Qt::red, 3, Qt::DashLine);
    const QBrush brush(Qt::green);
    const QFont font(QStringLiteral("Nimbus Roman"), 31);
    painter.setPen(pen);
    painter.setBrush(brush);
    painter.setFont(font);
    const QTransform before = painter.transform();
    const QPainter::RenderHints hints = painter.renderHints();

    ASSERT_TRUE(SheetRenderer::drawPage(exam, 0, 1, SheetFill::answerKey(), painter));
    EXPECT_EQ(painter.transform(), before);
    EXPECT_EQ(painter.pen(), pen);
    EXPECT_EQ(painter.brush(), brush);
    EXPECT_EQ(painter.font(), font);
    EXPECT_EQ(painter.renderHints(), hints);
    EXPECT_FALSE(painter.hasClipping());
}

// Text sizes follow the device's resolution, so the page comes out the same on a
// 96-dpi image (Qt's default) as on a 72-dpi one.
TEST(SheetRenderer, SameDrawingOnAnyDeviceResolution)
{
    const Exam exam = SheetTest::exam(30);
    auto draw = [&](int dotsPerMeter) {
        QImage image(612, 792, QImage::Format_Grayscale8);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(255);
        QPainter painter(&image);
        EXPECT_TRUE(SheetRenderer::drawPage(exam, 0, 1, std::nullopt, painter));
        return image;
    };
    const QImage at72 = draw(2835), at96 = draw(3780), at300 = draw(11811);
    EXPECT_TRUE(at72 == at96);
    EXPECT_TRUE(at72 == at300);
}

// A sheet whose code would not read back is never drawn, and the check printers make
// before a job agrees.
TEST(SheetRenderer, RefusesAPageWhoseCodeWouldNotReadBack)
{
    const Exam good = SheetTest::exam(150, 4, 6);
    Exam tooMany = good;
    tooMany.questionCount = 250;  // a stored test outside the limits
    Exam noChoices = good;
    noChoices.choiceCount = 9;
    struct Case {
        const Exam* exam;
        int version, page;
        bool drawn;
    } cases[] = {
        {&good, 0, 1, true}, {&good, 3, 2, true}, {&good, 4, 1, false}, {&good, -1, 1, false},
        {&good, 0, 3, false}, {&good, 0, 0, false}, {&tooMany, 0, 1, false}, {&noChoices, 0, 1, false},
    };
    for (const Case& c : cases) {
        bool drawn = !c.drawn;
        const QImage image = render(*c.exam, c.version, c.page, std::nullopt, &drawn);
        EXPECT_EQ(drawn, c.drawn) << c.version << " " << c.page;
        // The printers' check before a job says the same as the drawing.
        EXPECT_EQ(SheetRenderer::hasSheetCode(*c.exam, c.version, c.page, false), c.drawn)
            << c.version << " " << c.page;
        if (!drawn) {
            EXPECT_EQ(darkestIn(image, QRectF(0, 0, 612, 792)), 255) << "nothing drawn";
        }
    }
}

} // namespace
