#include "Ovelle/Shell/ShellTestSupport.h"

#include "Shell/WindowPlacement.h"

#include "AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Settings in a file of their own, so each test starts from nothing.
struct SettingsFile {
    QTemporaryDir folder;
    QSettings settings{folder.filePath(QStringLiteral("placement.conf")), QSettings::IniFormat};
};

} // namespace

TEST(WindowPlacement, TheSavedPlaceIsFittedOntoTheScreensThereAreNow)
{
    const QRect wide(0, 0, 1920, 1050);
    const QRect right(1920, 0, 1280, 1000);
    const QSize minimum(990, 650);
    struct Case {
        const char* name;
        QRect saved;
        QMargins frame;
        std::vector<QRect> screens;
        QSize minimum;
        QRect expected;
    };
    const std::vector<Case> cases{
        {"fits as it is", {100, 80, 1200, 800}, {}, {wide}, minimum, {100, 80, 1200, 800}},
        {"larger than the screen", {-50, 0, 2400, 1400}, {}, {wide}, minimum, {0, 0, 1920, 1050}},
        {"below the minimum", {100, 100, 500, 400}, {}, {wide}, minimum, {100, 100, 990, 650}},
        {"over the right and bottom edges", {1500, 900, 1000, 700}, {}, {wide}, minimum, {920, 350, 1000, 700}},
        {"on the second screen", {2000, 100, 1100, 700}, {}, {wide, right}, minimum, {2000, 100, 1100, 700}},
        {"mostly on the second screen", {1800, 100, 1100, 700}, {}, {wide, right}, minimum, {1920, 100, 1100, 700}},
        {"its screen unplugged: centred on the primary", {2000, 100, 1100, 700}, {}, {wide}, minimum,
         {410, 175, 1100, 700}},
        {"far off, primary listed first", {9000, 9000, 1000, 700}, {}, {right, wide}, minimum, {2060, 150, 1000, 700}},
        {"a screen smaller than the minimum", {300, 200, 1000, 700}, {}, {{0, 0, 800, 600}}, minimum,
         {0, 0, 990, 650}},
        {"the title bar kept on the screen", {100, 0, 1000, 700}, {2, 30, 2, 2}, {wide}, minimum, {100, 30, 1000, 700}},
        {"a whole screen, frame included", {0, 0, 1920, 1050}, {2, 30, 2, 2}, {wide}, minimum, {2, 30, 1916, 1018}},
        {"below a top panel", {50, 0, 1000, 700}, {}, {{0, 32, 1920, 1018}}, minimum, {50, 32, 1000, 700}},
        {"no screens known", {50, 60, 400, 300}, {}, {}, minimum, {50, 60, 990, 650}},
        {"nothing saved", {}, {}, {wide}, minimum, {}},
        {"an empty size", {10, 10, 0, 700}, {}, {wide}, minimum, {}},
    };
    for (const Case& c : cases) {
        const QRect placed = WindowPlacement::fit(c.saved, c.frame, c.screens, c.minimum);
        EXPECT_EQ(placed, c.expected) << c.name << ": " << text(placed);
    }
}

// Places at the ends of the coordinate range, as a hand-edited or damaged settings file
// holds them, are read the way the app reads them and fitted without any arithmetic
// leaving int (the sanitizer build stops on that): the window comes back on the screen,
// at its saved size where that fits.
TEST(WindowPlacement, PlacesAtTheEndsOfTheRangeComeBackOnTheScreen)
{
    const QRect wide(0, 0, 1920, 1050);
    const QMargins frame(2, 30, 2, 2);
    const QSize minimum(990, 650);
    struct Case {
        const char* saved;
        std::vector<QRect> screens;
        QRect expected;
    };
    const std::vector<Case> cases{
        {"@Rect(2147483000 0 1000 600)", {wide}, {460, 214, 1000, 650}},
        {"@Rect(0 0 2147483647 2147483647)", {wide}, {2, 30, 1916, 1018}},
        {"@Rect(-2147483648 -2147483648 800 600)", {wide}, {465, 214, 990, 650}},
        {"@Rect(2147483647 2147483647 2147483647 2147483647)", {wide}, {2, 30, 1916, 1018}},
        {"@Rect(-2147483648 0 2147483647 600)", {wide}, {2, 30, 1916, 650}},
        {"@Rect(2147483000 0 1000 600)", {}, {2147482647, 0, 1000, 650}},
    };
    for (const Case& c : cases) {
        SettingsFile file;
        {
            QFile ini(file.folder.filePath(QStringLiteral("absurd.conf")));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QByteArray("[MainWindow]\ngeometry=") + c.saved + "\n");
        }
        const QSettings settings(file.folder.filePath(QStringLiteral("absurd.conf")), QSettings::IniFormat);
        const QVariant value = settings.value(QStringLiteral("MainWindow/geometry"));
        ASSERT_EQ(value.typeId(), QMetaType::QRect) << c.saved << ": not read as a rectangle";
        const QRect saved = value.toRect();
        const QRect placed = WindowPlacement::fit(saved, frame, c.screens, minimum);
        EXPECT_EQ(placed, c.expected) << c.saved << ": " << text(placed);

        // The app's own way in: the window comes back whole on the offscreen screen.
        QWidget window;
        window.setMinimumSize(300, 200);
        ASSERT_TRUE(WindowPlacement::restore(window, settings)) << c.saved;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(window.geometry())) << c.saved << ": " << text(window.geometry());
    }
}

