/*
 * Turns the feed's JSON into records and back, and works out from a record the texts and the link
 * that a row shows. Reading goes from the document down to each entry and then to its localized
 * texts; writing follows the same path. The host checks and the link builder parse the stored
 * address anew on each call, because the record keeps it as plain text, exactly as the feed wrote
 * it.
 */
#include "MoreAppsFeed.h"

#include "MoreAppsValidator.h"

namespace {

// The host of a link as the entry-link rules see it: lower-cased, or empty when the link
// does not parse or has none.
QString linkHost(const QString& url)
{
    // Strict parsing refuses a malformed address instead of repairing it, so a broken link has no
    // host and matches no site.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return QString();
    return parsed.host(QUrl::FullyEncoded).toLower();
}

} // namespace

bool MoreAppsEntry::isAppStore(const MoreAppsHosts& hosts) const
{
    const QString host = linkHost(url);
    // The empty check keeps a link without a host from matching when the configured host is empty
    // too.
    return !host.isEmpty() && host == hosts.appStore;
}

bool MoreAppsEntry::isOwnSite(const MoreAppsHosts& hosts) const
{
    const QString host = linkHost(url);
    return !host.isEmpty() && hosts.isMaker(host);
}

QString MoreAppsEntry::localizedName(const QString& languageCode) const
{
    if (localized) {
        const auto it = localized->find(languageCode);
        // A language that is present but has no name falls through to the entry's own name,
        // whatever its detail holds.
        if (it != localized->end() && it->second.name)
            return *it->second.name;
    }
    return name;
}

QString MoreAppsEntry::localizedDetail(const QString& languageCode) const
{
    if (localized) {
        const auto it = localized->find(languageCode);
        if (it != localized->end() && it->second.detail)
            return *it->second.detail;
    }
    return detail;
}

std::optional<QUrl> MoreAppsEntry::link(const QString& utmSource, const MoreAppsHosts& hosts) const
{
    QUrl result(url, QUrl::StrictMode);
    if (!result.isValid())
        return std::nullopt;
    // setQuery replaces the whole query and leaves path and fragment alone. With the source
    // "notes", a link to the maker's site ending in "?a=1#top" ends in
    // "?utm_source=notes&utm_medium=mac-app&utm_campaign=more-apps#top".
    if (isOwnSite(hosts) && MoreAppsValidator::isSlug(utmSource))
        result.setQuery(QLatin1String("utm_source=") + utmSource
                            + QLatin1String("&utm_medium=mac-app&utm_campaign=more-apps"),
                        QUrl::StrictMode);
    // Setting a query in strict mode can itself make the address invalid, so it is checked a
    // second time.
    if (!result.isValid())
        return std::nullopt;
    return result;
}

QString MoreAppsError::debugText() const
{
    switch (kind) {
    case Kind::schema:
        return QStringLiteral("schema(%1)").arg(number);
    case Kind::count:
        return QStringLiteral("count(%1)").arg(number);
    case Kind::invalid:
        return QStringLiteral("invalid(%1)").arg(message);
    case Kind::tooLarge:
        return QStringLiteral("tooLarge");
    case Kind::notJSON:
        return QStringLiteral("notJSON");
    }
    return QString();
}

void fromJson(const Json::Value& value, MoreAppsEntry::Localized& out)
{
    Json::object(value);
    out.name = Json::readOptionalKey<QString>(value, "name");
    out.detail = Json::readOptionalKey<QString>(value, "detail");
}

void fromJson(const Json::Value& value, MoreAppsEntry& out)
{
    out.id = Json::readKey<QString>(value, "id");
    out.name = Json::readKey<QString>(value, "name");
    out.detail = Json::readKey<QString>(value, "detail");
    out.symbol = Json::readKey<QString>(value, "symbol");
    out.tint = Json::readKey<QString>(value, "tint");
    out.url = Json::readKey<QString>(value, "url");
    out.bundleId = Json::readOptionalKey<QString>(value, "bundleId");
    // Clears what a reused record held before, since the key may be absent from this value.
    out.localized.reset();
    if (const Json::Value* localized = Json::optional(value, "localized")) {
        std::map<QString, MoreAppsEntry::Localized> texts;
        for (const auto& [code, textsValue] : Json::object(*localized).items())
            texts[QString::fromStdString(code)] = Json::read<MoreAppsEntry::Localized>(textsValue);
        out.localized = std::move(texts);
    }
}

void fromJson(const Json::Value& value, MoreAppsFeed& out)
{
    // The number is only stored here; this function does not compare it with any supported format.
    out.schema = Json::toInt64(Json::required(value, "schema"));
    out.apps = Json::readArray<MoreAppsEntry>(Json::required(value, "apps"));
}

Json::Value toJson(const MoreAppsEntry::Localized& value)
{
    Json::Value result = Json::Value::object();
    if (value.name)
        result["name"] = Json::string(*value.name);
    if (value.detail)
        result["detail"] = Json::string(*value.detail);
    return result;
}

Json::Value toJson(const MoreAppsEntry& value)
{
    Json::Value result = Json::Value::object();
    result["id"] = Json::string(value.id);
    result["name"] = Json::string(value.name);
    result["detail"] = Json::string(value.detail);
    result["symbol"] = Json::string(value.symbol);
    result["tint"] = Json::string(value.tint);
    result["url"] = Json::string(value.url);
    if (value.bundleId)
        result["bundleId"] = Json::string(*value.bundleId);
    // An absent map leaves the key out, while a map that is present but empty is written as an
    // empty object, which keeps the two cases apart.
    if (value.localized) {
        Json::Value texts = Json::Value::object();
        for (const auto& [code, localized] : *value.localized)
            texts[code.toStdString()] = toJson(localized);
        result["localized"] = std::move(texts);
    }
    return result;
}

Json::Value toJson(const MoreAppsFeed& value)
{
    Json::Value result = Json::Value::object();
    result["schema"] = value.schema;
    result["apps"] = Json::writeArray(value.apps);
    return result;
}
