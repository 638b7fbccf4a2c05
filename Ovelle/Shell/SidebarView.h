#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

class AppModel;
class Actions;
class QListView;
class QPushButton;
class TestListModel;

// The sidebar column: the library's tests under "Tests", selection bound both ways to
// the model's selected test, a context menu per row (Duplicate, Delete “<title>”…),
// Delete and Backspace asking to delete the selected test (not on the Review step, whose
// list keeps those keys), and the "New Test" and "Starter Quizzes…" buttons below.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    SidebarView(AppModel& model, Actions& actions, QWidget* parent = nullptr);

    QListView* list() const { return m_list; }
    TestListModel* listModel() const { return m_listModel; }
    QPushButton* newTestButton() const { return m_newTest; }
    QPushButton* starterQuizzesButton() const { return m_starterQuizzes; }

    // The context menu of a row, as it would open there (for tests: the caller owns it).
    class QMenu* makeRowMenu(int row, QWidget* parent);

private:
    void selectFromModel();
    void selectFromView();

    AppModel& m_model;
    QListView* m_list;
    TestListModel* m_listModel;
    QPushButton* m_newTest;
    QPushButton* m_starterQuizzes;
    bool m_syncing = false;
};

// Draws one test: its title on one line (cut off with an ellipsis; the whole title is
// the tooltip), and below it the caption "<summary>  <n> to review" in the small font.
// The count is orange on other rows, semibold in the selection's lighter text colour on
// the selected row.
class TestRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QFont captionFont(const QFont& base);
};
