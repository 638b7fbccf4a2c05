#include "CSV.h"

#include "Support/NumberText.h"
#include "Support/Text.h"

#include <array>
#include <cstdint>

namespace CSV {

namespace {

// Strict UTF-8 (the well-formed byte sequences of the Unicode standard): overlong
// forms, surrogates, values past U+10FFFF and cut-off sequences all fail. Hand-written
// because a stateful decoder keeps a cut-off final sequence as pending state instead
// of reporting it, and would skip a second byte-order mark on its own.
std::optional<QString> decodeUTF8(const char* bytes, qsizetype size)
{
    QString text;
    text.reserve(size);
    qsizetype i = 0;
    auto continuation = [&](qsizetype at, std::uint8_t low = 0x80, std::uint8_t high = 0xBF) -> std::optional<char32_t> {
        if (at >= size)
            return std::nullopt;
        const auto byte = static_cast<std::uint8_t>(bytes[at]);
        if (byte < low || byte > high)
            return std::nullopt;
        return static_cast<char32_t>(byte & 0x3F);
    };
    while (i < size) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            text.append(QChar(lead));
            ++i;
            continue;
        }
        int length = 0;
        char32_t codePoint = 0;
        std::uint8_t secondLow = 0x80, secondHigh = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
            if (lead == 0xE0)
                secondLow = 0xA0;  // no overlong forms
            else if (lead == 0xED)
                secondHigh = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
            if (lead == 0xF0)
                secondLow = 0x90;
            else if (lead == 0xF4)
                secondHigh = 0x8F;  // nothing past U+10FFFF
        } else {
            return std::nullopt;
        }
        for (int k = 1; k < length; ++k) {
            const auto bits = k == 1 ? continuation(i + k, secondLow, secondHigh) : continuation(i + k);
            if (!bits)
                return std::nullopt;
            codePoint = (codePoint << 6) | *bits;
        }
        const char32_t single[1] = {codePoint};
        text.append(QString::fromUcs4(single, 1));
        i += length;
    }
    return text;
}

// UTF-16 after its byte-order mark; an odd byte count or an unpaired surrogate fails.
std::optional<QString> decodeUTF16(const char* bytes, qsizetype size, bool bigEndian)
{
    if (size % 2 != 0)
        return std::nullopt;
    QString text;
    text.reserve(size / 2);
    for (qsizetype i = 0; i < size; i += 2) {
        const auto first = static_cast<std::uint8_t>(bytes[i]);
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        text.append(QChar(bigEndian ? static_cast<char16_t>(first << 8 | second)
                                    : static_cast<char16_t>(second << 8 | first)));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return std::nullopt;
            ++i;
        } else if (unit.isLowSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

// Windows-1252's bytes 80 to 9F; 0 marks the five bytes the code page leaves undefined.
constexpr std::array<char16_t, 32> windows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

std::optional<QString> decodeWindows1252(const QByteArray& data)
{
    QString text;
    text.reserve(data.size());
    for (const char c : data) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 0x80 && byte <= 0x9F) {
            const char16_t unit = windows1252High[byte - 0x80];
            if (unit == 0)
                return std::nullopt;
            text.append(QChar(unit));
        } else {
            text.append(QChar(byte));  // the rest is Latin-1
        }
    }
    return text;
}

bool isQuote(const QString& character)
{
    return character.size() == 1 && character.front() == QLatin1Char('"');
}

bool isLineEnd(const QString& character)
{
    return character == QLatin1String("\n") || character == QLatin1String("\r") || character == QLatin1String("\r\n");
}

// Space, tab and the other Unicode space separators; line ends are not white space here.
bool isWhiteSpace(const QString& character)
{
    if (character.size() != 1)
        return false;
    const QChar c = character.front();
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isBlank(const std::vector<QString>& characters)
{
    for (const QString& character : characters)
        if (!isWhiteSpace(character))
            return false;
    return true;
}

bool isBlank(const QString& text)
{
    return isBlank(Text::characters(text));
}

} // namespace