// A window's normal size, place and maximised state through the settings and back, on the
// real (offscreen) screen; settings that hold nothing usable leave the window alone.
TEST(WindowPlacement, AWindowComesBackAsItWasSaved)
{
    SettingsFile file;
    {
        QWidget window;
        window.setMinimumSize(300, 200);
        window.setGeometry(120, 90, 500, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        WindowPlacement::save(window, file.settings);
    }
    QWidget again;
    again.setMinimumSize(300, 200);
    again.resize(640, 480);
    ASSERT_TRUE(WindowPlacement::restore(again, file.settings));
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.geometry(), QRect(120, 90, 500, 400)) << text(again.geometry());
    EXPECT_FALSE(again.isMaximized());

    // Maximised: it comes back maximised, and its normal size is kept for when it isn't.
    again.showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(again.isMaximized());
    WindowPlacement::save(again, file.settings);
    QWidget third;
    ASSERT_TRUE(WindowPlacement::restore(third, file.settings));
    EXPECT_TRUE(third.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(file.settings.value(QStringLiteral("MainWindow/geometry")).toRect(), QRect(120, 90, 500, 400));

    for (const QVariant& broken : {QVariant(QStringLiteral("1280x820")), QVariant(QRect(0, 0, -5, 300)), QVariant()}) {
        SettingsFile damaged;
        damaged.settings.setValue(QStringLiteral("MainWindow/geometry"), broken);
        damaged.settings.setValue(QStringLiteral("MainWindow/frame"), QStringLiteral("nonsense"));
        QWidget untouched;
        untouched.resize(640, 480);
        EXPECT_FALSE(WindowPlacement::restore(untouched, damaged.settings)) << broken.toString().toStdString();
        EXPECT_EQ(untouched.size(), QSize(640, 480));
    }
}

// The main window saved larger than the screen, or smaller than it may be, comes back on
// the screen and never below its minimum.
TEST(WindowPlacement, TheMainWindowNeverComesBackBelowItsMinimum)
{
    ShellTest::Window w;
    w.library.add(QStringLiteral("Quiz"));
    w.open();
    const QSize minimum = w.window->minimumSize();
    ASSERT_GT(minimum.width(), 900);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QRect& saved : {QRect(40, 40, 400, 300), QRect(5000, 5000, 3000, 2000)}) {
        SettingsFile file;
        file.settings.setValue(QStringLiteral("MainWindow/geometry"), saved);
        MainWindow& window = *w.window;
        window.hide();
        ASSERT_TRUE(WindowPlacement::restore(window, file.settings));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QSize expected = saved.size().boundedTo(screen.size()).expandedTo(minimum);
        EXPECT_EQ(window.size(), expected) << text(saved);
        EXPECT_TRUE(screen.contains(window.geometry().topLeft())) << text(window.geometry());
    }
}

// The app itself, quit and started again on a 1600 × 1000 screen: the first launch opens
// at 1280 × 820 and keeps that; a place saved off every screen comes back on this one, at
// its size, and is kept in turn.
TEST(WindowPlacement, TheAppKeepsItsWindowAcrossLaunches)
{
    TestSupport::TemporaryFolder home;
    const QString root = QString::fromStdString(home.path().string());
    QDir(root).mkpath(QStringLiteral("run"));
    QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString screens = root + QStringLiteral("/screens.json");
    {
        QFile file(screens);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"screens":[{"name":"one","x":0,"y":0,"width":1600,"height":1000,"logicalDpi":96,)"
                   R"("logicalBaseDpi":96,"dpr":1}]})");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), root + QLatin1Char('/') + QString::fromLatin1(variable));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + "/run");
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screens);
    environment.insert(QStringLiteral("OVELLE_TRACE_STARTUP"), QStringLiteral("1"));
    const QString settingsPath = root + QStringLiteral("/XDG_CONFIG_HOME/Ovelle/") + QString::fromUtf8(AppIdentity::name)
                                 + QStringLiteral(".conf");

    // Started, left to show its window, then quit the way the desktop ends it.
    const auto launch = [&] {
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(OVELLE_APP_PROGRAM));
        ASSERT_TRUE(app.waitForStarted(5000));
        // The start-up trace is written on the event loop's first turn, after the window
        // is shown: from then on a signal quits the normal way.
        QByteArray trace;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            trace += app.readAllStandardError();
            return trace.contains("window shown");
        }, 20000)) << trace.toStdString();
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(20000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    };
    const auto kept = [&] { return QSettings(settingsPath, QSettings::IniFormat).value("MainWindow/geometry").toRect(); };

    launch();
    EXPECT_EQ(kept().size(), QSize(1280, 820)) << text(kept());

    QSettings(settingsPath, QSettings::IniFormat).setValue("MainWindow/geometry", QRect(2500, 1200, 1100, 760));
    launch();
    EXPECT_EQ(kept(), QRect(250, 120, 1100, 760)) << text(kept());
}
