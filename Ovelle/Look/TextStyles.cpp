#include "Look/TextStyles.h"

#include "Look/Appearance.h"
#include "Look/Symbols.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace TextStyles {

QFont headline(const QFont& body)
{
    return Appearance::scaledFont(body, 1.0, QFont::DemiBold);
}

QFont callout(const QFont& body)
{
    return Appearance::scaledFont(body, 0.95);
}

QFont caption(const QFont& body)
{
    return Appearance::scaledFont(body, 0.88);
}

QFont title2(const QFont& body)
{
    return Appearance::scaledFont(body, 1.35, QFont::Bold);
}

QFont title3(const QFont& body, QFont::Weight weight)
{
    return Appearance::scaledFont(body, 1.18, weight);
}

QFont monospace(const QFont& body)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (body.pointSizeF() > 0)
        font.setPointSizeF(body.pointSizeF() * 0.95);
    else if (body.pixelSize() > 0)
        font.setPixelSize(qRound(body.pixelSize() * 0.95));
    return font;
}

QFont paneTitle(const QFont& body)
{
    return Appearance::scaledFont(body, 1.35, QFont::DemiBold);
}

QFont placeholderTitle(const QFont& body)
{
    return Appearance::scaledFont(body, 1.5, QFont::Bold);
}

QFont largeTitle(const QFont& body)
{
    return Appearance::scaledFont(body, 1.55, QFont::DemiBold);
}

QFont helpTitle(const QFont& body)
{
    return Appearance::scaledFont(body, 1.45, QFont::Bold);
}

QFont sidebarHeading(const QFont& body)
{
    return Appearance::scaledFont(body, 0.85, QFont::DemiBold);
}

QFont listHeading(const QFont& body)
{
    return Appearance::scaledFont(body, 0.86, QFont::DemiBold);
}

QFont groupHeading(const QFont& body)
{
    return Appearance::scaledFont(body, 0.88, QFont::Bold);
}

QFont figureLabel(const QFont& body)
{
    return Appearance::scaledFont(body, 0.8, QFont::DemiBold);
}

QFont figure(const QFont& body)
{
    return Appearance::scaledFont(body, 2.0, QFont::Bold);
}

QFont scoreFigure(const QFont& body)
{
    QFont font = body;
    font.setPixelSize(30);
    font.setBold(true);
    return font;
}

QFont choiceLetter(const QFont& body)
{
    return Appearance::scaledFont(body, 1.35, QFont::Bold);
}

QFont capsuleText(const QFont& body)
{
    return Appearance::scaledFont(body, 1.2, QFont::DemiBold);
}

QFont footnote(const QFont& body)
{
    QFont font = caption(body);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

void setColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* plainLabel(const QString& text, QWidget* parent, bool wrap)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

QString plainToolTip(const QString& text)
{
    // Escaped inside markup of our own, so the words are never markup themselves: a
    // title "<img src=/dev/zero>" taken as rich text had the tooltip read that file on
    // the window's thread until memory ran out (a FIFO blocked it for good).
    if (text.isEmpty())
        return {};
    // Qt wraps a rich tooltip at about a quarter of its width, so a 40-letter title came
    // out in three short lines: lines of a usual length stay whole, as in a plain
    // tooltip; only a line too long for that wraps.
    constexpr qsizetype longLine = 80;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const bool wraps = std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.size() > longLine; });
    return (wraps ? QStringLiteral("<p style=\"white-space:pre-wrap\">") : QStringLiteral("<p style=\"white-space:pre\">"))
           + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QLabel* headlineLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(headline(label->font()));
    return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(caption(label->font()));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    Appearance::setSecondary(label);
    return label;
}

QWidget* symbolNote(const QString& symbol, const QString& note, QWidget* parent, QLabel** text, const QColor& color)
{
    auto* row = new QWidget(parent);
    auto* label = captionLabel(note, row);
    // The label is in the secondary colour already: its ink is the symbol's too.
    const QColor ink = color.isValid() ? color : label->palette().color(QPalette::Active, QPalette::WindowText);
    if (color.isValid())
        setColor(label, color);
    auto* picture = new QLabel(row);
    const int side = QFontMetrics(label->font()).height();
    picture->setPixmap(Symbols::tinted(symbol, side, ink, row->devicePixelRatioF()));
    picture->setFixedSize(side, side);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(picture, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    if (text)
        *text = label;
    return row;
}

QString actionText(const QString& words)
{
    return QString(words).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString windowTitleText(const QString& words)
{
    return QString(words).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void setShown(QWidget* widget, bool shown)
{
    // isHidden, not isVisible: a widget of a hidden step is not visible but not hidden.
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

} // namespace TextStyles
