/*
 * Keeps a row of checkable buttons in an exclusive group, where a button's id is its segment
 * index. setTitles adds buttons as needed and hides the surplus, so the group can hold more
 * buttons than there are segments. m_count marks where the shown ones end, and the other methods
 * check against it. A click travels from the group's idClicked to picked.
 */
#include "Look/SegmentedControl.h"

#include "Look/Appearance.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent), m_group(new QButtonGroup(this))
{
    setStyleSheet(Appearance::segmentedStyleSheet());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    // idClicked follows clicks and not setChecked, which keeps setCurrent silent. A click on the
    // segment already chosen emits picked again.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::picked);
}

void SegmentedControl::setTitles(const QStringList& titles)
{
    const int chosen = current();
    // Buttons are kept and reused; only missing ones are made.
    for (int index = static_cast<int>(m_group->buttons().size()); index < titles.size(); ++index) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::TabFocus);
        m_group->addButton(button, index);
        layout()->addWidget(button);
    }
    // Set before the loop and before setCurrent, which both use it to tell shown buttons from
    // surplus ones.
    m_count = static_cast<int>(titles.size());
    for (int index = 0; index < static_cast<int>(m_group->buttons().size()); ++index) {
        QAbstractButton* button = m_group->button(index);
        const bool shown = index < m_count;
        if (shown && button->text() != titles.at(index))
            button->setText(titles.at(index));
        // Places move with the count: going from three titles to two, button 1 changes from no
        // place to "last" and the hidden button 2 loses "last".
        const QString place = m_count == 1 ? QStringLiteral("only")
            : index == 0                   ? QStringLiteral("first")
            : index == m_count - 1         ? QStringLiteral("last")
                                           : QString();
        if (button->property("segment").toString() != place) {
            button->setProperty("segment", place);
            // A property read by the style sheet takes effect once the style is applied again.
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
        button->setVisible(shown);
    }
    // With index 2 chosen and two titles left, this clears the choice; otherwise the hidden button
    // would stay checked and come back as chosen with a third title.
    setCurrent(chosen < m_count ? chosen : -1);
}

QStringList SegmentedControl::titles() const
{
    QStringList titles;
    for (int index = 0; index < m_count; ++index)
        titles.append(m_group->button(index)->text());
    return titles;
}

void SegmentedControl::setCurrent(int index)
{
    if (index >= 0 && index < m_count) {
        if (QAbstractButton* button = m_group->button(index); !button->isChecked())
            button->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; it lets go only while not exclusive.
    if (QAbstractButton* checked = m_group->checkedButton()) {
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
}

int SegmentedControl::current() const
{
    // checkedId is -1 when no button is checked, and that passes the test below unchanged.
    const int id = m_group->checkedId();
    return id < m_count ? id : -1;
}

QAbstractButton* SegmentedControl::segment(int index) const
{
    return index >= 0 && index < m_count ? m_group->button(index) : nullptr;
}
