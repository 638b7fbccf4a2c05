/*
 * Checks which menu commands are available in each state of the model, and that the menus carry
 * the expected texts, shortcuts and order. The tests open a real window on a test library, change
 * the model through it, and then read the QActions the window owns, so the enabling rules and
 * their wiring to the model are tested together. The state table goes through one helper that
 * walks a full list of commands and collects the disabled ones. Tests are added to the library
 * before the window opens, and further changes come after, so the actions have to react to a
 * change and not just start out right.
 */
#include "Shell/Actions.h"

#include "Ovelle/Shell/ShellTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using Id = Actions::Id;

// The order here matters: greyed() reports names in this order and EnableMatrix compares whole
// lists, so each expected list must name its commands in the same order. A command left out of
// this table is never checked for being greyed out.
const std::vector<std::pair<Id, const char*>> allCommands = {
    {Id::newTest, "newTest"},
    {Id::newTestFromStarterQuiz, "newTestFromStarterQuiz"},
    {Id::duplicateTest, "duplicateTest"},
    {Id::gradeScans, "gradeScans"},
    {Id::scanAnswerKey, "scanAnswerKey"},
    {Id::rescanSelectedSheet, "rescanSelectedSheet"},
    {Id::importRoster, "importRoster"},
    {Id::pasteScannedPages, "pasteScannedPages"},
    {Id::closeWindow, "closeWindow"},
    {Id::saveSheetsPDF, "saveSheetsPDF"},
    {Id::saveAnswerKeysPDF, "saveAnswerKeysPDF"},
    {Id::saveQuestionSheetPDF, "saveQuestionSheetPDF"},
    {Id::exportGradebookCSV, "exportGradebookCSV"},
    {Id::exportResultSlipsPDF, "exportResultSlipsPDF"},
    {Id::exportItemAnalysisPDF, "exportItemAnalysisPDF"},
    {Id::printSheets, "printSheets"},
    {Id::quit, "quit"},
    {Id::showTest, "showTest"},
    {Id::showPrint, "showPrint"},
    {Id::showGrade, "showGrade"},
    {Id::showReview, "showReview"},
    {Id::showResults, "showResults"},
    {Id::toggleSidebar, "toggleSidebar"},
    {Id::nextItem, "nextItem"},
    {Id::previousItem, "previousItem"},
    {Id::nextOpenItem, "nextOpenItem"},
    {Id::deleteSelectedTest, "deleteSelectedTest"},
    {Id::help, "help"},
    {Id::trySampleClass, "trySampleClass"},
    {Id::saveSampleScan, "saveSampleScan"},
    {Id::moreApps, "moreApps"},
    {Id::checkForUpdates, "checkForUpdates"},
    {Id::about, "about"},
};

// The commands greyed out now, read from the window's own actions.
QStringList greyed(const Actions& actions)
{
    QStringList names;
    for (const auto& [id, name] : allCommands) {
        QAction* action = actions.action(id);
        // EXPECT and not ASSERT, because ASSERT returns from a void function only and this one
        // returns a list. The null check on the next line is therefore still needed.
        EXPECT_NE(action, nullptr) << name;
        if (action && !action->isEnabled())
            names.append(QString::fromLatin1(name));
    }
    return names;
}

QStringList names(std::initializer_list<const char*> list)
{
    QStringList made;
    for (const char* name : list)
        made.append(QString::fromLatin1(name));
    return made;
}

