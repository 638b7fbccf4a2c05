#pragma once

#include <QWidget>

class AppModel;
class QPushButton;

// What the window shows while no test is selected (a first launch, or after the last
// test was deleted): one sentence on what the app does and the three ways to begin.
// Return makes a new test, as the prominent "New Test" button promises.
class EmptyLibraryView : public QWidget {
    Q_OBJECT

public:
    explicit EmptyLibraryView(AppModel& model, QWidget* parent = nullptr);

    QPushButton* newTestButton() const { return m_newTest; }
    QPushButton* starterQuizButton() const { return m_starterQuiz; }

private:
    AppModel& m_model;
    QPushButton* m_newTest;
    QPushButton* m_starterQuiz;
};
