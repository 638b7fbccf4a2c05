#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QAction;
class QMenu;

// Standard window and menu behaviour for an application's menus: a "Close Window" item
// (Ctrl+W) just before the File menu's first Save item, and an application Help item at
// the top of the Help menu, optionally followed by further items. Main-thread code.
namespace Ashlar {

// What Close Window does.
struct CloseWindowAction {
    std::function<void()> run;

    // Closes the active window as if its close button had been pressed (its close event
    // is sent, so a guard or the window itself may still refuse); nothing without one.
    static const CloseWindowAction& keyWindow();
    // CloseGuard::shared().closeFrontWindow(): asks the guard before the guarded window
    // closes.
    static const CloseWindowAction& guarded();
};

// The application Help item: "<appName> Help", an optional shortcut, and its action.
struct MenuHelp {
    QString appName;
    std::optional<QKeySequence> shortcut;
    std::function<void()> action;

    MenuHelp(QString appName, std::optional<QKeySequence> shortcut, std::function<void()> action);
    // No shortcut; the item opens `url` with the desktop's default handler (a web
    // address in the default browser).
    MenuHelp(QString appName, const QUrl& url);
};

// The actions that install() added, for the caller to keep or test.
struct InstalledItems {
    QAction* closeWindow = nullptr;
    QAction* help = nullptr; // null without a MenuHelp
};

// Adds "Close Window" (Ctrl+W, active in every window of the application) to `fileMenu`
// just before `firstSaveAction` (at the end when that is null or not in the menu), as a
// group of its own: a separator stands between it and any item before or after it. Only
// with a `help`, puts "<appName> Help" and then `helpItems` at the top of `helpMenu`;
// without one the Help menu is left untouched and `helpItems` are not added. The actions
// are parented to their menus. Titles come from the baseline's string table in the
// language of the launch.
InstalledItems install(QMenu* fileMenu, QAction* firstSaveAction, QMenu* helpMenu, CloseWindowAction close,
                       std::optional<MenuHelp> help = std::nullopt, const QList<QAction*>& helpItems = {});

// The baseline's interface language ("en" or "es"), fixed at first use for the launch.
QString baselineLanguage();
// The localized "Close Window" title in `language`.
QString closeWindowTitle(const QString& language = baselineLanguage());
// The localized Help item title for an application name, "Ovelle Help" in English.
QString helpTitle(const QString& appName, const QString& language = baselineLanguage());

} // namespace Ashlar
