/*
 * Turns numbers into text and back without the process's locale, reporting failure through an
 * empty string or no value.
 */
#include "NumberText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <locale.h>
#include <stdlib.h>
#include <system_error>

namespace NumberText {

QString fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // The largest double has 309 digits before the point, so with a sign and the point 89 decimals
    // still fit; if the text outgrows the buffer, to_chars reports an error and the result is
    // empty.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

QString integer(long long value)
{
    return QString::number(value);
}

std::optional<double> parseDouble(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QChar first = text.front();
    // strtod_l would skip leading white space itself, so it is refused beforehand.
    if (first.isSpace())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    // One "C" locale for the life of the process; strtod_l never looks at the global one.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    // "12a" stops after 2 of 3 bytes, so it gives none.
    if (end == bytes.constData() || end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

} // namespace NumberText
