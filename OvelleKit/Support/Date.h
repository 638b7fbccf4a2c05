#pragma once

#include <QDateTime>
#include <compare>

// A moment in time as stored: seconds since 2001-01-01 00:00:00 UTC, with the fraction.
// Dates are compared as stored, never through a calendar.
struct Date {
    double secondsSince2001 = 0;

    // Unix time of the reference date.
    static constexpr double referenceUnixTime = 978307200.0;
    // The farthest date from the reference that is kept as a moment, either way: about
    // 3 million years, well inside what milliseconds in 64 bits hold.
    static constexpr double largestSeconds = 1e14;

    static Date now();
    static Date fromDateTime(const QDateTime& dateTime);
    QDateTime toDateTime() const;
    Date addingSeconds(double seconds) const { return Date{secondsSince2001 + seconds}; }

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};
