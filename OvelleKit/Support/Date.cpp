#include "Date.h"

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
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>((secondsSince2001 + referenceUnixTime) * 1000.0), Qt::UTC);
}
