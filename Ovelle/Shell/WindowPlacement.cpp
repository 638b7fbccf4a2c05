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
#include <limits>

namespace WindowPlacement {

namespace {

const QString geometryKey = QStringLiteral("MainWindow/geometry");
const QString frameKey = QStringLiteral("MainWindow/frame");
const QString maximizedKey = QStringLiteral("MainWindow/maximized");

// A rectangle in 64-bit coordinates: a saved place may lie anywhere in int's range, and
// its far edge, or its frame around it, beyond.
struct Span {
    qint64 start = 0;
    qint64 length = 0;
    qint64 end() const { return start + length; }
};
struct Box {
    Span x, y;
};

Box boxOf(const QRect& rect)
{
    return {{rect.left(), qint64(rect.right()) - rect.left() + 1}, {rect.top(), qint64(rect.bottom()) - rect.top() + 1}};
}

qint64 overlap(const Span& a, const Span& b)
{
    return std::max<qint64>(0, std::min(a.end(), b.end()) - std::max(a.start, b.start));
}

qint64 overlap(const Box& a, const Box& b)
{
    return overlap(a.x, b.x) * overlap(a.y, b.y);
}

// A saved length as it was written. "@Rect(x y w h)" is read by Qt as the edges x and
// x + w - 1 in int, which wraps for a place near the end of the range; their difference
// taken modulo 2^32 gives back the w that was written, whatever the place.
int savedLength(int first, int last)
{
    return static_cast<int>(static_cast<quint32>(last) - static_cast<quint32>(first) + 1u);
}

// The start of a span of `length` placed at `start` and moved, as little as possible,
// into [low, low + room); a span longer than the room starts at `low`.
qint64 clampSpan(qint64 start, qint64 length, qint64 low, qint64 room)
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
    const int width = savedLength(saved.left(), saved.right());
    const int height = savedLength(saved.top(), saved.bottom());
    if (width <= 0 || height <= 0)
        return {};
    const QSize savedSize(width, height);
    if (screens.empty()) {
        // Kept where it was, but only as far along as a rectangle can reach: QRect works
        // out its far edge as left + width - 1, and left + width must be an int too.
        const QSize size = savedSize.expandedTo(minimum);
        constexpr qint64 last = std::numeric_limits<int>::max();
        return {int(std::min<qint64>(saved.left(), last - size.width())),
                int(std::min<qint64>(saved.top(), last - size.height())), size.width(), size.height()};
    }

    // The frame is what must lie on the screen: the title bar is how a window is moved.
    const Box outer{{qint64(saved.left()) - frame.left(), qint64(width) + frame.left() + frame.right()},
                    {qint64(saved.top()) - frame.top(), qint64(height) + frame.top() + frame.bottom()}};
    const QRect* screen = &screens.front();
    qint64 best = 0;
    for (const QRect& candidate : screens) {
        if (const qint64 area = overlap(outer, boxOf(candidate)); area > best) {
            best = area;
            screen = &candidate;
        }
    }
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize room = (screen->size() - frameSize).expandedTo(QSize(1, 1));
    const QSize size = savedSize.boundedTo(room).expandedTo(minimum);
    const QSize outerSize = size + frameSize;

    // Off every screen (a screen unplugged since): centred on the primary one.
    qint64 x = best > 0 ? outer.x.start : screen->left() + (screen->width() - outerSize.width()) / 2;
    qint64 y = best > 0 ? outer.y.start : screen->top() + (screen->height() - outerSize.height()) / 2;
    x = clampSpan(x, outerSize.width(), screen->left(), screen->width());
    y = clampSpan(y, outerSize.height(), screen->top(), screen->height());
    return {int(x + frame.left()), int(y + frame.top()), size.width(), size.height()};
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
