#pragma once

#include "UpdateBanner.h"
#include "UpdateBannerLogic.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QToolBar;
class UpdateBannerView;

// Puts the update bar into the best application window and keeps it in a suitable one
// while an offer is shown.
//
// On a QMainWindow with a title bar the bar is a toolbar strip on its own row above the
// window's own toolbar; on another titled window it is the first item of the window's
// layout; on a frameless window it is laid over the top of the content, kept full width.
// The window that holds the bar closing (hidden) or being minimised moves the bar to the
// best remaining window on the next turn of the event loop; with none, it waits until a
// window becomes active. GUI thread only.
class UpdateBannerHost : public QObject, public UpdateBannerHosting {
    Q_OBJECT

public:
    explicit UpdateBannerHost(UpdateBanner& banner);
    ~UpdateBannerHost() override;

    void attach(QWidget* window);
    void detach() override;
    void startObserving() override;
    void stop() override;
    void reattachIfNeeded() override;
    bool hasEligibleWindow() const override { return bestWindow() != nullptr; }
    std::optional<QRect> holderOrBestFrame() const override;
    QWidget* bar() const override;
    void centerUpdaterWindows(const QRect& frame) override { centerUpdaterWindowsOn(frame); }

    // The window that holds the bar now, or null.
    QWidget* window() const { return m_window; }
    bool isObserving() const { return m_observing; }
    // How many times startObserving() registered its filter (once per stop).
    int registrations() const { return m_registrations; }

    // Starts keeping the front-to-back order of the application's windows (every window
    // activation moves that window to the front). Call once at launch, before the first
    // offer can come, so the order is known then.
    static void trackWindowOrder();
    // The application's top-level windows, front to back: the activated ones by their last
    // activation, then the others in topLevelWidgets() order.
    static std::vector<QWidget*> orderedWindows();
    static UpdateWindowCandidate candidate(const QWidget* window);
    static std::vector<std::pair<QWidget*, UpdateWindowCandidate>> candidates();
    static QWidget* bestWindow();
    static bool isUpdaterWindow(const QWidget* window);
    // Moves every visible updater window, size unchanged, so its centre lies on the
    // centre of `frame` (halves rounded away from zero).
    static void centerUpdaterWindowsOn(const QRect& frame);

    // The bar's height: its size hint, but at least 30.
    static int barHeight(const QWidget* bar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeOrMinimize();
    void placeOverlay();

    UpdateBanner& m_banner;
    QPointer<QWidget> m_window;
    QPointer<QToolBar> m_accessory;        // the strip on a main window
    QPointer<QToolBar> m_accessoryBefore;  // the window's toolbar the strip sits above
    QPointer<UpdateBannerView> m_view;     // the bar, wherever it sits
    bool m_overlay = false;
    bool m_observing = false;
    int m_registrations = 0;
};
