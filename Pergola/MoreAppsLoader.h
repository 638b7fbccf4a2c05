#pragma once

#include "MoreAppsFeed.h"
#include "MoreAppsHosts.h"
#include "MoreAppsTransport.h"

#include "Support/Date.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Where the shown list came from.
enum class MoreAppsSource { network, cache, bundled, none };

namespace MoreAppsSources {
// "network", "cache", "bundled", "none".
QString name(MoreAppsSource source);
// The source of exactly that name; none for any other text.
std::optional<MoreAppsSource> fromName(const QString& name);
} // namespace MoreAppsSources

// One feed to try and the most entries it may carry.
struct MoreAppsFeedSource {
    QUrl url;
    int maxApps = 200;

    // https://<maker host>/mac/more-apps-2.json, up to 200 entries.
    static QUrl primaryURL(const MoreAppsHosts& hosts = MoreAppsHosts::standard());
    // https://<maker host>/mac/more-apps.json, up to 60 entries.
    static QUrl fallbackURL(const MoreAppsHosts& hosts = MoreAppsHosts::standard());
    // The primary feed, then the fallback.
    static std::vector<MoreAppsFeedSource> defaults(const MoreAppsHosts& hosts = MoreAppsHosts::standard());

    friend bool operator==(const MoreAppsFeedSource&, const MoreAppsFeedSource&) = default;
};

// Finds a valid feed and keeps a copy of it: the cached copy, the built-in copy, and at
// most once a day (only where the caller allows the network) a conditional GET of each
// feed in turn. Every document is validated; one that fails counts as missing. Nothing
// here reports an error: reads answer a feed or nothing, failed writes are ignored.
//
// A plain value: copy it to the thread that refreshes. The cache folder holds
// "more-apps.json" (the last valid download, byte for byte) and "more-apps.meta.json".
struct MoreAppsLoader {
    // The validators of the cached download and when a check last began.
    struct Meta {
        std::optional<QString> etag;
        std::optional<QString> lastModified;
        std::optional<Date> checkedAt;
        std::optional<QString> url; // the feed whose body is in "more-apps.json"
        friend bool operator==(const Meta&, const Meta&) = default;
    };

    // A feed that came back valid, with its bytes and the response that carried it.
    struct NewFeed {
        MoreAppsFeed feed;
        QByteArray body;
        MoreAppsResponse response;
    };

    // The answer of one conditional GET.
    struct FetchResult {
        enum class Kind { notModified, failed, newFeed };
        Kind kind = Kind::failed;
        std::optional<NewFeed> newFeed;
    };

    static constexpr int requestTimeoutMs = 5000;
    static constexpr int resourceTimeoutMs = 10000;
    static constexpr double checkInterval = 86400; // seconds

    static inline const QString feedFileName = QStringLiteral("more-apps.json");
    static inline const QString metaFileName = QStringLiteral("more-apps.meta.json");

    std::vector<MoreAppsFeedSource> feeds;
    QString cacheDirectory;
    std::function<std::optional<QByteArray>()> bundled;
    std::function<Date()> now;
    MoreAppsTransport transport;
    MoreAppsHosts hosts = MoreAppsHosts::standard();

    // The loader a list uses by default: the standard feeds, the default cache folder,
    // the built-in copy, the system clock and the shared HTTP session.
    static MoreAppsLoader standard(const MoreAppsHosts& hosts = MoreAppsHosts::standard());
    // This process's desktop application id (QGuiApplication::desktopFileName), none when unset.
    static std::optional<QString> applicationId();
    // <cache location>/<application id, or "Pergola">/MoreApps. The cache location follows
    // XDG_CACHE_HOME (the temporary folder when there is none). An id that is not a plain
    // file name (a "/" or a leading ".") is not used as a folder name.
    static QString defaultCacheDirectory(const std::optional<QString>& applicationId = MoreAppsLoader::applicationId());
    // The built-in copy from the module's resources; none when missing or unreadable.
    static std::optional<QByteArray> readBundledCopy();
    // Sends through the process's one HTTP session (MoreAppsHttpSession::shared()).
    static MoreAppsTransport sessionTransport();
    // The first feed's URL, or the primary URL when there are no feeds.
    QUrl feedURL() const;

    // The cached feed (up to 200 entries), or none when missing, unreadable or invalid.
    std::optional<MoreAppsFeed> loadCache() const;
    // The built-in feed (up to 200 entries), or none.
    std::optional<MoreAppsFeed> loadBundled() const;
    // The cached feed with `cache`, else the built-in one with `bundled`, else none.
    std::pair<std::optional<MoreAppsFeed>, MoreAppsSource> loadInitial() const;

    // The stored meta, or none when missing, unreadable or not decodable.
    std::optional<Meta> readMeta() const;
    // Due when there is no usable meta or check time, or when the last check began a day
    // or more ago, or lies in the future.
    bool isCheckDue() const;
    // Writes the meta atomically, creating the folder; failures are ignored.
    void saveMeta(const Meta& meta) const;

    // When a check is due: stores the check time first (so a failing check waits a day),
    // then tries each feed in order until one answers. Answers a new, stored feed, or none.
    // Blocks on the transport: call it off the GUI thread.
    std::optional<MoreAppsFeed> refreshIfDue() const;
    // One conditional GET of one feed.
    FetchResult fetch(const MoreAppsFeedSource& feed, const Meta& meta, bool useValidators) const;

    // A response header worth storing: present, non-empty, at most 200 characters of
    // printable ASCII. None otherwise.
    static std::optional<QString> storableHeader(const MoreAppsResponse& response, const QByteArray& name);
};

void fromJson(const Json::Value& value, MoreAppsLoader::Meta& out);
Json::Value toJson(const MoreAppsLoader::Meta& value);
