/*
 * Turns a filled-in answer sheet into a gray page image that looks scanned. The render path draws
 * the printed page, lays the pencil marks and handwriting over it in page points, then hands the
 * picture to the distortion step, which places it on fresh paper and adds tone, grain and specks.
 * One seeded generator is passed by reference through those steps, so the order and number of
 * draws is part of the result: an added or moved draw changes what comes after it. The name table
 * near the top serves the text and JSON forms of the mark styles.
 */
#include "ScanSimulator.h"

#include "Scan/ImagePdf.h"
#include "Sheets/SheetRenderer.h"
#include "Support/EnumNames.h"
#include "Support/Text.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// One table backs listing, naming, parsing and JSON, so the spellings agree in both directions.
// Changing a string here changes the form in which marks are stored.
constexpr EnumNames<PencilMark, 4> pencilMarkNames{"PencilMark",
                                                   {{{PencilMark::solid, "solid"},
                                                     {PencilMark::light, "light"},
                                                     {PencilMark::check, "check"},
                                                     {PencilMark::erased, "erased"}}}};

} // namespace

std::vector<PencilMark> allPencilMarks()
{
    return pencilMarkNames.all();
}

QString rawValue(PencilMark mark)
{
    return pencilMarkNames.name(mark);
}

std::optional<PencilMark> pencilMarkFromRawValue(const QString& raw)
{
    return pencilMarkNames.parse(raw);
}

Json::Value toJson(PencilMark mark)
{
    return pencilMarkNames.toJson(mark);
}

void fromJson(const Json::Value& value, PencilMark& mark)
{
    mark = pencilMarkNames.fromJson(value);
}

// Each field takes one uniform draw, stretched to its range and shifted: a draw of 0.5 gives
// rotation 2.4 × 0.5 − 1.2 = 0 and scale 0.0125 + 0.985 = 0.9975. Reordering the draws would give
// a different distortion for the same seed.
ScanDistortion ScanDistortion::random(std::uint64_t seed)
{
    SplitMix64 random(seed);
    ScanDistortion d;
    d.rotation = 2.4 * random.nextUniform() - 1.2;
    d.shear = 0.012 * random.nextUniform() - 0.006;
    d.scale = 0.025 * random.nextUniform() + 0.985;
    // Drawn in separate statements because C++ leaves the evaluation order of call arguments open;
    // two draws inside the QPointF call could swap x and y between compilers.
    const double x = 8 * random.nextUniform() - 4;
    const double y = 8 * random.nextUniform() - 4;
    d.offset = QPointF(x, y);
    d.noise = 14;
    d.specks = 60;
    d.paper = 244;
    d.seed = seed;
    return d;
}

namespace ScanSimulator {

namespace {

// The handwriting face. "Noteworthy-Light" is a Mac face; Comic Neue Light stands in
// for it under the same name, so sheets and tests can keep asking for it by name.
QFont handwriting(const QString& family, double size)
{
    static std::once_flag registered;
    // Font substitutions are global to the process, so they are registered a single time, even
    // when several threads draw at once.
    std::call_once(registered, [] {
        QFont::insertSubstitution(QStringLiteral("Noteworthy-Light"), QStringLiteral("Comic Neue Light"));
        QFont::insertSubstitution(QStringLiteral("Noteworthy"), QStringLiteral("Comic Neue"));
    });
    QFont font(family);
    font.setHintingPreference(QFont::PreferNoHinting);
    // A pixel size keeps the face in page points under the painter's scale (the image's
    // own resolution plays no part), 100 times too large under a 1/100 scale so that
    // fractional sizes stay exact (the font database works in whole pixels).
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * 100))));
    return font;
}

// The text is drawn at the origin after moving there and turning, so it pivots on the left end of
// its baseline. The 0.01 scale undoes the enlarged font: size 14 becomes 1400 pixels, drawn 14
// points large. A positive turn is clockwise, as y runs down.
void drawHandwriting(QPainter& painter, const QString& text, const QString& family, double size, QPointF baseline,
                     double turnDegrees)
{
    painter.save();
    painter.translate(baseline);
    painter.rotate(turnDegrees);
    painter.scale(0.01, 0.01);
    painter.setFont(handwriting(family, size));
    painter.setPen(SheetRenderer::gray(0.25));
    painter.drawText(QPointF(0, 0), text);
    painter.restore();
}

// The whole-number value of a number character, when it has one from 0 to 9.
std::optional<int> digitValue(const QString& character)
{
    if (character.isEmpty())
        return std::nullopt;
    // A digit outside the basic plane takes two UTF-16 units, which must be joined before its
    // value can be looked up.
    const char32_t codePoint = character.front().isHighSurrogate() && character.size() > 1
        ? QChar::surrogateToUcs4(character.at(0), character.at(1))
        : character.front().unicode();
    const int value = QChar::digitValue(codePoint);
    if (value < 0 || value > 9)
        return std::nullopt;
    return value;
}

} // namespace

