#include "Screens/Test/BuilderView.h"

#include "Model/AppModel.h"
#include "Screens/Test/AnswerKeyBox.h"
#include "Screens/Test/BuilderRules.h"
#include "Look/ProgressBanner.h"
#include "Screens/Test/RosterBox.h"
#include "Screens/Test/SheetSettingsBox.h"
#include "Screens/Test/VersionsBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

BuilderView::BuilderView(AppModel& model, QWidget* parent)
    : StepView(model, parent)
    , m_banner(new ProgressBanner(this))
    , m_scroll(new QScrollArea(this))
    , m_sheet(nullptr)
    , m_key(nullptr)
    , m_versions(nullptr)
    , m_roster(nullptr)
{
    setObjectName(QStringLiteral("step-builder"));

    // The column: at most 1000 px wide, 24 px margins, 18 px between the boxes, centred
    // in the scrolling area.
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("builderColumn"));
    column->setMaximumWidth(1000);
    m_sheet = new SheetSettingsBox(model, column);
    m_key = new AnswerKeyBox(model, column);
    m_versions = new VersionsBox(model, column);
    m_roster = new RosterBox(model, column);
    auto* boxes = new QVBoxLayout(column);
    boxes->setContentsMargins(24, 24, 24, 24);
    boxes->setSpacing(18);
    boxes->addWidget(m_sheet);
    boxes->addWidget(m_key);
    boxes->addWidget(m_versions);
    boxes->addWidget(m_roster);
    boxes->addStretch(1);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("builderPage"));
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);

    m_scroll->setObjectName(QStringLiteral("builderScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A click on the page or on a button beside a field must not pull the focus away
    // from the field (that would commit a count being typed before the step applies).
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setWidget(page);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_banner);
    layout->addWidget(m_scroll, 1);

    // Cancel asks the reading job to stop at its next check; the banner stays until the
    // job has ended. A job without a reading task (making the sample scan) can't stop.
    connect(m_banner, &ProgressBanner::cancelRequested, &model, &AppModel::cancelJob);
    connect(&model, &AppModel::progressChanged, this, [this] {
        refreshBanner();
        refresh();
    });
    connect(&model, &AppModel::jobStateChanged, this, &BuilderView::refreshBanner);
    connect(&model, &AppModel::selectedIDChanged, this, &BuilderView::refreshBanner);
    refreshBanner();
}

bool BuilderView::isLayoutLocked() const
{
    return m_hasSheets || model().isBusy();
}

void BuilderView::showDocument(const ExamDocument& document)
{
    if (m_shownTest != document.id()) {
        // Another test: nothing typed for the last one applies to this one.
        m_shownTest = document.id();
        m_key->clearTypedKey();
        m_versions->endOrderEdit();
    }
    m_exam = document.exam;
    m_shownRoster = document.roster;
    m_hasSheets = !document.sheets.empty();
    m_hasDocument = true;
    refresh();
}

void BuilderView::refresh()
{
    if (!m_hasDocument)
        return;
    const bool jobRunning = model().isBusy();
    const bool locked = isLayoutLocked();
    m_sheet->refresh(m_exam, m_shownRoster, locked, jobRunning);
    m_key->refresh(m_exam, jobRunning);
    m_versions->refresh(m_exam, locked);
    m_roster->refresh(m_shownRoster);
    settleLayout();
}

void BuilderView::settleLayout()
{
    // Each nested box would otherwise take its own queued pass to hand a new height up,
    // and until the last one the page keeps its old height: the column squeezes the
    // Answer Key box and its last rows slide under the Versions box. Laying out the
    // innermost first and then fitting the page does it all before anything is painted.
    QWidget* page = m_scroll->widget();
    const QList<QWidget*> inside = page->findChildren<QWidget*>();
    for (auto widget = inside.crbegin(); widget != inside.crend(); ++widget) {
        if (QLayout* layout = (*widget)->layout())
            layout->activate();
    }
    page->layout()->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_scroll, &request);
}

void BuilderView::refreshBanner()
{
    const std::optional<AppModel::Progress> progress = model().selectedTestProgress();
    if (progress)
        m_banner->setProgress({progress->title, progress->done, progress->total});
    m_banner->cancelButton()->setEnabled(model().canCancelJob());
    m_banner->setVisible(progress.has_value());
}
