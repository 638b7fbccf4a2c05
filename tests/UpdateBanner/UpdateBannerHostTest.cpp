/*
 * Real windows are used here to check where the banner's host puts the bar and when it moves.
 * HostRig joins a real UpdateBannerHost to a fake badge and announcer; a test shows and activates
 * its windows, previews an offer, then asks the host which window holds the bar. Much of this
 * happens through events, so showing, closing or resizing a window is followed by processing
 * events before the result is read. The last test covers the placing of updater windows, which
 * needs no banner.
 */
#include "BannerFakes.h"
#include "UpdateBannerHost.h"
#include "UpdateBannerView.h"
#include "UpdaterWindow.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace BannerTesting;

namespace {

// The shared-style banner with the real host and fake badge and announcer.
struct HostRig {
    // Declared before `banner` because the factory writes to it: a default initialiser that ran
    // after the factory would reset it to null. The banner owns the host, and this pointer just
    // gives tests access to it.
    UpdateBannerHost* host = nullptr;
    UpdateBanner banner{[this](UpdateBanner& b) {
                            auto made = std::make_unique<UpdateBannerHost>(b);
                            host = made.get();
                            return made;
                        },
                        std::make_unique<FakeBadge>(), std::make_unique<FakeAnnouncer>()};
    HostRig() { banner.host(); }
    // Dismissing takes the bar down while the banner and host still exist, and processing events
    // then lets work they have queued run before they are destroyed.
    ~HostRig()
    {
        banner.dismiss(UpdateBannerChoice::later);
        QApplication::processEvents();
    }
};

// The toolbar gives the strip something to be placed above, and the default size is well over the
// minimum for holding the bar.
std::unique_ptr<QMainWindow> mainWindow(QSize size = {800, 600})
{
    auto window = std::make_unique<QMainWindow>();
    auto* toolbar = new QToolBar(QStringLiteral("Toolbar"), window.get());
    toolbar->addAction(QStringLiteral("Grade Scans"));
    window->addToolBar(toolbar);
    window->setCentralWidget(new QWidget);
    window->resize(size);
    return window;
}

// The window is shown before it is activated, and events are processed last so that the activation
// has been delivered when the caller goes on.
void showActive(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    QApplication::processEvents();
}

} // namespace

// The strip must span the window above the toolbar it had, offer no way to be moved or hidden from
// a menu, and leave no trace once the offer is dismissed.
TEST(UpdateBannerHostTest, AMainWindowGetsAStripAboveItsToolbar)
{
    HostRig r;
    auto window = mainWindow();
    showActive(window.get());
    r.banner.preview(QStringLiteral("2.0"), QStringLiteral("Notes"));
    QApplication::processEvents();

    ASSERT_EQ(r.host->window(), window.get());
    auto* strip = window->findChild<QToolBar*>(QStringLiteral("updateBannerStrip"));
    ASSERT_NE(strip, nullptr);
    // The first direct child found may be the strip itself, so the loop below settles on the
    // toolbar that is not the strip.
    auto* own = window->findChild<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (QToolBar* toolbar : window->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        if (toolbar != strip)
            own = toolbar;
    EXPECT_LT(strip->geometry().bottom(), own->geometry().top());
    EXPECT_FALSE(strip->toggleViewAction()->isVisible());
    EXPECT_FALSE(strip->isMovable());
    QWidget* bar = r.host->bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_GE(bar->height(), 30);
    // A few pixels are allowed for the margins around the bar inside the strip.
    EXPECT_GE(bar->width(), window->width() - 8);

    r.banner.dismiss(UpdateBannerChoice::later);
    // processEvents does not reliably run deferred deletions outside an event loop, so they are
    // sent explicitly; otherwise the strip could still be found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<QToolBar*>(QStringLiteral("updateBannerStrip")), nullptr);
    // The line break that kept the window's own toolbar below the strip must go too, or the
    // window's toolbar layout would stay changed.
    EXPECT_EQ(window->toolBarBreak(own), false);
}

TEST(UpdateBannerHostTest, AFramelessWindowGetsAnOverlayKeptFullWidth)
{
    HostRig r;
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.resize(700, 400);
    showActive(&window);
    r.banner.preview(QStringLiteral("2.0"), {});
    ASSERT_EQ(r.host->window(), &window);
    QWidget* bar = r.host->bar();
    ASSERT_NE(bar, nullptr);
    // The bar's own height is used on both sides, so this checks position and width and leaves the
    // height open.
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 700, bar->height()));
    // No layout manages an overlay, so the host itself has to notice the resize and widen the bar
    // from 700 to 900.
    window.resize(900, 400);
    QApplication::processEvents();
    EXPECT_EQ(bar->width(), 900);
}

