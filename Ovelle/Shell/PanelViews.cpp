#include "Shell/ScreenHooks.h"

#include "Screens/KeyCheckView.h"
#include "Screens/StarterLibraryView.h"

#include <QDialog>

QDialog* makeKeyCheckPanel(AppModel& model, const AppModel::KeyCheck& check, const Exam& exam, QWidget* parent)
{
    return new KeyCheckView(model, check, exam, parent);
}


QDialog* makeStarterLibraryPanel(AppModel& model, QWidget* parent)
{
    return new StarterLibraryView(model, parent);
}
