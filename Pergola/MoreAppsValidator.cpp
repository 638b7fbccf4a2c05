/*
 * Accepts a feed whole or refuses it with the first error found. Decoding caps the size, parses
 * the JSON and then validates the schema, the entry count and the entries in turn. The entry check
 * is built from small text tests, which mostly limit the length and then test code points. The
 * only state carried from one entry to the next is the set of ids already seen, made anew for each
 * validation. The URL and slug tests also serve the code that builds rows and links.
 */
#include "MoreAppsValidator.h"

#include "Support/Text.h"

#include <QUrl>

namespace MoreAppsValidator {

namespace {

constexpr int nameLimit = 40;
constexpr int detailLimit = 120;
constexpr int idLimit = 60;
constexpr int symbolLimit = 60;
constexpr int bundleIdLimit = 100;
constexpr int urlLimit = 200;

// True for an empty text, so a caller that needs at least one character must check the count
// itself.
template <typename Predicate>
bool allCodePoints(const QString& text, Predicate&& accept)
{
    for (const char32_t codePoint : text.toUcs4())
        if (!accept(codePoint))
            return false;
    return true;
}

bool isLowerAsciiLetter(char32_t c) { return c >= U'a' && c <= U'z'; }
bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Space, tab and the Unicode space separators: what the blank test trims. Line breaks
// stay, so a text of line breaks is not blank (the class test refuses it instead).
bool isHorizontalSpace(char32_t c)
{
    // Tab is tested by value because its Unicode category is control, not space separator.
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isRefusedCategory(char32_t c)
{
    // The format class includes the zero-width joiner, so emoji joined with it are refused along
    // with invisible direction marks. "Not assigned" follows Qt's own Unicode tables, so a
    // character newer than those is refused too.
    switch (QChar::category(c)) {
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

bool isBundleId(const QString& text)
{
    // Unlike slugs and symbol names, upper-case letters are allowed here.
    const qsizetype count = Text::characterCount(text);
    return count >= 1 && count <= bundleIdLimit && allCodePoints(text, [](char32_t c) {
               return isLowerAsciiLetter(c) || (c >= U'A' && c <= U'Z') || isAsciiDigit(c) || c == U'.'
                   || c == U'-';
           });
}

bool isSymbolName(const QString& text)
{
    const qsizetype count = Text::characterCount(text);
    return count >= 1 && count <= symbolLimit
        && allCodePoints(text, [](char32_t c) { return isLowerAsciiLetter(c) || isAsciiDigit(c) || c == U'.'; });
}

bool isLanguageCode(const QString& text)
{
    // "es" passes; "ES", "spa" and "pt-BR" do not.
    return Text::characterCount(text) == 2 && allCodePoints(text, isLowerAsciiLetter);
}

// Cuts between whole user-perceived characters, so a letter is not parted from its marks. A
// shorter text comes back complete.
QString firstCharacters(const QString& text, qsizetype count)
{
    QString result;
    const std::vector<QString> characters = Text::characters(text);
    for (qsizetype i = 0; i < count && i < qsizetype(characters.size()); ++i)
        result += characters[size_t(i)];
    return result;
}

std::optional<MoreAppsError> checkEntry(const MoreAppsEntry& entry, std::set<QString>& seen,
                                        const MoreAppsHosts& hosts)
{
    // Appends the id uncut, so it may be used only once the id has passed isSlug.
    const auto fail = [&](const QString& what) { return MoreAppsError::invalid(what + entry.id); };

    // This check comes first because later messages quote the id. A refused id can be any length,
    // so only its first 60 characters go into the error.
    if (!isSlug(entry.id))
        return MoreAppsError::invalid(QStringLiteral("id ") + firstCharacters(entry.id, idLimit));
    // insert() reports false in `second` when the id is already in the set, which means an earlier
    // entry has it.
    if (!seen.insert(entry.id).second)
        return fail(QStringLiteral("duplicate id "));
    if (entry.bundleId && !isBundleId(*entry.bundleId))
        return fail(QStringLiteral("bundleId of "));
    if (!isDisplayText(entry.name, nameLimit))
        return fail(QStringLiteral("name of "));
    if (!isDisplayText(entry.detail, detailLimit))
        return fail(QStringLiteral("detail of "));
    if (!isSymbolName(entry.symbol))
        return fail(QStringLiteral("symbol of "));
    if (!allowedTints().contains(entry.tint))
        return fail(QStringLiteral("tint of "));
    if (!isAllowedURL(entry.url, hosts))
        return fail(QStringLiteral("url of "));
    if (entry.localized) {
        for (const auto& [code, texts] : *entry.localized) {
            // Checked before the texts because the code becomes part of their messages, as in "es
            // name of notes".
            if (!isLanguageCode(code))
                return fail(QStringLiteral("language of "));
            // A translation may leave out the name or the detail; only what is present is checked,
            // under the same limit as the main text.
            if (texts.name && !isDisplayText(*texts.name, nameLimit))
                return fail(code + QStringLiteral(" name of "));
            if (texts.detail && !isDisplayText(*texts.detail, detailLimit))
                return fail(code + QStringLiteral(" detail of "));
        }
    }
    return std::nullopt;
}

} // namespace

const std::set<QString>& allowedTints()
{
    // A function-local static: built once, thread-safe since C++11.
    static const std::set<QString> tints{
        QStringLiteral("red"),   QStringLiteral("orange"), QStringLiteral("yellow"), QStringLiteral("green"),
        QStringLiteral("mint"),  QStringLiteral("teal"),   QStringLiteral("cyan"),   QStringLiteral("blue"),
        QStringLiteral("indigo"), QStringLiteral("purple"), QStringLiteral("pink"),  QStringLiteral("brown"),
        QStringLiteral("gray"),
    };
    return tints;
}

Result<MoreAppsFeed, MoreAppsError> decode(const QByteArray& bytes, int maxApps, const MoreAppsHosts& hosts)
{
    // Tested before parsing, so an oversized document costs no decoding. A body the transport cut
    // at one byte past the cap has 262145 bytes and is refused here.
    if (bytes.size() > maxBytes)
        return MoreAppsError::tooLarge();
    auto decoded = Json::decodeValue<MoreAppsFeed>(bytes);
    if (!decoded)
        return MoreAppsError::notJSON();
    if (auto error = validate(*decoded, maxApps, hosts))
        return *error;
    return std::move(decoded).value();
}

std::optional<MoreAppsError> validate(const MoreAppsFeed& feed, int maxApps, const MoreAppsHosts& hosts)
{
    if (feed.schema != schemaVersion)
        return MoreAppsError::schemaError(feed.schema);
    // With `maxApps` 0 the limit becomes 1: one entry passes, two give countError(2). An empty
    // list is refused whatever the limit.
    const std::int64_t limit = maxApps < 1 ? 1 : maxApps;
    const auto count = std::int64_t(feed.apps.size());
    if (count < 1 || count > limit)
        return MoreAppsError::countError(count);
    std::set<QString> seen;
    for (const MoreAppsEntry& entry : feed.apps)
        if (auto error = checkEntry(entry, seen, hosts))
            return error;
    return std::nullopt;
}

bool isAllowedURL(const QString& text, const MoreAppsHosts& hosts)
{
    if (Text::characterCount(text) > urlLimit)
        return false;
    // Searching the raw text also catches a bare "?" or "#" with nothing after it.
    if (text.contains(QLatin1Char('?')) || text.contains(QLatin1Char('#')))
        return false;
    // QChar::isSpace is the White_Space property: spaces, tabs, line ends, no-break
    // spaces and the other Unicode separators.
    if (!allCodePoints(text, [](char32_t c) { return c >= 0x20 && !QChar::isSpace(c); }))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    // QUrl lower-cases the scheme it parses, so the exact spelling is checked on the text.
    if (!text.startsWith(QLatin1String("https://")) || url.scheme() != QLatin1String("https"))
        return false;
    // The fully encoded form is ASCII, so an international host name is compared in its encoded
    // spelling.
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return false;
    // The authority is what lies between "//" and the next "/". An "@" there means a user
    // (even an empty one) and a ":" a port (even an empty or default one): both refused.
    const qsizetype authorityStart = 8;
    // With an 11-character host the slash is at 19, and 19 - 8 = 11 units are taken. Without a
    // slash, -1 takes everything to the end.
    const qsizetype slash = text.indexOf(QLatin1Char('/'), authorityStart);
    const QStringView authority = QStringView(text).mid(authorityStart, slash < 0 ? -1 : slash - authorityStart);
    if (authority.contains(QLatin1Char('@')) || authority.contains(QLatin1Char(':')))
        return false;
    if (!url.userInfo().isEmpty() || url.port() != -1 || url.hasQuery() || url.hasFragment())
        return false;
    // The App Store host must match exactly, so a subdomain of it does not pass this comparison.
    return hosts.isMaker(host) || host == hosts.appStore || hosts.isPayment(host);
}

bool isSlug(const QString& text)
{
    const qsizetype count = Text::characterCount(text);
    // "more-apps" passes; "-apps" and "More" do not.
    return count >= 1 && count <= idLimit && !text.startsWith(QLatin1Char('-'))
        && allCodePoints(text, [](char32_t c) { return isLowerAsciiLetter(c) || isAsciiDigit(c) || c == U'-'; });
}

bool isDisplayText(const QString& text, int maxLength)
{
    // First and cheapest: one character of 120,000 combining marks counts as one, and took
    // a list half a minute to lay out.
    if (text.size() > qsizetype(maxLength) * maxUnitsPerCharacter)
        return false;
    if (Text::characterCount(text) > maxLength)
        return false;
    const QList<uint> codePoints = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = codePoints.size();
    // The trimming only decides whether the text is blank. The text itself is not changed, so
    // outer spaces are accepted and kept.
    while (begin < end && isHorizontalSpace(codePoints[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(codePoints[end - 1]))
        --end;
    if (begin == end)
        return false;
    // Runs over the whole text, trimmed ends included, so a leading tab still refuses it.
    for (const uint codePoint : codePoints)
        if (isRefusedCategory(codePoint))
            return false;
    return true;
}

} // namespace MoreAppsValidator
