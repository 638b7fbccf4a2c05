/*
 * Starts the application with one main window and returns the event loop's exit code.
 */
#include "Shell/DesktopIdentity.h"
#include "Shell/MainWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    applyDesktopIdentity();
    QApplication::setOrganizationName(QStringLiteral("Ovelle"));
    // Closing the last window quits the application.
    QApplication::setQuitOnLastWindowClosed(true);

    // Declared after `app`, so it is destroyed first: widgets need a living QApplication.
    MainWindow window;
    window.show();
    return app.exec();
}
