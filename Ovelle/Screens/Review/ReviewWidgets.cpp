/*
 * Supplies the parts the Review panes are put together from: colours for the tints, the green
 * settled line, image crops, fill bars, and the answer and suggestion buttons. ReviewRules decides
 * the texts, percentages and tints of the fill bars, and ReviewStyle::color turns a tint into a
 * colour for the widget's palette. The custom widgets pair a size hint with a paintEvent that uses
 * the same margins, so a change to one needs the matching change in the other. The answer buttons
 * share their setup and fill, and paint from the state handed to their constructors.
 */
#include "Screens/Review/ReviewWidgets.h"
#include "Look/TextStyles.h"

#include "Look/Appearance.h"
#include "Look/SymbolLabel.h"
#include "Look/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

// ---- Style ----------------------------------------------------------------------------------

namespace ReviewStyle {

// The primary and secondary tints follow the palette passed in, while red, orange, purple and
// green are fixed.
QColor color(ReviewTint tint, const QPalette& palette)
{
    switch (tint) {
    case ReviewTint::primary:
        // Read from the active group by name, so the text doesn't change colour with the palette's
        // current group.
        return palette.color(QPalette::Active, QPalette::WindowText);
    case ReviewTint::secondary:
        return Appearance::secondaryText(palette);
    case ReviewTint::secondaryHalf: {
        QColor half = Appearance::secondaryText(palette);
        // Scales the opacity the colour already has instead of replacing it: 0.6 becomes 0.3.
        half.setAlphaF(half.alphaF() * 0.5f);
        return half;
    }
    case ReviewTint::accent:
        return Appearance::accent();
    case ReviewTint::red:
        return QColor(0xd0, 0x2f, 0x26);
    case ReviewTint::orange:
        return QColor(0xe3, 0x7a, 0x0b);
    case ReviewTint::purple:
        return QColor(0x8b, 0x4c, 0xc4);
    case ReviewTint::green:
        // Dark enough to read as text on white.
        return QColor(0x1d, 0x8f, 0x3f);
    }
    // All eight tints return inside the switch; only a value outside the enum gets here.
    return palette.color(QPalette::WindowText);
}

QWidget* settledLabel(const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QColor green = color(ReviewTint::green, row->palette());
    layout->addWidget(tintedSymbolLabel(QStringLiteral("checkmark.circle.fill"), 16, green, row));
    QLabel* label = TextStyles::plainLabel(text, row);
    TextStyles::setColor(label, green);
    layout->addWidget(label);
    layout->addStretch(1);
    // The row carries the text as its own accessible name, so the symbol and label can be
    // announced as one thing.
    row->setAccessibleName(text);
    return row;
}

// Gives nothing for absent, empty or undecodable bytes. An image that does come back is at least 1
// × 1, which matters to CropView, whose size hint divides by the image's width.
std::optional<QImage> decodedImage(const std::optional<QByteArray>& bytes)
{
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    QImage image = QImage::fromData(*bytes);
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    return image;
}

} // namespace ReviewStyle

// ---- Crops ----------------------------------------------------------------------------------

