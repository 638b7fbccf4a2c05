/*
 * Checks the report drawing helpers at three levels: colours as plain values, line cutting as
 * strings measured against SheetRenderer's widths, and finished pages read back from a PDF. The
 * document test draws inside makeReport's callback, hands the bytes to ReportPDF, and compares the
 * word boxes and pixels poppler reports with the coordinates given to the drawing calls. The
 * callback counts pages from 0, while ReportPDF and the footer text count from 1.
 */
#include "Reports/ReportKit.h"

#include "ReportPDFSupport.h"
#include "Sheets/SheetRenderer.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace ReportTest;

namespace {

TEST(ReportKit, Colours)
{
    struct Case {
        const char* name;
        QColor color;
        float red, green, blue;
    } cases[] = {
        {"accent", Reports::accentColor(), 0.15f, 0.39f, 0.82f},
        {"warning", Reports::warningColor(), 0.72f, 0.29f, 0.02f},
        {"gray 0.45", Reports::gray(0.45), 0.45f, 0.45f, 0.45f},
        {"gray 0", Reports::gray(0), 0, 0, 0},
        {"gray 1", Reports::gray(1), 1, 1, 1},
    };
    // QColor keeps 16 bits per channel, so a float comes back within about 0.00001. The 1e-4
    // tolerance allows that but not 8-bit rounding: 0.15 would become 38/255 = 0.1490 and fail.
    for (const Case& c : cases) {
        EXPECT_EQ(c.color.spec(), QColor::Rgb) << c.name;
        EXPECT_NEAR(c.color.redF(), c.red, 1e-4) << c.name;
        EXPECT_NEAR(c.color.greenF(), c.green, 1e-4) << c.name;
        EXPECT_NEAR(c.color.blueF(), c.blue, 1e-4) << c.name;
        EXPECT_EQ(c.color.alphaF(), 1.0f) << c.name;
    }
}

TEST(ReportKit, FittedLine)
{
    const QString title = QStringLiteral("Photosynthesis and Cellular Respiration, Unit Test");
    const Reports::TextStyle style{9, false, Qt::black};
    const double full = SheetRenderer::textWidth(title, 9, false);

    EXPECT_EQ(Reports::fittedLine(title, style), title) << "no maximum";
    // The extra 0.01 keeps floating-point rounding from deciding whether an exact fit is cut.
    EXPECT_EQ(Reports::fittedLine(title, style, full + 0.01), title) << "fits";

    const QString cut = Reports::fittedLine(title, style, full / 2);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…"))) << cut.toStdString();
    // The ellipsis is one QChar, so chopping one leaves the kept text, which must be an unbroken
    // start of the title.
    EXPECT_TRUE(title.startsWith(cut.chopped(1))) << cut.toStdString();
    EXPECT_LE(SheetRenderer::textWidth(cut, 9, false), full / 2);
    // At size 9 the next letter is less than 12 points wide, so a larger gap would mean that a
    // letter which still fitted was dropped.
    EXPECT_GT(SheetRenderer::textWidth(cut, 9, false), full / 2 - 12) << "cut no further than it must";

    // Narrower than "…" itself: the cut fails and the whole line stays.
    EXPECT_EQ(Reports::fittedLine(title, style, 2), title);
    EXPECT_EQ(Reports::fittedLine(title, style, 0), title);
}

// Left, right and centred lines, a cut right-aligned line and the footer, as a PDF
// reader places them.
TEST(ReportKit, TextLinesAndFooterInADocument)
{
    const QString longText = QStringLiteral("A line far too long for the short box it is given here");
    // Parentheses and backslashes have a meaning of their own in PDF literal strings, so the title
    // reads back unchanged only if it was encoded with that in mind.
    const auto pdf = Reports::makeReport(2, QStringLiteral("Kit (test) \\ Report"), [&](int page, QPainter& painter) {
        if (page == 0) {
            Reports::drawTextLine(painter, QStringLiteral("Leftward"), {12, false, Qt::black}, 100, 100);
            Reports::drawTextLine(painter, QStringLiteral("Rightward"), {12, true, Qt::black}, 300, 140,
                                  Reports::Align::right);
            Reports::drawTextLine(painter, QStringLiteral("Centred"), {10, false, Reports::accentColor()}, 306, 180,
                                  Reports::Align::centre);
            Reports::drawTextLine(painter, longText, {10, false, Qt::black}, 500, 220, Reports::Align::right, 120);
        }
        Reports::drawPageFooter(painter, page + 1, 2);
        return true;
    });
    ASSERT_TRUE(pdf);
    const ReportPDF file(*pdf);
    const auto info = file.info();
    EXPECT_EQ(info.at(QStringLiteral("Title")), QStringLiteral("Kit (test) \\ Report"));
    EXPECT_EQ(info.at(QStringLiteral("Creator")), QStringLiteral("Ovelle"));
    EXPECT_EQ(info.at(QStringLiteral("Pages")), QStringLiteral("2"));
    EXPECT_EQ(info.at(QStringLiteral("Page size")), QStringLiteral("612 x 792 pts (letter)"));

    const auto left = file.only(1, QStringLiteral("Leftward"));
    ASSERT_TRUE(left);
    EXPECT_NEAR(left->xMin, 100, 0.05);
    // At size 12 the box is about 16.5 points high, so baseline()'s estimate can be off by 0.08;
    // 0.2 leaves room for that.
    EXPECT_NEAR(left->baseline(), 100, 0.2);

    const auto right = file.only(1, QStringLiteral("Rightward"));
    ASSERT_TRUE(right);
    EXPECT_NEAR(right->xMax, 300, 0.05);
    EXPECT_NEAR(right->baseline(), 140, 0.2);

    const auto centred = file.only(1, QStringLiteral("Centred"));
    ASSERT_TRUE(centred);
    EXPECT_NEAR(centred->centre(), 306, 0.05);
    EXPECT_NEAR(centred->baseline(), 180, 0.2);

    // The cut line ends at the right edge: its own width places it, not the uncut one's.
    const std::vector<Word> words = file.words(1);
    const auto cutEnd = std::find_if(words.begin(), words.end(),
                                     [](const Word& w) { return w.text.endsWith(QStringLiteral("…")); });
    ASSERT_NE(cutEnd, words.end());
    EXPECT_NEAR(cutEnd->xMax, 500, 0.05);
    EXPECT_NEAR(cutEnd->baseline(), 220, 0.2);
    const auto cutStart = file.only(1, QStringLiteral("A line far"));
    ASSERT_TRUE(cutStart);
    // The box runs from 500 - 120 = 380 to 500. Starting before 380 would overrun the maximum;
    // starting at 392 or later would mean more was cut than needed.
    EXPECT_GE(cutStart->xMin, 380 - 0.05);
    EXPECT_LT(cutStart->xMin, 392);

    for (int page = 1; page <= 2; ++page) {
        const auto footer = file.only(page, Reports::pageFooterText(page, 2));
        ASSERT_TRUE(footer);
        EXPECT_NEAR(footer->centre(), 306, 0.05);
        EXPECT_NEAR(footer->baseline(), 764, 0.2);
        // The factor is an ascent of 1.075 em plus a descent of 0.299 em, so size 8 gives a box
        // 10.99 points high.
        EXPECT_NEAR(footer->yMax - footer->yMin, 8 * 1.374, 0.05) << "Helvetica 8";
    }
    // The loop compares the footer with pageFooterText's own result, so the wording itself is
    // pinned here as a literal.
    EXPECT_EQ(Reports::pageFooterText(3, 12), QStringLiteral("Ovelle · Page 3 of 12"));

    // The accent ink of the centred line, the footer's gray 0.5.
    const QImage image = file.image(1);
    const QRectF centredBox(centred->xMin, centred->yMin, centred->xMax - centred->xMin,
                            centred->yMax - centred->yMin);
    // Only the direction of the shortfall from white counts. Accent and warning differ clearly in
    // that: their cosine is about 0.64, far below the 0.995 inkedWith asks for.
    EXPECT_TRUE(inkedWith(inkIn(image, centredBox), Reports::accentColor())) << inkName(image, centredBox);
    EXPECT_FALSE(inkedWith(inkIn(image, centredBox), Reports::warningColor()));
    const QRectF footerBox(250, 755, 112, 12);
    // Every gray falls short of white equally in all channels, so black matches gray 0.5 too: this
    // tests that the ink is neutral, not how dark it is.
    EXPECT_TRUE(inkedWith(inkIn(image, footerBox), Reports::gray(0))) << inkName(image, footerBox);
}

} // namespace
