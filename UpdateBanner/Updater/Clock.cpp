#include "Clock.h"

#include <QPointer>
#include <QTimer>

namespace SoftwareUpdate {

std::function<void()> SystemClock::after(std::chrono::milliseconds delay, std::function<void()> action) const
{
    // A timer of its own, gone once it fired or was cancelled; the action keeps its own
    // guard for whatever it refers to.
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        timer->deleteLater();
        action();
    });
    timer->start(delay);
    return [guard = QPointer<QTimer>(timer)] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
}

} // namespace SoftwareUpdate
