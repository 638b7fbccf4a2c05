/*
 * Gets a validated list of apps from the disk cache, a built-in resource or the network, and keeps
 * the last good download for the next start. loadInitial answers from local copies alone, while
 * refreshIfDue may block on the transport and replaces the cached files. Both paths run the bytes
 * through the same validator before a feed is handed out. The methods share state through two
 * files in the cache folder: the feed body, and a meta record whose validators must describe that
 * body. Failures surface as an empty optional or a failed result, so a caller can keep what it
 * already shows.
 */
#include "MoreAppsLoader.h"

#include "MoreAppsHttpSession.h"
#include "MoreAppsValidator.h"

#include "Support/EnumNames.h"
#include "Support/WebAddress.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr EnumNames<MoreAppsSource, 4> sourceNames{
    "MoreAppsSource",
    {{
        {MoreAppsSource::network, "network"},
        {MoreAppsSource::cache, "cache"},
        {MoreAppsSource::bundled, "bundled"},
        {MoreAppsSource::none, "none"},
    }},
};

// Counted in bytes and inclusive: a 200-byte header value is kept, a 201-byte one is dropped.
constexpr int headerLimit = 200;

// With a host set, QUrl needs the path to start with "/"; otherwise the URL is invalid.
QUrl feedURL(const MoreAppsHosts& hosts, const QString& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(hosts.maker);
    url.setPath(path);
    return url;
}

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte past the cap is enough for the validator to refuse an oversized file.
    QByteArray bytes = file.read(MoreAppsValidator::maxBytes + 1);
    // read() returns an empty array on failure too, so the error state is what separates a failed
    // read from an empty file, which is returned as empty bytes.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and replaces the target at commit, so an earlier cached
    // copy survives a write that fails midway.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// A folder name made from an application id: only a plain name, so an odd id can never
// point the cache somewhere else.
bool isPlainFolderName(const QString& name)
{
    // Refusing a leading dot also rules out "." and "..", which the character check below would
    // let through.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    // isLetterOrNumber accepts letters of any script, so the 0x80 bound narrows it to ASCII.
    // "org.example.App" passes; "a/b" fails at the slash.
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('.') && c != QLatin1Char('-')
            && c != QLatin1Char('_'))
            return false;
    return true;
}

} // namespace

namespace MoreAppsSources {

QString name(MoreAppsSource source)
{
    return sourceNames.name(source);
}

std::optional<MoreAppsSource> fromName(const QString& name)
{
    return sourceNames.parse(name);
}

} // namespace MoreAppsSources

QUrl MoreAppsFeedSource::primaryURL(const MoreAppsHosts& hosts)
{
    return feedURL(hosts, QStringLiteral("/mac/more-apps-2.json"));
}

QUrl MoreAppsFeedSource::fallbackURL(const MoreAppsHosts& hosts)
{
    return feedURL(hosts, QStringLiteral("/mac/more-apps.json"));
}

std::vector<MoreAppsFeedSource> MoreAppsFeedSource::defaults(const MoreAppsHosts& hosts)
{
    // Order matters: refreshIfDue tries the feeds front to back, and feedURL reports the first.
    return {
        {primaryURL(hosts), MoreAppsValidator::primaryLimit},
        {fallbackURL(hosts), MoreAppsValidator::fallbackLimit},
    };
}

MoreAppsLoader MoreAppsLoader::standard(const MoreAppsHosts& hosts)
{
    // The values are matched to the struct's fields by position, so a change in the order of the
    // fields must be repeated here.
    return MoreAppsLoader{
        MoreAppsFeedSource::defaults(hosts),
        defaultCacheDirectory(),
        &MoreAppsLoader::readBundledCopy,
        &Date::now,
        sessionTransport(),
        hosts,
    };
}

