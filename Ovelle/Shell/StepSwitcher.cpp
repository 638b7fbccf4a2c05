#include "Shell/StepSwitcher.h"

#include "Shell/Appearance.h"
#include "Shell/ShellTexts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

StepSwitcher::StepSwitcher(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("stepSwitcher"));
    setAccessibleName(QStringLiteral("Step"));
    setToolTip(QStringLiteral("Build the test, print sheets, grade the scan, review flagged marks, then see results "
                              "(Ctrl+1 to Ctrl+5)"));
    setFixedWidth(430);
    setStyleSheet(Appearance::segmentedStyleSheet());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);

    const std::vector<AppModel::Tab> tabs = AppModel::allTabs();
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        const AppModel::Tab tab = tabs[index];
        auto* button = new QToolButton(this);
        button->setText(AppModel::title(tab));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::TabFocus);
        if (index == 0)
            button->setProperty("segment", QStringLiteral("first"));
        else if (index + 1 == tabs.size())
            button->setProperty("segment", QStringLiteral("last"));
        layout->addWidget(button);
        m_group->addButton(button, static_cast<int>(index));
        m_segments[tab] = button;
        connect(button, &QToolButton::clicked, this, [this, tab] { m_model.setTab(tab); });
    }

    for (const auto signal : {&AppModel::tabChanged, &AppModel::selectedIDChanged, &AppModel::documentsChanged})
        connect(&m_model, signal, this, &StepSwitcher::refresh);
    refresh();
}

QAbstractButton* StepSwitcher::segment(AppModel::Tab tab) const
{
    const auto found = m_segments.find(tab);
    return found == m_segments.end() ? nullptr : found->second;
}

void StepSwitcher::refresh()
{
    const ExamDocument* selected = m_model.selectedDocument();
    setEnabled(selected != nullptr);
    if (QAbstractButton* button = segment(m_model.tab()); button && !button->isChecked())
        button->setChecked(true);
    const QString review = ShellTexts::reviewStepLabel(selected ? selected->openItemCount() : 0);
    if (QAbstractButton* button = segment(AppModel::Tab::review); button && button->text() != review)
        button->setText(review);
}
