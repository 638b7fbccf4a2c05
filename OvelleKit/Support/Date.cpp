#include "Date.h"

#include <algorithm>
#include <cmath>

Date Date::now()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

Date Date::fromDateTime(const QDateTime& dateTime)
{
    return Date{static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0 - referenceUnixTime};
}

QDateTime Date::toDateTime() const
{
    // Clamped before the cast: a date beyond any clock (or NaN) would not fit in 64 bits.
    const double seconds = std::isnan(secondsSince2001)
        ? 0.0
        : std::clamp(secondsSince2001, -largestSeconds, largestSeconds);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>((seconds + referenceUnixTime) * 1000.0), Qt::UTC);
}
