/*
 * Pairs a tinted symbol with plain text, in one widget or as a lone picture label. A SymbolLabel
 * has no picture until setColor is called, because the constructor only stores the symbol's name.
 */
#include "Look/SymbolLabel.h"

#include "Look/Symbols.h"
#include "Look/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>

SymbolLabel::SymbolLabel(const QString& symbol, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    m_text->setTextFormat(Qt::PlainText);
    m_icon->setAccessibleName(QString());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
}

void SymbolLabel::setText(const QString& text)
{
    TextStyles::setText(m_text, text);
    setAccessibleName(text);
}

QString SymbolLabel::text() const
{
    return m_text->text();
}

void SymbolLabel::setColor(const QColor& color)
{
    TextStyles::setColor(m_text, color);
    // The symbol is as tall as a line of the current font; after a font change setColor must run
    // again to resize it.
    const int size = m_text->fontMetrics().height();
    m_icon->setFixedSize(size, size);
    m_icon->setPixmap(Symbols::tinted(m_symbol, size, color, devicePixelRatioF()));
}

QLabel* tintedSymbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // The colour is fixed in the pixmap here, so a later palette change does not reach it.
    label->setPixmap(Symbols::tinted(symbol, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    return label;
}
