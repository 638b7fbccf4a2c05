/*
 * Keeps the list and the detail pane in step with the stored test and the model's selection. A new
 * document, a changed selection, a clicked row or the step coming into view all end in
 * scheduleRefresh, which queues one refresh. That refresh picks between the empty placeholder and
 * the split view, makes the selection valid when the list has just come into view, and calls
 * showDetail, which keeps the current pane or has makePane build another. m_focusWanted carries a
 * wish for the keyboard from the trigger to showDetail, which uses it up.
 */
#include "Screens/Review/ReviewView.h"

#include "Model/ReviewList.h"
#include "Screens/Review/FlagDetail.h"
#include "Screens/Review/IssueDetail.h"
#include "Screens/Review/ReviewListView.h"
#include "Screens/Review/ReviewRules.h"
#include "Look/ContentPlaceholder.h"
#include "Screens/Review/ReviewWidgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Takes its own copy, so the stored document keeps its date; showDetail compares the result with
// m_paneDocument.
ExamDocument withoutStamp(ExamDocument document)
{
    document.modified = Date{};
    return document;
}

} // namespace

// The initialisers lean on the order of the members in the header: m_stack is the parent of
// m_split, m_split of m_list and m_detail, m_detail of m_noSelection and m_scroll, so a parent has
// to be declared before its children.
ReviewView::ReviewView(AppModel& model, QWidget* parent)
    : StepView(model, parent)
    , m_stack(new QStackedWidget(this))
    , m_empty(new ContentPlaceholder(QStringLiteral("checkmark.seal"), m_stack))
    , m_split(new QSplitter(Qt::Horizontal, m_stack))
    , m_list(new ReviewListView(model, m_split))
    , m_detail(new QStackedWidget(m_split))
    , m_noSelection(new ContentPlaceholder(QStringLiteral("exclamationmark.bubble"), m_detail))
    , m_scroll(new QScrollArea(m_detail))
{
    setObjectName(QStringLiteral("step-review"));
    m_empty->setObjectName(QStringLiteral("reviewEmpty"));
    QPushButton* seeResults = m_empty->addButton(QStringLiteral("See Results"));
    seeResults->setObjectName(QStringLiteral("seeResults"));
    // The constructor's parameter hides the method of the same name, hence `this->model()`.
    connect(seeResults, &QPushButton::clicked, this, [this] { this->model().setTab(AppModel::Tab::report); });

    // As neither side can collapse, these minimums and the 1-pixel handle hold the split at 260 +
    // 460 + 1 = 721 or wider.
    m_list->setMinimumWidth(260);
    m_list->setMaximumWidth(380);
    m_detail->setMinimumWidth(460);
    m_detail->setObjectName(QStringLiteral("reviewDetail"));
    m_noSelection->setObjectName(QStringLiteral("reviewNoSelection"));
    m_scroll->setObjectName(QStringLiteral("reviewDetailScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Clicks and Tab must not leave the focus on the scroll area, since the keys are handled by
    // the pane inside it.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // A bar that is there all the time keeps the pane from changing width when its content
    // outgrows the view.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Fusion draws the handle in the button colour, all but white on the white pane: a
    // slim grey handle on no track, as in the sidebar.
    m_scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 10px; background: transparent; margin: 2px 0; }"
        "QScrollBar::handle:vertical { background: palette(mid); border-radius: 4px; min-height: 24px; margin: 0 2px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    m_detail->addWidget(m_noSelection);
    m_detail->addWidget(m_scroll);

    m_list->setFocusPartner(m_detail);
    m_split->addWidget(m_list);
    m_split->addWidget(m_detail);
    m_split->setCollapsible(0, false);
    m_split->setCollapsible(1, false);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({300, 800});
    m_split->setHandleWidth(1);
    m_split->setStyleSheet(QStringLiteral("QSplitter::handle { background: palette(mid); }"));

    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_split);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    connect(&model, &AppModel::reviewSelectionChanged, this, [this] {
        // refresh may set the selection itself and goes on to show it in the same run, so its own
        // signal needs no second round.
        if (m_refreshing)
            return;
        m_focusWanted = true;
        scheduleRefresh();
    });
    // A click on the row already chosen changes nothing, but the keys go to the pane all the same.
    connect(m_list, &ReviewListView::rowClicked, this, [this] {
        m_focusWanted = true;
        scheduleRefresh();
    });
}

void ReviewView::showDocument(const ExamDocument& document)
{
    // The date counts in this comparison, so a new save stamp alone still queues a refresh;
    // showDetail then leaves the pane as it is.
    if (m_document && *m_document == document)
        return;
    m_document = document;
    scheduleRefresh();
}

bool ReviewView::showsList() const
{
    return m_stack->currentWidget() == m_split;
}

void ReviewView::showEvent(QShowEvent* event)
{
    StepView::showEvent(event);
    // Coming into view is when the selection is made valid and the pane takes the keys.
    m_listInView = false;
    m_focusWanted = true;
    scheduleRefresh();
}

// Several triggers in one turn of the event loop give one refresh, which reads the document and
// selection as they are by then.
void ReviewView::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] { refresh(); });
}

bool ReviewView::focusIsInDetail() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == m_pane || (m_pane && m_pane->isAncestorOf(focus)));
}

