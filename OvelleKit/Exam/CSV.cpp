#include "CSV.h"

#include "Support/NumberText.h"

#include <QTextBoundaryFinder>

#include <algorithm>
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
    // At most one code unit per byte; written in place, then cut to what was written.
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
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
            *out++ = QChar(lead);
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
        if (QChar::requiresSurrogates(codePoint)) {
            *out++ = QChar(QChar::highSurrogate(codePoint));
            *out++ = QChar(QChar::lowSurrogate(codePoint));
        } else {
            *out++ = QChar(static_cast<char16_t>(codePoint));
        }
        i += length;
    }
    text.truncate(out - text.constData());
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

// The user-perceived characters of a text, walked where they start: a character is the
// run of code units up to the next grapheme boundary. Two ASCII code units never join
// (CR LF aside), so text that is ASCII around a position needs no boundary rules; the
// rules are prepared for the whole text once, the first time anything else is met. Each
// step is then constant work: no character is ever made into a string of its own.
class Characters {
public:
    explicit Characters(const QString& text) : m_text(text), m_data(text.constData()), m_size(text.size()) {}
    Characters(const Characters&) = delete;
    Characters& operator=(const Characters&) = delete;

    qsizetype size() const { return m_size; }
    char16_t at(qsizetype index) const { return m_data[index].unicode(); }
    const QChar* data() const { return m_data; }

    // The end of the character that starts at `start`, a boundary below size().
    qsizetype end(qsizetype start)
    {
        const char16_t unit = at(start);
        if (unit < 0x80) {
            if (unit == u'\r' && start + 1 < m_size && at(start + 1) == u'\n')
                return start + 2;
            if (start + 1 == m_size || at(start + 1) < 0x80)
                return start + 1;
        }
        if (!m_finder)
            m_finder.emplace(QTextBoundaryFinder::Grapheme, m_text);
        m_finder->setPosition(start);
        const qsizetype next = m_finder->toNextBoundary();
        return next > start ? next : m_size;
    }

    // The character at `start` is `unit` and nothing more.
    bool isSingle(qsizetype start, char16_t unit) { return at(start) == unit && end(start) == start + 1; }

    // LF, CR, or CR LF: always characters of their own, whatever surrounds them.
    bool isLineEnd(qsizetype start) const { return at(start) == u'\n' || at(start) == u'\r'; }

private:
    const QString& m_text;
    const QChar* m_data;
    qsizetype m_size;
    std::optional<QTextBoundaryFinder> m_finder;
};

// Space, tab and the other Unicode space separators; line ends are not white space here.
// Read code unit by code unit: none of these ever joins another code unit into one
// character, and any unit that could join is not one of them, so a text is blank by its
// characters exactly when it is blank by its code units.
bool isBlank(QStringView text)
{
    for (const QChar c : text)
        if (c != QLatin1Char('\t') && c.category() != QChar::Separator_Space)
            return false;
    return true;
}

// The separator of the first record, walked with `characters` from `start`.
QChar detectSeparator(Characters& characters, qsizetype start)
{
    int commas = 0, semicolons = 0, tabs = 0;
    bool insideQuotes = false;
    for (qsizetype i = start; i < characters.size();) {
        const qsizetype next = characters.end(i);
        if (next == i + 1) {
            const char16_t unit = characters.at(i);
            if (unit == u'"')
                insideQuotes = !insideQuotes;
            else if (!insideQuotes && characters.isLineEnd(i))
                break;
            else if (!insideQuotes && unit == u',')
                ++commas;
            else if (!insideQuotes && unit == u';')
                ++semicolons;
            else if (!insideQuotes && unit == u'\t')
                ++tabs;
        } else if (!insideQuotes && characters.isLineEnd(i)) {
            break;  // CR LF
        }
        i = next;
    }
    if (commas > semicolons && commas > tabs)
        return QLatin1Char(',');
    return tabs > semicolons ? QLatin1Char('\t') : QLatin1Char(';');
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
    Characters characters(text);
    return detectSeparator(characters, 0);
}

struct Reader::State {
    QString text;
    Characters characters{text};
    QChar separator;
    qsizetype position = 0;

    explicit State(const QString& source) : text(source) {}
};

Reader::Reader(const QString& text, std::optional<QChar> separator) : m_state(std::make_unique<State>(text))
{
    State& s = *m_state;
    s.separator = separator ? *separator : detectSeparator(s.characters, 0);
    // A byte-order mark that survived decoding is no part of the first field.
    if (s.characters.size() > 0 && s.characters.at(0) == 0xFEFF && s.characters.end(0) == 1)
        s.position = 1;
}

Reader::~Reader() = default;

QChar Reader::separator() const
{
    return m_state->separator;
}

std::optional<std::vector<QString>> Reader::next()
{
    State& s = *m_state;
    Characters& text = s.characters;
    const qsizetype size = text.size();
    const char16_t separator = s.separator.unicode();
    while (s.position < size) {
        std::vector<QString> row;
        QString field;
        bool insideQuotes = false;
        bool lineEnded = false;
        // Ordinary characters are taken a run at a time: [run, i) is gathered but not yet
        // in `field`.
        qsizetype run = s.position;
        qsizetype i = s.position;
        const auto gather = [&](qsizetype upTo) {
            if (upTo > run)
                field.append(QStringView(text.data() + run, upTo - run));
        };
        while (i < size) {
            const qsizetype next = text.end(i);
            const bool single = next == i + 1;
            const char16_t unit = text.at(i);
            if (insideQuotes) {
                if (single && unit == u'"') {
                    gather(i);
                    if (next < size && text.isSingle(next, u'"')) {
                        field += QLatin1Char('"');
                        i = next + 1;
                    } else {
                        insideQuotes = false;
                        i = next;
                    }
                    run = i;
                    continue;
                }
            } else {
                bool opened = false;
                if (single && unit == u'"') {
                    // A quote opens quoting only where the field holds nothing but white
                    // space so far; anywhere else it is an ordinary character.
                    gather(i);
                    run = i;
                    if (isBlank(field)) {
                        field.clear();
                        insideQuotes = true;
                        run = next;
                        opened = true;
                    }
                }
                if (opened) {
                } else if (single && unit == separator) {
                    gather(i);
                    row.push_back(std::move(field));
                    field = QString();
                    run = next;
                } else if (text.isLineEnd(i)) {
                    gather(i);
                    i = next;
                    lineEnded = true;
                    break;
                }
            }
            i = next;
        }
        if (!lineEnded)
            gather(i);
        s.position = i;
        // At the very end a record is ended only when it holds something: a field under
        // way, or a separator before the end.
        if (!lineEnded && field.isEmpty() && row.empty())
            break;
        row.push_back(std::move(field));
        const bool keep = std::any_of(row.begin(), row.end(), [](const QString& f) { return !isBlank(f); });
        if (keep)
            return row;
    }
    return std::nullopt;
}

std::vector<std::vector<QString>> parse(const QString& text, std::optional<QChar> separator)
{
    std::vector<std::vector<QString>> rows;
    Reader reader(text, separator);
    while (std::optional<std::vector<QString>> row = reader.next())
        rows.push_back(std::move(*row));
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
