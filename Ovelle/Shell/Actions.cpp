/*
 * Builds the app's commands as QActions in one map keyed by id, and keeps their enabled state in
 * step with the model. The constructor fills the map, and installBaseline later adds the two
 * actions that Ashlar creates. Triggering an action runs a small handler that mostly calls the
 * model. Model signals lead back to updateActions, which takes one CommandState snapshot and
 * applies isEnabled to every entry. Handlers read the selection when they run, not when they are
 * built.
 */
#include "Shell/Actions.h"

#include "Shell/ScanImport.h"

#include "AppIdentity.h"
#include "Ashlar.h"
#include "Shell/DesktopIdentity.h"
#include "Shell/MoreApps.h"
#include "Shell/Panels.h"
#include "Shell/ShellTexts.h"
#include "Shell/Updater.h"

#include "MoreAppsTexts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QWidget>

namespace {

QKeySequence keys(const char* text)
{
    return QKeySequence(QString::fromLatin1(text));
}

} // namespace

// With no test selected, the short-circuit on a null document sets noTest, nothingCounted,
// noQuestionTexts and nothingOpen together, and the document is never dereferenced. The busy,
// sheet and tab values are read from the model either way.
CommandState CommandState::of(const AppModel& model)
{
    CommandState state;
    const ExamDocument* document = model.selectedDocument();
    state.noTest = document == nullptr;
    state.busy = model.isBusy();
    state.noSheet = !model.selectedSheet().has_value();
    state.nothingCounted = !document || ShellTexts::gradedCount(*document) == 0;
    state.noQuestionTexts = !document || !document->exam.hasMatchingQuestions();
    state.nothingOpen = !document || document->openItemCount() == 0;
    state.tab = model.tab();
    return state;
}

// A pure function of its arguments, so a rule can be checked without a model or window. The switch
// has no default, which lets a compiler that warns about unhandled enumerators point at a new id
// without a rule. Example: with a test selected and a job running, saveSheetsPDF is enabled but
// gradeScans is not.
bool Actions::isEnabled(Id id, const CommandState& s)
{
    switch (id) {
    case Id::duplicateTest:
    case Id::importRoster:
    case Id::saveSheetsPDF:
    case Id::saveAnswerKeysPDF:
    case Id::printSheets:
    case Id::showTest:
    case Id::showPrint:
    case Id::showGrade:
    case Id::showReview:
    case Id::showResults:
        return !s.noTest;
    case Id::gradeScans:
    case Id::scanAnswerKey:
    case Id::pasteScannedPages:
        return !s.noTest && !s.busy;
    case Id::rescanSelectedSheet:
        return !s.noTest && !s.noSheet && !s.busy;
    case Id::saveQuestionSheetPDF:
        return !s.noTest && !s.noQuestionTexts;
    case Id::exportGradebookCSV:
    case Id::exportResultSlipsPDF:
    case Id::exportItemAnalysisPDF:
        return !s.noTest && !s.nothingCounted;
    case Id::nextOpenItem:
        return !s.noTest && !s.nothingOpen;
    case Id::deleteSelectedTest:
        // Review keeps Delete for its own items.
        return !s.noTest && s.tab != AppModel::Tab::review;
    // These need no selected test, so they stay available with an empty library and wait only for
    // a running job.
    case Id::trySampleClass:
    case Id::saveSampleScan:
        return !s.busy;
    case Id::newTest:
    case Id::newTestFromStarterQuiz:
    case Id::closeWindow:
    case Id::quit:
    case Id::toggleSidebar:
    case Id::nextItem:
    case Id::previousItem:
    case Id::help:
    case Id::moreApps:
    case Id::checkForUpdates:
    case Id::about:
        return true;
    }
    return true;
}

