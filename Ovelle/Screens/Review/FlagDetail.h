#pragma once

#include "Model/AppModel.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

// The Review step's pane for one flag of one sheet: the header (title, the sheet's
// student, version and file, the flag's note, and the decision once taken), the body for
// the flag's kind, a divider and the footer that leaves the whole sheet out or puts it
// back. Every decision goes through the model; the pane is made afresh by the Review step
// after each change and keeps nothing but the two texts typed into it.
//
// On an answer flag (blank, two marks, faint) one key settles it: a letter up to the
// test's choices, Delete or Backspace for blank, Return for the darkest mark. Those keys
// act wherever the focus is in the pane (its title, note, empty space, any button).
class FlagDetail : public QWidget {
    Q_OBJECT

public:
    FlagDetail(AppModel& model, const ExamDocument& document, const ScannedSheet& sheet, const ReviewFlag& flag,
               const AppModel::ReviewItem& item, QWidget* parent = nullptr);

    // The widget that should hold the keyboard focus when the pane is shown: the answer
    // body on an answer flag, else the pane itself.
    QWidget* focusTarget() const;

    // The roster search and the typed ID, carried over when the same flag's pane is made
    // again after a change elsewhere.
    QString search() const;
    QString typedID() const;
    void restoreTexts(const QString& search, const QString& typedID);
    QLineEdit* searchField() const { return m_search; }
    QLineEdit* typedIDField() const { return m_typedID; }
    QListView* rosterList() const { return m_roster; }

    // Stores a decision on the flag, then moves to the next open item.
    void settle(const Resolution& resolution);
    // The typed ID's digits as the sheet's student; nothing without a digit.
    void useTypedID();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeAnswerBody();
    QWidget* makeStudentBody();
    QWidget* makeNameBlock();
    QWidget* makeMissingPageBody();
    QWidget* makeFooter();
    void undo();

    AppModel& m_model;
    ExamDocument m_document;
    ScannedSheet m_sheet;
    ReviewFlag m_flag;
    AppModel::ReviewItem m_item;

    QWidget* m_answerBody = nullptr;
    QLineEdit* m_search = nullptr;
    QLineEdit* m_typedID = nullptr;
    QPushButton* m_useTypedID = nullptr;
    QListView* m_roster = nullptr;
};
