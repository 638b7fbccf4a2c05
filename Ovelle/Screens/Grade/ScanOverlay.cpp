/*
 * Turns a sheet's marks and the exam's key into positioned shapes and paints them over the page's
 * picture. The shapes and the spoken description both start from a PageMarks built for the page,
 * and both set flagged questions apart before judging right or wrong. The widget keeps copies of
 * the exam, sheet and page and works out canvas and shapes again at each paint, so no position
 * outlives a resize. Shapes are relative to the canvas's corner, and whoever uses them must move
 * them into the widget.
 */
#include "Screens/Grade/ScanOverlay.h"

#include "Look/MarkColors.h"
#include "Sheets/SheetLayout.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <set>

namespace {

// The side of an answer circle, in page points: a little wider than the printed bubble.
constexpr double circleSide = 16;
// Named wrong or blank questions in the accessible description; more would be noise.
constexpr int namedQuestionsLimit = 20;

// What the overlay reads of one sheet page: its questions, the key as printed on the
// sheet's version, the answers that count and the questions still flagged.
struct PageMarks {
    // Must stay declared before the range, whose initialiser calls it: members are built in
    // declaration order.
    SheetLayout layout;
    SheetLayout::QuestionRange range;
    std::vector<std::set<int>> key;
    std::vector<std::optional<int>> marks;
    std::set<int> open;

    PageMarks(const Exam& exam, const ScannedSheet& sheet, int page)
        : layout(exam)
        , range(page < 1 ? SheetLayout::QuestionRange{} : layout.questionRange(page))
        , key(exam.keyForVersion(sheet.version))
        , marks(sheet.effectiveMarks())
    {
        // Flags without a position, or with one outside the exam, are dropped. The set covers the
        // whole sheet, not just this page, and several flags on one question count once.
        for (const ReviewFlag& flag : sheet.openFlags())
            if (flag.position && *flag.position >= 0 && *flag.position < exam.questionCount)
                open.insert(*flag.position);
    }

    // The choice that counts at a position, when there is one the sheet can show.
    std::optional<int> choice(int position) const
    {
        // A sheet may hold fewer marks than the exam has questions. Such a position reads like a
        // blank here, so a caller that must tell the two apart has to check the size itself.
        if (position < 0 || position >= static_cast<int>(marks.size()))
            return std::nullopt;
        return marks[static_cast<std::size_t>(position)];
    }
    // Null means the key has no entry for the position; a pointer to an empty set means an entry
    // that accepts nothing. The pointer leads into this object's key and is valid only as long as
    // the object.
    const std::set<int>* accepted(int position) const
    {
        if (position < 0 || position >= static_cast<int>(key.size()))
            return nullptr;
        return &key[static_cast<std::size_t>(position)];
    }
    bool isChoice(int c) const { return c >= 0 && c < layout.signature().choiceCount; }
};

// The side scales with the canvas: at scale 0.5 it is 16 × 0.5 = 8, reaching 4 to each side of the
// centre.
QRectF circleAround(const QPointF& pagePoint, double scale)
{
    const QPointF centre = SheetLayout::straightenedPoint(pagePoint, scale);
    const double side = circleSide * scale;
    return {centre.x() - side / 2, centre.y() - side / 2, side, side};
}

QPen penFor(OverlayShape::Kind kind)
{
    switch (kind) {
    case OverlayShape::Kind::reviewFrame:
        return QPen(MarkColors::review(), 2);
    case OverlayShape::Kind::right:
        return QPen(MarkColors::right(), 2);
    case OverlayShape::Kind::wrong:
        return QPen(MarkColors::wrong(), 2);
    case OverlayShape::Kind::keyAnswer: {
        QPen pen(MarkColors::right(), 1.5);
        // 3 on, 2 off in canvas points; Qt counts dashes in pen widths.
        pen.setDashPattern({3 / 1.5, 2 / 1.5});
        return pen;
    }
    }
    return QPen();
}

} // namespace

std::vector<OverlayShape> overlayShapes(const Exam& exam, const ScannedSheet& sheet, int page, double canvasWidth)
{
    std::vector<OverlayShape> shapes;
    const PageMarks marks(exam, sheet, page);
    const QRectF frame = marks.layout.cornerFrame();
    // The width test is written as a negation so that NaN is refused along with zero and negative
    // widths. The division below relies on a positive frame width.
    if (frame.width() <= 0 || !(canvasWidth > 0))
        return shapes;
    const double scale = canvasWidth / frame.width();

    for (int i = std::max(0, marks.range.begin); i < marks.range.end; ++i) {
        if (marks.open.count(i)) {
            // Widened in canvas points, not page points: the frame clears the row's
            // numbers at every size.
            const QRectF row = SheetLayout::straightenedRect(marks.layout.rowRect(i), scale).adjusted(-1, 0, 1, 0);
            shapes.push_back({OverlayShape::Kind::reviewFrame, row});
            continue;
        }
        const std::optional<int> c = marks.choice(i);
        const std::set<int>* accepted = marks.accepted(i);
        // A blank, a question without a key entry and a choice past the last bubble get no circle.
        if (!c || !accepted || !marks.isChoice(*c))
            continue;
        const bool right = accepted->count(*c) > 0;
        shapes.push_back({right ? OverlayShape::Kind::right : OverlayShape::Kind::wrong,
                          circleAround(marks.layout.bubbleCenter(i, *c), scale)});
        // The set is ordered, so its first element is the lowest choice. With 1 and 3 accepted and
        // 0 marked, the wrong circle goes on 0 and a dashed one on 1 alone.
        if (!right && !accepted->empty() && marks.isChoice(*accepted->begin()))
            shapes.push_back({OverlayShape::Kind::keyAnswer,
                              circleAround(marks.layout.bubbleCenter(i, *accepted->begin()), scale)});
    }
    return shapes;
}

