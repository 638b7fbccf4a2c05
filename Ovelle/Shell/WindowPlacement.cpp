#include "Shell/WindowPlacement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QSettings>
#include <QVariantList>
#include <QWidget>

#include <algorithm>

namespace WindowPlacement {

namespace {

const QString geometryKey = QStringLiteral("MainWindow/geometry");
const QString frameKey = QStringLiteral("MainWindow/frame");
const QString maximizedKey = QStringLiteral("MainWindow/maximized");

qint64 overlap(const QRect& a, const QRect& b)
{
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

// The start of a span of `length` placed at `start` and moved, as little as possible,
// into [low, low + room); a span longer than the room starts at `low`.
int clampSpan(int start, int length, int low, int room)
{
    return std::max(low, std::min(start, low + room - length));
}

QMargins readFrame(const QSettings& settings)
{
    const QVariantList values = settings.value(frameKey).toList();
    if (values.size() != 4)
        return {};
    int margins[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        margins[i] = values[i].toInt(&ok);
        // A desktop's frame is a few dozen pixels at most; anything else is not a frame.
        if (!ok || margins[i] < 0 || margins[i] > 200)
            return {};
    }
    return {margins[0], margins[1], margins[2], margins[3]};
}

std::vector<QRect> availableScreens()
{
    std::vector<QRect> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.push_back(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            screens.push_back(screen->availableGeometry());
    return screens;
}

// Saves the placement of the window it watches each time that window closes.
class CloseWatcher : public QObject {
public:
    explicit CloseWatcher(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && watched == parent()) {
            QSettings settings;
            save(*static_cast<QWidget*>(watched), settings);
        }
        return false;
    }
};

} // namespace

QRect fit(const QRect& saved, const QMargins& frame, const std::vector<QRect>& screens, const QSize& minimum)
{
    if (saved.width() <= 0 || saved.height() <= 0)
        return {};
    if (screens.empty())
        return {saved.topLeft(), saved.size().expandedTo(minimum)};

    // The frame is what must lie on the screen: the title bar is how a window is moved.
    const QRect outer = saved.marginsAdded(frame);
    const QRect* screen = &screens.front();
    qint64 best = 0;
    for (const QRect& candidate : screens) {
        if (const qint64 area = overlap(outer, candidate); area > best) {
            best = area;
            screen = &candidate;
        }
    }
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize room = (screen->size() - frameSize).expandedTo(QSize(1, 1));
    const QSize size = saved.size().boundedTo(room).expandedTo(minimum);
    const QSize outerSize = size + frameSize;

    // Off every screen (a screen unplugged since): centred on the primary one.
    QPoint corner = best > 0 ? outer.topLeft()
                             : screen->topLeft() + QPoint((screen->width() - outerSize.width()) / 2,
                                                          (screen->height() - outerSize.height()) / 2);
    corner.setX(clampSpan(corner.x(), outerSize.width(), screen->left(), screen->width()));
    corner.setY(clampSpan(corner.y(), outerSize.height(), screen->top(), screen->height()));
    return {corner + QPoint(frame.left(), frame.top()), size};
}

void save(const QWidget& window, QSettings& settings)
{
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    settings.setValue(geometryKey, window.normalGeometry());
    settings.setValue(frameKey, QVariantList{inner.left() - frame.left(), inner.top() - frame.top(),
                                             frame.right() - inner.right(), frame.bottom() - inner.bottom()});
    settings.setValue(maximizedKey, window.isMaximized());
}

bool restore(QWidget& window, const QSettings& settings)
{
    const QRect saved = settings.value(geometryKey).toRect();
    const QSize minimum = window.minimumSize().expandedTo(window.minimumSizeHint());
    const QRect placed = fit(saved, readFrame(settings), availableScreens(), minimum);
    if (placed.isEmpty())
        return false;
    window.setGeometry(placed);
    if (settings.value(maximizedKey, false).toBool())
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
}

void keep(QWidget& window)
{
    {
        const QSettings settings;
        restore(window, settings);
    }
    new CloseWatcher(&window);
    // Quitting from the menu or on a signal doesn't close the window first.
    const QPointer<QWidget> watched(&window);
    const auto saveNow = [watched] {
        if (watched) {
            QSettings settings;
            save(*watched, settings);
        }
    };
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &window, saveNow);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::commitDataRequest, &window, [saveNow](QSessionManager&) { saveNow(); });
}

} // namespace WindowPlacement
