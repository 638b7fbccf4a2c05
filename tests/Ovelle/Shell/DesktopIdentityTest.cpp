#include "Shell/DesktopIdentity.h"

#include "AppIdentity.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// How many pixels of the icon drawn at `side` pixels are not fully transparent.
int opaquePixels(const QIcon& icon, int side)
{
    const QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// Puts the theme search path back when a test has pointed it elsewhere.
struct ThemeRestore {
    QStringList paths = QIcon::themeSearchPaths();
    QString name = QIcon::themeName();
    ~ThemeRestore()
    {
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(name);
    }
};

} // namespace

// What the About box and the update check read, and what ties the window to its
// launcher entry, all come from the build's one identity.
TEST(DesktopIdentity, HandsTheBuildIdentityToQt)
{
    applyDesktopIdentity();
    EXPECT_EQ(QGuiApplication::applicationName(), QStringLiteral("Ovelle"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Ovelle"));
    EXPECT_EQ(QGuiApplication::applicationVersion(), QStringLiteral(OVELLE_TEST_PROJECT_VERSION));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(QGuiApplication::applicationVersion())
                    .hasMatch());
    // Without ".desktop": Wayland compositors compare the bare id with the entry's name.
    EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromUtf8(AppIdentity::appId));
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
}

// With no icon theme (as under Xvfb and in CI) the compiled-in SVG is drawn, small and
// large; a missing resource or a missing SVG plugin leaves it blank.
TEST(DesktopIdentity, IconFallsBackToTheBundledSvg)
{
    ThemeRestore restore;
    QTemporaryDir empty;
    QIcon::setThemeSearchPaths({empty.path()});
    QIcon::setThemeName(QStringLiteral("none"));

    const QIcon icon = appIcon();
    ASSERT_FALSE(icon.isNull());
    for (int side : {16, 48, 256}) {
        SCOPED_TRACE(side);
        EXPECT_GT(opaquePixels(icon, side), side * side / 2);
    }
}

// An installed theme icon of the app id wins over the bundled one, so the window and the
// launcher show the same picture when the desktop has one.
TEST(DesktopIdentity, IconPrefersTheInstalledThemeIcon)
{
    ThemeRestore restore;
    QTemporaryDir root;
    const QString theme = root.path() + QStringLiteral("/testtheme");
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/48x48/apps")));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=testtheme\nDirectories=48x48/apps\n\n"
                "[48x48/apps]\nSize=48\nContext=Applications\nType=Fixed\n");
    index.close();
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(theme + QStringLiteral("/48x48/apps/") + QString::fromUtf8(AppIdentity::appId)
                         + QStringLiteral(".png")));
    QIcon::setThemeSearchPaths({root.path()});
    QIcon::setThemeName(QStringLiteral("testtheme"));

    const QImage drawn = appIcon().pixmap(48, 48).toImage();
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.pixelColor(24, 24), QColor(255, 0, 0));
}