// Handlers capture the model's address, so the model must outlive these actions. The window owns
// this object as well as the actions.
Actions::Actions(AppModel& model, QWidget* window)
    : QObject(window), m_model(model), m_window(window)
{
    AppModel* m = &m_model;

    add(Id::newTest, QStringLiteral("New Test"), {keys("Ctrl+N")}, [m] { m->newTest(); });
    add(Id::newTestFromStarterQuiz, QStringLiteral("New Test from Starter Quiz\u2026"), {keys("Ctrl+Shift+N")},
        [m] { m->setShowStarterLibrary(true); });
    add(Id::duplicateTest, QStringLiteral("Duplicate Test"), {keys("Ctrl+D")}, [m] {
        // The selection may be empty when this runs, so the optional is tested before use and the
        // handler then does nothing.
        if (const auto id = m->selectedID())
            m->duplicateTest(*id);
    });
    add(Id::gradeScans, QStringLiteral("Grade Scans\u2026"), {keys("Ctrl+G")}, [m] { m->chooseScansToGrade(); });
    add(Id::scanAnswerKey, QStringLiteral("Scan Answer Key\u2026"), {keys("Ctrl+Shift+K")}, [m] { m->chooseKeyScan(); });
    add(Id::rescanSelectedSheet, QStringLiteral("Rescan Selected Sheet\u2026"), {}, [m] {
        if (const auto sheet = m->selectedSheet())
            m->chooseRescan(*sheet);
    });
    add(Id::importRoster, QStringLiteral("Import Roster\u2026"), {keys("Ctrl+Shift+R")},
        [m] { m->setShowRosterImporter(true); });
    // Text fields take Ctrl+V first (their shortcut override), so this only answers it
    // where there is no text to paste into.
    add(Id::pasteScannedPages, QStringLiteral("Paste Scanned Pages"), {QKeySequence(QKeySequence::Paste)},
        [m] { ScanImport::paste(*m, QGuiApplication::clipboard()->mimeData()); });

    add(Id::saveSheetsPDF, QStringLiteral("Save Sheets as PDF\u2026"), {keys("Ctrl+Shift+S")}, [m] { m->saveSheetsPDF(); });
    add(Id::saveAnswerKeysPDF, QStringLiteral("Save Answer Keys PDF\u2026"), {}, [m] { m->saveAnswerKeysPDF(); });
    add(Id::saveQuestionSheetPDF, QStringLiteral("Save Question Sheet PDF\u2026"), {},
        [m] { m->saveQuestionSheetPDF(false); });
    add(Id::exportGradebookCSV, QStringLiteral("Export Gradebook CSV\u2026"), {keys("Ctrl+E")},
        [m] { m->exportGradebookCSV(); });
    add(Id::exportResultSlipsPDF, QStringLiteral("Export Result Slips PDF\u2026"), {keys("Ctrl+Alt+E")},
        [m] { m->exportResultSlips(Reports::SlipLayout::onePerPage); });
    add(Id::exportItemAnalysisPDF, QStringLiteral("Export Item Analysis PDF\u2026"), {keys("Ctrl+Shift+E")},
        [m] { m->exportItemAnalysis(); });
    add(Id::printSheets, QStringLiteral("Print Sheets\u2026"), {keys("Ctrl+P")}, [m] {
        // The Print step shows first, so the print panel opens over the sheets it prints.
        m->setTab(AppModel::Tab::sheets);
        m->printAnswerSheets();
    });
    add(Id::quit, QStringLiteral("Quit"), {keys("Ctrl+Q")}, [] { QCoreApplication::quit(); });

    // The order of this table sets the shortcuts: builder gets Ctrl+1, sheets Ctrl+2, and so on to
    // report with Ctrl+5. Moving a row renumbers the keys. stepAction holds the same pairing in
    // reverse, so change both together.
    const std::pair<Id, AppModel::Tab> steps[] = {
        {Id::showTest, AppModel::Tab::builder},  {Id::showPrint, AppModel::Tab::sheets},
        {Id::showGrade, AppModel::Tab::grading}, {Id::showReview, AppModel::Tab::review},
        {Id::showResults, AppModel::Tab::report},
    };
    int position = 1;
    for (const auto& [id, tab] : steps) {
        // The init-capture copies tab because a structured binding can't be captured by name
        // before C++20. The copy also outlives the loop.
        add(id, AppModel::title(tab), {QKeySequence(QStringLiteral("Ctrl+%1").arg(position++))},
            [m, tab = tab] { m->setTab(tab); });
    }
    // The empty function means add() connects no handler; triggering only flips the check mark,
    // and whoever listens to the action does the rest. The lookups below must follow this call,
    // since action() returns null until the id is in the map.
    add(Id::toggleSidebar, QStringLiteral("Show Sidebar"), {keys("F9")}, {});
    action(Id::toggleSidebar)->setCheckable(true);
    action(Id::toggleSidebar)->setChecked(true);

    add(Id::nextItem, QStringLiteral("Next Item"), {keys("Ctrl+]")}, [m] {
        m->setTab(AppModel::Tab::review);
        m->moveReviewSelection(1);
    });
    add(Id::previousItem, QStringLiteral("Previous Item"), {keys("Ctrl+[")}, [m] {
        m->setTab(AppModel::Tab::review);
        m->moveReviewSelection(-1);
    });
    // A keyboard sends Ctrl+Shift+] as Ctrl+Shift+} (the shifted key), so both are bound.
    add(Id::nextOpenItem, QStringLiteral("Next Open Item"), {keys("Ctrl+Shift+]"), keys("Ctrl+Shift+}")},
        [this] { nextOpenItem(); });

    add(Id::deleteSelectedTest, QStringLiteral("Delete Test\u2026"),
        {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}, [m] {
            if (auto selected = m->selected())
                m->setTestToDelete(std::move(*selected));
        });
    // Bare Delete and Backspace must answer only while a widget holding this action has the focus.
    // The default window context would let them fire from elsewhere in the window.
    action(Id::deleteSelectedTest)->setShortcutContext(Qt::WidgetShortcut);

    add(Id::trySampleClass, QStringLiteral("Try the Sample Class"), {}, [m] { m->openSampleClass(); });
    add(Id::saveSampleScan, QStringLiteral("Save the Sample Scan as PDF\u2026"), {}, [m] { m->saveSampleScan(); });
    // Titled by the more-apps module, in its own language.
    add(Id::moreApps, moreMacAppsMenuTitle(), {}, [this] {
        // The window must be shown first, as the lookup below finds only one that exists.
        showMoreAppsWindow();
        // The menus live in the main window; the window's own Close Window and Quit keys
        // must still work in it once the main window has been closed.
        if (QWidget* window = MoreApps::existingWindow()) {
            // closeWindow is absent from the map until installBaseline has run, hence the null
            // test. The contains test leaves an action alone if an earlier opening already added
            // it.
            for (const Id id : {Id::closeWindow, Id::quit})
                if (QAction* shortcut = action(id); shortcut && !window->actions().contains(shortcut))
                    window->addAction(shortcut);
        }
    });
    add(Id::checkForUpdates, QStringLiteral("Check for Updates\u2026"), {}, [] { Updater::shared().checkForUpdates(); });
    add(Id::about, QStringLiteral("About %1").arg(QString::fromUtf8(AppIdentity::displayName)), {},
        [this] { showAbout(); });

    // The braced list compiles because these signals share one member-pointer type. A rule that
    // starts reading other model state needs the matching signal here, or its commands keep a
    // stale enabled state.
    for (const auto signal : {&AppModel::documentsChanged, &AppModel::selectedIDChanged, &AppModel::progressChanged,
                              &AppModel::selectedSheetChanged, &AppModel::tabChanged})
        connect(&m_model, signal, this, &Actions::updateActions);
    // A new QAction starts enabled, and no signal has been handled yet, so the first pass is made
    // by hand.
    updateActions();
}