// A check takes two random draws and the filled styles sixteen, so changing one mark's style also
// shifts the jitter of the marks after it.
void drawMark(PencilMark style, QPointF center, double radius, SplitMix64& random, QPainter& painter)
{
    const double x = center.x();
    const double y = center.y();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (style == PencilMark::check) {
        QPen pen(SheetRenderer::gray(0.15, 0.9), 1.3);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath path;
        const double u1 = random.nextUniform();
        path.moveTo(x - 0.7 * radius, y + (2 * u1 - 1) * 0.5);
        path.lineTo(x - 0.15 * radius, y + 0.65 * radius);
        const double u2 = random.nextUniform();
        path.lineTo(x + 0.9 * radius, y - 0.9 * radius + (2 * u2 - 1) * 0.5);
        painter.drawPath(path);
        painter.restore();
        return;
    }
    double level = 0.16, opacity = 0.9, factor = 0.95;
    if (style == PencilMark::light) {
        level = 0.66;
        opacity = 0.85;
        factor = 0.88;
    } else if (style == PencilMark::erased) {
        level = 0.86;
        opacity = 0.8;
        factor = 0.95;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(SheetRenderer::gray(level, opacity));
    // With radius 6 a solid mark has base 5.7, and the jitter below gives each ellipse a
    // half-width between 5.2 and 6.2.
    const double base = factor * radius;
    // Four overlapping, slightly jittered ellipses: a hand-filled bubble, never a perfect disc.
    for (int i = 0; i < 4; ++i) {
        const double u1 = random.nextUniform();
        const double u2 = random.nextUniform();
        const double u3 = random.nextUniform();
        const double u4 = random.nextUniform();
        const double r = base + (2 * u1 - 1) * 0.5;
        const double dx = (2 * u2 - 1) * 0.6;
        const double dy = (2 * u3 - 1) * 0.6;
        // The height stays 1.96 r; s moves the top edge and with it the whole ellipse. At s = 0.92
        // the centre sits 0.06 r lower, at s = 1.02 it sits 0.04 r higher.
        const double s = 0.92 + 0.1 * u4;
        painter.drawEllipse(QRectF(x + dx - r, y + dy - s * r, 2 * r, 1.96 * r));
    }
    painter.restore();
}

void drawMarks(const SimulatedSheet& sheet, const SheetLayout& layout, int page, SplitMix64& random,
               QPainter& painter)
{
    const int questionCount = layout.signature().questionCount;
    // Positions run over the whole test, 100 to a page: with 130 questions, page 2 covers
    // positions 100 to 129.
    const int first = (page - 1) * 100;
    const int last = std::min(page * 100, questionCount);
    for (int i = first; i < last; ++i) {
        // An answer list shorter than the test counts as blank from its end on. A blank draws
        // nothing and uses no random numbers.
        if (i >= static_cast<int>(sheet.answers.size()) || !sheet.answers[static_cast<std::size_t>(i)])
            continue;
        const auto style = sheet.styles.find(i);
        drawMark(style == sheet.styles.end() ? PencilMark::solid : style->second,
                 layout.bubbleCenter(i, *sheet.answers[static_cast<std::size_t>(i)]), 6, random, painter);
    }
    for (const ExtraMark& extra : sheet.extras)
        if (extra.position >= first && extra.position < last)
            drawMark(extra.style, layout.bubbleCenter(extra.position, extra.choice), 6, random, painter);

    const int digits = layout.signature().idDigits;
    if (page == 1 && sheet.studentID && digits > 0) {
        std::vector<QString> kept;
        for (const QString& character : Text::characters(*sheet.studentID))
            if (Text::isNumberCharacter(character))
                kept.push_back(character);
        // An ID that is too long keeps its last digits: 1234567 in five columns becomes 34567.
        if (static_cast<int>(kept.size()) > digits)
            kept.erase(kept.begin(), kept.end() - digits);
        const int n = static_cast<int>(kept.size());
        for (int k = 0; k < n; ++k) {
            // A short ID is aligned right: four digits in six columns fill columns 2 to 5. A
            // character without a value from 0 to 9 leaves its column empty, and the others keep
            // their places.
            const int column = digits - n + k;
            const std::optional<int> value = digitValue(kept[static_cast<std::size_t>(k)]);
            if (!value)
                continue;
            drawMark(sheet.idStyle, layout.idBubbleCenter(column, *value), 5.2, random, painter);
            const QRectF box = layout.idWriteInBox(column);
            drawHandwriting(painter, QString::number(*value), QStringLiteral("Noteworthy-Light"), 10,
                            QPointF(box.center().x() - 3, box.bottom() - 3), 0);
        }
    }
    // The slant is negated because it is given counter-clockwise while the painter turns
    // clockwise.
    if (sheet.name)
        drawHandwriting(painter, *sheet.name, sheet.nameFont, sheet.nameSize, QPointF(94, 99), -sheet.nameSlant);
}

GrayImage distort(const GrayImage& image, const ScanDistortion& distortion, SplitMix64& random, QSizeF pageSize,
                  double dpi)
{
    const double W = pageSize.width();
    const double H = pageSize.height();
    // The rotation is rounded to quarter turns to choose the paper's orientation: 1.2° gives 0 and
    // keeps it, 90° gives 1 and swaps the sides. The test below is for non-zero because −1 % 2 is
    // −1 in C++.
    const long quarterTurns = std::lround(distortion.rotation / 90.0);
    const bool swapped = quarterTurns % 2 != 0;
    const QSizeF outSize = swapped ? QSizeF(H, W) : QSizeF(W, H);
    const QImage source = image.toImage();

    // The page drawn turned, sheared, scaled and shifted onto white paper. In the page's
    // top-left, y-down space a clockwise turn is a positive rotate and the shear's sign
    // flips against a y-up description.
    GrayImage out = GrayImage::drawn(outSize, dpi / 72.0, 255, [&](QPainter& painter) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The painter applies these to the image in reverse order of the calls: the page centre
        // moves to the origin first, then come scale, shear and turn, and last the move to the
        // output centre plus offset. That keeps the centre as the fixed point.
        painter.translate(outSize.width() / 2 + distortion.offset.x(), outSize.height() / 2 + distortion.offset.y());
        painter.rotate(distortion.rotation);
        painter.shear(-distortion.shear, 0);
        painter.scale(distortion.scale, distortion.scale);
        painter.translate(-W / 2, -H / 2);
        painter.drawImage(QRectF(0, 0, W, H), source);
    });

    if (distortion.noise > 0 || distortion.paper / 255.0 < 1) {
        // Grain from a table walked with an odd stride: 16,385 draws a page instead of two
        // per pixel, and the walk passes all 8192 entries before it repeats.
        std::vector<std::int16_t> table(8192);
        // The sum of two draws minus 1 favours values near zero, so strong grain is rarer than
        // faint. With noise 14, draws of 0.9 and 0.8 give 0.7 × 14 = 9.8, cut to 9.
        for (auto& entry : table) {
            const double u1 = random.nextUniform();
            const double u2 = random.nextUniform();
            entry = static_cast<std::int16_t>(std::trunc((u1 + u2 - 1) * distortion.noise));
        }
        // The start may be any 64-bit value: the first step reduces it to a table index, and
        // unsigned overflow does no harm because 8192 divides 2^64.
        std::uint64_t index = random.next();
        const double tone = distortion.paper / 255.0;
        std::uint8_t* pixels = out.data();
        const std::size_t count = out.pixels().size();
        for (std::size_t i = 0; i < count; ++i) {
            index = (index + 7919) % 8192;
            // Tone multiplies and grain adds: at paper 244, a pixel of 200 becomes 191, and grain
            // of −9 makes it 182. The clamp keeps a dark pixel with negative grain from wrapping
            // round to near white.
            const int value = static_cast<int>(std::trunc(pixels[i] * tone)) + table[static_cast<std::size_t>(index)];
            pixels[i] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }
    }

    const std::uint64_t width = static_cast<std::uint64_t>(out.width());
    const std::uint64_t height = static_cast<std::uint64_t>(out.height());
    // Specks come after tone and grain, so their grays stay as drawn, from 40 to 119 per pixel.
    // Each is a square of 1 to 3 pixels a side, cut off at the right and bottom edges.
    for (int s = 0; s < distortion.specks; ++s) {
        const std::uint64_t x0 = random.next() % width;
        const std::uint64_t y0 = random.next() % height;
        const std::uint64_t size = random.next() % 3 + 1;
        for (std::uint64_t y = y0; y < std::min(y0 + size, height); ++y)
            for (std::uint64_t x = x0; x < std::min(x0 + size, width); ++x)
                out.setPixel(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y),
                             static_cast<std::uint8_t>(random.next() % 80 + 40));
    }
    return out;
}