void ReviewView::refresh()
{
    // Cleared before the work starts, so a change that arrives during it can queue another
    // refresh.
    m_refreshQueued = false;
    if (!m_document)
        return;
    m_refreshing = true;
    const ExamDocument& document = *m_document;
    const std::vector<AppModel::ReviewItem> items = ReviewList::items(document);

    if (items.empty()) {
        const ReviewRules::Placeholder placeholder = ReviewRules::emptyPlaceholder(document);
        m_empty->setTexts(placeholder.title, placeholder.description);
        m_empty->button()->setVisible(placeholder.seeResults);
        m_stack->setCurrentWidget(m_empty);
        // When items come back, the selection is then checked again as if the list had just
        // appeared.
        m_listInView = false;
        // This early exit must clear the flag too, or later selection changes would be ignored.
        m_refreshing = false;
        return;
    }

    m_stack->setCurrentWidget(m_split);
    // While the step is hidden the model's selection is left alone. Another test's ID counts as
    // coming into view even if the list stayed on screen.
    if (isVisible() && (!m_listInView || m_listTest != document.id())) {
        m_listInView = true;
        m_listTest = document.id();
        m_focusWanted = true;
        const std::optional<AppModel::ReviewItem> valid =
            ReviewRules::validSelection(document, model().reviewSelection());
        if (valid != model().reviewSelection())
            model().setReviewSelection(valid);
    }
    m_list->showDocument(document);
    m_list->showSelection(model().reviewSelection());
    showDetail(items);
    m_refreshing = false;
}

void ReviewView::showDetail(const std::vector<AppModel::ReviewItem>& items)
{
    const ExamDocument& document = *m_document;
    const std::optional<AppModel::ReviewItem> selection = model().reviewSelection();
    // Between those checks the selection isn't corrected, so it may name an item that is gone;
    // that shows the placeholder.
    const bool listed = selection && std::find(items.begin(), items.end(), *selection) != items.end();
    // Worked out before a pane is swapped, because hiding the old one takes the focus away and
    // focusIsInDetail would then answer false.
    const bool focusWanted = (m_focusWanted || focusIsInDetail()) && isVisible();
    m_focusWanted = false;

    if (!listed) {
        m_noSelection->setTexts(ReviewRules::detailPlaceholderTitle(document.openItemCount()),
                                ReviewRules::detailPlaceholderDescription());
        m_detail->setCurrentWidget(m_noSelection);
        if (QWidget* old = m_scroll->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        // m_pane turns null only when the deferred deletion runs; until then the emptied item
        // keeps the old pane from being taken for the current one.
        m_paneItem.reset();
        m_paneDocument.reset();
        if (focusWanted) {
            m_noSelection->setFocusPolicy(Qt::StrongFocus);
            m_noSelection->setFocus(Qt::OtherFocusReason);
        }
        return;
    }

    m_detail->setCurrentWidget(m_scroll);
    const ExamDocument unstamped = withoutStamp(document);
    if (m_pane && m_paneItem == selection && m_paneDocument == unstamped) {
        // Focus already inside the pane is left where it is, so a refresh doesn't pull the cursor
        // out of a field being typed in.
        if (focusWanted && !focusIsInDetail()) {
            if (auto* flag = qobject_cast<FlagDetail*>(m_pane.data()))
                flag->focusTarget()->setFocus(Qt::OtherFocusReason);
            else
                m_pane->setFocus(Qt::OtherFocusReason);
        }
        return;
    }

    // The same item made again keeps what was typed, where the focus was and the scroll.
    const bool sameItem = m_pane && m_paneItem == selection;
    QString search;
    QString typedID;
    bool focusInSearch = false;
    bool focusInTypedID = false;
    int scroll = 0;
    if (auto* old = qobject_cast<FlagDetail*>(m_pane.data()); old && sameItem) {
        search = old->search();
        typedID = old->typedID();
        const QWidget* focus = QApplication::focusWidget();
        // The pane may lack this field and the application may have no focus widget; without the
        // first test two nulls would count as a match.
        focusInSearch = focus && focus == old->searchField();
        focusInTypedID = focus && focus == old->typedIDField();
        scroll = m_scroll->verticalScrollBar()->value();
    }

    QWidget* pane = makePane(*selection);
    // setWidget would delete a widget still in place at once, so the old pane is taken out first
    // and lives until control is back in the event loop.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(pane);
    m_pane = pane;
    m_paneItem = selection;
    m_paneDocument = unstamped;

    auto* flag = qobject_cast<FlagDetail*>(pane);
    if (flag && sameItem)
        flag->restoreTexts(search, typedID);
    // The bar's range follows the layout of the new pane, which comes later; a value set now could
    // be cut to a range that is too short.
    if (sameItem && scroll > 0)
        QTimer::singleShot(0, m_scroll, [bar = QPointer<QScrollBar>(m_scroll->verticalScrollBar()), scroll] {
            if (bar)
                bar->setValue(scroll);
        });
    if (focusWanted) {
        if (flag && focusInSearch && flag->searchField())
            flag->searchField()->setFocus(Qt::OtherFocusReason);
        else if (flag && focusInTypedID && flag->typedIDField())
            flag->typedIDField()->setFocus(Qt::OtherFocusReason);
        else if (flag)
            flag->focusTarget()->setFocus(Qt::OtherFocusReason);
        else
            pane->setFocus(Qt::OtherFocusReason);
    }
}

// Finds the item by its IDs in the current document. The pane has no parent until showDetail gives
// it to the scroll area, which then owns it.
QWidget* ReviewView::makePane(const AppModel::ReviewItem& item)
{
    const ExamDocument& document = *m_document;
    if (item.kind == AppModel::ReviewItem::Kind::issue) {
        for (const ScanIssue& issue : document.issues)
            if (issue.id == item.issue)
                return new IssueDetail(model(), document, issue);
    } else {
        if (const ScannedSheet* sheet = document.sheet(item.sheet))
            for (const ReviewFlag& flag : sheet->flags)
                if (flag.id == item.flag)
                    return new FlagDetail(model(), document, *sheet, flag, item);
    }
    // Listed but not found can't happen with one document; an empty pane is the answer.
    auto* empty = new QWidget;
    empty->setFocusPolicy(Qt::StrongFocus);
    return empty;
}
