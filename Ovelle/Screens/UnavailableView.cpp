/*
 * Fills an otherwise empty pane with a tinted symbol, a title and a short description, centred
 * both ways. The texts are fixed at construction, while the symbol is drawn again when the palette
 * changes.
 */
#include "Screens/UnavailableView.h"

#include "Shell/Appearance.h"
#include "Shell/Symbols.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

UnavailableView::UnavailableView(const QString& symbol, const QString& title, const QString& description,
                                 QWidget* parent)
    : QWidget(parent)
    , m_symbolName(symbol)
    , m_symbol(new QLabel(this))
    , m_title(new QLabel(title, this))
    , m_description(new QLabel(description, this))
{
    m_symbol->setAlignment(Qt::AlignCenter);
    m_symbol->setMinimumHeight(48);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(Appearance::scaledFont(m_title->font(), 1.35, QFont::Bold));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setMaximumWidth(360);
    Appearance::setSecondary(m_description);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    // Equal stretches above and below keep the group in the vertical middle at any height.
    layout->addStretch(1);
    layout->addWidget(m_symbol);
    layout->addWidget(m_title);
    layout->addWidget(m_description, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // The widget itself carries both texts, so a screen reader can announce the pane as a whole.
    setAccessibleName(title);
    setAccessibleDescription(description);
    refreshSymbol();
}

QString UnavailableView::title() const
{
    return m_title->text();
}

QString UnavailableView::description() const
{
    return m_description->text();
}

void UnavailableView::changeEvent(QEvent* event)
{
    // The symbol's colour is baked into its pixmap and would otherwise stay that of the old
    // palette.
    if (event->type() == QEvent::PaletteChange)
        refreshSymbol();
    QWidget::changeEvent(event);
}

void UnavailableView::refreshSymbol()
{
    // Passing the device pixel ratio lets the symbol be rendered for the density of the screen.
    m_symbol->setPixmap(Symbols::tinted(m_symbolName, 44, Appearance::secondaryText(palette()), devicePixelRatioF()));
}
