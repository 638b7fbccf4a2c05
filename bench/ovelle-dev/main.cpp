#include "Command.h"

#include <QApplication>

// ovelle-dev: drives the engine on files (make a test, print sheets, simulate a scan,
// grade it, export). Not part of the app.
int main(int argc, char** argv)
{
    // Drawing text needs a GUI application, and fill-library times the real window.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QStringList arguments = QCoreApplication::arguments().mid(1);
    auto& commands = Command::registry();
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help")
        || !commands.count(arguments.first())) {
        if (!arguments.isEmpty() && arguments.first() != QLatin1String("--help"))
            Command::err(QStringLiteral("Unknown command \"%1\".").arg(arguments.first()));
        Command::err(QStringLiteral("usage: ovelle-dev <command> [options]\n\ncommands:"));
        for (const auto& [name, entry] : commands)
            Command::err(QStringLiteral("  ovelle-dev %1").arg(entry.usage));
        return arguments.isEmpty() || arguments.first() == QLatin1String("--help") ? 0 : 2;
    }
    const QString name = arguments.takeFirst();
    return commands.at(name).run(arguments);
}
