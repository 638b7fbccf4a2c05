#include "Shell/MoreApps.h"

#include "MoreAppsList.h"
#include "MoreAppsListView.h"

#include "TestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

int moreAppsWindowCount()
{
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("MoreAppsWindow"))
            ++count;
    return count;
}

// One test, since the window is made once per process: twice gives one window, active;
// closed and reopened where it was; its list is the app's, with no network and the
// built-in copy (the cache is redirected to an empty folder).
TEST(MoreAppsWindow, OneWindowPerProcessShownWhereItWasLeft)
{
    TestSupport::TemporaryFolder cache;
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache.path().string()));
    MoreAppsList::resetSharedStart();

    ASSERT_EQ(MoreApps::existingWindow(), nullptr);
    showMoreAppsWindow();
    QWidget* window = MoreApps::existingWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    showMoreAppsWindow();
    EXPECT_EQ(MoreApps::existingWindow(), window);
    EXPECT_EQ(moreAppsWindowCount(), 1);
    EXPECT_TRUE(window->isActiveWindow());

    EXPECT_EQ(window->windowTitle(), QStringLiteral("More Apps"));
    EXPECT_EQ(window->size(), QSize(440, 400));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    auto* view = window->findChild<MoreAppsListView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->list()->config().allowsNetwork);
    EXPECT_TRUE(view->list()->config().isDirect);
    EXPECT_EQ(view->list()->source(), MoreAppsSource::bundled);
    // Ovelle's own entry is filtered out; the see-all row stays.
    ASSERT_EQ(view->rows().size(), 1u);
    EXPECT_TRUE(view->rows()[0]->content().id.isEmpty());

    window->move(window->pos() + QPoint(37, 23));
    const QPoint leftAt = window->pos();
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Another window takes the focus meanwhile.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    // This time through the footer's button.
    std::unique_ptr<QWidget> footer(MoreApps::makeFooter());
    auto* button = footer->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("More Apps…"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(MoreApps::existingWindow(), window);
    EXPECT_EQ(moreAppsWindowCount(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), leftAt);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(window->findChild<MoreAppsListView*>(), view) << "the same list view comes back";

    window->close();
    MoreAppsList::resetSharedStart();
    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
}

} // namespace
