#include "SheetRenderer.h"

#include "Sheets/QRMatrix.h"
#include "Sheets/SheetIdentity.h"
#include "Sheets/SheetLayout.h"
#include "Support/Text.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QHashFunctions>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

SheetFill SheetFill::answerKey()
{
    return SheetFill{QStringLiteral("ANSWER KEY"), QString(), true};
}

size_t qHash(const SheetFill& fill, size_t seed)
{
    return qHashMulti(seed, fill.name, fill.studentID, fill.isKey);
}

namespace SheetRenderer {

namespace {

// Qt's font database loads fonts at whole pixel sizes: asked for 8.5 points on a
// 72-dpi PDF page it writes "9 Tf", and it keeps glyph advances in 1/64 pixel. So text
// is set in a font 100 times its size under a 1/100 scale: every size on the sheet
// (5.8, 6.5, 8.5 …) is then a whole pixel size, and advances are exact to 1/6400 point.
constexpr double textScale = 100;

QFont scaledFont(double size, bool bold)
{
    // Nimbus Sans (fonts-urw-base35) has Helvetica's metrics. Without hinting, glyph
    // advances are the design widths, the same at any resolution. A pixel size (not a
    // point size) keeps the font in user-space units on every device: a 72-dpi PDF
    // page, a 96-dpi image or a printer.
    QFont font(QStringLiteral("Nimbus Sans"));
    font.setStyleHint(QFont::Helvetica);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setPixelSize(std::max(1, qRound(size * textScale)));
    return font;
}

// Text is measured against a 72-dpi device, as the PDF writer lays it out.
const QPaintDevice& measuringDevice()
{
    thread_local const QImage device = [] {
        QImage image(1, 1, QImage::Format_Grayscale8);
        image.setDotsPerMeterX(2835);  // 72.009 dpi, which Qt rounds to 72
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return device;
}

QFontMetricsF scaledMetrics(double size, bool bold)
{
    return QFontMetricsF(scaledFont(size, bold), &measuringDevice());
}

// The ID digits of a fill: the number characters of its ID, padded with leading zeros
// to the column count, the last `columns` of them; a character without a whole-number
// value 0 to 9 gives its column no digit.
std::vector<std::optional<int>> prefilledDigits(const QString& studentID, int columns)
{
    std::vector<std::optional<int>> digits;
    for (const QString& character : Text::characters(studentID)) {
        if (!Text::isNumberCharacter(character))
            continue;
        const uint code = character.toUcs4().value(0);
        const int value = character.toUcs4().size() == 1 ? QChar::digitValue(code) : -1;
        digits.push_back(value >= 0 && value <= 9 ? std::optional<int>(value) : std::nullopt);
    }
    while (static_cast<int>(digits.size()) < columns)
        digits.insert(digits.begin(), 0);
    return {digits.end() - columns, digits.end()};
}

// Draws one page; all positions from the layout, in page points.
class PageDrawer {
public:
    PageDrawer(QPainter& painter, const Exam& exam, const SheetLayout& layout)
        : m_painter(painter)
        , m_exam(exam)
        , m_layout(layout)
    {
    }

    void page(int version, int page, const std::optional<SheetFill>& fill, const QRMatrix& code);

private:
    void header(int page, const std::optional<SheetFill>& fill);
    void markExamples();
    void idGrid(const std::optional<SheetFill>& fill);
    void codeBox(int version, int page, bool isKey, const QRMatrix& code);
    void questionGrid(int page);
    void footer();

    // Text with the left end of its baseline at (x, y).
    void text(const QString& text, double x, double y, double size, bool bold, double level);
    void centred(const QString& text, double x, double y, double size, bool bold, double level);
    void line(QPointF from, QPointF to, double level, double width);
    // A circle filled white, outlined in gray 0.3 with line width 0.8.
    void outlinedBubble(const QRectF& square);
    void fillCircle(const QRectF& square, double level);
    void setPen(double level, double width);

    QPainter& m_painter;
    const Exam& m_exam;
    const SheetLayout& m_layout;
};

void PageDrawer::text(const QString& string, double x, double y, double size, bool bold, double level)
{
    drawText(m_painter, string, QPointF(x, y), size, bold, gray(level));
}

void PageDrawer::centred(const QString& string, double x, double y, double size, bool bold, double level)
{
    text(string, x - textWidth(string, size, bold) / 2, y, size, bold, level);
}

void PageDrawer::setPen(double level, double width)
{
    // Butt caps and mitred joins, as a PDF context strokes by default.
    m_painter.setPen(QPen(gray(level), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

void PageDrawer::line(QPointF from, QPointF to, double level, double width)
{
    setPen(level, width);
    m_painter.drawLine(from, to);
}

void PageDrawer::outlinedBubble(const QRectF& square)
{
    setPen(0.3, 0.8);
    m_painter.setBrush(Qt::white);
    m_painter.drawEllipse(square);
}

void PageDrawer::fillCircle(const QRectF& square, double level)
{
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(gray(level));
    m_painter.drawEllipse(square);
}

void PageDrawer::page(int version, int page, const std::optional<SheetFill>& fill, const QRMatrix& code)
{
    const QSizeF size = m_layout.pageSize();
    m_painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    for (int i = 0; i < 4; ++i)
        m_painter.fillRect(m_layout.cornerSquare(i), Qt::black);
    header(page, fill);
    if (page == 1 && m_exam.idDigits > 0)
        idGrid(fill);
    codeBox(version, page, fill && fill->isKey, code);
    questionGrid(page);
    footer();
}

void PageDrawer::header(int page, const std::optional<SheetFill>& fill)
{
    const double right = m_layout.headerRight();
    const double width = right - SheetLayout::margin;
    const double left = SheetLayout::margin;
    const bool key = fill && fill->isKey;

    const QString title = m_exam.title.isEmpty() ? QStringLiteral("Test") : m_exam.title;
    text(fitted(title, 15, true, width), left, 72, 15, true, 0);

    const QString name = QStringLiteral("Name");
    text(name, left, 102, 9, true, 0.2);
    line(QPointF(left + textWidth(name, 9, true) + 5, 104), QPointF(right, 104), 0.35, 0.7);
    if (fill && !fill->name.isEmpty())
        text(fitted(fill->name, 11, key, width - 40), 90, 99, 11, key, 0);

    const double split = 0.58 * width + left;
    const QString classLabel = QStringLiteral("Class");
    const QString dateLabel = QStringLiteral("Date");
    text(classLabel, left, 126, 9, true, 0.2);
    line(QPointF(left + textWidth(classLabel, 9, true) + 5, 128), QPointF(split - 10, 128), 0.35, 0.7);
    text(dateLabel, split, 126, 9, true, 0.2);
    line(QPointF(split + textWidth(dateLabel, 9, true) + 5, 128), QPointF(right, 128), 0.35, 0.7);

    QString instructions[2];
    if (key) {
        instructions[0] = QStringLiteral("Answer key: fill the right answer for every question.");
        instructions[1] = QStringLiteral("Scan it with the class. Leave the student ID blank.");
    } else if (page == 1) {
        instructions[0] = QStringLiteral("Use a dark pencil or pen. Fill each bubble completely.");
        instructions[1] = QStringLiteral("Erase changes cleanly. One answer per question.");
    } else {
        instructions[0] = QStringLiteral("Page %1: write your name above.").arg(page);
        instructions[1] = QStringLiteral("Fill each bubble completely. One answer per question.");
    }
    for (int i = 0; i < 2; ++i)
        text(fitted(instructions[i], 8, false, width), left, 152 + 12 * i, 8, false, 0.25);

    markExamples();
}

void PageDrawer::markExamples()
{
    text(QStringLiteral("Right:"), 54, 194, 8, true, 0.25);
    fillCircle(QRectF(86, 185, 12, 12), 0.1);

    text(QStringLiteral("Wrong:"), 116, 194, 8, true, 0.25);
    // A check mark.
    outlinedBubble(QRectF(152, 185, 12, 12));
    QPainterPath check;
    check.moveTo(154.5, 191);
    check.lineTo(157, 194);
    check.lineTo(162, 187);
    setPen(0.15, 1.2);
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawPath(check);
    // A cross.
    outlinedBubble(QRectF(171, 185, 12, 12));
    line(QPointF(173.5, 187.5), QPointF(180.5, 194.5), 0.15, 1.2);
    line(QPointF(180.5, 187.5), QPointF(173.5, 194.5), 0.15, 1.2);
    // The lower half filled.
    const QRectF half(190, 185, 12, 12);
    outlinedBubble(half);
    QPainterPath circle;
    circle.addEllipse(half);
    m_painter.save();
    m_painter.setClipPath(circle, Qt::IntersectClip);
    m_painter.fillRect(QRectF(190, 191, 12, 6), gray(0.15));
    m_painter.restore();
}

void PageDrawer::idGrid(const std::optional<SheetFill>& fill)
{
    const int columns = m_exam.idDigits;
    const QRectF box = *m_layout.idBox();
    setPen(0.45, 0.8);
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawRoundedRect(box, 5, 5);
    centred(QStringLiteral("STUDENT ID"), box.center().x(), box.top() + 10, 7, true, 0.2);

    // The key sheet's grid stays blank: a key is never a student.
    std::vector<std::optional<int>> digits(static_cast<std::size_t>(columns));
    if (fill && !fill->isKey)
        digits = prefilledDigits(fill->studentID, columns);

    const double r = SheetLayout::idBubbleRadius;
    for (int k = 0; k < columns; ++k) {
        const QRectF writeIn = m_layout.idWriteInBox(k);
        setPen(0.55, 0.6);
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawRect(writeIn);
        const std::optional<int> digit = digits[static_cast<std::size_t>(k)];
        if (digit)
            centred(QString::number(*digit), writeIn.center().x(), writeIn.bottom() - 3.5, 10, false, 0);
        for (int g = 0; g <= 9; ++g) {
            const QPointF c = m_layout.idBubbleCenter(k, g);
            const QRectF square(c.x() - r, c.y() - r, 2 * r, 2 * r);
            if (digit == g) {
                fillCircle(square, 0.05);
            } else {
                outlinedBubble(square);
                centred(QString::number(g), c.x(), c.y() + 2.088, 5.8, false, 0.5);
            }
        }
    }
}

void PageDrawer::codeBox(int version, int page, bool isKey, const QRMatrix& code)
{
    const QRectF c = m_layout.codeBox();
    // A quiet zone on each side, inside the box. Each module is drawn 0.02 points larger
    // so that neighbours overlap and no hairline seams show.
    const int quiet = SheetLayout::codeQuietModules;
    const double m = SheetLayout::codeSize / (code.size + 2 * quiet);
    for (int y = 0; y < code.size; ++y)
        for (int x = 0; x < code.size; ++x)
            if (code.lookup(x, y))
                m_painter.fillRect(QRectF(c.left() + (x + quiet) * m, c.top() + (y + quiet) * m, m + 0.02, m + 0.02),
                                   Qt::black);

    const QRectF v = m_layout.versionBox();
    const double middle = v.center().x();
    centred(QStringLiteral("VERSION"), middle, v.top() + 9, 7, true, 0.35);
    centred(Choices::letter(version), middle, v.top() + 42, 30, true, 0.1);
    const QString detail = m_exam.questionCount <= Exam::questionsPerPage
        ? QStringLiteral("Test ") + m_exam.shortCode()
        : QStringLiteral("Page %1 of %2").arg(page).arg(m_layout.pageCount());
    centred(detail, middle, v.top() + 58, 7, false, 0.4);

    if (isKey) {
        const QRectF badge(v.left() + 4, v.top() + 66, v.width() - 8, 16);
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(Qt::black);
        m_painter.drawRoundedRect(badge, 3, 3);
        centred(QStringLiteral("ANSWER KEY"), badge.center().x(), badge.bottom() - 4.5, 8.5, true, 1);
    }
}

void PageDrawer::questionGrid(int page)
{
    const SheetLayout::QuestionRange range = m_layout.questionRange(page);
    const int choices = m_exam.choiceCount;
    for (int q = range.begin; q < range.end; ++q) {
        const QRectF cell = m_layout.numberRect(q);
        const double x = cell.left(), y = cell.top();
        const QString number = QString::number(q + 1);
        text(number, x + 19 - textWidth(number, 8.5, true), y + 12.5, 8.5, true, 0.15);
        for (int k = 0; k < choices; ++k) {
            const QPointF c = m_layout.bubbleCenter(q, k);
            outlinedBubble(QRectF(c.x() - 6, c.y() - 6, 12, 12));
            centred(Choices::letter(k), c.x(), c.y() + 2.34, 6.5, false, 0.5);
        }
        // A guide rule under every fifth row, except under a column's last row.
        const SheetLayout::RowLocation at = m_layout.rowLocation(q);
        if (at.row % 5 == 4 && at.row != at.layout.rows - 1) {
            const double rowWidth = choices * SheetLayout::bubblePitch + SheetLayout::numberWidth;
            line(QPointF(x, y + SheetLayout::rowHeight), QPointF(x + rowWidth, y + SheetLayout::rowHeight), 0.82,
                 0.5);
        }
    }
}

void PageDrawer::footer()
{
    centred(QStringLiteral("Ovelle · Keep the four corner squares clear. Don't fold."),
            m_layout.pageSize().width() / 2, m_layout.pageSize().height() - 33, 7, false, 0.45);
}

} // namespace

QColor gray(double level, double opacity)
{
    const auto value = static_cast<float>(std::clamp(level, 0.0, 1.0));
    return QColor::fromRgbF(value, value, value, static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
}

void drawText(QPainter& painter, const QString& text, QPointF baseline, double size, bool bold,
              const QColor& color)
{
    painter.save();
    painter.translate(baseline);
    painter.scale(1 / textScale, 1 / textScale);
    painter.setFont(scaledFont(size, bold));
    painter.setPen(color);
    painter.drawText(QPointF(0, 0), text);
    painter.restore();
}

double textWidth(const QString& text, double size, bool bold)
{
    return scaledMetrics(size, bold).horizontalAdvance(text) / textScale;
}

QString fitted(const QString& text, double size, bool bold, double width)
{
    const QFontMetricsF fm = scaledMetrics(size, bold);
    const double room = width * textScale;
    // Laying out a whole long text to keep its first words took a second for a 100 KB
    // title, on every page. Only a head of the text that is already too wide is laid out:
    // its cut is the whole text's cut, since the kept part ends inside it. The head ends
    // on a character boundary, never inside a surrogate pair or before a combining mark.
    for (qsizetype probe = 64; probe < text.size(); probe *= 2) {
        const QString around = text.left(probe + 16);
        QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, around);
        boundaries.setPosition(probe);
        if (!boundaries.isAtBoundary() && boundaries.toNextBoundary() < 0)
            break;
        // A boundary at the cut's own end is no boundary of the whole text.
        if (boundaries.position() >= around.size() && around.size() < text.size())
            continue;
        const QString head = text.left(boundaries.position());
        if (fm.horizontalAdvance(head) > room)
            return fm.elidedText(head, Qt::ElideRight, room);
    }
    if (fm.horizontalAdvance(text) <= room)
        return text;
    return fm.elidedText(text, Qt::ElideRight, room);
}

namespace {

std::optional<QRMatrix> sheetCode(const Exam& exam, int version, int page, bool isKey)
{
    const SheetIdentity identity = SheetIdentity::of(exam, version, page, isKey);
    const QString payload = identity.payload();
    // A code the reader would refuse is no better than none.
    if (parseSheetPayload(payload) != identity)
        return std::nullopt;
    return QRMatrix::make(payload);
}

} // namespace

bool hasSheetCode(const Exam& exam, int version, int page, bool isKey)
{
    return sheetCode(exam, version, page, isKey).has_value();
}

bool drawPage(const Exam& exam, int version, int page, const std::optional<SheetFill>& fill, QPainter& painter)
{
    const std::optional<QRMatrix> code = sheetCode(exam, version, page, fill && fill->isKey);
    if (!code)
        return false;

    const SheetLayout layout(exam);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    PageDrawer(painter, exam, layout).page(version, page, fill, *code);
    painter.restore();
    return true;
}

} // namespace SheetRenderer