std::optional<QString> MoreAppsLoader::applicationId()
{
    const QString id = QGuiApplication::desktopFileName();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

QString MoreAppsLoader::defaultCacheDirectory(const std::optional<QString>& applicationId)
{
    // The generic cache location is shared by all applications, hence the folder added below. With
    // base "/cache" and id "org.example.App" the result is "/cache/org.example.App/MoreApps".
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    const QString folder = applicationId && isPlainFolderName(*applicationId) ? *applicationId
                                                                               : QStringLiteral("Pergola");
    return QDir(base).filePath(folder + QStringLiteral("/MoreApps"));
}

std::optional<QByteArray> MoreAppsLoader::readBundledCopy()
{
    return readFile(QStringLiteral(":/Pergola/more-apps.json"));
}

MoreAppsTransport MoreAppsLoader::sessionTransport()
{
    // The shared session is looked up on each send, not when the loader is built.
    return [](const MoreAppsRequest& request) { return MoreAppsHttpSession::shared().send(request); };
}

QUrl MoreAppsLoader::feedURL() const
{
    return feeds.empty() ? MoreAppsFeedSource::primaryURL(hosts) : feeds.front().url;
}

namespace {

// A kept copy of the feed (the cache or the built-in one) when it is there and passes
// the same checks as a download.
std::optional<MoreAppsFeed> keptFeed(const std::optional<QByteArray>& bytes, const MoreAppsHosts& hosts)
{
    if (!bytes)
        return std::nullopt;
    // The primary limit applies whichever feed a cached body came from, so a list stored from
    // either standard feed can be read back.
    auto feed = MoreAppsValidator::decode(*bytes, MoreAppsValidator::primaryLimit, hosts);
    if (!feed)
        return std::nullopt;
    return std::move(feed).value();
}

} // namespace

std::optional<MoreAppsFeed> MoreAppsLoader::loadCache() const
{
    return keptFeed(readFile(QDir(cacheDirectory).filePath(feedFileName)), hosts);
}

std::optional<MoreAppsFeed> MoreAppsLoader::loadBundled() const
{
    return keptFeed(bundled ? bundled() : std::nullopt, hosts);
}

std::pair<std::optional<MoreAppsFeed>, MoreAppsSource> MoreAppsLoader::loadInitial() const
{
    // A cached file that fails validation counts as absent, so a damaged cache falls through to
    // the built-in copy.
    if (auto cached = loadCache())
        return {std::move(cached), MoreAppsSource::cache};
    if (auto builtIn = loadBundled())
        return {std::move(builtIn), MoreAppsSource::bundled};
    return {std::nullopt, MoreAppsSource::none};
}

std::optional<MoreAppsLoader::Meta> MoreAppsLoader::readMeta() const
{
    const auto bytes = readFile(QDir(cacheDirectory).filePath(metaFileName));
    if (!bytes)
        return std::nullopt;
    auto meta = Json::decodeValue<Meta>(*bytes);
    if (!meta)
        return std::nullopt;
    return std::move(meta).value();
}

bool MoreAppsLoader::isCheckDue() const
{
    const auto meta = readMeta();
    if (!meta || !meta->checkedAt)
        return true;
    // 86399 seconds since the last check is not due, 86400 is. A negative value means the clock
    // was set back; without that test, checks would stop until the clock caught up with the stored
    // time.
    const double elapsed = now().secondsSince2001 - meta->checkedAt->secondsSince2001;
    return elapsed >= checkInterval || elapsed < 0;
}

void MoreAppsLoader::saveMeta(const Meta& meta) const
{
    QDir().mkpath(cacheDirectory);
    const auto bytes = Json::encodeValue(meta);
    if (!bytes)
        return;
    writeAtomically(QDir(cacheDirectory).filePath(metaFileName), *bytes);
}

std::optional<MoreAppsFeed> MoreAppsLoader::refreshIfDue() const
{
    if (!isCheckDue())
        return std::nullopt;
    // Starting from the stored meta keeps the old validators while only the check time changes;
    // they still describe the body on disk if every feed fails.
    Meta meta = readMeta().value_or(Meta{});
    meta.checkedAt = now();
    saveMeta(meta);

    const bool cacheIsValid = loadCache().has_value();
    for (const MoreAppsFeedSource& feed : feeds) {
        const QString feedText = feed.url.toString(QUrl::FullyEncoded);
        // Validators are sent only to the feed whose body is cached, and only while that body is
        // usable. Otherwise a 304 could confirm content that is not on disk. After a fallback
        // download, the primary feed is therefore asked without them.
        const bool useValidators = cacheIsValid && meta.url && *meta.url == feedText;
        FetchResult result = fetch(feed, meta, useValidators);
        switch (result.kind) {
        case FetchResult::Kind::notModified:
            // An unchanged feed ends the search: later feeds are not tried, and the cached copy
            // stays current.
            return std::nullopt;
        case FetchResult::Kind::failed:
            // Moves on to the next feed, whereas the break below leaves only the switch and goes
            // on to store the result.
            continue;
        case FetchResult::Kind::newFeed:
            break;
        }
        NewFeed& fresh = *result.newFeed;
        // If storing fails, the new feed is still returned, but the meta keeps its old validators
        // because the new body was not saved.
        if (!QDir().mkpath(cacheDirectory))
            return std::move(fresh.feed);
        if (!writeAtomically(QDir(cacheDirectory).filePath(feedFileName), fresh.body))
            return std::move(fresh.feed);
        // The validators are updated only after the body is written. In the reverse order, a
        // failed body write would pair a new ETag with old content, and later 304 answers would
        // keep it. A header that is missing or unfit clears the old value.
        meta.etag = storableHeader(fresh.response, "ETag");
        meta.lastModified = storableHeader(fresh.response, "Last-Modified");
        meta.url = feedText;
        saveMeta(meta);
        return std::move(fresh.feed);
    }
    return std::nullopt;
}

MoreAppsLoader::FetchResult MoreAppsLoader::fetch(const MoreAppsFeedSource& feed, const Meta& meta,
                                                  bool useValidators) const
{
    const FetchResult failed{FetchResult::Kind::failed, std::nullopt};

    MoreAppsRequest request;
    request.url = feed.url;
    request.timeoutMs = requestTimeoutMs;
    request.headers.emplace_back("Accept", "application/json");
    if (useValidators) {
        if (meta.etag)
            request.headers.emplace_back("If-None-Match", meta.etag->toLatin1());
        if (meta.lastModified)
            request.headers.emplace_back("If-Modified-Since", meta.lastModified->toLatin1());
    }

    std::optional<MoreAppsResponse> response = transport ? transport(request) : std::nullopt;
    if (!response || !response->isHTTP)
        return failed;
    // A redirect may end anywhere; only an https answer from the feed's own host counts.
    if (!response->url.isEmpty() && !WebAddress::staysOnHttpsHost(feed.url, response->url))
        return failed;
    // A 304 counts only when validators were allowed; otherwise there is no cached body for it to
    // refer to, and the next feed gets its turn.
    if (response->status == 304)
        return useValidators ? FetchResult{FetchResult::Kind::notModified, std::nullopt} : failed;
    if (response->status != 200)
        return failed;
    auto decoded = MoreAppsValidator::decode(response->body, feed.maxApps, hosts);
    if (!decoded)
        return failed;
    // Copied, not moved, so the response moved into the result below still holds its own body.
    QByteArray body = response->body;
    return FetchResult{FetchResult::Kind::newFeed,
                       NewFeed{std::move(decoded).value(), std::move(body), std::move(*response)}};
}

std::optional<QString> MoreAppsLoader::storableHeader(const MoreAppsResponse& response, const QByteArray& name)
{
    const auto value = response.header(name);
    if (!value || value->isEmpty() || value->size() > headerLimit)
        return std::nullopt;
    // Only bytes 0x20 to 0x7e pass. That excludes line breaks, so a stored value can go back into
    // a request header as one line, and the Latin-1 conversions in both directions lose nothing.
    for (const char byte : *value) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x20 || c > 0x7e)
            return std::nullopt;
    }
    return QString::fromLatin1(*value);
}

void fromJson(const Json::Value& value, MoreAppsLoader::Meta& out)
{
    Json::object(value);
    out.etag = Json::readOptionalKey<QString>(value, "etag");
    out.lastModified = Json::readOptionalKey<QString>(value, "lastModified");
    out.checkedAt = Json::readOptionalKey<Date>(value, "checkedAt");
    out.url = Json::readOptionalKey<QString>(value, "url");
}

// Unset fields are left out rather than written as null. The key names must match those read by
// fromJson, or stored values would be lost on the next read.
Json::Value toJson(const MoreAppsLoader::Meta& value)
{
    Json::Value result = Json::Value::object();
    if (value.etag)
        result["etag"] = Json::string(*value.etag);
    if (value.lastModified)
        result["lastModified"] = Json::string(*value.lastModified);
    if (value.checkedAt)
        result["checkedAt"] = Json::date(*value.checkedAt);
    if (value.url)
        result["url"] = Json::string(*value.url);
    return result;
}
