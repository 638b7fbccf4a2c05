/*
 * Builds the pane for one scan issue: what went wrong, the actions open for it, and the scanned
 * page if it can be loaded. A dismissed issue offers only Undo; an open one can be left out or,
 * where ReviewRules allows it, graded again as a chosen version. Actions go straight to the model
 * by issue ID. While a job runs, the model's signals call refreshReading(), which keeps the
 * version button and the waiting text in step with it.
 */
#include "Screens/Review/IssueDetail.h"

#include "Screens/Review/ReviewRules.h"
#include "Screens/Review/ReviewWidgets.h"
#include "Look/Appearance.h"
#include "Look/TextStyles.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

IssueDetail::IssueDetail(AppModel& model, const ExamDocument& document, const ScanIssue& issue, QWidget* parent)
    : QWidget(parent), m_model(model), m_issue(issue)
{
    setObjectName(QStringLiteral("issueDetail"));
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);

    QLabel* title = TextStyles::plainLabel(issue.title(), this, true);
    title->setObjectName(QStringLiteral("issueTitle"));
    title->setFont(TextStyles::paneTitle(font()));
    layout->addWidget(title);
    QLabel* source = TextStyles::plainLabel(ReviewRules::issueSource(issue), this, true);
    source->setObjectName(QStringLiteral("issueSource"));
    Appearance::setSecondary(source);
    layout->addWidget(source);
    QLabel* detail = TextStyles::plainLabel(issue.detail(), this, true);
    detail->setObjectName(QStringLiteral("issueDetailText"));
    layout->addWidget(detail);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(12);
    // The handlers capture this copy, not the constructor's reference, which may be gone by the
    // time of a click.
    const QUuid id = issue.id;
    if (issue.dismissed) {
        actions->addWidget(ReviewStyle::settledLabel(QStringLiteral("Left out"), this), 0, Qt::AlignVCenter);
        auto* undo = Appearance::pushButton(QStringLiteral("Undo"), this);
        undo->setObjectName(QStringLiteral("undo"));
        connect(undo, &QPushButton::clicked, this, [this, id] { m_model.setIssueDismissed(false, id); });
        actions->addWidget(undo, 0, Qt::AlignVCenter);
    } else {
        auto* leave = Appearance::pushButton(QStringLiteral("Leave This Page Out"), this);
        leave->setObjectName(QStringLiteral("leavePageOut"));
        Appearance::makeProminentWithFocusRing(leave);
        connect(leave, &QPushButton::clicked, this, [this, id] {
            // Dismissed first, so that the issue no longer counts as open when the next one is
            // looked for. Undo above makes no such move.
            m_model.setIssueDismissed(true, id);
            m_model.selectNextOpenItem(AppModel::ReviewItem::issueItem(id));
        });
        actions->addWidget(leave, 0, Qt::AlignVCenter);

        // m_gradeAsVersion and m_reading are created only in here.
        if (ReviewRules::offersGradeAsVersion(issue)) {
            m_gradeAsVersion = Appearance::pushButton(QStringLiteral("Grade as Version"), this);
            m_gradeAsVersion->setObjectName(QStringLiteral("gradeAsVersion"));
            m_gradeAsVersion->setToolTip(
                QStringLiteral("For an answer sheet whose code is smudged. It\u2019s read as page 1, upright."));
            m_gradeAsVersion->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            auto* menu = new QMenu(m_gradeAsVersion);
            const QStringList versions = ReviewRules::versionItems(document.exam);
            // The position in the list is the version passed on, counted from 0: the second entry
            // of the menu grades as version 1.
            for (int version = 0; version < versions.size(); ++version)
                connect(menu->addAction(versions[version]), &QAction::triggered, this, [this, id, version] {
                    // The menu can still be open when a job starts: check again.
                    if (!m_model.isBusy() && !m_model.isGradingIssue(id))
                        m_model.gradeIssue(id, version);
                });
            // The button doesn't take ownership of a menu; it is deleted with the button because
            // the button is its parent.
            m_gradeAsVersion->setMenu(menu);
            actions->addWidget(m_gradeAsVersion, 0, Qt::AlignVCenter);

            m_reading = TextStyles::plainLabel(QStringLiteral("Reading the page again\u2026"), this);
            m_reading->setObjectName(QStringLiteral("readingAgain"));
            Appearance::setSecondary(m_reading);
            actions->addWidget(m_reading, 0, Qt::AlignVCenter);
            // Connected only in this branch, because refreshReading() uses both widgets without a
            // null check.
            connect(&m_model, &AppModel::jobStateChanged, this, &IssueDetail::refreshReading);
            connect(&m_model, &AppModel::progressChanged, this, &IssueDetail::refreshReading);
            // The signals report only later changes, so a job already running when the pane is
            // built has to be picked up here.
            refreshReading();
        }
    }
    actions->addStretch(1);
    layout->addLayout(actions);

    if (issue.image) {
        // The issue may have no image, and the model may fail to give one for it; in both cases
        // the pane ends after the actions.
        if (const std::optional<QImage> page = m_model.pageImage(*issue.image)) {
            auto* view = new CropView(*page, QSize(520, 640), Qt::transparent, QStringLiteral("The scanned page"), this);
            view->setObjectName(QStringLiteral("pageImage"));
            auto* shadow = new QGraphicsDropShadowEffect(view);
            // An alpha of 38 out of 255 is about 15 percent black, enough to set a white page off
            // from a light background.
            shadow->setColor(QColor(0, 0, 0, 38));
            shadow->setBlurRadius(10);
            shadow->setOffset(0, 2);
            // The view takes ownership of the effect.
            view->setGraphicsEffect(shadow);
            layout->addSpacing(4);
            layout->addWidget(view, 0, Qt::AlignHCenter);
        }
    }
    layout->addStretch(1);
}

// Tells this issue's own job from any other. While another job runs, the button is disabled but
// the waiting text stays hidden; while this page is being read, the button is disabled and the
// text shows.
void IssueDetail::refreshReading()
{
    const bool reading = m_model.isGradingIssue(m_issue.id);
    m_gradeAsVersion->setEnabled(!reading && !m_model.isBusy());
    m_reading->setVisible(reading);
}