// The window owns the action and the map keeps a plain pointer. Being a child of the window
// doesn't activate a shortcut; the action must also be added to a menu or widget. Using this as
// the connection's context drops the handler when this object is destroyed.
void Actions::add(Id id, const QString& text, const QList<QKeySequence>& shortcuts, std::function<void()> run)
{
    auto* action = new QAction(text, m_window);
    action->setShortcuts(shortcuts);
    if (run)
        connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    m_actions[id] = action;
}

// Uses find rather than operator[], which would insert a null entry that updateActions would then
// dereference.
QAction* Actions::action(Id id) const
{
    const auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

QAction* Actions::stepAction(AppModel::Tab tab) const
{
    switch (tab) {
    case AppModel::Tab::builder:
        return action(Id::showTest);
    case AppModel::Tab::sheets:
        return action(Id::showPrint);
    case AppModel::Tab::grading:
        return action(Id::showGrade);
    case AppModel::Tab::review:
        return action(Id::showReview);
    case AppModel::Tab::report:
        return action(Id::showResults);
    }
    return nullptr;
}

// Call after the constructor, once the menus and the first save action exist. The actions made
// here join the same map, so action() finds them and later updates cover them.
void Actions::installBaseline(QMenu* fileMenu, QAction* firstSaveAction, QMenu* helpMenu,
                              const QList<QAction*>& helpItems)
{
    AppModel* m = &m_model;
    const QString appName = QString::fromUtf8(AppIdentity::displayName);
    const auto items = Ashlar::install(fileMenu, firstSaveAction, helpMenu, Ashlar::CloseWindowAction::keyWindow(),
                                       Ashlar::MenuHelp(appName, QKeySequence(Qt::Key_F1), [m] { m->setShowHelp(true); }),
                                       helpItems);
    // Only non-null actions are stored, because updateActions dereferences every entry without a
    // test.
    if (items.closeWindow)
        m_actions[Id::closeWindow] = items.closeWindow;
    if (items.help) {
        // F1 is the desktop's help key; Ctrl+? is the one the help is known by elsewhere.
        items.help->setShortcuts({QKeySequence(Qt::Key_F1), keys("Ctrl+?")});
        m_actions[Id::help] = items.help;
    }
    updateActions();
}

// One snapshot serves the whole pass, so all rules judge the same moment and the document's counts
// are taken once rather than per command.
void Actions::updateActions()
{
    const CommandState state = CommandState::of(m_model);
    for (const auto& [id, action] : m_actions)
        action->setEnabled(isEnabled(id, state));
}

// Switches to Review, then continues from the selected item if there is one. Otherwise it picks
// the first open item in list order: with items closed, open, open and no selection, the second is
// selected. If none is open, the selection stays empty.
void Actions::nextOpenItem()
{
    m_model.setTab(AppModel::Tab::review);
    if (const auto current = m_model.reviewSelection()) {
        m_model.selectNextOpenItem(*current);
        return;
    }
    for (const AppModel::ReviewItem& item : m_model.reviewItems()) {
        if (m_model.isOpen(item)) {
            m_model.setReviewSelection(item);
            return;
        }
    }
}

// open() returns at once, so the box lives on the heap and deletes itself on closing; a local one
// would vanish immediately.
void Actions::showAbout()
{
    const QString name = QString::fromUtf8(AppIdentity::displayName);
    auto* box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About %1").arg(name));
    box->setIconPixmap(appIcon().pixmap(64, 64));
    setAlertTexts(*box, name,
                  QStringLiteral("Version %1\n\nGrades multiple-choice tests from scanned answer sheets. "
                                 "Everything stays on this computer.")
                      .arg(QString::fromUtf8(AppIdentity::version)));
    box->setStandardButtons(QMessageBox::Ok);
    box->open();
}