CropView::CropView(QImage image, QSize maximum, QColor border, const QString& accessibleName, QWidget* parent)
    : QWidget(parent), m_image(std::move(image)), m_maximum(maximum), m_border(border)
{
    setAccessibleName(accessibleName);
    // At most its ideal size, narrower where the pane is, and always as tall as its width
    // gives: a fixed crop held the whole pane wider than the smallest window.
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Layouts consult heightForWidth only when the policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// A crop whose ideal width is below leastWidth asks for no more than that ideal width.
QSize CropView::minimumSizeHint() const
{
    const int width = std::min(sizeHint().width(), leastWidth);
    return {width, heightForWidth(width)};
}

// Keeps the ideal proportions and never grows past the ideal height. With an ideal of 400 × 100, a
// width of 200 gives 50, and a width of 600 counts as 400 and gives 100. A very flat image still
// gets 1.
int CropView::heightForWidth(int width) const
{
    const QSize ideal = sizeHint();
    return std::max(1, qRound(double(std::min(width, ideal.width())) * ideal.height() / ideal.width()));
}

QSize CropView::sizeHint() const
{
    const QSize image = m_image.size();
    // A maximum height of 0 or less means no limit on height: a 600 × 900 image with a maximum
    // width of 300 gives 300 × 450.
    if (m_maximum.height() <= 0)
        return {m_maximum.width(), std::max(1, qRound(double(m_maximum.width()) * image.height() / image.width()))};
    // Fits the image inside the maximum, enlarging a small one too: 100 × 50 in 400 × 300 gives
    // 400 × 200. A very long, thin image can round to 0 on one side, hence the floor of 1, which
    // also keeps heightForWidth from dividing by 0.
    return image.scaled(m_maximum, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void CropView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF frame = rect();
    QPainterPath shape;
    shape.addRoundedRect(frame, 6, 6);
    // White shows wherever the fitted image leaves a gap or is transparent.
    painter.fillPath(shape, Qt::white);
    painter.save();
    // The clip rounds the image's corners; it is dropped by restore() before the border is drawn,
    // so the border isn't cut.
    painter.setClipPath(shape);
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    // A whole page is scaled down once per size, not on every repaint.
    const QSize pixels = fitted * devicePixelRatioF();
    // The copy is kept in device pixels, so at a ratio of 2 a 200 × 100 target is drawn from 400 ×
    // 200 pixels. Moving to a screen with another ratio changes `pixels` and makes the copy again.
    if (m_scaled.size() != pixels)
        m_scaled = m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(target, m_scaled);
    painter.restore();
    QPainterPath inner;
    // A pen 2 wide on a path 1 inside the edge covers the outermost 2 pixels and no more; the
    // radius shrinks from 6 to 5 to stay parallel to the clipped corner.
    inner.addRoundedRect(frame.adjusted(1, 1, -1, -1), 5, 5);
    painter.setPen(QPen(m_border, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(inner);
}

// ---- Fill bars ------------------------------------------------------------------------------

namespace {

class FillBar : public QWidget {
public:
    FillBar(double fill, QWidget* parent) : QWidget(parent), m_fill(fill) { setFixedSize(220, 8); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor track = Appearance::secondaryText(palette());
        track.setAlphaF(0.15f);
        painter.setBrush(track);
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        painter.setBrush(ReviewStyle::color(ReviewRules::fillTint(m_fill), palette()));
        // The real width is passed as the track, so the bar still fits if the fixed size above is
        // changed.
        painter.drawRoundedRect(QRectF(0, 0, ReviewRules::fillBarWidth(m_fill, width()), height()), radius, radius);
    }

private:
    double m_fill;
};

} // namespace

// A value's position in `fills` is its choice number, used for both the letter and the accessible
// name, so the values must come in choice order. An empty vector gives no rows.
FillBars::FillBars(const std::vector<double>& fills, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    for (std::size_t i = 0; i < fills.size(); ++i) {
        const int choice = static_cast<int>(i);
        auto* row = new QWidget(this);
        row->setAccessibleName(ReviewRules::fillBarLabel(choice, fills[i]));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel* letter = TextStyles::plainLabel(Choices::letter(choice), row);
        letter->setFont(Appearance::scaledFont(TextStyles::callout(font()), 1.0, QFont::DemiBold));
        // Fixed widths here and on the percentage keep the bars of all rows lined up, whatever the
        // letter or number.
        letter->setFixedWidth(16);
        line->addWidget(letter);
        line->addWidget(new FillBar(fills[i], row));
        // The percentage is cut, not rounded, so it agrees with the tint: a fill of 0.499 reads
        // 49% beside an orange bar, and 50% appears only where the accent starts.
        QLabel* percent = TextStyles::plainLabel(QString::number(ReviewRules::fillPercent(fills[i])) + QLatin1Char('%'),
                                                  row);
        percent->setFont(TextStyles::caption(font()));
        percent->setFixedWidth(40);
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Appearance::setSecondary(percent);
        line->addWidget(percent);
        line->addStretch(1);
        column->addWidget(row);
    }
}

// ---- Answer buttons -------------------------------------------------------------------------

namespace {

// What the round choice buttons and the Blank capsule share: a face of their own drawing,
// checked when it is the decision, reached by Tab (a click takes no focus from the body
// that holds the keys).
void setUpAnswerButton(QAbstractButton* button, const QString& text, const QFont& font, bool selected)
{
    button->setText(text);
    button->setFont(font);
    // A click on a checkable button flips its checked state, but the faces are painted from
    // m_selected, so the click alone doesn't change how the button looks.
    button->setCheckable(true);
    button->setChecked(selected);
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// An answer button's fill: the accent when chosen, a faint grey otherwise; darker while pressed.
QColor answerFill(const QAbstractButton& button, bool selected)
{
    if (selected)
        return button.isDown() ? Appearance::accent().darker(115) : Appearance::accent();
    QColor fill = Appearance::secondaryText(button.palette());
    // Sets the opacity outright, twice as strong while pressed; the chosen face gets darker
    // instead, as it is already the accent.
    fill.setAlphaF(button.isDown() ? 0.24f : 0.12f);
    return fill;
}

} // namespace

ChoiceButton::ChoiceButton(int choice, bool selected, bool suggested, QWidget* parent)
    : QAbstractButton(parent), m_selected(selected), m_suggested(suggested)
{
    const QString letter = Choices::letter(choice);
    setUpAnswerButton(this, letter, TextStyles::choiceLetter(font()), selected);
    setToolTip(QStringLiteral("Press ") + letter);
    // The orange ring disappears once this choice is selected, while the words "darkest mark" stay
    // in the accessible name.
    setAccessibleName(QStringLiteral("Answer ") + letter + (suggested ? QStringLiteral(", darkest mark") : QString()));
}

QSize ChoiceButton::sizeHint() const
{
    // 46 for the circle, and room around it for the keyboard focus ring.
    return {50, 50};
}

void ChoiceButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves 2 pixels on each side of the 50-pixel button, 50 − 2 − 2 = 46.
    const QRectF circle(2, 2, 46, 46);
    const QColor fill = answerFill(*this, m_selected);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    // The decision outranks the suggestion: a chosen button shows the plain accent with no ring.
    if (!m_selected && m_suggested) {
        painter.setPen(QPen(ReviewStyle::color(ReviewTint::orange, palette()), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    if (hasFocus()) {
        painter.setPen(QPen(Appearance::accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The 1.5 pen covers the outer 1.5 pixels of the button, which leaves half a pixel between
        // the focus ring and the circle.
        painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
    painter.setPen(m_selected ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(circle, Qt::AlignCenter, text());
}

CapsuleButton::CapsuleButton(const QString& text, bool selected, QWidget* parent)
    : QAbstractButton(parent), m_selected(selected)
{
    setUpAnswerButton(this, text, TextStyles::capsuleText(font()), selected);
    setAccessibleName(text);
}

QSize CapsuleButton::sizeHint() const
{
    // 32 is the padding beside the text and 4 the margin of 2 on each side that paintEvent takes
    // off: a text 40 wide gives 76. The height equals ChoiceButton's, so the two line up in a row.
    return {QFontMetrics(font()).horizontalAdvance(text()) + 32 + 4, 50};
}

void CapsuleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QColor fill = answerFill(*this, m_selected);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Half the height as the radius makes the ends half circles: 23 for a capsule 46 tall.
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    if (hasFocus()) {
        painter.setPen(QPen(Appearance::accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
    painter.setPen(m_selected ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(capsule, Qt::AlignCenter, text());
}

// ---- Suggestions ----------------------------------------------------------------------------

SuggestionButton::SuggestionButton(const QString& name, const QString& caption, bool tinted, QWidget* parent)
    : QPushButton(parent), m_name(name), m_caption(caption)
{
    if (tinted) {
        // The tint is put in the button's own palette, so the style has it for the face and
        // paintEvent finds the darker purple as ButtonText for the name.
        QPalette tint = palette();
        const QColor purple = ReviewStyle::color(ReviewTint::purple, tint);
        tint.setColor(QPalette::Button, QColor::fromHsv(purple.hsvHue(), 38, 250));
        tint.setColor(QPalette::ButtonText, purple.darker(130));
        setPalette(tint);
    }
}

QSize SuggestionButton::sizeHint() const
{
    // Measured in bold too: where the font has no semibold face a bold one is drawn, and
    // a name measured narrower than it is drawn would be cut short.
    const QFontMetrics nameMetrics(Appearance::scaledFont(font(), 1.0, QFont::DemiBold));
    const QFontMetrics boldMetrics(Appearance::scaledFont(font(), 1.0, QFont::Bold));
    const QFontMetrics captionMetrics(TextStyles::caption(font()));
    const int width = std::max({nameMetrics.horizontalAdvance(m_name), boldMetrics.horizontalAdvance(m_name),
                                captionMetrics.horizontalAdvance(m_caption)});
    // The height matches paintEvent exactly: 2 + 4 + 12 = 18 is the gap of 2 between the lines
    // plus insets of 8 above and below. The width has 32 where the insets take 28, leaving 4 to
    // spare.
    return {width + 32, nameMetrics.height() + captionMetrics.height() + 2 + 4 + 12};
}

void SuggestionButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // With the text cleared the style draws just the button's face and state; the two lines are
    // drawn over it below.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QFont nameFont = Appearance::scaledFont(font(), 1.0, QFont::DemiBold);
    const QFont caption = TextStyles::caption(font());
    const QRect inner = rect().adjusted(14, 8, -14, -8);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setFont(nameFont);
    const int nameHeight = QFontMetrics(nameFont).height();
    // Both lines are shortened with an ellipsis when a layout makes the button narrower than its
    // size hint.
    painter.drawText(QRect(inner.left(), inner.top(), inner.width(), nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(nameFont).elidedText(m_name, Qt::ElideRight, inner.width()));
    painter.setPen(Appearance::secondaryText(palette()));
    painter.setFont(caption);
    painter.drawText(QRect(inner.left(), inner.top() + nameHeight + 2, inner.width(), QFontMetrics(caption).height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(caption).elidedText(m_caption, Qt::ElideRight, inner.width()));
}
