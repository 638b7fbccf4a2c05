/*
 * Defines the factories for the key check and starter library panels, so callers get a plain
 * QDialog without including the concrete views.
 */
#include "Shell/ScreenHooks.h"

#include "Screens/Grade/KeyCheckView.h"
#include "Screens/Print/StarterLibraryView.h"

#include <QDialog>

QDialog* makeKeyCheckPanel(AppModel& model, const AppModel::KeyCheck& check, const Exam& exam, QWidget* parent)
{
    return new KeyCheckView(model, check, exam, parent);
}


QDialog* makeStarterLibraryPanel(AppModel& model, QWidget* parent)
{
    return new StarterLibraryView(model, parent);
}
