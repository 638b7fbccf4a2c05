/*
 * Picks the window that carries the update bar, builds the bar into it and moves it when that
 * window goes away. WindowOrder records activations through a filter on qApp, so the QApplication
 * must exist before a host is made. candidates() turns that order into snapshots, from which
 * bestWindow() has one chosen. attach() sets m_window, m_view and m_overlay, which eventFilter()
 * relies on and detach() clears. A hidden or minimised holder is detached at once, and a new one
 * is sought from the event loop.
 */
#include "UpdateBannerHost.h"

#include "UpdateBannerView.h"
#include "UpdaterWindow.h"

#include "UpdateBannerLogic.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* windowIdProperty = "updateBannerWindowId";

// Keeps the application's windows in the order they were last activated, most recent
// first. Linux window managers tell an application nothing about stacking, so the
// activation order stands in for it.
class WindowOrder : public QObject {
public:
    static WindowOrder& instance()
    {
        static WindowOrder* order = [] {
            auto* made = new WindowOrder(qApp);
            qApp->installEventFilter(made);
            return made;
        }();
        return *order;
    }

    std::vector<QWidget*> activated()
    {
        std::vector<QWidget*> windows;
        for (const QPointer<QWidget>& window : m_order)
            if (window)
                windows.push_back(window);
        return windows;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt passes WindowActivate on to child widgets too, so isWindow() is checked below as
        // well; isWidgetType() is what makes the cast valid.
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow()) {
                // Removing before inserting keeps one entry per window: with A, B, C in the list,
                // activating C gives C, A, B. Entries whose window was destroyed go too.
                std::erase_if(m_order, [widget](const QPointer<QWidget>& w) { return !w || w == widget; });
                m_order.insert(m_order.begin(), widget);
            }
        }
        return false;
    }

private:
    using QObject::QObject;
    std::vector<QPointer<QWidget>> m_order;
};

// Ids start at 1 and stay with the widget as a dynamic property, so a new widget at a destroyed
// one's address still gets its own number.
std::int64_t windowId(const QWidget* window)
{
    static std::int64_t next = 1;
    const QVariant stored = window->property(windowIdProperty);
    if (stored.isValid())
        return stored.toLongLong();
    const std::int64_t id = next++;
    const_cast<QWidget*>(window)->setProperty(windowIdProperty, qlonglong(id));
    return id;
}

bool canBecomeMain(const QWidget* window)
{
    return window->windowType() == Qt::Window;
}

// A window-modal dialog with a parent counts as a sheet even when its window type is plain
// Qt::Dialog; candidate() then does not call it a panel.
bool isSheet(const QWidget* window)
{
    return window->windowType() == Qt::Sheet
        || (qobject_cast<const QDialog*>(window) && window->parentWidget() && window->windowModality() == Qt::WindowModal);
}

// The most recently active window that can become main.
QWidget* mainWindow()
{
    for (QWidget* window : WindowOrder::instance().activated())
        if (canBecomeMain(window) && window->isVisible())
            return window;
    return nullptr;
}

using UpdateBannerLogic::assertGuiThread;

} // namespace

UpdateBannerHost::UpdateBannerHost(UpdateBanner& banner) : m_banner(banner)
{
    trackWindowOrder();
}

UpdateBannerHost::~UpdateBannerHost()
{
    stop();
}

void UpdateBannerHost::trackWindowOrder()
{
    WindowOrder::instance();
}

std::vector<QWidget*> UpdateBannerHost::orderedWindows()
{
    std::vector<QWidget*> windows = WindowOrder::instance().activated();
    std::erase_if(windows, [](QWidget* w) { return !w->isWindow(); });
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isWindow() && std::find(windows.begin(), windows.end(), widget) == windows.end())
            windows.push_back(widget);
    return windows;
}