std::optional<QString> decodeText(const QByteArray& data)
{
    const auto byteAt = [&](qsizetype i) { return static_cast<std::uint8_t>(data.at(i)); };
    if (data.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF)
        return decodeUTF8(data.constData() + 3, data.size() - 3);
    if (data.size() >= 2 && ((byteAt(0) == 0xFF && byteAt(1) == 0xFE) || (byteAt(0) == 0xFE && byteAt(1) == 0xFF)))
        return decodeUTF16(data.constData() + 2, data.size() - 2, byteAt(0) == 0xFE);
    if (auto text = decodeUTF8(data.constData(), data.size()))
        return text;
    return decodeWindows1252(data);
}

QChar detectSeparator(const QString& text)
{
    int commas = 0, semicolons = 0, tabs = 0;
    bool insideQuotes = false;
    for (const QString& character : Text::characters(text)) {
        if (isQuote(character)) {
            insideQuotes = !insideQuotes;
            continue;
        }
        if (insideQuotes)
            continue;
        if (isLineEnd(character))
            break;
        if (character == QLatin1String(","))
            ++commas;
        else if (character == QLatin1String(";"))
            ++semicolons;
        else if (character == QLatin1String("\t"))
            ++tabs;
    }
    if (commas > semicolons && commas > tabs)
        return QLatin1Char(',');
    return tabs > semicolons ? QLatin1Char('\t') : QLatin1Char(';');
}

std::vector<std::vector<QString>> parse(const QString& text, std::optional<QChar> separator)
{
    const QString separatorText = QString(separator ? *separator : detectSeparator(text));
    std::vector<QString> characters = Text::characters(text);
    std::size_t i = 0;
    if (!characters.empty() && characters.front() == QString(QChar(0xFEFF)))
        i = 1;

    std::vector<std::vector<QString>> rows;
    std::vector<QString> row;
    QString field;
    bool insideQuotes = false;

    const auto endField = [&] {
        row.push_back(field);
        field.clear();
    };
    const auto endRecord = [&] {
        endField();
        bool keep = false;
        for (const QString& f : row)
            keep = keep || !isBlank(f);
        if (keep)
            rows.push_back(std::move(row));
        row.clear();
    };

    for (; i < characters.size(); ++i) {
        const QString& ch = characters[i];
        if (insideQuotes) {
            if (isQuote(ch)) {
                if (i + 1 < characters.size() && isQuote(characters[i + 1])) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    insideQuotes = false;
                }
            } else {
                field += ch;
            }
        } else if (isQuote(ch) && isBlank(field)) {
            field.clear();
            insideQuotes = true;
        } else if (ch == separatorText) {
            endField();
        } else if (isLineEnd(ch)) {
            endRecord();
        } else {
            field += ch;
        }
    }
    if (!field.isEmpty() || !row.empty())
        endRecord();
    return rows;
}

QString field(const QString& text, bool formulaGuard)
{
    QString result = text;
    if (formulaGuard && !text.isEmpty()) {
        // Checked on the first code unit, not the first user-perceived character: a
        // spreadsheet sees "=" followed by a combining mark, or the CR of CR LF, as the
        // start of the cell all the same. Tab and carriage return complete the usual list
        // of formula starters; a number in the C locale (never the user's) stays bare.
        const QChar first = text.front();
        const bool formulaStart = first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
            || first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r');
        if (formulaStart && !NumberText::parseDouble(text))
            result.prepend(QLatin1Char('\''));
    }
    const bool needsQuotes = result.contains(QLatin1Char(',')) || result.contains(QLatin1Char('"'))
        || result.contains(QLatin1Char('\n')) || result.contains(QLatin1Char('\r'))
        || result.startsWith(QLatin1Char(' ')) || result.endsWith(QLatin1Char(' '));
    if (!needsQuotes)
        return result;
    result.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + result + QLatin1Char('"');
}

QString line(const std::vector<QString>& fields)
{
    QString result;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            result += QLatin1Char(',');
        result += field(fields[i], true);
    }
    return result;
}

} // namespace CSV
