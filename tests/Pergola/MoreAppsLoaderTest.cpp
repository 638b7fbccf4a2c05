#include "MoreAppsFixtures.h"
#include "MoreAppsLoader.h"
#include "MoreAppsValidator.h"

#include "TestSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

using namespace MoreAppsFixtures;
using Meta = MoreAppsLoader::Meta;

const Date now{700000000};
const QByteArray oldFeed = feedOf(2);
const QByteArray newFeed = feedOf(3);
const QString etag = QStringLiteral("\"v1\"");
const QString modified = QStringLiteral("Tue, 02 Jan 2024 10:00:00 GMT");

QByteArray metaBytes(const Meta& meta)
{
    return *Json::encodeValue(meta);
}

Meta checkedAgo(double seconds, std::optional<QString> url = primary().toString())
{
    return Meta{etag, modified, now.addingSeconds(-seconds), std::move(url)};
}

// What a request must look like: its URL and its two conditional headers.
struct Sent {
    QUrl url;
    std::optional<QByteArray> ifNoneMatch;
    std::optional<QByteArray> ifModifiedSince;
};

const Sent plainPrimary{primary(), std::nullopt, std::nullopt};
const Sent plainFallback{fallback(), std::nullopt, std::nullopt};
const Sent conditionalPrimary{primary(), etag.toLatin1(), modified.toLatin1()};

// One due check: the files before, the script, and what must follow. An expected file of
// none means "unchanged".
struct RefreshCase {
    const char* label;
    std::optional<QByteArray> cacheBefore;
    std::optional<QByteArray> metaBefore;
    std::vector<std::pair<QUrl, std::optional<MoreAppsResponse>>> script;
    std::vector<Sent> sent;
    std::optional<int> answerCount; // entries of the answered feed; none: nothing answered
    std::optional<QByteArray> cacheAfter;
    std::optional<Meta> metaAfter;
    bool noFeeds = false;
};

MoreAppsResponse from(const QString& url, MoreAppsResponse response)
{
    response.url = QUrl(url);
    return response;
}

