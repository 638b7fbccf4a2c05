#include "Shell/ScreenHooks.h"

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
    (void)model;
    (void)parent;
    return nullptr;
}
