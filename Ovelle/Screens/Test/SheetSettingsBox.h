#pragma once

#include "Look/SymbolLabel.h"
#include "Screens/Test/BuilderControls.h"

#include "Exam/Exam.h"
#include "Exam/Roster.h"

class AppModel;
class QLabel;
class QLineEdit;
class SegmentedControl;

// The "Answer Sheet" box: the test's title and the four settings a printed sheet's layout
// depends on (questions, choices, student-ID digits, paper), with the lock notice.
//
// The title stores every keystroke as typed. The question field commits only on Return
// or when it loses focus, so a count typed digit by digit ("1", "15", "150") is never
// stored halfway: a halfway count would cut the key of every question past it.
class SheetSettingsBox : public BuilderBox {
public:
    SheetSettingsBox(AppModel& model, QWidget* parent = nullptr);

    // Shows the test's values in place; a field being edited keeps its text and cursor.
    void refresh(const Exam& exam, const Roster& roster, bool locked, bool jobRunning);

    QLineEdit* titleField() const { return m_title; }
    QLineEdit* questionField() const { return m_questions; }
    StepButtons* questionSteps() const { return m_questionSteps; }
    QLabel* questionCaption() const { return m_questionCaption; }
    SegmentedControl* choicesPicker() const { return m_choices; }
    QLabel* idDigitsLabel() const { return m_idDigits; }
    StepButtons* idDigitSteps() const { return m_idSteps; }
    SymbolLabel* rosterHint() const { return m_rosterHint; }
    SegmentedControl* paperPicker() const { return m_paper; }
    QWidget* layoutGrid() const { return m_grid; }
    SymbolLabel* lockNotice() const { return m_lockNotice; }

private:
    void commitQuestionCount();
    void setQuestionCount(int count);
    void showQuestionCount(int count);

    AppModel& m_model;
    QLineEdit* m_title;
    QWidget* m_grid;
    QLineEdit* m_questions;
    StepButtons* m_questionSteps;
    QLabel* m_questionCaption;
    SegmentedControl* m_choices;
    QLabel* m_idDigits;
    StepButtons* m_idSteps;
    SymbolLabel* m_rosterHint;
    SegmentedControl* m_paper;
    SymbolLabel* m_lockNotice;
    // What the question field last showed from the test: a typed, uncommitted count is
    // kept while the test's count stays this.
    int m_shownQuestionCount = -1;
    int m_questionCount = 1;
    int m_idDigitCount = 0;
};