UpdateWindowCandidate UpdateBannerHost::candidate(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    const bool sheet = isSheet(window);
    UpdateWindowCandidate c;
    c.id = windowId(window);
    c.isVisible = window->isVisible();
    c.isMiniaturized = window->isMinimized();
    c.isKey = QApplication::activeWindow() == window;
    // Key and main can differ: with a dialog active over a document window, the dialog is key
    // while the window stays main.
    c.isMain = mainWindow() == window;
    c.canBecomeMain = canBecomeMain(window);
    c.isNormalLevel = !window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && type != Qt::Popup
        && type != Qt::ToolTip && type != Qt::SplashScreen;
    c.isSheet = sheet;
    c.isPanel = type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip || (type == Qt::Dialog && !sheet);
    c.isUpdaterWindow = isUpdaterWindow(window);
    c.hasTitleBar = !window->windowFlags().testFlag(Qt::FramelessWindowHint);
    const QRect frame = window->frameGeometry();
    c.width = frame.width();
    c.height = frame.height();
    return c;
}

std::vector<std::pair<QWidget*, UpdateWindowCandidate>> UpdateBannerHost::candidates()
{
    std::vector<std::pair<QWidget*, UpdateWindowCandidate>> list;
    for (QWidget* window : orderedWindows())
        list.emplace_back(window, candidate(window));
    return list;
}

QWidget* UpdateBannerHost::bestWindow()
{
    // One list serves both the choice and the lookup by id. Its front-to-back order is what
    // pickWindow() receives, and no suitable window gives null.
    const auto list = candidates();
    std::vector<UpdateWindowCandidate> snapshots;
    snapshots.reserve(list.size());
    for (const auto& [window, snapshot] : list)
        snapshots.push_back(snapshot);
    const auto chosen = UpdateBannerLogic::pickWindow(snapshots);
    if (!chosen)
        return nullptr;
    for (const auto& [window, snapshot] : list)
        if (snapshot.id == *chosen)
            return window;
    return nullptr;
}

bool UpdateBannerHost::isUpdaterWindow(const QWidget* window)
{
    return SoftwareUpdate::UpdaterWindow::isUpdaterWindow(window);
}

void UpdateBannerHost::centerUpdaterWindowsOn(const QRect& frame)
{
    // Worked in doubles, as integer division would lose the half: a frame at x 100, 801 wide, has
    // its middle at 500.5, and a window 400 wide goes to 300.5, rounded to 301.
    const double middleX = frame.x() + frame.width() / 2.0;
    const double middleY = frame.y() + frame.height() / 2.0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !isUpdaterWindow(window))
            continue;
        const QRect own = window->frameGeometry();
        // std::round takes halves away from zero.
        window->move(int(std::round(middleX - own.width() / 2.0)), int(std::round(middleY - own.height() / 2.0)));
    }
}

int UpdateBannerHost::barHeight(const QWidget* bar)
{
    return std::max(30, bar->sizeHint().height());
}

QWidget* UpdateBannerHost::bar() const
{
    return m_window ? m_view.data() : nullptr;
}

std::optional<QRect> UpdateBannerHost::holderOrBestFrame() const
{
    if (m_window)
        return m_window->frameGeometry();
    if (QWidget* best = bestWindow())
        return best->frameGeometry();
    return std::nullopt;
}