// The bar joins the window's own layout at index 0, which moves the existing content down instead
// of covering it.
TEST(UpdateBannerHostTest, ATitledWindowWithALayoutGetsTheBarFirst)
{
    HostRig r;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* content = new QWidget;
    layout->addWidget(content);
    window.resize(600, 400);
    showActive(&window);
    r.banner.preview(QStringLiteral("2.0"), {});
    ASSERT_EQ(r.host->window(), &window);
    EXPECT_EQ(layout->itemAt(0)->widget(), r.host->bar());
}

TEST(UpdateBannerHostTest, TheBarFollowsWindowsThatCloseOrMinimise)
{
    HostRig r;
    auto first = mainWindow();
    auto second = mainWindow();
    showActive(second.get());
    // The window activated last is the one that gets the bar, so `first` is shown second.
    showActive(first.get());
    r.banner.preview(QStringLiteral("2.0"), {});
    ASSERT_EQ(r.host->window(), first.get());

    first->close();
    // The bar leaves a closing window at once, but finds its next window only after events have
    // run; hence the two checks around processEvents.
    EXPECT_EQ(r.host->window(), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(r.host->window(), second.get());

    // Minimising the only window left detaches the bar; bringing it back re-attaches it.
    second->showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(r.host->window(), nullptr);
    second->showNormal();
    showActive(second.get());
    EXPECT_EQ(r.host->window(), second.get());
}

TEST(UpdateBannerHostTest, PanelsSheetsSmallAndUpdaterWindowsNeverGetTheBar)
{
    // An eligible window stays open throughout, so the bar has somewhere to go and the test shows
    // that the unsuitable window was passed over even while active.
    auto main = mainWindow();
    showActive(main.get());

    QWidget panel(nullptr, Qt::Tool);
    panel.resize(600, 400);
    QDialog sheet(main.get());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.resize(600, 400);
    QWidget small;
    small.resize(340, 300); // the frame adds a few pixels: still under 360
    SoftwareUpdate::UpdaterWindow updater;
    updater.resize(600, 400);
    for (QWidget* window : std::initializer_list<QWidget*>{&panel, &sheet, &small, &updater}) {
        // A fresh rig for each window makes the host choose anew, with no earlier attachment to
        // influence it.
        HostRig r;
        showActive(window);
        EXPECT_FALSE(UpdateBannerHost::candidate(window).isEligible())
            << window->metaObject()->className() << " " << window->frameGeometry().width();
        r.banner.preview(QStringLiteral("2.0"), {});
        EXPECT_EQ(r.host->window(), main.get()) << window->metaObject()->className();
        // Hidden again so that it plays no part in the next round.
        window->hide();
    }
}

// The second preview replaces the offer while the first is still up; observing must not be set up
// twice, or an event would be handled twice. Dismissing ends it.
TEST(UpdateBannerHostTest, ObserversAreRegisteredOnceForTwoShows)
{
    HostRig r;
    r.banner.preview(QStringLiteral("2.0"), {});
    r.banner.preview(QStringLiteral("2.1"), {});
    EXPECT_EQ(r.host->registrations(), 1);
    r.banner.dismiss(UpdateBannerChoice::later);
    EXPECT_FALSE(r.host->isObserving());
}

TEST(UpdateBannerHostTest, UpdaterWindowsAreCentredOnTheFrame)
{
    SoftwareUpdate::UpdaterWindow updater;
    updater.setFixedSize(420, 200);
    updater.show();
    QApplication::processEvents();
    // The size includes the frame the platform adds, which is why the expected position is
    // computed from it and not from 420 × 200.
    const QSize size = updater.frameGeometry().size();
    // A frame of odd size: its middle falls on a half, rounded away from zero.
    UpdateBannerHost::centerUpdaterWindowsOn(QRect(101, 51, 801, 601));
    const QRect placed = updater.frameGeometry();
    EXPECT_EQ(placed.size(), size);
    // Without a frame, for example, x is 101 + 400.5 - 210 = 291.5, which rounds to 292, and y is
    // 51 + 300.5 - 100 = 251.5, which rounds to 252.
    EXPECT_EQ(placed.x(), int(std::round(101 + 801 / 2.0 - size.width() / 2.0)));
    EXPECT_EQ(placed.y(), int(std::round(51 + 601 / 2.0 - size.height() / 2.0)));
    updater.closeQuietly();
}
