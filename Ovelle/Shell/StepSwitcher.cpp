/*
 * Keeps a segmented control and the model's current step in line. A picked segment is turned into
 * a tab and written to the model; the model's signals run refresh(), which sets the current
 * segment, the enabled state and the review count again. Segment numbers are positions in
 * AppModel::allTabs(), so both directions rely on that order.
 */
#include "Shell/StepSwitcher.h"

#include "Look/SegmentedControl.h"
#include "Shell/ShellTexts.h"

#include <QAbstractButton>
#include <QHBoxLayout>

#include <algorithm>

namespace {

// The tab's position in allTabs(), counted from 0: the third tab gives 2. A tab missing from that
// list would give the list's size, one past the last segment.
int indexOf(AppModel::Tab tab)
{
    const std::vector<AppModel::Tab> tabs = AppModel::allTabs();
    return static_cast<int>(std::find(tabs.begin(), tabs.end(), tab) - tabs.begin());
}

} // namespace

StepSwitcher::StepSwitcher(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_control(new SegmentedControl(this))
{
    setObjectName(QStringLiteral("stepSwitcher"));
    setAccessibleName(QStringLiteral("Step"));
    setToolTip(QStringLiteral("Build the test, print sheets, grade the scan, review flagged marks, then see results "
                              "(Ctrl+1 to Ctrl+5)"));
    setFixedWidth(430);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_control);

    QStringList titles;
    for (const AppModel::Tab tab : AppModel::allTabs())
        titles << AppModel::title(tab);
    m_control->setTitles(titles);
    connect(m_control, &SegmentedControl::picked, this, [this](int index) {
        const std::vector<AppModel::Tab> tabs = AppModel::allTabs();
        // Checked before the cast to an unsigned type, where -1 would become a huge index.
        if (index >= 0 && index < static_cast<int>(tabs.size()))
            m_model.setTab(tabs[static_cast<std::size_t>(index)]);
    });

    for (const auto signal : {&AppModel::tabChanged, &AppModel::selectedIDChanged, &AppModel::documentsChanged})
        connect(&m_model, signal, this, &StepSwitcher::refresh);
    // Has to follow the setTitles() call above, as refresh() replaces one entry in the titles the
    // control already holds.
    refresh();
}

QAbstractButton* StepSwitcher::segment(AppModel::Tab tab) const
{
    return m_control->segment(indexOf(tab));
}

void StepSwitcher::refresh()
{
    const ExamDocument* selected = m_model.selectedDocument();
    setEnabled(selected != nullptr);
    m_control->setCurrent(indexOf(m_model.tab()));
    QStringList titles = m_control->titles();
    const int review = indexOf(AppModel::Tab::review);
    titles[review] = ShellTexts::reviewStepLabel(selected ? selected->openItemCount() : 0);
    // Titles that didn't change are left as they are.
    m_control->setTitles(titles);
}