void UpdateBannerHost::attach(QWidget* window)
{
    assertGuiThread();
    if (!window)
        return;
    if (m_window)
        detach();
    auto* view = new UpdateBannerView(m_banner);
    const int height = barHeight(view);
    view->setFixedHeight(height);
    const bool titled = UpdateBannerLogic::placement(!window->windowFlags().testFlag(Qt::FramelessWindowHint))
        == UpdateBannerPlacement::titlebarAccessory;
    auto* box = qobject_cast<QBoxLayout*>(window->layout());
    if (auto* main = qobject_cast<QMainWindow*>(window); titled && main) {
        auto* strip = new QToolBar(main);
        strip->setObjectName(QStringLiteral("updateBannerStrip"));
        strip->setMovable(false);
        strip->setFloatable(false);
        // Keeps the strip out of the main window's toolbar menu, where the user could switch it
        // off.
        strip->toggleViewAction()->setVisible(false);
        strip->setContentsMargins(0, 0, 0, 0);
        strip->setStyleSheet(QStringLiteral("QToolBar#updateBannerStrip { border: none; padding: 0px; spacing: 0px; }"));
        strip->layout()->setContentsMargins(0, 0, 0, 0);
        view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        strip->addWidget(view);
        QToolBar* before = nullptr;
        for (QToolBar* toolbar : main->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
            if (toolbar != strip && main->toolBarArea(toolbar) == Qt::TopToolBarArea && !toolbar->isHidden()) {
                before = toolbar;
                break;
            }
        if (before) {
            main->insertToolBar(before, strip);
            // The break goes before the existing toolbar, pushing it to the next row: a row of T1,
            // T2 becomes the strip alone, then T1, T2 below.
            main->insertToolBarBreak(before);
        } else {
            main->addToolBar(Qt::TopToolBarArea, strip);
        }
        strip->show();
        m_accessory = strip;
        m_accessoryBefore = before;
    } else if (titled && box && (box->direction() == QBoxLayout::TopToBottom)) {
        // Only a top-to-bottom layout has its first item at the top; in a left-to-right one index
        // 0 would be a column at the side.
        view->setParent(window);
        box->insertWidget(0, view);
        view->show();
    } else {
        view->setParent(window);
        // Titled windows also come here when they are neither a QMainWindow nor laid out top to
        // bottom. No layout sizes the bar now, so the window's filter supplies the resizes.
        m_overlay = true;
        window->installEventFilter(this);
        view->show();
        view->raise();
    }
    m_view = view;
    m_window = window;
    if (m_overlay)
        placeOverlay();
}

void UpdateBannerHost::placeOverlay()
{
    // Only the width follows the window: a resize from 800 to 1000 makes the bar 1000 wide at the
    // height attach() fixed.
    if (m_window && m_view && m_overlay)
        m_view->setGeometry(0, 0, m_window->width(), m_view->height());
}

void UpdateBannerHost::detach()
{
    assertGuiThread();
    if (m_accessory) {
        QToolBar* strip = m_accessory;
        if (auto* main = qobject_cast<QMainWindow*>(m_window.data())) {
            // attach() put this break in; left behind, it would outlast the strip.
            if (m_accessoryBefore && main->toolBarBreak(m_accessoryBefore))
                main->removeToolBarBreak(m_accessoryBefore);
            main->removeToolBar(strip);
        }
        strip->hide();
        // A bar button may be what asked for this: the strip goes once its click returns.
        strip->deleteLater();
    }
    if (m_view) {
        // Off its parent the bar leaves the window at once, while deletion waits for the event
        // loop, because one of its own buttons may be the caller.
        m_view->hide();
        m_view->setParent(nullptr);
        m_view->deleteLater();
    }
    if (m_window && m_overlay)
        m_window->removeEventFilter(this);
    m_accessory = nullptr;
    m_accessoryBefore = nullptr;
    m_view = nullptr;
    m_overlay = false;
    m_window = nullptr;
}

void UpdateBannerHost::startObserving()
{
    if (m_observing)
        return;
    // With this filter on the application, an overlay window reports a resize twice, which only
    // sets the same geometry again.
    qApp->installEventFilter(this);
    m_observing = true;
    ++m_registrations;
}

void UpdateBannerHost::stop()
{
    detach();
    if (m_observing && qApp)
        qApp->removeEventFilter(this);
    m_observing = false;
}

void UpdateBannerHost::reattachIfNeeded()
{
    // The delayed call may arrive after the offer ended or another window took the bar; both cases
    // end here.
    if (!m_banner.offer() || m_window)
        return;
    if (QWidget* best = bestWindow())
        attach(best);
}

void UpdateBannerHost::closeOrMinimize()
{
    // Clears m_window first: reattachIfNeeded() returns early while it is set, and a second Hide
    // or minimise event for this window no longer matches. The timer's call is cancelled if the
    // host is destroyed.
    detach();
    // The window is still on its way out; the best window is chosen once it has gone.
    QTimer::singleShot(0, this, [this] { reattachIfNeeded(); });
}

bool UpdateBannerHost::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Resize:
        if (widget == m_window && m_overlay)
            placeOverlay();
        break;
    case QEvent::Hide:
        if (m_observing && widget == m_window)
            closeOrMinimize();
        break;
    // This event also comes for maximising and restoring, so the minimised state is tested.
    case QEvent::WindowStateChange:
        if (m_observing && widget == m_window && widget->isMinimized())
            closeOrMinimize();
        break;
    // Picks up an offer that found no suitable window earlier. The bar goes to bestWindow(), which
    // need not be the window just activated.
    case QEvent::WindowActivate:
        if (m_observing && widget->isWindow() && !m_window)
            reattachIfNeeded();
        break;
    default:
        break;
    }
    return false;
}