const std::vector<RefreshCase> refreshCases = {
    {"checked 86,399 s ago: not due", oldFeed, metaBytes(checkedAgo(86399)), {{primary(), ok(newFeed)}},
     {}, std::nullopt, std::nullopt, std::nullopt},
    {"checked exactly a day ago: due, conditional, new feed stored", oldFeed, metaBytes(checkedAgo(86400)),
     {{primary(), ok(newFeed, {{"etag", "\"v2\""}, {"Last-Modified", "Wed, 03 Jan 2024 10:00:00 GMT"}})}},
     {conditionalPrimary}, 3, newFeed,
     Meta{QStringLiteral("\"v2\""), QStringLiteral("Wed, 03 Jan 2024 10:00:00 GMT"), now, primary().toString()}},
    {"checked in the future: due", oldFeed, metaBytes(checkedAgo(-60)), {{primary(), status(304)}},
     {conditionalPrimary}, std::nullopt, std::nullopt, Meta{etag, modified, now, primary().toString()}},
    {"no meta: due, no validators", oldFeed, std::nullopt, {{primary(), ok(newFeed)}},
     {plainPrimary}, 3, newFeed, Meta{std::nullopt, std::nullopt, now, primary().toString()}},
    {"a meta that is not JSON starts from nothing", oldFeed, QByteArray("{\"etag\":"), {{primary(), ok(newFeed)}},
     {plainPrimary}, 3, newFeed, Meta{std::nullopt, std::nullopt, now, primary().toString()}},
    {"a meta with a wrong type starts from nothing", oldFeed,
     QByteArray(R"({"etag":"\"v1\"","checkedAt":"yesterday","url":"https://maker.test/mac/more-apps-2.json"})"),
     {{primary(), ok(newFeed)}}, {plainPrimary}, 3, newFeed,
     Meta{std::nullopt, std::nullopt, now, primary().toString()}},
    {"500, then the fallback's 61 entries are refused", oldFeed, metaBytes(checkedAgo(90000)),
     {{primary(), status(500)}, {fallback(), ok(feedOf(61))}},
     {conditionalPrimary, plainFallback}, std::nullopt, std::nullopt, Meta{etag, modified, now, primary().toString()}},
    {"304 to a conditional request: the fallback is not asked", oldFeed, metaBytes(checkedAgo(90000)),
     {{primary(), status(304)}, {fallback(), ok(newFeed)}},
     {conditionalPrimary}, std::nullopt, std::nullopt, Meta{etag, modified, now, primary().toString()}},
    {"304 without validators (no cache) fails over to the fallback", std::nullopt, metaBytes(checkedAgo(90000)),
     {{primary(), status(304)}, {fallback(), ok(newFeed, {{"ETag", "\"f1\""}})}},
     {plainPrimary, plainFallback}, 3, newFeed, Meta{QStringLiteral("\"f1\""), std::nullopt, now, fallback().toString()}},
    {"the stored url names the fallback: primary asked plainly", oldFeed,
     metaBytes(checkedAgo(90000, fallback().toString())), {{primary(), ok(newFeed)}},
     {plainPrimary}, 3, newFeed, Meta{std::nullopt, std::nullopt, now, primary().toString()}},
    {"a redirect to another host fails", oldFeed, metaBytes(checkedAgo(90000)),
     {{primary(), from(QStringLiteral("https://other.test/mac/more-apps-2.json"), ok(newFeed))}},
     {conditionalPrimary, plainFallback}, std::nullopt, std::nullopt, Meta{etag, modified, now, primary().toString()}},
    {"a redirect to http fails", oldFeed, metaBytes(checkedAgo(90000)),
     {{primary(), from(QStringLiteral("http://maker.test/mac/more-apps-2.json"), ok(newFeed))}},
     {conditionalPrimary, plainFallback}, std::nullopt, std::nullopt, Meta{etag, modified, now, primary().toString()}},
    {"a redirect within the host, in capitals, is kept", oldFeed, metaBytes(checkedAgo(90000)),
     {{primary(), from(QStringLiteral("https://MAKER.test/mac/feed.json"), ok(newFeed))}},
     {conditionalPrimary}, 3, newFeed, Meta{std::nullopt, std::nullopt, now, primary().toString()}},
    {"a 201-character ETag and a non-ASCII date are not stored", oldFeed, metaBytes(checkedAgo(90000)),
     {{primary(), ok(newFeed, {{"ETag", QByteArray(201, 'e')}, {"Last-Modified", "Mi\xc3\xa9 03 Jan"}})}},
     {conditionalPrimary}, 3, newFeed, Meta{std::nullopt, std::nullopt, now, primary().toString()}},
    {"a 200-character ETag is stored", oldFeed, metaBytes(checkedAgo(90000)),
     {{primary(), ok(newFeed, {{"ETag", QByteArray(200, 'e')}, {"Last-Modified", ""}})}},
     {conditionalPrimary}, 3, newFeed, Meta{QString(200, QLatin1Char('e')), std::nullopt, now, primary().toString()}},
    {"an invalid cache earns no validators", QByteArray("{}"), metaBytes(checkedAgo(90000)),
     {{primary(), ok(newFeed)}}, {plainPrimary}, 3, newFeed,
     Meta{std::nullopt, std::nullopt, now, primary().toString()}},
    {"no answer from either feed", oldFeed, metaBytes(checkedAgo(90000)), {},
     {conditionalPrimary, plainFallback}, std::nullopt, std::nullopt, Meta{etag, modified, now, primary().toString()}},
    {"an invalid body fails over", oldFeed, metaBytes(checkedAgo(90000)),
     {{primary(), ok("not json")}, {fallback(), ok(newFeed)}},
     {conditionalPrimary, plainFallback}, 3, newFeed, Meta{std::nullopt, std::nullopt, now, fallback().toString()}},
    {"a 404 and a 201 fail", oldFeed, metaBytes(checkedAgo(90000)),
     {{primary(), status(404)}, {fallback(), MoreAppsResponse{true, 201, QUrl(), {}, newFeed}}},
     {conditionalPrimary, plainFallback}, std::nullopt, std::nullopt, Meta{etag, modified, now, primary().toString()}},
    {"an answer that is not HTTP fails", oldFeed, metaBytes(checkedAgo(90000)),
     {{primary(), MoreAppsResponse{false, 0, QUrl(), {}, newFeed}}},
     {conditionalPrimary, plainFallback}, std::nullopt, std::nullopt, Meta{etag, modified, now, primary().toString()}},
    {"no feeds: the check time is still stored", oldFeed, metaBytes(checkedAgo(90000)), {},
     {}, std::nullopt, std::nullopt, Meta{etag, modified, now, primary().toString()}, true},
};

