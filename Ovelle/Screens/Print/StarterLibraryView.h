#pragma once

#include "Exam/StarterQuiz.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class AppModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class SegmentedControl;
class StarterQuizList;

// The starter-quiz browser: the ready-made quizzes that ship with the app, filtered by
// grade, subject and search words and grouped by grade and subject, with the chosen
// quiz's questions and answers beside them. From it a quiz becomes a new test (Return,
// "Make Test", a double-click or a row's menu), or its question sheet is printed or
// saved.
//
// The main window opens it window-modal while the model's showStarterLibrary is true;
// making a test clears that field, which closes it. Each opening starts afresh: all
// grades, all subjects, no search, the first quiz chosen.
class StarterLibraryView : public QDialog {
    Q_OBJECT

public:
    explicit StarterLibraryView(AppModel& model, QWidget* parent = nullptr);

    // The quiz chosen now: the shown quiz whose id is the selection; none when nothing is
    // chosen or the chosen one is filtered out.
    std::optional<StarterQuiz> selectedQuiz() const;
    std::optional<QString> selection() const { return m_selection; }
    // The quizzes shown now, in library order.
    const std::vector<StarterQuiz>& shownQuizzes() const { return m_shown; }

    // The menu of a quiz's row: "Make Test" and "Save Question Sheet PDF…", acting on
    // that quiz whether or not it is the chosen one. Owned by the caller.
    QMenu* makeRowMenu(const QString& quizID, QWidget* parent);

    // The controls, for tests.
    QComboBox* gradePicker() const { return m_grade; }
    SegmentedControl* subjectPicker() const { return m_subject; }
    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* makeTestButton() const { return m_makeTest; }
    QStackedWidget* previewPane() const { return m_preview; }
    QWidget* placeholder() const { return m_placeholder; }
    QWidget* quizPreview() const { return m_quizPreview; }
    // The list row of a quiz; invalid when it isn't shown.
    QModelIndex rowOf(const QString& quizID) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildList();
    QWidget* buildPreview();
    QWidget* buildButtons();
    // The filters changed: shows what they let through and moves the selection by the
    // rule when the shown ids changed.
    void applyFilters();
    // The list's selection changed (a click, the keyboard).
    void followListSelection();
    // Sets the list's highlighted row from the selection.
    void showSelectionInList();
    // Scrolls the list so the chosen row, and its section's title when it is the
    // section's first, can be seen.
    void revealSelection();
    void refreshPreview();
    void makeTest(const std::optional<StarterQuiz>& quiz);

    AppModel& m_model;
    StarterLibrary m_library;
    std::vector<StarterQuiz> m_shown;
    QStringList m_shownIDs;
    std::optional<QString> m_selection;
    QString m_previewedID;

    QLabel* m_count = nullptr;
    QComboBox* m_grade = nullptr;
    SegmentedControl* m_subject = nullptr;
    QLineEdit* m_search = nullptr;
    StarterQuizList* m_rows = nullptr;
    QListView* m_list = nullptr;
    QStackedWidget* m_preview = nullptr;
    QWidget* m_placeholder = nullptr;
    QScrollArea* m_quizScroll = nullptr;
    QWidget* m_quizPreview = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_makeTest = nullptr;
};
