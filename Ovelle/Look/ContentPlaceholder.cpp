#include "Look/ContentPlaceholder.h"

#include "Look/Appearance.h"
#include "Look/SymbolLabel.h"
#include "Look/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ContentPlaceholder::ContentPlaceholder(const QString& symbol, QWidget* parent)
    : QWidget(parent), m_title(TextStyles::plainLabel({}, this, true)), m_description(TextStyles::plainLabel({}, this, true))
{
    auto* column = new QWidget(this);
    column->setMaximumWidth(420);
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    QLabel* picture = tintedSymbolLabel(symbol, 44, Appearance::secondaryText(palette()), column);
    m_column->addWidget(picture, 0, Qt::AlignHCenter);
    m_column->addSpacing(10);
    m_title->setParent(column);
    m_title->setFont(TextStyles::placeholderTitle(font()));
    m_title->setAlignment(Qt::AlignCenter);
    m_column->addWidget(m_title);
    m_column->addSpacing(6);
    m_description->setParent(column);
    m_description->setAlignment(Qt::AlignCenter);
    Appearance::setSecondary(m_description);
    m_column->addWidget(m_description);

    // The column takes the pane's width up to its own limit, so the sentence wraps at
    // that width and not at a label's guess of a narrow one ("… show up" / "here."); it
    // sets no least width of its own, which outgrew the narrowest pane and cut the text.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(column, 100);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(3);
    layout->addLayout(row);
    layout->addStretch(4);
}

void ContentPlaceholder::setTexts(const QString& title, const QString& description)
{
    if (m_title->text() != title)
        m_title->setText(title);
    if (m_description->text() != description)
        m_description->setText(description);
}

QPushButton* ContentPlaceholder::addButton(const QString& text)
{
    m_button = Appearance::pushButton(text, m_title->parentWidget());
    m_column->addSpacing(16);
    m_column->addWidget(m_button, 0, Qt::AlignHCenter);
    return m_button;
}

QString ContentPlaceholder::title() const
{
    return m_title->text();
}

QString ContentPlaceholder::description() const
{
    return m_description->text();
}