std::string dump(const std::optional<QByteArray>& bytes)
{
    return bytes ? bytes->left(120).toStdString() : std::string("(no file)");
}

// One row; an ASSERT ends only this row.
void runRefreshCase(const RefreshCase& c)
{
    TestSupport::TemporaryFolder folder;
    const QString cache = QString::fromStdString((folder.path() / "MoreApps").string());
    const QString feedPath = QDir(cache).filePath(QStringLiteral("more-apps.json"));
    const QString metaPath = QDir(cache).filePath(QStringLiteral("more-apps.meta.json"));
    if (c.cacheBefore)
        writeFile(feedPath, *c.cacheBefore);
    if (c.metaBefore)
        writeFile(metaPath, *c.metaBefore);

    FakeTransport transport;
    for (const auto& [url, response] : c.script)
        transport.answer(url, response);
    MoreAppsLoader subject = loader(cache, transport, now);
    if (c.noFeeds)
        subject.feeds.clear();

    const std::optional<MoreAppsFeed> answer = subject.refreshIfDue();

    if (c.answerCount) {
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(int(answer->apps.size()), *c.answerCount);
    } else {
        EXPECT_FALSE(answer.has_value());
    }

    const auto requests = transport.requests();
    ASSERT_EQ(requests.size(), c.sent.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].url, c.sent[i].url) << "request " << i;
        EXPECT_EQ(requests[i].header("Accept"), QByteArray("application/json"));
        EXPECT_EQ(requests[i].header("If-None-Match"), c.sent[i].ifNoneMatch) << "request " << i;
        EXPECT_EQ(requests[i].header("If-Modified-Since"), c.sent[i].ifModifiedSince) << "request " << i;
        EXPECT_EQ(requests[i].timeoutMs, 5000);
    }

    const auto cacheNow = fileBytes(feedPath);
    EXPECT_EQ(cacheNow, c.cacheAfter ? c.cacheAfter : c.cacheBefore)
        << "more-apps.json holds " << dump(cacheNow);
    const auto metaNow = fileBytes(metaPath);
    if (c.metaAfter) {
        ASSERT_TRUE(metaNow.has_value());
        const auto meta = Json::decodeValue<Meta>(*metaNow);
        ASSERT_TRUE(meta) << dump(metaNow);
        EXPECT_EQ(*meta, *c.metaAfter) << "more-apps.meta.json holds " << dump(metaNow);
    } else {
        EXPECT_EQ(metaNow, c.metaBefore) << "more-apps.meta.json holds " << dump(metaNow);
    }
}

TEST(MoreAppsLoader, RefreshOutcomes)
{
    for (const RefreshCase& c : refreshCases) {
        SCOPED_TRACE(c.label);
        runRefreshCase(c);
    }
}

TEST(MoreAppsLoader, ANewFeedThatCannotBeStoredIsStillAnswered)
{
    TestSupport::TemporaryFolder folder;
    const QString cache = QString::fromStdString(folder.path().string());
    // A folder where the feed file should be: the atomic write cannot replace it.
    QDir(cache).mkpath(QStringLiteral("more-apps.json"));
    FakeTransport transport;
    transport.answer(primary(), ok(newFeed, {{"ETag", "\"v2\""}}));

    const auto answer = loader(cache, transport, now).refreshIfDue();

    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->apps.size(), 3u);
    EXPECT_TRUE(QFileInfo(QDir(cache).filePath(QStringLiteral("more-apps.json"))).isDir());
    const auto meta = Json::decodeValue<Meta>(*fileBytes(QDir(cache).filePath(QStringLiteral("more-apps.meta.json"))));
    ASSERT_TRUE(meta);
    EXPECT_EQ(*meta, (Meta{std::nullopt, std::nullopt, now, std::nullopt}));
}

