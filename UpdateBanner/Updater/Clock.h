#pragma once

#include <QDateTime>

namespace SoftwareUpdate {

// Where the updater reads the time, so tests can move it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

} // namespace SoftwareUpdate
