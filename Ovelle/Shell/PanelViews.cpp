#include "Shell/ScreenHooks.h"

#include "Screens/StarterLibraryView.h"

#include <QDialog>

QDialog* makeKeyCheckPanel(AppModel& model, const AppModel::KeyCheck& check, const Exam& exam, QWidget* parent)
{
    (void)model;
    (void)check;
    (void)exam;
    (void)parent;
    return nullptr;
}


QDialog* makeStarterLibraryPanel(AppModel& model, QWidget* parent)
{
    return new StarterLibraryView(model, parent);
}