QString overlayAccessibleLabel(const Exam& exam, const ScannedSheet& sheet, int page)
{
    const PageMarks marks(exam, sheet, page);
    QStringList named;
    int listed = 0;
    for (int i = std::max(0, marks.range.begin); i < marks.range.end; ++i) {
        // Positions past the stored marks are left out here; otherwise the test below would take
        // them for blanks.
        if (marks.open.count(i) || i >= static_cast<int>(marks.marks.size()))
            continue;
        const std::optional<int> c = marks.choice(i);
        const std::set<int>* accepted = marks.accepted(i);
        // A choice the key says nothing about (a version the test no longer has) is
        // neither right nor wrong.
        const bool listedHere = !c || (accepted && !accepted->count(*c));
        if (!listedHere)
            continue;
        // The counter is read before it rises, so 0 to 19 pass and 20 questions are named at most.
        // Position 4 is spoken as question 5.
        if (listed++ < namedQuestionsLimit)
            named.append(QString::number(i + 1));
    }
    QString label = QStringLiteral("Scanned sheet, page ") + QString::number(page) + QStringLiteral(". ");
    label += named.isEmpty() ? QStringLiteral("Every answer is right.")
                             : QStringLiteral("Wrong or blank: questions ") + named.join(QStringLiteral(", "))
                                   + QLatin1Char('.');
    if (!marks.open.empty())
        label += QLatin1Char(' ') + QString::number(marks.open.size()) + QStringLiteral(" to review.");
    return label;
}

QRectF overlayCanvasRect(const QSizeF& available, const Exam& exam)
{
    const QRectF frame = SheetLayout(exam).cornerFrame();
    if (available.isEmpty() || frame.isEmpty())
        return {};
    const double aspect = frame.width() / frame.height();
    QSizeF size(available.width(), available.width() / aspect);
    // With an aspect of 0.75 and 600 × 400 available, full width would need 600 / 0.75 = 800 of
    // height. So the height decides: 400 × 0.75 = 300 wide, placed (600 − 300) / 2 = 150 from the
    // left.
    if (size.height() > available.height())
        size = QSizeF(available.height() * aspect, available.height());
    return {(available.width() - size.width()) / 2, (available.height() - size.height()) / 2, size.width(),
            size.height()};
}

// ---- ScanOverlay ---------------------------------------------------------------------

ScanOverlay::ScanOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("scanOverlay"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus);
}

void ScanOverlay::setImage(const QImage& image)
{
    m_scan = QPixmap::fromImage(image);
    update();
}

void ScanOverlay::setMarks(const Exam& exam, const ScannedSheet& sheet, int page)
{
    m_exam = exam;
    m_sheet = sheet;
    m_page = page;
    setAccessibleName(overlayAccessibleLabel(exam, sheet, page));
    update();
}

QRectF ScanOverlay::canvasRect() const
{
    // Room for the shadow below and at the sides.
    const QRectF area = QRectF(rect()).adjusted(6, 4, -6, -8);
    // The fit is computed from an origin of zero, so it has to be moved back inside the margins.
    return overlayCanvasRect(area.size(), m_exam).translated(area.topLeft());
}

std::vector<OverlayShape> ScanOverlay::paintedShapes() const
{
    const QRectF canvas = canvasRect();
    std::vector<OverlayShape> shapes = overlayShapes(m_exam, m_sheet, m_page, canvas.width());
    // Here each rectangle is moved, where painting moves the painter instead; the two must agree
    // on the canvas corner.
    for (OverlayShape& shape : shapes)
        shape.rect.translate(canvas.topLeft());
    return shapes;
}

QSize ScanOverlay::sizeHint() const
{
    return {480, 640};
}

QSize ScanOverlay::minimumSizeHint() const
{
    return {160, 200};
}

void ScanOverlay::paintEvent(QPaintEvent*)
{
    const QRectF canvas = canvasRect();
    if (canvas.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // A soft shadow, 2 points down, fading out over 6.
    painter.setPen(Qt::NoPen);
    // The translucent layers overlap: close to the canvas all six add up, at the outer rim only
    // the largest remains, and that makes the fade.
    for (int step = 6; step >= 1; --step) {
        painter.setBrush(QColor(0, 0, 0, 7));
        const double grow = step;
        painter.drawRoundedRect(canvas.translated(0, 2).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), grow,
                                grow);
    }
    // This covers the part of the shadow that lies under the canvas, and serves as the page while
    // there is no picture.
    painter.fillRect(canvas, Qt::white);
    // The whole picture is stretched to the canvas, so the marks meet their bubbles only when it
    // covers exactly the scan frame.
    if (!m_scan.isNull())
        painter.drawPixmap(canvas, m_scan, QRectF(m_scan.rect()));

    // The shadow left a dark brush set, which would fill the circles. The painter is moved only
    // now, because the picture above was placed in widget coordinates.
    painter.setBrush(Qt::NoBrush);
    painter.translate(canvas.topLeft());
    for (const OverlayShape& shape : overlayShapes(m_exam, m_sheet, m_page, canvas.width())) {
        painter.setPen(penFor(shape.kind));
        if (shape.kind == OverlayShape::Kind::reviewFrame)
            painter.drawRoundedRect(shape.rect, 4, 4);
        else
            painter.drawEllipse(shape.rect);
    }
}
