/*
 * Checks what Ashlar::install does to a window's File and Help menus: where it puts its items,
 * which shortcuts they carry and what triggering them does. Each test builds a fresh Menus, calls
 * install on it and compares the menu's items, written as a list of texts, with the expected
 * order. The later tests trigger the items, one with a URL handler that records the address and
 * one with a real key press. The last test checks the titles by language code.
 */
#include "Ashlar.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Stands in for the browser: QDesktopServices calls the slot by its name, which needs Q_OBJECT and
// the moc file included at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// Members are initialized in the order they are declared, so the window must come first and each
// menu before its actions. The window owns the menus and the menus own these actions, so all of it
// goes with the struct.
struct Menus {
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu("File");
    QAction* newTest = file->addAction("New Test");
    QAction* save = file->addAction("Save…");
    QAction* saveAs = file->addAction("Save As…");
    QMenu* help = window.menuBar()->addMenu("Help");
    QAction* about = help->addAction("About Ovelle");
};

// The File menu's items as texts, "-" for a separator.
QStringList texts(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions())
        list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

TEST(AshlarMenuTest, CloseWindowStandsBeforeSaveAsItsOwnGroup)
{
    Menus menus;
    const auto items = Ashlar::install(menus.file, menus.save, menus.help, Ashlar::CloseWindowAction::keyWindow());
    ASSERT_NE(items.closeWindow, nullptr);
    EXPECT_EQ(texts(menus.file), (QStringList{"New Test", "-", "Close Window", "-", "Save…", "Save As…"}));
    // Separators count as actions: New Test is 0, the separator 1 and Close Window 2.
    EXPECT_EQ(menus.file->actions().value(2), items.closeWindow);
    EXPECT_EQ(items.closeWindow->text(), "Close Window");
    EXPECT_EQ(items.closeWindow->shortcut(), QKeySequence("Ctrl+W"));

    // No help given: the Help menu is untouched.
    EXPECT_EQ(items.help, nullptr);
    EXPECT_EQ(menus.help->actions(), QList<QAction*>{menus.about});
}

// A separator already before the Save items is shared, not doubled.
TEST(AshlarMenuTest, ASeparatorBeforeSaveIsShared)
{
    Menus menus;
    // The menu already reads New Test, separator, Save, so install has to add just one more
    // separator to reach the same list as in the test above.
    menus.file->insertSeparator(menus.save);
    Ashlar::install(menus.file, menus.save, menus.help, Ashlar::CloseWindowAction::keyWindow());
    EXPECT_EQ(texts(menus.file), (QStringList{"New Test", "-", "Close Window", "-", "Save…", "Save As…"}));
}

TEST(AshlarMenuTest, HelpItemAndExtraItemsLeadTheHelpMenu)
{
    Menus menus;
    int shown = 0;
    // Parented to the Help menu, which deletes it. Adding an action to a menu doesn't by itself
    // hand over ownership.
    auto* sample = new QAction("Try the Sample Class", menus.help);
    const auto items = Ashlar::install(menus.file, menus.save, menus.help, Ashlar::CloseWindowAction::keyWindow(),
                                       Ashlar::MenuHelp("Ovelle", QKeySequence(Qt::Key_F1), [&] { ++shown; }),
                                       {sample});
    ASSERT_NE(items.help, nullptr);
    EXPECT_EQ(items.help->text(), "Ovelle Help");
    EXPECT_EQ(items.help->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(menus.help->actions(), (QList<QAction*>{items.help, sample, menus.about}));
    // The callback runs inside trigger, so the counter can be checked right after it.
    items.help->trigger();
    EXPECT_EQ(shown, 1);
}

TEST(AshlarMenuTest, HelpItemsAreLeftOutWithoutHelp)
{
    Menus menus;
    // Has no parent, and with no help given install leaves it out of the menu, so the test deletes
    // it itself at the end.
    auto* sample = new QAction("Try the Sample Class");
    Ashlar::install(menus.file, nullptr, menus.help, Ashlar::CloseWindowAction::keyWindow(), std::nullopt, {sample});
    EXPECT_EQ(menus.help->actions(), QList<QAction*>{menus.about});
    // Without a Save item, Close Window ends the File menu, in a group of its own.
    EXPECT_EQ(texts(menus.file), (QStringList{"New Test", "Save…", "Save As…", "-", "Close Window"}));
    delete sample;
}

TEST(AshlarMenuTest, UrlHelpHasNoShortcutAndOpensTheAddress)
{
    UrlCatcher catcher;
    // While this handler is set, https addresses go to the catcher and no browser opens. The
    // registration is global to the application and the catcher is local, so it must be unset
    // before the test ends.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    Menus menus;
    const QUrl url("https://example.com/ovelle/help");
    const auto items = Ashlar::install(menus.file, menus.save, menus.help, Ashlar::CloseWindowAction::keyWindow(),
                                       Ashlar::MenuHelp("Ovelle", url));
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_NE(items.help, nullptr);
    EXPECT_TRUE(items.help->shortcut().isEmpty());
    // Set again just for the trigger. The checks in between may leave the test early, and with the
    // handler unset they can't leave a pointer to a destroyed catcher behind.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    items.help->trigger();
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(catcher.opened, QList<QUrl>{url});
}

TEST(AshlarMenuTest, CtrlWClosesTheActiveWindowAndNothingWithoutOne)
{
    Menus menus;
    const auto items = Ashlar::install(menus.file, menus.save, menus.help, Ashlar::CloseWindowAction::keyWindow());

    // No active window: nothing happens, nothing crashes.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    items.closeWindow->trigger();

    menus.window.show();
    menus.window.activateWindow();
    // Activation finishes only once the window system has answered, and the shortcut needs an
    // active window, so the key press must wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&menus.window));
    QTest::keyClick(&menus.window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(menus.window.isVisible());
}

TEST(AshlarMenuTest, SpanishTitles)
{
    // The language is passed in, so the result doesn't depend on the desktop running the test.
    EXPECT_EQ(Ashlar::closeWindowTitle("es"), "Cerrar ventana");
    EXPECT_EQ(Ashlar::helpTitle("Ovelle", "es"), "Ayuda de Ovelle");
    EXPECT_EQ(Ashlar::helpTitle("Ovelle", "en"), "Ovelle Help");
    // A language without a table speaks English.
    EXPECT_EQ(Ashlar::closeWindowTitle("fr"), "Close Window");
}

} // namespace

#include "AshlarMenuTest.moc"