// What each model state greys out: the whole menu, checked from the QActions the menus
// show. Every state not named stays available.
TEST(Actions, EnableMatrix)
{
    struct Case {
        const char* state;
        // An empty function means the library stays empty. A function that does nothing still
        // means that a test is added, which is how the first two cases differ.
        std::function<void(ShellTest::Window&)> setUp;  // after the window opens
        QStringList greyed;
    };
    // 20 of the 33 commands. The 13 others stay available even with an empty library, nextItem and
    // previousItem among them.
    const QStringList needingTest = names({"duplicateTest", "gradeScans", "scanAnswerKey", "rescanSelectedSheet",
                                           "importRoster", "pasteScannedPages", "saveSheetsPDF", "saveAnswerKeysPDF",
                                           "saveQuestionSheetPDF", "exportGradebookCSV", "exportResultSlipsPDF",
                                           "exportItemAnalysisPDF", "printSheets", "showTest", "showPrint",
                                           "showGrade", "showReview", "showResults", "nextOpenItem",
                                           "deleteSelectedTest"});
    const std::vector<Case> cases = {
        {"empty library", nullptr, needingTest},
        {"a test without sheets or texts", [](ShellTest::Window&) {},
         names({"rescanSelectedSheet", "saveQuestionSheetPDF", "exportGradebookCSV", "exportResultSlipsPDF",
                "exportItemAnalysisPDF", "nextOpenItem"})},
        {"busy",
         [](ShellTest::Window& w) {
             // An open flag, question texts and, below, a selected sheet first make the commands
             // that depend on them available, so whatever is greyed afterwards comes from the
             // progress alone.
             w.change([](ExamDocument& d) {
                 d.sheets.push_back(ShellTest::sheet(1));
                 ShellTest::addQuestionTexts(d.exam);
             });
             // The id is read back from the model's document, so the sheet has to be added before
             // it can be selected.
             w.model->setSelectedSheet(w.model->selectedDocument()->sheets.front().id);
             // Sets the busy state directly, with no grading running that could finish before the
             // check.
             AppModelTestAccess::setProgress(*w.model, AppModel::Progress{QStringLiteral("Reading"), 0, 1});
         },
         names({"gradeScans", "scanAnswerKey", "rescanSelectedSheet", "pasteScannedPages", "trySampleClass",
                "saveSampleScan"})},
        {"sheets but none selected",
         [](ShellTest::Window& w) {
             // The same content as the busy case, but with no progress and no selection, so
             // rescanning is the one command left greyed.
             w.change([](ExamDocument& d) {
                 d.sheets.push_back(ShellTest::sheet(1));
                 ShellTest::addQuestionTexts(d.exam);
             });
         },
         names({"rescanSelectedSheet"})},
        {"a sheet selected",
         [](ShellTest::Window& w) {
             // No open flags and no question texts: the exports need only a graded sheet, while
             // nextOpenItem and the question sheet stay off.
             w.change([](ExamDocument& d) { d.sheets.push_back(ShellTest::sheet(0)); });
             w.model->setSelectedSheet(w.model->selectedDocument()->sheets.front().id);
         },
         names({"saveQuestionSheetPDF", "nextOpenItem"})},
        {"every sheet left out",
         [](ShellTest::Window& w) {
             // Two open flags on the first sheet and none on the second, both left out. The result
             // is the same list as for a test without sheets.
             w.change([](ExamDocument& d) {
                 d.sheets.push_back(ShellTest::sheet(2, 0, true));
                 d.sheets.push_back(ShellTest::sheet(0, 0, true));
             });
         },
         // The left-out sheet's open flags don't count either.
         names({"rescanSelectedSheet", "saveQuestionSheetPDF", "exportGradebookCSV", "exportResultSlipsPDF",
                "exportItemAnalysisPDF", "nextOpenItem"})},
        {"question texts that no longer fit",
         [](ShellTest::Window& w) {
             w.change([](ExamDocument& d) {
                 ShellTest::addQuestionTexts(d.exam);
                 // The texts are still set but one is gone, so a rule that only asked whether
                 // there are any texts would fail here.
                 d.exam.questions->pop_back();
             });
         },
         names({"rescanSelectedSheet", "saveQuestionSheetPDF", "exportGradebookCSV", "exportResultSlipsPDF",
                "exportItemAnalysisPDF", "nextOpenItem"})},
        {"everything settled",
         [](ShellTest::Window& w) { w.change([](ExamDocument& d) { d.sheets.push_back(ShellTest::sheet(0, 3)); }); },
         names({"rescanSelectedSheet", "saveQuestionSheetPDF", "nextOpenItem"})},
        {"on the Review step",
         [](ShellTest::Window& w) { w.model->setTab(AppModel::Tab::review); },
         names({"rescanSelectedSheet", "saveQuestionSheetPDF", "exportGradebookCSV", "exportResultSlipsPDF",
                "exportItemAnalysisPDF", "nextOpenItem", "deleteSelectedTest"})},
    };

    for (const Case& c : cases) {
        // A fresh window and library for each case, so no selection, progress or step carries over
        // from the one before.
        ShellTest::Window w;
        // An empty std::function tests as false, so the empty library case gets no test here and
        // no call below.
        if (c.setUp)
            w.library.add(QStringLiteral("Quiz"));
        w.open();
        if (c.setUp)
            c.setUp(w);
        EXPECT_EQ(greyed(w.window->actions()), c.greyed) << c.state;
    }
}

