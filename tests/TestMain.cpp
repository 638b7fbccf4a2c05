#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test runs inside a QApplication on the offscreen platform: the engine draws
// text (fonts need a GUI application) and the app's widget tests need widgets.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Sorting and number formatting must not depend on the machine running the tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // ctest runs each test in its own process, many at once: one shared settings file
    // would let one test's clean-up erase what another just remembered, and the
    // teacher's own settings must never be touched. Each process gets its own.
    QTemporaryDir settingsFolder;
    if (settingsFolder.isValid()) {
        for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, settingsFolder.path());
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
