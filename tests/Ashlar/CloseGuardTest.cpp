/*
 * Checks CloseGuard, which asks a replaceable question before its attached window closes, and the
 * Ashlar helpers that report a widget's window or undo stack. The guard is one shared object, so
 * the tests set its question, attach a window, and count how often they are asked. Closing is
 * tried by close event, by Ctrl+W and through closeIfAllowed. The reader tests put a widget into a
 * window and check that reports begin only when the window is shown.
 */
#include "Ashlar.h"
#include "CloseGuard.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QUndoGroup>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

// The shared guard outlives each test: restore its question afterwards.
class CloseGuardTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, also when an ASSERT ended it early. By then the
    // locals that a test's question captured by reference are gone, so that question must not stay
    // in the shared guard.
    void TearDown() override { CloseGuard::shared().shouldClose = [] { return true; }; }

    // ASSERT needs a function returning void, and a failure here leaves only this helper, not the
    // test that called it.
    static void showActive(QWidget& window)
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST_F(CloseGuardTest, DefaultQuestionLetsTheWindowClose)
{
    QMainWindow main;
    CloseGuard::shared().attach(&main);
    showActive(main);
    EXPECT_TRUE(main.close());
    EXPECT_FALSE(main.isVisible());

    // Closing only hid the window, so it can be shown again. This second round goes through the
    // guarded action instead of a close event.
    showActive(main);
    Ashlar::CloseWindowAction::guarded().run();
    EXPECT_FALSE(main.isVisible());
}

TEST_F(CloseGuardTest, RefusalBlocksCloseEventAndGuardedCtrlWButNotOtherWindows)
{
    QMainWindow main;
    QMenu* file = main.menuBar()->addMenu("File");
    QAction* save = file->addAction("Save");
    Ashlar::install(file, save, nullptr, Ashlar::CloseWindowAction::guarded());

    int asked = 0;
    CloseGuard::shared().shouldClose = [&] {
        ++asked;
        return false;
    };
    CloseGuard::shared().attach(&main);
    CloseGuard::shared().attach(&main); // a second attach installs nothing twice
    showActive(main);

    // The window manager's close button arrives as a close event.
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    // One question for one close, even though the window was attached twice.
    EXPECT_EQ(asked, 1);

    QTest::keyClick(&main, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(asked, 2);

    // A second window is not guarded: Ctrl+W closes it without a question.
    QWidget second;
    second.resize(300, 200);
    showActive(second);
    // This window has no menu of its own. The shortcut installed on the main window still applies,
    // and it closes the active window, not the one holding the menu.
    QTest::keyClick(&second, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(second.isVisible());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(main.isVisible());
}

TEST_F(CloseGuardTest, CloseIfAllowedAsksOnceAndClosesPlainly)
{
    QWidget main;
    int asked = 0;
    bool answer = false;
    CloseGuard::shared().shouldClose = [&] {
        ++asked;
        return answer;
    };
    CloseGuard::shared().attach(&main);
    // Shown without waiting for activation, because closeIfAllowed is told which window to close.
    main.show();

    EXPECT_FALSE(CloseGuard::shared().closeIfAllowed(&main));
    EXPECT_TRUE(main.isVisible());
    answer = true;
    EXPECT_TRUE(CloseGuard::shared().closeIfAllowed(&main));
    EXPECT_FALSE(main.isVisible());
    // One question for the refused call and one for the allowed call. A count of 3 would mean the
    // close event had asked again.
    EXPECT_EQ(asked, 2); // the close itself went through unasked
}

TEST_F(CloseGuardTest, MainClearsWhenTheWindowGoes)
{
    auto* window = new QWidget;
    CloseGuard::shared().attach(window);
    EXPECT_EQ(CloseGuard::shared().main(), window);
    delete window;
    // The guard must notice the deletion itself, as nothing detaches the window first.
    EXPECT_EQ(CloseGuard::shared().main(), nullptr);
}

TEST_F(CloseGuardTest, WindowReaderReportsOnlyOnceInAShownWindow)
{
    QWidget window;
    auto* content = new QWidget;
    QList<QWidget*> found;
    auto* reader = new Ashlar::WindowReader(content, [&](QWidget* w) { found.append(w); });
    Q_UNUSED(reader);
    EXPECT_TRUE(found.isEmpty()); // not in any window yet

    // From here the window owns the content. The content was never hidden explicitly, so it will
    // be shown together with the window.
    content->setParent(&window);
    EXPECT_TRUE(found.isEmpty()); // the window is not shown yet
    window.show();
    // Showing may report more than once, so only the last report is checked. For the same reason
    // the count is taken again before update, which must add exactly one.
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.last(), &window);

    const qsizetype before = found.size();
    reader->update();
    EXPECT_EQ(found.size(), before + 1);
    EXPECT_EQ(found.last(), &window);
}

TEST_F(CloseGuardTest, GuardsWindowCloseAttachesTheContentsWindow)
{
    QMainWindow window;
    auto* content = new QWidget;
    window.setCentralWidget(content);
    Ashlar::guardsWindowClose(content);
    // Replaced after the guard was asked for, and still obeyed: the question is looked up when the
    // window closes, not when it is attached.
    CloseGuard::shared().shouldClose = [] { return false; };
    window.show();
    EXPECT_EQ(CloseGuard::shared().main(), &window);
    EXPECT_FALSE(window.close());
}

TEST_F(CloseGuardTest, UndoReaderReportsTheWindowsActiveStackOnShowAndOnChange)
{
    QWidget window;
    auto* group = new QUndoGroup(&window);
    // A stack created with a group as its parent joins that group, so no addStack call is needed.
    auto* first = new QUndoStack(group);
    auto* second = new QUndoStack(group);
    group->setActiveStack(first);
    auto* view = new QWidget(&window);
    QList<QUndoStack*> found;
    Ashlar::windowUndoManager(view, [&](QUndoStack* stack) { found.append(stack); });

    group->setActiveStack(second); // before the view is shown: nothing yet
    EXPECT_TRUE(found.isEmpty());
    window.show();
    // Showing reports the stack active at that moment. The first stack, active when the reader was
    // made, never appears.
    EXPECT_EQ(found, QList<QUndoStack*>{second});
    group->setActiveStack(first);
    // Setting the same stack twice must give one report, so the list ends with a single entry for
    // it.
    group->setActiveStack(first);
    EXPECT_EQ(found, (QList<QUndoStack*>{second, first}));

    // A window without an undo group reports none.
    QWidget bare;
    auto* bareView = new QWidget(&bare);
    // The optional tells two cases apart: no value means the callback never ran, a null pointer
    // means it ran and found no stack.
    std::optional<QUndoStack*> none;
    Ashlar::windowUndoManager(bareView, [&](QUndoStack* stack) { none = stack; });
    bare.show();
    EXPECT_EQ(none, std::optional<QUndoStack*>(nullptr));
}

} // namespace
