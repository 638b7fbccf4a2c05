#pragma once

#include "Screens/Test/BuilderControls.h"

#include "Exam/Roster.h"

class AdaptiveGridLayout;
class AppModel;
class QLabel;
class QPushButton;
class QScrollArea;

// The "Roster" box: without students, what a roster is for and "Import Roster CSV…";
// with students, "<n> students from “<file>”", "Replace…", "Clear" and the students by
// name, in a list at most 150 px high.
class RosterBox : public BuilderBox {
public:
    RosterBox(AppModel& model, QWidget* parent = nullptr);

    void refresh(const Roster& roster);

    QPushButton* importButton() const { return m_import; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* replaceButton() const { return m_replace; }
    QPushButton* clearButton() const { return m_clear; }
    QScrollArea* list() const { return m_list; }
    // The students as listed: "<id>\t<name>" per shown row, in order.
    QStringList listedStudents() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitList();

    AppModel& m_model;
    QWidget* m_empty;
    QPushButton* m_import;
    QWidget* m_full;
    QLabel* m_count;
    QPushButton* m_replace;
    QPushButton* m_clear;
    QScrollArea* m_list;
    QWidget* m_students;
    AdaptiveGridLayout* m_studentsLayout;
    struct Row {
        QWidget* row;
        QLabel* id;
        QLabel* name;
    };
    std::vector<Row> m_rows;
    int m_shown = 0;
};
