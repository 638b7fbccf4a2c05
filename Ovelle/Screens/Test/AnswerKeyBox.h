#pragma once

#include "Screens/Test/BuilderControls.h"

#include "Exam/Exam.h"

class AppModel;
class KeyGrid;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Answer Key" box: the status ("<n> to go" or "Complete"), the typed key with Fill
// Key, Scan Answer Key…, the hints, and one row per question. Every edit goes through the
// model's update on the selected test and starts from the stored key.
class AnswerKeyBox : public BuilderBox {
public:
    AnswerKeyBox(AppModel& model, QWidget* parent = nullptr);

    void refresh(const Exam& exam, bool jobRunning);
    // Forgets the typed key (another test is shown).
    void clearTypedKey();

    QLabel* status() const { return m_status; }
    QLineEdit* keyField() const { return m_keyField; }
    QPushButton* fillKeyButton() const { return m_fillKey; }
    QPushButton* scanKeyButton() const { return m_scanKey; }
    KeyGrid* grid() const { return m_grid; }

    // Applies the typed key from question 1, then empties the field.
    void fillKey();

private:
    AppModel& m_model;
    QLabel* m_status;
    QLineEdit* m_keyField;
    QPushButton* m_fillKey;
    QPushButton* m_scanKey;
    KeyGrid* m_grid;
    std::optional<bool> m_shownComplete;
};
