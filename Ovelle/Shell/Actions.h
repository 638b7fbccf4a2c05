#pragma once

#include "Model/AppModel.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <map>

class QAction;
class QMenu;
class QWidget;

// What the commands' enable rules read of the model, taken at one moment.
struct CommandState {
    bool noTest = true;           // no test is selected
    bool busy = false;            // a job runs
    bool noSheet = true;          // no graded sheet is selected
    bool nothingCounted = true;   // the selected test has no sheet that is not left out
    bool noQuestionTexts = true;  // the selected test's question texts don't fit it
    bool nothingOpen = true;      // nothing is open in the selected test's Review
    AppModel::Tab tab = AppModel::Tab::builder;

    static CommandState of(const AppModel& model);
};

// Every command of the app as one QAction each, built from one table: its text, its
// shortcuts, one enable rule over the model and what it does. The menus, the toolbar,
// the sidebar and the screens' context menus all show these same actions, so a shortcut
// and its menu item can never disagree and a command greys out everywhere at once.
//
// The actions are parented to the window, and their shortcuts work while it is active
// (those added to its menus). updateActions() runs on every model signal a rule reads.
class Actions : public QObject {
    Q_OBJECT

public:
    enum class Id {
        // File
        newTest,
        newTestFromStarterQuiz,
        duplicateTest,
        gradeScans,
        scanAnswerKey,
        rescanSelectedSheet,
        importRoster,
        pasteScannedPages,
        closeWindow,  // from the window-and-menu baseline
        saveSheetsPDF,
        saveAnswerKeysPDF,
        saveQuestionSheetPDF,
        exportGradebookCSV,
        exportResultSlipsPDF,
        exportItemAnalysisPDF,
        printSheets,
        quit,
        // View
        showTest,
        showPrint,
        showGrade,
        showReview,
        showResults,
        toggleSidebar,  // checkable; the window shows and hides its sidebar
        // Review
        nextItem,
        previousItem,
        nextOpenItem,
        // The sidebar's Delete and Backspace (widget shortcuts, no menu)
        deleteSelectedTest,
        // Help
        help,  // from the window-and-menu baseline
        saveSampleScan,
        moreApps,
        about,
    };

    // Builds every action of the table (closeWindow and help come with installBaseline).
    // `window` parents the actions and the About box.
    Actions(AppModel& model, QWidget* window);

    // The action of a command; null for closeWindow and help before installBaseline.
    QAction* action(Id id) const;
    // The View menu's action that shows a step.
    QAction* stepAction(AppModel::Tab tab) const;

    // The enable rule of a command over a state; true for commands that are never greyed.
    static bool isEnabled(Id id, const CommandState& state);

    // Adds Close Window before `firstSaveAction` and "Ovelle Help" (F1, Ctrl+?) with
    // `helpItems` at the top of `helpMenu`, through the window-and-menu baseline, and
    // takes both into the table.
    void installBaseline(QMenu* fileMenu, QAction* firstSaveAction, QMenu* helpMenu,
                         const QList<QAction*>& helpItems);

public Q_SLOTS:
    // Applies every enable rule to the model as it is now.
    void updateActions();

private:
    void add(Id id, const QString& text, const QList<QKeySequence>& shortcuts, std::function<void()> run);
    void nextOpenItem();
    void showAbout();

    AppModel& m_model;
    QWidget* m_window;
    std::map<Id, QAction*> m_actions;
};
