#pragma once

#include <QString>
#include <optional>

// Locale-free number text. Qt sets the C library's locale from the environment, so
// snprintf would write "62,5" under German; QString::number rounds halves away from
// zero where printf rounds the stored binary value. These follow printf's "%.Nf"
// exactly, always with a point.
namespace NumberText {

// The value with exactly `decimals` digits after the point, as printf("%.*f") in the
// C locale would write it: 72.5 with 0 decimals gives "72", 62.45 with 1 gives "62.5"
// (the stored binary value decides). Non-finite values give "nan", "inf" or "-inf".
QString fixed(double value, int decimals);

// A whole number in decimal.
QString integer(long long value);

// Reads a whole text as a C-locale floating-point number (optional sign, decimal or
// hexadecimal, exponent, "inf"/"nan"), as strtod does; nothing may be left over and
// no leading white space is allowed. Gives none otherwise.
std::optional<double> parseDouble(const QString& text);

} // namespace NumberText
