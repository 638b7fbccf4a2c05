#pragma once

#include "Model/AppModel.h"

class QDialog;
class QWidget;
class StepView;

// Where the main window gets the screens that are built apart from it. Each screen's
// author fills one of these in, and the window needs no other change.

// The view of a step (StepViews.cpp). The window calls it once per step, when it is made,
// and keeps the view; it then hands it the selected test with showDocument().
StepView* makeStepView(AppModel::Tab tab, AppModel& model, QWidget* parent);

// The key-check panel for `check`, whose test is `exam` (PanelViews.cpp). The window opens
// the dialog window-modal with open(), clears the model's keyCheck whenever it closes,
// and closes it itself when keyCheck is cleared or the test goes away. Null while there
// is no such panel: the window then clears keyCheck at once.
QDialog* makeKeyCheckPanel(AppModel& model, const AppModel::KeyCheck& check, const Exam& exam, QWidget* parent);

// The starter-quiz browser (PanelViews.cpp), handled the same way through the model's
// showStarterLibrary.
QDialog* makeStarterLibraryPanel(AppModel& model, QWidget* parent);
