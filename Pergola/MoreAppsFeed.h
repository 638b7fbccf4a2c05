#pragma once

#include "MoreAppsHosts.h"

#include "Support/Json.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// One application of the maker, as the more-apps feed describes it. Every field is kept
// exactly as the feed wrote it.
struct MoreAppsEntry {
    // Texts in another language; either may be left out.
    struct Localized {
        std::optional<QString> name;
        std::optional<QString> detail;
        friend bool operator==(const Localized&, const Localized&) = default;
    };

    QString id;     // the application's slug, unique within a feed
    QString name;   // shown for every language that `localized` does not cover
    QString detail; // the one-line description
    QString symbol; // a symbol name for the icon tile: a–z, 0–9 and dots
    QString tint;   // one of MoreAppsValidator::allowedTints()
    QString url;    // where the entry leads: an allowed https link
    std::optional<QString> bundleId;
    // Two-letter language code → texts. Ordered by code; the feed's own order is not kept.
    std::optional<std::map<QString, Localized>> localized;

    // Whether the link points at the App Store's web host (host compared lower-cased).
    bool isAppStore(const MoreAppsHosts& hosts = MoreAppsHosts::standard()) const;
    // Whether the link points at the maker's web site, bare or with "www.".
    bool isOwnSite(const MoreAppsHosts& hosts = MoreAppsHosts::standard()) const;
    // The name (detail) in a language: the localized one when `localized` holds exactly
    // this code and that field; otherwise the entry's own. Each field falls back alone.
    QString localizedName(const QString& languageCode) const;
    QString localizedDetail(const QString& languageCode) const;
    // The link a row opens. On the maker's own site, and when the UTM source is a slug,
    // the query becomes "utm_source=<source>&utm_medium=mac-app&utm_campaign=more-apps";
    // other links stay as they are. None when `url` does not parse.
    std::optional<QUrl> link(const QString& utmSource,
                             const MoreAppsHosts& hosts = MoreAppsHosts::standard()) const;

    friend bool operator==(const MoreAppsEntry&, const MoreAppsEntry&) = default;
};

// A whole feed document: its format number and its entries in document order.
struct MoreAppsFeed {
    std::int64_t schema = 1;
    std::vector<MoreAppsEntry> apps;
    friend bool operator==(const MoreAppsFeed&, const MoreAppsFeed&) = default;
};

// Why a feed was refused. Never shown to the user: the loader drops it; the messages
// exist for diagnosis and tests.
struct MoreAppsError {
    enum class Kind { schema, count, invalid, tooLarge, notJSON };

    Kind kind = Kind::notJSON;
    std::int64_t number = 0; // the schema number (schema) or the number of entries (count)
    QString message;         // which rule of which entry failed (invalid)

    static MoreAppsError schemaError(std::int64_t schema) { return {Kind::schema, schema, {}}; }
    static MoreAppsError countError(std::int64_t count) { return {Kind::count, count, {}}; }
    static MoreAppsError invalid(const QString& message) { return {Kind::invalid, 0, message}; }
    static MoreAppsError tooLarge() { return {Kind::tooLarge, 0, {}}; }
    static MoreAppsError notJSON() { return {Kind::notJSON, 0, {}}; }

    // "schema(2)", "invalid(tint of notes)" …: for logs and test failures.
    QString debugText() const;

    friend bool operator==(const MoreAppsError&, const MoreAppsError&) = default;
};

// Keyed coding of the records. Reading is strict (a wrong type fails), unknown keys are
// ignored and null means absent; writing leaves absent fields out.
void fromJson(const Json::Value& value, MoreAppsEntry::Localized& out);
void fromJson(const Json::Value& value, MoreAppsEntry& out);
void fromJson(const Json::Value& value, MoreAppsFeed& out);
Json::Value toJson(const MoreAppsEntry::Localized& value);
Json::Value toJson(const MoreAppsEntry& value);
Json::Value toJson(const MoreAppsFeed& value);
