#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

namespace SoftwareUpdate {

// Where the updater reads the time and sets its deadlines, so tests can move it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Runs `action` on the GUI thread once `delay` has passed by this clock. The returned
    // function cancels it; called after the action ran, or twice, it does nothing.
    virtual std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> action) const = 0;
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> action) const override;
};

} // namespace SoftwareUpdate
