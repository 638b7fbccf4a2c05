#include "Look/Appearance.h"

#include "Look/Symbols.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QWidget>

namespace Appearance {

QColor accent()
{
    return QColor(0x2f, 0x6f, 0xde);
}

QColor attention()
{
    // Readable orange on a white base (4.5:1 against white is not reached by pure
    // orange; this darker tone keeps small caption text legible).
    return QColor(0xc2, 0x5e, 0x00);
}

QColor good()
{
    return QColor(0x1e, 0x8e, 0x3e);
}

QColor problem()
{
    return QColor(0xc6, 0x28, 0x28);
}

QColor secondaryText(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(0.62f);
    return color;
}

QPalette palette()
{
    QPalette p;
    const QColor window(0xf3, 0xf3, 0xf5);
    const QColor text(0x1d, 0x1d, 0x1f);
    const QColor disabledText(0x9a, 0x9a, 0xa0);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf9));
    p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xf4));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0xfb, 0xfb, 0xfc));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xe8, 0xe8, 0xec));
    p.setColor(QPalette::Mid, QColor(0xc4, 0xc4, 0xca));
    p.setColor(QPalette::Dark, QColor(0xa0, 0xa0, 0xa6));
    p.setColor(QPalette::Shadow, QColor(0x60, 0x60, 0x66));
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent());
    p.setColor(QPalette::LinkVisited, accent().darker(130));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0xc8, 0xc8, 0xcc));
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xd4, 0xd8, 0xe0));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    return p;
}

namespace {

// Fusion as it is, but dialog buttons show their words only: the generic desktop theme
// puts stock pictures (a tick, a red cross) on "OK" and "Cancel".
class AppStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void apply(QApplication& app)
{
    QApplication::setStyle(new AppStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    app.setPalette(palette());
}

QFont scaledFont(const QFont& base, qreal factor, QFont::Weight weight)
{
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * factor));
    font.setWeight(weight);
    return font;
}

void makeProminent(QPushButton* button)
{
    // Filled in the accent colour, as a default button would be.
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
        " border-radius: 6px; padding: 5px 18px; font-weight: 600; }"
        "QPushButton:hover { background: %1; }"
        "QPushButton:pressed { background: %2; }"
        "QPushButton:disabled { background: palette(midlight); color: palette(dark); }")
                              .arg(accent().lighter(110).name(), accent().darker(115).name()));
}

namespace {

class RoomyButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override
    {
        QSize size = QPushButton::sizeHint();
        size.rwidth() += 16;
        return size;
    }
};

} // namespace

QPushButton* pushButton(const QString& text, QWidget* parent)
{
    return new RoomyButton(text, parent);
}

void makeProminentWithFocusRing(QPushButton* button)
{
    const QColor accent = Appearance::accent();
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 2px solid %1;"
                                         " border-radius: 6px; padding: 4px 14px; font-weight: 600; }"
                                         "QPushButton:hover { background: %2; border-color: %2; }"
                                         "QPushButton:pressed { background: %3; border-color: %3; }"
                                         "QPushButton:focus { border-color: %4; }"
                                         "QPushButton:disabled { background: %5; border-color: %5; }")
                              .arg(accent.name(), accent.lighter(110).name(), accent.darker(115).name(),
                                   accent.darker(160).name(), QColor(0xb8, 0xc4, 0xd8).name()));
}

QString segmentedStyleSheet()
{
    // A joined row of buttons: only the outer corners are rounded, the chosen one is filled.
    return QStringLiteral(R"(
QToolButton {
    border: 1px solid palette(mid);
    border-left: none;
    background: palette(button);
    color: palette(button-text);
    padding: 3px 6px;
}
QToolButton[segment="first"] {
    border-left: 1px solid palette(mid);
    border-top-left-radius: 6px;
    border-bottom-left-radius: 6px;
}
QToolButton[segment="last"] {
    border-top-right-radius: 6px;
    border-bottom-right-radius: 6px;
}
QToolButton[segment="only"] {
    border-left: 1px solid palette(mid);
    border-radius: 6px;
}
QToolButton:hover:!checked { background: palette(midlight); }
QToolButton:checked {
    background: palette(highlight);
    color: palette(highlighted-text);
    border-color: palette(highlight);
}
QToolButton:disabled { color: palette(mid); }
QToolButton:checked:disabled { background: palette(midlight); color: palette(dark); border-color: palette(mid); }
)");
}

void setSecondary(QWidget* widget)
{
    QPalette p = widget->palette();
    // From the application's text role, never from the widget's own palette: a label that
    // showed "Complete" in green would otherwise go on in a faded green.
    const QColor secondary = secondaryText(QApplication::palette(widget));
    p.setColor(QPalette::Active, QPalette::WindowText, secondary);
    p.setColor(QPalette::Inactive, QPalette::WindowText, secondary);
    p.setColor(QPalette::Active, QPalette::Text, secondary);
    p.setColor(QPalette::Inactive, QPalette::Text, secondary);
    widget->setPalette(p);
}

void layOutEmptyState(QWidget* page, const QString& symbol, const QString& title, const QString& description,
                      QWidget* actions, int width)
{
    auto* picture = new QLabel(page);
    picture->setPixmap(Symbols::tinted(symbol, 44, secondaryText(page->palette()), page->devicePixelRatioF()));
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumHeight(48);

    auto* heading = new QLabel(title, page);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(scaledFont(page->font(), 1.6, QFont::Bold));
    heading->setAlignment(Qt::AlignCenter);

    auto* text = new QLabel(description, page);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    setSecondary(text);

    // One fixed-width column: the description wraps to its width, never to a sliver.
    auto* column = new QWidget(page);
    column->setFixedWidth(width);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(picture);
    stack->addSpacing(10);
    stack->addWidget(heading);
    stack->addSpacing(6);
    stack->addWidget(text);
    stack->addSpacing(20);
    stack->addWidget(actions, 0, Qt::AlignHCenter);

    // Centred by stretches, not by alignment: an aligned item is asked its height for
    // the whole page's width, where the description takes fewer lines than in the
    // column, and the column came out a line short with its gaps squeezed shut.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(column);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(3);
    layout->addLayout(row);
    layout->addStretch(4);
    page->setAccessibleName(title);
    page->setAccessibleDescription(description);
}

} // namespace Appearance
