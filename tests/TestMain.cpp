#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

// Every test runs inside a QApplication on the offscreen platform: the engine draws
// text (fonts need a GUI application) and the app's widget tests need widgets.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Sorting and number formatting must not depend on the machine running the tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
