#pragma once

#include <QWidget>

class AppModel;
struct ExamDocument;

// One step of the main window (Test, Print, Grade, Review, Results). The window makes
// each step once and keeps it; it hands the step the selected test's document after
// every change of the library or the selection, and the step updates its widgets in
// place. A step is never rebuilt on a signal: a rebuild loses focus, the cursor and the
// scroll position.
//
// A step reads other model fields (progress, selections, print settings) by connecting
// to the model's own signals in its constructor.
class StepView : public QWidget {
public:
    StepView(AppModel& model, QWidget* parent = nullptr) : QWidget(parent), m_model(model) {}

    // The selected test as it is now. Called whenever it may have changed, and when
    // another test is selected; cheap when nothing the step shows has changed.
    virtual void showDocument(const ExamDocument& document) = 0;

protected:
    AppModel& model() const { return m_model; }

private:
    AppModel& m_model;
};
