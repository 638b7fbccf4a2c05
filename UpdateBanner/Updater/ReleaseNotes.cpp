#include "ReleaseNotes.h"

#include <QRegularExpression>

#include <vector>

namespace SoftwareUpdate {

namespace {

// The white space the notes trim inside lines: Unicode space separators and the tab,
// never a line break (a carriage return before a line feed stays).
bool isTrimmedSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// What a run of which collapses into one space.
bool isRunSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == QChar(0x00A0);
}

// White space as a "\s" of the tag patterns: ASCII only.
bool isAsciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool startsWithNoCase(QStringView text, qsizetype at, QLatin1String word)
{
    return text.size() - at >= word.size() && text.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// White space and line breaks at both ends, for plain notes.
QString trimWhole(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    return text.mid(begin, end - begin);
}

// The next place of a needle at or after a position that only ever grows: each search
// starts where the last one could not have found anything earlier, so every lookup
// together reads the text about once. Without this, notes full of openers that are never
// closed cost a scan to the end per opener.
class NextPlace {
public:
    NextPlace(QStringView text, QLatin1String needle) : m_text(text), m_needle(needle) {}

    // The index of the first needle at or after `from`, or -1.
    qsizetype from(qsizetype from)
    {
        if (m_searched && (m_found < 0 || m_found >= from))
            return m_found;
        m_found = m_text.indexOf(m_needle, from, Qt::CaseInsensitive);
        m_searched = true;
        return m_found;
    }

private:
    QStringView m_text;
    QLatin1String m_needle;
    qsizetype m_found = -1;
    bool m_searched = false;
};

// The brackets of CDATA sections go; what they hold stays.
QString withoutCdataBrackets(const QString& text)
{
    const QLatin1String opening("<![CDATA[");
    const QLatin1String closing("]]>");
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (startsWithNoCase(text, i, opening)) {
            i += opening.size();
        } else if (startsWithNoCase(text, i, closing)) {
            i += closing.size();
        } else {
            out += text.at(i);
            ++i;
        }
    }
    return out;
}

bool isBreakTag(QStringView inner) // br, then spaces, then an optional slash
{
    if (!startsWithNoCase(inner, 0, QLatin1String("br")))
        return false;
    qsizetype i = 2;
    while (i < inner.size() && isAsciiSpace(inner.at(i)))
        ++i;
    if (i < inner.size() && inner.at(i) == u'/')
        ++i;
    return i == inner.size();
}

bool isHeadingName(QStringView name) // h1 … h6
{
    return name.size() == 2 && (name.at(0) == u'h' || name.at(0) == u'H') && name.at(1) >= u'1' && name.at(1) <= u'6';
}

bool isClosingBlockTag(QStringView inner) // /p /li /ul /ol /h1-6 /div, exactly
{
    if (inner.isEmpty() || inner.at(0) != u'/')
        return false;
    const QStringView name = inner.mid(1);
    for (const char* block : {"p", "li", "ul", "ol", "div"}) {
        if (name.compare(QLatin1String(block), Qt::CaseInsensitive) == 0)
            return true;
    }
    return isHeadingName(name);
}

bool isOpeningBlockTag(QStringView inner) // p… h1-6… div…, with anything after the name
{
    return startsWithNoCase(inner, 0, QLatin1String("p")) || startsWithNoCase(inner, 0, QLatin1String("div"))
        || (inner.size() >= 2 && isHeadingName(inner.left(2)));
}

// One pass over HTML: script and style elements go with their content (up to the nearest
// closing tag of the same name; an element never closed loses only its tag), list items
// start a line with a bullet, breaks and block tags become line feeds, every other tag
// goes. A "<" with no ">" after it, or "<>", is text.
QString withoutTags(const QString& text)
{
    const QStringView view(text);
    NextPlace nextEnd(view, QLatin1String(">"));
    struct Element {
        QLatin1String opening;
        QLatin1String closing;
        NextPlace nextClosing;
    };
    Element elements[] = {
        {QLatin1String("script"), QLatin1String("</script>"), NextPlace(view, QLatin1String("</script>"))},
        {QLatin1String("style"), QLatin1String("</style>"), NextPlace(view, QLatin1String("</style>"))},
    };

    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < view.size()) {
        const QChar c = view.at(i);
        if (c != u'<') {
            out += c;
            ++i;
            continue;
        }
        const qsizetype end = nextEnd.from(i + 1);
        if (end < 0 || end == i + 1) {
            out += c;
            ++i;
            continue;
        }
        bool skipped = false;
        for (Element& element : elements) {
            if (!startsWithNoCase(view, i + 1, element.opening))
                continue;
            const qsizetype closing = element.nextClosing.from(end + 1);
            if (closing >= 0) {
                i = closing + element.closing.size();
                skipped = true;
            }
            break;
        }
        if (skipped)
            continue;

        const QStringView inner = view.mid(i + 1, end - i - 1);
        if (startsWithNoCase(inner, 0, QLatin1String("li")))
            out += QStringLiteral("\n\u2022 ");
        else if (isBreakTag(inner) || isClosingBlockTag(inner) || isOpeningBlockTag(inner))
            out += u'\n';
        i = end + 1;
    }
    return out;
}

