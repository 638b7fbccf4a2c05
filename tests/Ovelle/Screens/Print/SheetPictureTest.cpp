#include "Screens/Print/SheetPicture.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <array>
#include <gtest/gtest.h>

namespace {

Exam sheetExam(Paper paper, int questions = 30, int versions = 2)
{
    Exam exam = Exam::make(QUuid::fromString(QStringLiteral("5B1E2C3D-4A5F-4E60-9B7C-8D9E0F1A2B3C")),
                           QStringLiteral("Cells"), Date{800000000}, questions, 4, 6, paper, 7);
    exam.setVersionCount(versions);
    return exam;
}

// The page drawn straight by the printing routine into an image of the picture's size,
// through the same fitted rectangle.
QImage printedInto(QSize size, QImage::Format format, const Exam& exam, int version, int page,
                   const std::optional<SheetFill>& fill)
{
    QImage image(size, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setTransform(SheetPicture::pageTransform(SheetPicture::pageRect(QSizeF(size), exam.paper), exam.paper));
    EXPECT_TRUE(SheetRenderer::drawPage(exam, version, page, fill, painter));
    painter.end();
    return image;
}

// Pixels of `a` and `b` that differ inside `rect` (its outermost pixel left out: there the
// page's antialiased edge blends with what lies under it, shadow or background).
int differingPixels(const QImage& a, const QImage& b, const QRectF& rect)
{
    const QRect inside = rect.toAlignedRect().adjusted(1, 1, -1, -1);
    int differing = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

int darkPixels(const QImage& image, const QRectF& rect)
{
    const QRect inside = rect.toAlignedRect().adjusted(2, 2, -2, -2);
    int dark = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 96;
    return dark;
}

// What the teacher sees is what prints: the preview's page, at any size, is pixel for
// pixel the printing routine's page drawn into an image of that size.
TEST(SheetPicture, ThePreviewIsThePrint)
{
    const SheetFill student{QStringLiteral("Ada Baker"), QStringLiteral("204507"), false};
    struct Case {
        QSize size;
        Paper paper;
        int version;
        int page;
        std::optional<SheetFill> fill;
    };
    const Case cases[] = {
        {{420, 540}, Paper::letter, 1, 1, student},
        {{700, 480}, Paper::a4, 0, 1, std::nullopt},
        {{333, 611}, Paper::a4, 1, 2, student},  // page 2 of a two-page sheet
    };
    for (const Case& c : cases) {
        const Exam exam = sheetExam(c.paper, c.page == 2 ? 150 : 30);
        SheetPicture picture;
        picture.setSheet(exam, c.version, c.page, c.fill);
        picture.resize(c.size);
        const QImage shown = picture.grab().toImage();
        ASSERT_EQ(shown.size(), c.size);
        const QImage printed = printedInto(c.size, shown.format(), exam, c.version, c.page, c.fill);
        const QRectF page = picture.pageRect();
        EXPECT_EQ(differingPixels(shown, printed, page), 0) << c.size.width() << "x" << c.size.height();
        // And it is a sheet, not an empty frame.
        EXPECT_GT(darkPixels(shown, page), 500);
    }
}

TEST(SheetPicture, PageFitsCentredBetweenThePadding)
{
    // Height-limited: both papers are as tall as the room allows, A4 narrower.
    const QSizeF size(800, 600);
    const QRectF letter = SheetPicture::pageRect(size, Paper::letter);
    const QRectF a4 = SheetPicture::pageRect(size, Paper::a4);
    EXPECT_NEAR(letter.width() / letter.height(), 612.0 / 792.0, 1e-9);
    EXPECT_NEAR(a4.width() / a4.height(), 595.28 / 841.89, 1e-9);
    EXPECT_DOUBLE_EQ(letter.height(), a4.height());
    EXPECT_LT(a4.width(), letter.width());
    // Width-limited: 30 of padding on each side, A4 taller.
    const QRectF narrowLetter = SheetPicture::pageRect(QSizeF(300, 900), Paper::letter);
    const QRectF narrowA4 = SheetPicture::pageRect(QSizeF(300, 900), Paper::a4);
    EXPECT_DOUBLE_EQ(narrowLetter.left(), 30);
    EXPECT_DOUBLE_EQ(narrowLetter.width(), 240);
    EXPECT_GT(narrowA4.height(), narrowLetter.height());
    for (const QRectF& rect : {letter, a4, narrowLetter, narrowA4})
        EXPECT_NEAR(rect.center().x(), rect == narrowLetter || rect == narrowA4 ? 150 : 400, 1e-9);
}

// A test whose sheet code can't be made draws no sheet: an empty frame that says
// so, never a page that looks printable.
TEST(SheetPicture, ASheetWithoutItsCodeIsNotShownAsPrintable)
{
    Exam broken = sheetExam(Paper::letter);
    broken.idDigits = 11;  // beyond what a sheet holds, as a hand-edited file could say
    ASSERT_FALSE(SheetRenderer::hasSheetCode(broken, 0, 1, false));
    SheetPicture picture;
    picture.setSheet(broken, 0, 1, std::nullopt);
    picture.resize(420, 540);
    EXPECT_FALSE(picture.isPrintable());
    const QImage shown = picture.grab().toImage();
    // A sheet has a corner square in each corner; the frame has only a few lines of text
    // in its middle.
    const QRectF page = picture.pageRect();
    const auto corners = [](const QRectF& page) {
        const QSizeF corner(page.width() * 0.12, page.height() * 0.1);
        return std::array{QRectF(page.topLeft(), corner),
                          QRectF(QPointF(page.right() - corner.width(), page.top()), corner),
                          QRectF(QPointF(page.left(), page.bottom() - corner.height()), corner),
                          QRectF(page.bottomRight() - QPointF(corner.width(), corner.height()), corner)};
    };
    for (const QRectF& corner : corners(page))
        EXPECT_EQ(darkPixels(shown, corner), 0);

    picture.setSheet(sheetExam(Paper::letter), 0, 1, std::nullopt);
    EXPECT_TRUE(picture.isPrintable());
    const QImage sheet = picture.grab().toImage();
    for (const QRectF& corner : corners(page))
        EXPECT_GT(darkPixels(sheet, corner), 20);
}

} // namespace
