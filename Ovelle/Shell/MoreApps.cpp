/*
 * Keeps one reusable window for the more-apps list and supplies the list's configuration.
 * showMoreAppsWindow() creates the window on first use, and existingWindow() reads the same slot
 * without creating anything.
 */
#include "Shell/MoreApps.h"

#include "MoreAppsListView.h"
#include "MoreAppsTexts.h"

#include <AppIdentity.h>

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int windowWidth = 440;
constexpr int windowHeight = 400;

// A QPointer turns null if the window is destroyed, so the next showMoreAppsWindow() makes a new
// one instead of using a dangling pointer.
QPointer<QWidget>& windowSlot()
{
    static QPointer<QWidget> window;
    return window;
}

QWidget* makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                            | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("MoreAppsWindow"));
    // Closing only hides it; the same window, list and position come back next time.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // It counts as an app window: with it open, closing the main window leaves the app
    // running until this one is closed too.
    window->setWindowTitle(moreMacAppsTitle());
    window->setFixedSize(windowWidth, windowHeight);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MoreAppsView(window));

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Half the fixed size is taken off the centre: a centre of (959, 519) puts the corner at
        // (739, 319). This runs only at creation, so a window the user moved keeps its place.
        window->move(available.center() - QPoint(windowWidth / 2, windowHeight / 2));
    }
    return window;
}

} // namespace

MoreAppsView::MoreAppsView(QWidget* parent, MoreAppsViewOptions options) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MoreAppsListView(config(), this, std::move(options)));
}

const MoreAppsConfig& MoreAppsView::config()
{
    // The static is filled by the lambda on the first call, so the returned reference stays valid
    // for later callers. An empty application id is passed as no id.
    static const MoreAppsConfig made = [] {
        const QString appId = QString::fromUtf8(AppIdentity::appId);
        return MoreAppsConfig(QStringLiteral("ovelle"), QStringLiteral("ovelle"), true,
                              appId.isEmpty() ? std::nullopt : std::optional<QString>(appId), false);
    }();
    return made;
}

namespace MoreApps {

QWidget* existingWindow()
{
    return windowSlot().data();
}

QWidget* makeFooter(QWidget* parent)
{
    return new MoreAppsFooter(QString::fromUtf8(AppIdentity::displayName), &showMoreAppsWindow, MoreAppsTexts(), parent);
}

} // namespace MoreApps

void showMoreAppsWindow()
{
    // A reference to the shared slot, so the assignment below is what later calls find.
    QPointer<QWidget>& window = windowSlot();
    if (!window)
        window = makeWindow();
    window->show();
    window->raise();
    window->activateWindow();
}
