#pragma once

#include "Screens/Test/BuilderControls.h"

#include "Exam/Exam.h"

class AppModel;
class OrderSheet;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// One extra version (B, C or D) in short: its letter, the first numbers of its order, the
// first answers of its key, and "Type Order…".
class VersionRow : public QWidget {
public:
    VersionRow(int version, QWidget* parent = nullptr);

    void refresh(const Exam& exam, bool locked);
    QString orderLine() const { return m_order->text(); }
    QString keyLine() const { return m_key->text(); }
    QPushButton* typeOrderButton() const { return m_typeOrder; }

private:
    int m_version;
    QLabel* m_letter;
    ElidingLabel* m_order;
    ElidingLabel* m_key;
    QPushButton* m_typeOrder;
};

// The "Versions" box: how many versions, choice shuffling, new orders, a row per extra
// version, "Save Answer Keys PDF…", and the sheet where a version's order is typed.
class VersionsBox : public BuilderBox {
public:
    VersionsBox(AppModel& model, QWidget* parent = nullptr);

    void refresh(const Exam& exam, bool locked);

    // Opens the order sheet for a version (1 = B … 3 = D) with its current order.
    void beginOrderEdit(int version);
    // Checks the typed order on a copy of the shown test: the reason is shown in the
    // sheet, or the order is stored on the selected test and the sheet closes.
    void applyVersionOrder();
    // Closes the order sheet without storing anything (another test is shown).
    void endOrderEdit();

    QComboBox* countPicker() const { return m_count; }
    QCheckBox* shuffleChoicesBox() const { return m_shuffleChoices; }
    QPushButton* shuffleAgainButton() const { return m_shuffleAgain; }
    QWidget* controlsRow() const { return m_controls; }
    // The row of version 1 … 3; hidden while the test has fewer versions.
    VersionRow* row(int version) const;
    QPushButton* saveKeysButton() const { return m_saveKeys; }
    OrderSheet* orderSheet() const { return m_sheet; }

private:
    AppModel& m_model;
    Exam m_exam;
    QWidget* m_controls;
    QComboBox* m_count;
    QCheckBox* m_shuffleChoices;
    QPushButton* m_shuffleAgain;
    std::vector<VersionRow*> m_rows;
    QPushButton* m_saveKeys;
    OrderSheet* m_sheet;
};
