// ovelle-screens: pictures of screens built from real engine output, for looking at them
// while building and for comparing them before and after a change (run offscreen, or
// under Xvfb). Not part of the app.
//
//   ovelle-screens key-check OUTDIR   the key-check sheet (KeyCheckShots.cpp)
//   ovelle-screens steps OUTDIR       every step of the main window, the key-check sheet,
//                                     the starter browser and the empty library
//
// The pictures are the same on every run on one machine: the content is fixed (ids,
// dates, seeds), the time zone is UTC, the locale US English, and the settings are kept
// in a folder of the run's own.
#include "Shots.h"

#include "Look/Appearance.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv)
{
    qputenv("TZ", "UTC");
    tzset();
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir settingsFolder;
    if (!settingsFolder.isValid())
        return 1;
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, settingsFolder.path());
    Appearance::apply(app);

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() == 2 && arguments[0] == QLatin1String("key-check"))
        return Shots::keyCheck(arguments[1]);
    if (arguments.size() == 2 && arguments[0] == QLatin1String("steps"))
        return Shots::steps(arguments[1]);
    std::fprintf(stderr, "usage: ovelle-screens key-check OUTDIR\n       ovelle-screens steps OUTDIR\n");
    return 2;
}