GrayImage renderPage(const Exam& exam, const SimulatedSheet& sheet, int page, const ScanDistortion& distortion,
                     double dpi)
{
    const SheetLayout layout(exam);
    // Mixing in the page number gives the pages of one sheet different streams: seed 7 starts page
    // 1 at 218 and page 2 at 219.
    SplitMix64 random(distortion.seed * 31 + static_cast<std::uint64_t>(page));
    const std::optional<SheetFill> fill = sheet.isKey ? std::optional<SheetFill>(SheetFill::answerKey()) : std::nullopt;
    const GrayImage drawn = GrayImage::drawn(layout.pageSize(), dpi / 72.0, 255, [&](QPainter& painter) {
        // A page outside the test's limits prints nothing; the simulator only draws
        // pages of real tests.
        (void)SheetRenderer::drawPage(exam, sheet.version, page, fill, painter);
        // Marks go on after the print so that they cover it, and before the distortion so that
        // they turn and shift with the page.
        drawMarks(sheet, layout, page, random, painter);
    });
    return distort(drawn, distortion, random, layout.pageSize(), dpi);
}


std::optional<QByteArray> scanPDF(const std::vector<GrayImage>& images, double dpi)
{
    return ImagePdf::write(images, dpi, QStringLiteral("Scan"));
}

} // namespace ScanSimulator