TEST(MoreAppsLoader, ANewFeedIsStoredByteForByte)
{
    TestSupport::TemporaryFolder folder;
    const QString cache = QString::fromStdString((folder.path() / "a" / "b").string());
    // Odd spacing and an unknown key: the cache keeps the body as it came, not re-encoded.
    const QByteArray body = "{ \"schema\" : 1,\n \"extra\": [1,2],\n \"apps\": [" + Json::dump(entry()) + "] }\n";
    FakeTransport transport;
    transport.answer(primary(), ok(body));

    ASSERT_TRUE(loader(cache, transport, now).refreshIfDue().has_value());
    EXPECT_EQ(fileBytes(QDir(cache).filePath(QStringLiteral("more-apps.json"))), body);
    // A second refresh the same moment is not due and asks nothing.
    ASSERT_FALSE(loader(cache, transport, now.addingSeconds(10)).refreshIfDue().has_value());
    EXPECT_EQ(transport.requests().size(), 1u);
}

TEST(MoreAppsLoader, InitialFeedComesFromTheCacheElseTheBuiltInCopy)
{
    const QByteArray bundled = feedOf(1);
    const struct {
        const char* label;
        std::optional<QByteArray> cache;
        std::optional<QByteArray> bundled;
        MoreAppsSource source;
        int count;
    } cases[] = {
        {"a valid cache", feedOf(2), bundled, MoreAppsSource::cache, 2},
        {"no cache", std::nullopt, bundled, MoreAppsSource::bundled, 1},
        {"an invalid cache", QByteArray(R"({"schema":1,"apps":[]})"), bundled, MoreAppsSource::bundled, 1},
        {"a cache over the size cap", QByteArray(262145, ' ').replace(0, oldFeed.size(), oldFeed), bundled,
         MoreAppsSource::bundled, 1},
        {"a cache of 201 entries", feedOf(201), bundled, MoreAppsSource::bundled, 1},
        {"an invalid built-in copy", std::nullopt, QByteArray("[]"), MoreAppsSource::none, 0},
        {"nothing at all", std::nullopt, std::nullopt, MoreAppsSource::none, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestSupport::TemporaryFolder folder;
        const QString cache = QString::fromStdString(folder.path().string());
        if (c.cache)
            writeFile(QDir(cache).filePath(QStringLiteral("more-apps.json")), *c.cache);
        FakeTransport transport;
        const auto [feed, source] = loader(cache, transport, now, c.bundled).loadInitial();
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(feed ? int(feed->apps.size()) : 0, c.count);
        EXPECT_TRUE(transport.requests().empty());
    }
}

TEST(MoreAppsLoader, TheBuiltInCopyIsAValidFeedOfOnlyThisApp)
{
    const auto bytes = MoreAppsLoader::readBundledCopy();
    ASSERT_TRUE(bytes.has_value());
    const auto feed = MoreAppsValidator::decode(*bytes, MoreAppsValidator::primaryLimit);
    ASSERT_TRUE(feed) << feed.error().debugText().toStdString();
    ASSERT_EQ(feed->apps.size(), 1u);
    EXPECT_EQ(feed->apps[0].id, QStringLiteral("ovelle"));
}

TEST(MoreAppsLoader, CacheFolderFollowsTheCacheLocationAndTheApplicationId)
{
    TestSupport::TemporaryFolder folder;
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(folder.path().string()));
    const QString base = QString::fromStdString(folder.path().string());

    EXPECT_EQ(MoreAppsLoader::defaultCacheDirectory(QStringLiteral("app.wrenfield.Ovelle")),
              base + QStringLiteral("/app.wrenfield.Ovelle/MoreApps"));
    EXPECT_EQ(MoreAppsLoader::defaultCacheDirectory(std::nullopt), base + QStringLiteral("/Pergola/MoreApps"));
    for (const char* odd : {"", "..", "../elsewhere", "a/b", ".hidden"})
        EXPECT_EQ(MoreAppsLoader::defaultCacheDirectory(QString::fromUtf8(odd)), base + QStringLiteral("/Pergola/MoreApps"))
            << odd;

    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
}

} // namespace
