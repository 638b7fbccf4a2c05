#pragma once

#include "Model/AppModel.h"

#include <QWidget>

class QAbstractButton;
class SegmentedControl;

// The toolbar's step switcher: the app's segmented control with one segment per step, in
// the steps' order, showing the model's step and setting it when a segment is chosen. It
// only sets the step; it never changes the test. "Review" reads "Review (<n>)" while the
// selected test has open items.
class StepSwitcher : public QWidget {
    Q_OBJECT

public:
    explicit StepSwitcher(AppModel& model, QWidget* parent = nullptr);

    // The segment of a step, for tests and accessibility.
    QAbstractButton* segment(AppModel::Tab tab) const;

private:
    void refresh();

    AppModel& m_model;
    SegmentedControl* m_control;
};