// Each line's runs of spaces become one space and its ends are trimmed; empty lines go;
// the lines are joined by single line feeds.
QString tidyLines(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        QString line;
        line.reserve(end - start);
        bool inRun = false;
        for (qsizetype i = start; i < end; ++i) {
            const QChar c = text.at(i);
            if (isRunSpace(c)) {
                if (!inRun)
                    line += u' ';
                inRun = true;
            } else {
                line += c;
                inRun = false;
            }
        }
        qsizetype begin = 0;
        qsizetype stop = line.size();
        while (begin < stop && isTrimmedSpace(line.at(begin)))
            ++begin;
        while (stop > begin && isTrimmedSpace(line.at(stop - 1)))
            --stop;
        if (stop > begin) {
            if (!out.isEmpty())
                out += u'\n';
            out += QStringView(line).mid(begin, stop - begin);
        }
        start = end + 1;
    }
    return out;
}

// At most `maximum` UTF-16 units, else cut there (never inside a pair, never after a
// space) and ended with "…".
QString capped(QString text, qsizetype maximum)
{
    if (text.size() <= maximum)
        return text;
    qsizetype cut = maximum;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    while (cut > 0 && text.at(cut - 1).isSpace())
        --cut;
    text.truncate(cut);
    text += u'\u2026';
    return text;
}

std::optional<char32_t> scalarFrom(QStringView digits, int base)
{
    bool ok = false;
    const uint value = digits.toUInt(&ok, base);
    // toUInt accepts a leading sign and white space; the pattern already rules them out.
    if (!ok)
        return std::nullopt;
    if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return char32_t(value);
}

} // namespace

QString plainLine(const QString& text, qsizetype maximum)
{
    QString out;
    out.reserve(std::min(text.size(), maximum + 2));
    bool pendingSpace = false;
    // One unit past the cap is enough to know the text must be cut.
    for (qsizetype i = 0; i < text.size() && out.size() <= maximum; ++i) {
        const QChar c = text.at(i);
        char32_t codePoint = c.unicode();
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair)
            codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
        if (QChar::isSpace(codePoint)) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        switch (QChar::category(codePoint)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate: // a lone half of a pair
            if (pair)
                ++i;
            continue;
        default:
            break;
        }
        if (pendingSpace)
            out += u' ';
        pendingSpace = false;
        out += c;
        if (pair) {
            out += text.at(i + 1);
            ++i;
        }
    }
    return capped(out, maximum);
}

QString decodeEntities(const QString& text)
{
    static const std::vector<std::pair<QString, QString>> named = {
        {QStringLiteral("&quot;"), QStringLiteral("\"")},   {QStringLiteral("&apos;"), QStringLiteral("'")},
        {QStringLiteral("&#39;"), QStringLiteral("'")},     {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},      {QStringLiteral("&nbsp;"), QStringLiteral(" ")},
        {QStringLiteral("&ndash;"), QStringLiteral("\u2013")}, {QStringLiteral("&mdash;"), QStringLiteral("\u2014")},
        {QStringLiteral("&hellip;"), QStringLiteral("\u2026")}, {QStringLiteral("&rsquo;"), QStringLiteral("\u2019")},
        {QStringLiteral("&lsquo;"), QStringLiteral("\u2018")}, {QStringLiteral("&rdquo;"), QStringLiteral("\u201D")},
        {QStringLiteral("&ldquo;"), QStringLiteral("\u201C")},
    };
    QString result = text;
    for (const auto& [reference, character] : named)
        result.replace(reference, character, Qt::CaseSensitive);

    // Every match starts at an "&#" and reads one run of digits, so the scan is linear.
    static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9A-Fa-f]+);"));
    if (numeric.isValid()) {
        QString decoded;
        qsizetype last = 0;
        auto matches = numeric.globalMatch(result);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            decoded += QStringView(result).mid(last, match.capturedStart() - last);
            const bool hex = match.capturedView(1) == u"x";
            if (const auto scalar = scalarFrom(match.capturedView(2), hex ? 16 : 10)) {
                const char32_t c = *scalar;
                decoded += QString::fromUcs4(&c, 1);
            } else {
                decoded += match.capturedView(0);
            }
            last = match.capturedEnd();
        }
        decoded += QStringView(result).mid(last);
        result = decoded;
    }

    result.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseSensitive);
    return result;
}

QString plainNotes(const std::optional<QString>& notes, const std::optional<QString>& format)
{
    if (!notes || notes->isEmpty())
        return QString();
    if (format && format->toLower() != u"html")
        return capped(trimWhole(*notes), maximumShownNotes);
    return capped(tidyLines(decodeEntities(withoutTags(withoutCdataBrackets(*notes)))), maximumShownNotes);
}

} // namespace SoftwareUpdate
