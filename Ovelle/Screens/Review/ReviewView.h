#pragma once

#include "Library/ExamDocument.h"
#include "Look/StepView.h"
#include "Model/AppModel.h"

#include <QPointer>

#include <optional>

class ContentPlaceholder;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class ReviewListView;

// The Review step: the list of everything the teacher settles (pages that weren't read,
// then every flag of every sheet) beside the pane for the chosen item. Without items it
// shows "Nothing Graded Yet" or "Nothing to Review".
//
// The list's selection is the model's review selection. Each time the list comes into
// view the selection is made valid (the first open item when there is none), and the
// detail pane takes the keyboard focus then and on every change of the selection, so a
// key settles the item in view at once.
//
// The detail pane shows one item as it is stored, so it is made afresh after a change to
// that item or its test. That happens on the next turn of the event loop, never inside
// the key or click handler that caused it: the handler's own widget would go away under it.
class ReviewView : public StepView {
    Q_OBJECT

public:
    explicit ReviewView(AppModel& model, QWidget* parent = nullptr);

    void showDocument(const ExamDocument& document) override;

    // What the step shows now, for the window and tests.
    bool showsList() const;
    ContentPlaceholder* emptyPlaceholder() const { return m_empty; }
    ReviewListView* list() const { return m_list; }
    // The pane of the chosen item (a FlagDetail or IssueDetail), or null while the
    // "<n> to Review" placeholder shows.
    QWidget* detailPane() const { return m_pane; }
    ContentPlaceholder* detailPlaceholder() const { return m_noSelection; }
    QSplitter* splitter() const { return m_split; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void showDetail(const std::vector<AppModel::ReviewItem>& items);
    QWidget* makePane(const AppModel::ReviewItem& item);
    bool focusIsInDetail() const;

    std::optional<ExamDocument> m_document;
    QStackedWidget* m_stack;
    ContentPlaceholder* m_empty;
    QSplitter* m_split;
    ReviewListView* m_list;
    QStackedWidget* m_detail;
    ContentPlaceholder* m_noSelection;
    QScrollArea* m_scroll;
    QPointer<QWidget> m_pane;

    // What the pane was made from: the item, and its test as it was (modification date
    // left out, so a save stamp alone doesn't make it again).
    std::optional<AppModel::ReviewItem> m_paneItem;
    std::optional<ExamDocument> m_paneDocument;

    bool m_refreshQueued = false;
    bool m_refreshing = false;
    bool m_focusWanted = false;
    bool m_listInView = false;   // the split view has been shown for m_listTest
    QUuid m_listTest;
};
