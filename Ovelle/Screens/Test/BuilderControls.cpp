/*
 * Building blocks for the Test step: a titled box, a pair of step buttons and a one-line label
 * that shortens its text. They hold no exam data. BuilderBox hands out its content layout for
 * others to fill, StepButtons reports steps by signal and is told its limits through setValue, and
 * ElidingLabel keeps the full text and shortens it only while painting.
 */
#include "Screens/Test/BuilderControls.h"

#include "Look/TextStyles.h"
#include "Look/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The panel under a box's title: a faint rounded fill with a hairline edge.
class BoxPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fill and edge are both faint shades of the text colour, so the panel follows a light or
        // dark palette.
        const QColor text = palette().color(QPalette::WindowText);
        QColor fill = text;
        fill.setAlphaF(0.035);
        QColor edge = text;
        edge.setAlphaF(0.12);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(fill);
        // A 1-pixel pen is centred on its path, so the half-pixel inset puts the line on whole
        // pixels: in a panel 100 wide the edges run at 0.5 and 99.5 and cover the first and last
        // pixel column.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

} // namespace

BuilderBox::BuilderBox(const QString& title, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
    , m_header(new QHBoxLayout)
    , m_content(nullptr)
{
    m_title->setFont(TextStyles::headline(font()));
    m_title->setTextFormat(Qt::PlainText);
    m_header->setContentsMargins(2, 0, 2, 0);
    m_header->addWidget(m_title);
    m_header->addStretch(1);

    // The content layout belongs to the panel, so it can be made only once the panel exists; until
    // then m_content is null.
    auto* panel = new BoxPanel(this);
    m_content = new QVBoxLayout(panel);
    m_content->setContentsMargins(8, 8, 8, 8);
    m_content->setSpacing(spacing);
    m_content->setAlignment(Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(m_header);
    layout->addWidget(panel);
}

void BuilderBox::setTrailing(QWidget* widget)
{
    // The stretch added in the constructor stands before this widget and pushes it to the end of
    // the row. A second call would add another widget after the first.
    m_header->addWidget(widget);
}

StepButtons::StepButtons(const QString& lessName, const QString& moreName, QWidget* parent)
    : QWidget(parent), m_less(new QToolButton(this)), m_more(new QToolButton(this))
{
    const auto setUp = [this](QToolButton* button, const QString& text, const QString& name, int delta) {
        button->setText(text);
        button->setAccessibleName(name);
        button->setToolTip(name);
        // Holding a button down repeats the click, so the receiver should call setValue after each
        // step for the limit to stop it.
        button->setAutoRepeat(true);
        button->setFixedSize(24, 22);
        connect(button, &QToolButton::clicked, this, [this, delta] { Q_EMIT stepped(delta); });
    };
    setUp(m_less, QStringLiteral("\u2212"), lessName, -1);
    setUp(m_more, QStringLiteral("+"), moreName, +1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_less);
    layout->addWidget(m_more);
}

// The value is compared, not kept. At 4 in the range 4 to 10 only "+" is enabled; when both limits
// are equal, neither button is.
void StepButtons::setValue(int value, int minimum, int maximum)
{
    m_less->setEnabled(value > minimum);
    m_more->setEnabled(value < maximum);
}

ElidingLabel::ElidingLabel(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidingLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setToolTip(TextStyles::plainToolTip(text));
    setAccessibleName(text);
    // The size hint depends on the text, so the layout has to ask again; the separate update
    // repaints even when the size stays the same.
    updateGeometry();
    update();
}

void ElidingLabel::setColor(const QColor& color)
{
    TextStyles::setColor(this, color);
}

QSize ElidingLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance(m_text) + 2, metrics.height());
}

QSize ElidingLabel::minimumSizeHint() const
{
    // The floor is the width of a short sample, not of the current text, so a long text cannot
    // hold the column wide.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("Order: 1, 2 \u2026")), fontMetrics().height());
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // Shortening at paint time fits the text to the current width after each resize, while text()
    // still returns all of it.
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
