/*
 * Adds a Close Window item and an optional Help item to menus supplied by the caller. install()
 * does the wiring: it creates each action with a title looked up in a string table, copies the
 * callback into the action's triggered connection, and works out the insertion point from the
 * items already there. The language of those titles is settled by the first call to
 * baselineLanguage() and reused by later ones.
 */
#include "Ashlar.h"

#include "CloseGuard.h"
#include "Language.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QWidget>

namespace Ashlar {

namespace {

const QString stringsPrefix = QStringLiteral(":/Ashlar/strings");

StringTable strings(const QString& language)
{
    return StringTable::load(stringsPrefix, language);
}

} // namespace

const CloseWindowAction& CloseWindowAction::keyWindow()
{
    // The lambda looks the active window up each time it runs, so this one shared object serves
    // whichever window is in front at that moment.
    static const CloseWindowAction action{[] {
        if (QWidget* window = QApplication::activeWindow())
            window->close();
    }};
    return action;
}

const CloseWindowAction& CloseWindowAction::guarded()
{
    static const CloseWindowAction action{[] { CloseGuard::shared().closeFrontWindow(); }};
    return action;
}

MenuHelp::MenuHelp(QString appName, std::optional<QKeySequence> shortcut, std::function<void()> action)
    : appName(std::move(appName)), shortcut(std::move(shortcut)), action(std::move(action))
{
}

MenuHelp::MenuHelp(QString appName, const QUrl& url)
    : appName(std::move(appName)), action([url] { QDesktopServices::openUrl(url); })
{
}

QString baselineLanguage()
{
    static const QString language = appLanguage();
    return language;
}

QString closeWindowTitle(const QString& language)
{
    return strings(language).text(QStringLiteral("Close Window"));
}

QString helpTitle(const QString& appName, const QString& language)
{
    return strings(language).text(QStringLiteral("%1 Help"), {appName});
}

InstalledItems install(QMenu* fileMenu, QAction* firstSaveAction, QMenu* helpMenu, CloseWindowAction close,
                       std::optional<MenuHelp> help, const QList<QAction*>& helpItems)
{
    InstalledItems items;

    if (fileMenu) {
        auto* closeWindow = new QAction(closeWindowTitle(), fileMenu);
        closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
        // On a Mac the menu bar is shared by every window; here each main window has its
        // own, so the shortcut must reach the active window whichever it is.
        closeWindow->setShortcutContext(Qt::ApplicationShortcut);
        // The action is also the connection's context, so the connection ends with it. run is
        // copied, so close need not outlive install().
        QObject::connect(closeWindow, &QAction::triggered, closeWindow, [run = close.run] {
            if (run)
                run();
        });
        const QList<QAction*> existing = fileMenu->actions();
        const bool beforeSave = firstSaveAction && existing.contains(firstSaveAction);
        // A null next makes insertAction() append. With New, Open, Save and Save as the anchor, at
        // is 2 and the result is New, Open, separator, Close Window, separator, Save.
        QAction* next = beforeSave ? firstSaveAction : nullptr;
        const qsizetype at = next ? existing.indexOf(next) : existing.size();
        // A group of its own between separators; one already there is shared, not doubled.
        if (at > 0 && !existing.at(at - 1)->isSeparator())
            fileMenu->insertSeparator(next);
        fileMenu->insertAction(next, closeWindow);
        if (next)
            fileMenu->insertSeparator(next);
        items.closeWindow = closeWindow;
    }

    if (help && helpMenu) {
        // Taken before anything is added: inserting each item before this same action keeps the
        // order Help, then helpItems, then the old entries. It is null for an empty menu, where
        // inserting appends.
        QAction* first = helpMenu->actions().isEmpty() ? nullptr : helpMenu->actions().first();
        auto* helpAction = new QAction(helpTitle(help->appName), helpMenu);
        if (help->shortcut)
            helpAction->setShortcut(*help->shortcut);
        QObject::connect(helpAction, &QAction::triggered, helpAction, [action = help->action] {
            if (action)
                action();
        });
        helpMenu->insertAction(first, helpAction);
        for (QAction* item : helpItems)
            helpMenu->insertAction(first, item);
        items.help = helpAction;
    }

    return items;
}

} // namespace Ashlar