// The rules follow the model the moment it changes, edits of the selected test included.
TEST(Actions, RulesFollowEveryChange)
{
    ShellTest::Window w;
    w.library.add(QStringLiteral("Quiz"));
    w.open();
    Actions& actions = w.window->actions();
    // These pointers are fetched once and read after every change, so the test also relies on the
    // actions being updated in place and not replaced.
    QAction* questionSheet = actions.action(Id::saveQuestionSheetPDF);
    QAction* gradebook = actions.action(Id::exportGradebookCSV);
    QAction* grade = actions.action(Id::gradeScans);
    // The starting point has to be off, or the first check after the change would prove nothing.
    ASSERT_FALSE(questionSheet->isEnabled());

    w.change([](ExamDocument& d) { ShellTest::addQuestionTexts(d.exam); });
    EXPECT_TRUE(questionSheet->isEnabled());
    w.change([](ExamDocument& d) { d.sheets.push_back(ShellTest::sheet(0)); });
    EXPECT_TRUE(gradebook->isEnabled());
    // Leaving out the only sheet has to switch the export off again, though the sheet is still in
    // the document.
    w.change([](ExamDocument& d) { d.sheets.front().excluded = true; });
    EXPECT_FALSE(gradebook->isEnabled());

    AppModelTestAccess::setProgress(*w.model, AppModel::Progress{QStringLiteral("Reading"), 0, 3});
    EXPECT_FALSE(grade->isEnabled());
    // The toolbar button has to follow the same rule as the menu command, both when work starts
    // and when it ends.
    EXPECT_FALSE(w.window->gradeScansButton()->isEnabled());
    AppModelTestAccess::setProgress(*w.model, std::nullopt);
    EXPECT_TRUE(grade->isEnabled());
    EXPECT_TRUE(w.window->gradeScansButton()->isEnabled());

    // The question texts are still in the test, so the question sheet command goes off here only
    // because nothing is selected.
    w.model->setSelectedID(std::nullopt);
    EXPECT_FALSE(grade->isEnabled());
    EXPECT_FALSE(questionSheet->isEnabled());
}

TEST(Actions, MenusShowTheTableWithItsShortcuts)
{
    ShellTest::Window w;
    w.open();
    const Actions& actions = w.window->actions();
    struct Case {
        Id id;
        const char* text;
        // In the portable text form of QKeySequence; an empty string means the command must have
        // no shortcut.
        const char* shortcut;
    };
    const Case cases[] = {
        {Id::newTest, "New Test", "Ctrl+N"},
        {Id::newTestFromStarterQuiz, "New Test from Starter Quiz\u2026", "Ctrl+Shift+N"},
        {Id::exportResultSlipsPDF, "Export Result Slips PDF\u2026", "Ctrl+Alt+E"},
        {Id::exportItemAnalysisPDF, "Export Item Analysis PDF\u2026", "Ctrl+Shift+E"},
        {Id::pasteScannedPages, "Paste Scanned Pages", "Ctrl+V"},
        {Id::closeWindow, "Close Window", "Ctrl+W"},
        {Id::help, "Ovelle Help", "F1"},
        {Id::showResults, "Results", "Ctrl+5"},
        {Id::nextOpenItem, "Next Open Item", "Ctrl+Shift+]"},
        {Id::quit, "Quit", "Ctrl+Q"},
        {Id::rescanSelectedSheet, "Rescan Selected Sheet\u2026", ""},
    };
    for (const Case& c : cases) {
        QAction* action = actions.action(c.id);
        ASSERT_NE(action, nullptr) << c.text;
        EXPECT_EQ(action->text(), c.text);
        EXPECT_EQ(action->shortcut().toString(), c.shortcut) << c.text;
    }
    // shortcut() returns only the first key sequence, so the second one for Help has to be looked
    // up in the full list.
    EXPECT_TRUE(actions.action(Id::help)->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+?"))));

    // The File menu: Close Window in a group of its own just before the first Save item,
    // Quit last.
    QMenu* file = nullptr;
    QMenu* help = nullptr;
    for (QAction* menu : w.window->menuBar()->actions()) {
        if (menu->text() == QLatin1String("&File"))
            file = menu->menu();
        if (menu->text() == QLatin1String("&Help"))
            help = menu->menu();
    }
    // Both menus are found by their exact titles, mnemonic included. A renamed menu stops the test
    // here instead of being used as a null pointer below.
    ASSERT_TRUE(file && help);
    const QList<QAction*> items = file->actions();
    const auto at = items.indexOf(actions.action(Id::closeWindow));
    // indexOf gives -1 for an item that isn't in the menu, and the neighbours looked up from that
    // would be meaningless. With Close Window at 8, the separators are at 7 and 9 and the first
    // Save item at 10.
    ASSERT_GE(at, 0);
    EXPECT_TRUE(items.value(at - 1)->isSeparator());
    EXPECT_TRUE(items.value(at + 1)->isSeparator());
    EXPECT_EQ(items.value(at + 2), actions.action(Id::saveSheetsPDF));
    EXPECT_EQ(items.last(), actions.action(Id::quit));

    // Help: the help item, the sample class, the modules' items, About last.
    QStringList helpTexts;
    // Separators become "-", so one list comparison covers the texts, the order and the grouping.
    for (QAction* item : help->actions())
        helpTexts.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    // The moreApps text is taken from the action itself, so only its place in the menu is fixed
    // here, not its wording.
    EXPECT_EQ(helpTexts, (QStringList{"Ovelle Help", "-", "Try the Sample Class", "Save the Sample Scan as PDF\u2026",
                                      "-", actions.action(Id::moreApps)->text(), "Check for Updates\u2026", "-",
                                      "About Ovelle"}));
}

} // namespace
