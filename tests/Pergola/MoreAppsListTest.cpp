/*
 * Exercises the start, filtering, change signals and refresh of a MoreAppsList, then entry links
 * and the sandbox's network check. The list tests share a fixture with a temporary cache folder
 * and a fake transport that records requests, so a test can plant a feed on disk or as an answer
 * and see which one the list took. Feeds differ in their number of apps, which makes the count
 * reveal the source. A list built with true as its last argument joins a start shared across the
 * process, so that state has to be cleared between tests.
 */
#include "MoreAppsFixtures.h"
#include "MoreAppsList.h"
#include "MoreAppsValidator.h"

#include "TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace MoreAppsFixtures;

// Every loader in the list tests gets this one instant, so no time passes between two refreshes
// and the second is not yet due.
const Date now{700000000};

// Only the network permission varies. The id and bundle id given here are what the filter matches
// to leave out this app's own entry.
MoreAppsConfig directConfig(bool allowsNetwork = false)
{
    return MoreAppsConfig(QStringLiteral("ovelle"), std::nullopt, true, QStringLiteral("app.ovelle.Ovelle"),
                          allowsNetwork, hosts());
}

// Keeps the feed's order, so comparing two results checks the order of the apps as well as which
// ones are there.
std::vector<QString> ids(const std::vector<MoreAppsEntry>& apps)
{
    std::vector<QString> result;
    for (const MoreAppsEntry& app : apps)
        result.push_back(app.id);
    return result;
}

std::vector<QString> ids(std::initializer_list<const char*> names)
{
    std::vector<QString> result;
    for (const char* name : names)
        result.push_back(QString::fromLatin1(name));
    return result;
}

// Dereferences the decoded result unchecked, so pass only bytes that make a valid feed.
MoreAppsFeed feed(const QByteArray& bytes)
{
    return *MoreAppsValidator::decode(bytes, 200, hosts());
}

class MoreAppsListTest : public ::testing::Test {
protected:
    // The shared start is static and outlives its lists. Clearing it here guards against what ran
    // earlier in the process, and clearing it in TearDown guards whatever runs next.
    void SetUp() override { MoreAppsList::resetSharedStart(); }
    void TearDown() override { MoreAppsList::resetSharedStart(); }

    QString cache() const { return QString::fromStdString(m_folder.path().string()); }
    // Writes the file that the loader reads as its cache, which lets a test change the feed on
    // disk while a list is alive.
    void writeCache(const QByteArray& bytes) { writeFile(QDir(cache()).filePath(QStringLiteral("more-apps.json")), bytes); }

    TestSupport::TemporaryFolder m_folder;
    FakeTransport m_transport;
};

TEST_F(MoreAppsListTest, StartsFromTheSharedStartElseTheCacheElseTheBuiltInCopy)
{
    // Nothing anywhere: empty, and the next list tries again.
    MoreAppsList empty(directConfig(), loader(cache(), m_transport, now, QByteArray("not a feed")), true);
    EXPECT_TRUE(empty.apps().empty());
    EXPECT_EQ(empty.source(), MoreAppsSource::none);
    // An empty start must not be shared, or the next list would inherit nothing instead of reading
    // the cache.
    EXPECT_FALSE(MoreAppsList::sharedStart().has_value());

    // Two apps in the cache against one in the built-in copy: seeing app1 and app2 below means the
    // cache won.
    writeCache(feedOf(2));
    MoreAppsList first(directConfig(), loader(cache(), m_transport, now, feedOf(1)), true);
    EXPECT_EQ(ids(first.apps()), ids({"app1", "app2"}));
    EXPECT_EQ(first.source(), MoreAppsSource::cache);

    // The cache changes on disk; a later list of the run still starts from the first's feed.
    writeCache(feedOf(3));
    MoreAppsList second(directConfig(), loader(cache(), m_transport, now), true);
    EXPECT_EQ(ids(second.apps()), ids({"app1", "app2"}));
    // The shared start carries its source along with the feed, so the second list reports the
    // cache although it did not read the file.
    EXPECT_EQ(second.source(), MoreAppsSource::cache);

    // A list that does not use the shared start reads the cache itself.
    MoreAppsList own(directConfig(), loader(cache(), m_transport, now), false);
    EXPECT_EQ(own.apps().size(), 3u);

    // The built-in copy, when the cache is not valid.
    MoreAppsList::resetSharedStart();
    // Valid JSON but no feed, so the loader moves on to the built-in copy. Without the reset
    // above, the shared two-app feed would be used before the file was looked at.
    writeCache("{}");
    MoreAppsList bundled(directConfig(), loader(cache(), m_transport, now, feedOf(1)), true);
    EXPECT_EQ(ids(bundled.apps()), ids({"app1"}));
    EXPECT_EQ(bundled.source(), MoreAppsSource::bundled);
    EXPECT_EQ(MoreAppsList::sharedStart()->second, MoreAppsSource::bundled);
    // Building a list asks nothing of the network; that is left to refresh().
    EXPECT_TRUE(m_transport.requests().empty());
}

TEST_F(MoreAppsListTest, FiltersOutThisAppAndKeepsOnlyStoreLinksInStoreBuilds)
{
    auto entryAt = [](const char* id, const char* url, std::optional<const char*> bundleId = std::nullopt) {
        MoreAppsEntry e{QString::fromLatin1(id), QStringLiteral("N"), QStringLiteral("D"), QStringLiteral("app.fill"),
                        QStringLiteral("blue"), QString::fromLatin1(url), std::nullopt, std::nullopt};
        if (bundleId)
            e.bundleId = QString::fromLatin1(*bundleId);
        return e;
    };
    // Each entry tests one rule: "ovelle" goes by id and "twin" by bundle id, while "cased" stays
    // because bundle ids are compared with case. "loud" counts as a store link because host names
    // ignore case. "broken" has a space in its URL, which a direct build lets through and a store
    // build does not.
    const std::vector<MoreAppsEntry> entries{
        entryAt("ovelle", "https://store.test/app/ovelle"),
        entryAt("site", "https://maker.test/site"),
        entryAt("pay", "https://shop.pay.test/pay"),
        entryAt("store", "https://store.test/app/store"),
        entryAt("loud", "https://STORE.test/app/loud"),
        entryAt("twin", "https://store.test/app/twin", "app.ovelle.Ovelle"),
        entryAt("cased", "https://store.test/app/cased", "APP.ovelle.Ovelle"),
        entryAt("broken", "https://store.test/a b"),
    };
    const struct {
        const char* label;
        bool isDirect;
        // Without a bundle id "twin" cannot be recognised and stays, while "ovelle" still goes by
        // its id.
        std::optional<QString> bundleID;
        std::vector<QString> expected;
    } cases[] = {
        {"direct", true, QStringLiteral("app.ovelle.Ovelle"), ids({"site", "pay", "store", "loud", "cased", "broken"})},
        {"direct, no bundle id", true, std::nullopt, ids({"site", "pay", "store", "loud", "twin", "cased", "broken"})},
        {"App Store", false, QStringLiteral("app.ovelle.Ovelle"), ids({"store", "loud", "cased"})},
    };
    for (const auto& c : cases) {
        const MoreAppsConfig config(QStringLiteral("ovelle"), std::nullopt, c.isDirect, c.bundleID, false, hosts());
        EXPECT_EQ(ids(MoreAppsList::visibleApps(entries, config)), c.expected) << c.label;
    }
}

TEST_F(MoreAppsListTest, SignalsOnlyOnChange)
{
    MoreAppsList list(directConfig(), loader(cache(), m_transport, now), true);
    QSignalSpy apps(&list, &MoreAppsList::appsChanged);
    QSignalSpy source(&list, &MoreAppsList::sourceChanged);

    // The first apply changes both apps and source, one signal each. The identical second one must
    // stay silent.
    list.apply(feed(feedOf(2)), MoreAppsSource::cache);
    list.apply(feed(feedOf(2)), MoreAppsSource::cache);
    EXPECT_EQ(apps.count(), 1);
    EXPECT_EQ(source.count(), 1);

    // Same apps from another source: only sourceChanged fires, taking its count from 1 to 2.
    list.apply(feed(feedOf(2)), MoreAppsSource::network);
    EXPECT_EQ(apps.count(), 1);
    EXPECT_EQ(source.count(), 2);

    // A feed that differs only in this app's own (filtered) entry shows the same list.
    list.apply(feed(feedBytes({entry(QStringLiteral("app1")), entry(QStringLiteral("app2")), entry(QStringLiteral("ovelle"))})),
               MoreAppsSource::network);
    // The comparison is made after filtering: three entries come in, "ovelle" is dropped, and app1
    // and app2 are what was already shown.
    EXPECT_EQ(apps.count(), 1);

    // The ids stay the same and only a name differs, so the comparison has to cover an entry's
    // contents too.
    Json::Value renamed = entry(QStringLiteral("app2"));
    renamed["name"] = "Renamed";
    list.apply(feed(feedBytes({entry(QStringLiteral("app1")), renamed})), MoreAppsSource::network);
    EXPECT_EQ(apps.count(), 2);
    EXPECT_EQ(list.apps()[1].name, QStringLiteral("Renamed"));
}

TEST_F(MoreAppsListTest, RefreshWithoutTheNetworkAsksNothing)
{
    writeCache(feedOf(2));
    MoreAppsList list(directConfig(false), loader(cache(), m_transport, now), true);
    // An answer with three apps stands ready, so a request that slipped through would show up as a
    // changed list.
    m_transport.answer(primary(), ok(feedOf(3)));
    QSignalSpy apps(&list, &MoreAppsList::appsChanged);
    QSignalSpy finished(&list, &MoreAppsList::refreshFinished);

    list.refresh();
    // A fixed wait works whether refreshFinished comes during refresh() or later.
    // QSignalSpy::wait() would miss a signal already sent, since it waits for a new one.
    QTest::qWait(50);

    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(apps.count(), 0);
    EXPECT_EQ(list.source(), MoreAppsSource::cache);
    EXPECT_TRUE(m_transport.requests().empty());
    // A refresh that is not allowed must leave no record on disk either.
    EXPECT_FALSE(QFileInfo::exists(QDir(cache()).filePath(QStringLiteral("more-apps.meta.json"))));
}

TEST_F(MoreAppsListTest, RefreshWithTheNetworkShowsANewFeedAndSharesIt)
{
    writeCache(feedOf(2));
    MoreAppsList list(directConfig(true), loader(cache(), m_transport, now), false);
    m_transport.answer(primary(), ok(feedOf(3)));
    QSignalSpy finished(&list, &MoreAppsList::refreshFinished);

    list.refresh();
    // Stops the test here if no answer comes, since the checks below need the new feed.
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(list.apps().size(), 3u);
    EXPECT_EQ(list.source(), MoreAppsSource::network);
    EXPECT_EQ(m_transport.requests().size(), 1u);

    // A list made afterwards starts from that feed, as the cache.
    MoreAppsList later(directConfig(true), loader(cache(), m_transport, now), true);
    // Three apps, not the two written at the start, so the refresh replaced what later lists start
    // from.
    EXPECT_EQ(later.apps().size(), 3u);
    EXPECT_EQ(later.source(), MoreAppsSource::cache);

    // The next refresh is not due: nothing is asked, nothing changes.
    QSignalSpy again(&later, &MoreAppsList::refreshFinished);
    QSignalSpy changed(&later, &MoreAppsList::appsChanged);
    later.refresh();
    // refreshFinished is sent even when nothing was due, so code waiting for it is not left
    // hanging.
    ASSERT_TRUE(again.wait(5000));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(later.source(), MoreAppsSource::cache);
    EXPECT_EQ(m_transport.requests().size(), 1u);
}

TEST(MoreAppsEntryLinks, LinkQueryAndTexts)
{
    // The query is added only to links on the maker's site, and only with a well-formed source: a
    // leading dash, a capital or 61 characters leave the link bare. Store and payment links stay
    // untouched even with a good source.
    const struct {
        const char* url;
        QString utmSource;
        const char* expected;
    } links[] = {
        {"https://maker.test/notes", QStringLiteral("ovelle"),
         "https://maker.test/notes?utm_source=ovelle&utm_medium=mac-app&utm_campaign=more-apps"},
        {"https://www.maker.test", QStringLiteral("ovelle"),
         "https://www.maker.test?utm_source=ovelle&utm_medium=mac-app&utm_campaign=more-apps"},
        {"https://maker.test/notes", QStringLiteral("-ovelle"), "https://maker.test/notes"},
        {"https://maker.test/notes", QStringLiteral("Ovelle"), "https://maker.test/notes"},
        {"https://maker.test/notes", QString(61, QLatin1Char('a')), "https://maker.test/notes"},
        {"https://store.test/app/notes/id1", QStringLiteral("ovelle"), "https://store.test/app/notes/id1"},
        {"https://shop.pay.test/buy", QStringLiteral("ovelle"), "https://shop.pay.test/buy"},
    };
    for (const auto& c : links) {
        MoreAppsEntry e{QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("D"), QStringLiteral("app.fill"),
                        QStringLiteral("blue"), QString::fromLatin1(c.url), std::nullopt, std::nullopt};
        const auto link = e.link(c.utmSource, hosts());
        ASSERT_TRUE(link.has_value()) << c.url;
        EXPECT_EQ(link->toString(QUrl::FullyEncoded), QString::fromLatin1(c.expected)) << c.url << " " << c.utmSource.toStdString();
    }
    // "%zz" is no valid percent escape. QUrl's tolerant parsing would repair it, but link() must
    // return nothing instead.
    MoreAppsEntry unparsable{QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("D"), QStringLiteral("app.fill"),
                             QStringLiteral("blue"), QStringLiteral("https://maker.test/%zz"), std::nullopt, std::nullopt};
    EXPECT_FALSE(unparsable.link(QStringLiteral("ovelle"), hosts()).has_value());

    MoreAppsEntry texts{QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("Quick notes."),
                        QStringLiteral("app.fill"), QStringLiteral("blue"), QStringLiteral("https://maker.test/notes"),
                        std::nullopt,
                        std::map<QString, MoreAppsEntry::Localized>{
                            {QStringLiteral("es"), {std::nullopt, QStringLiteral("Notas rápidas.")}},
                            {QStringLiteral("fr"), {QStringLiteral("Notes FR"), std::nullopt}},
                        }};
    // Name and detail fall back separately: "es" has only a detail, so its name is the entry's
    // own, and "fr" is the reverse.
    EXPECT_EQ(texts.localizedName(QStringLiteral("es")), QStringLiteral("Notes"));
    EXPECT_EQ(texts.localizedDetail(QStringLiteral("es")), QStringLiteral("Notas rápidas."));
    EXPECT_EQ(texts.localizedName(QStringLiteral("fr")), QStringLiteral("Notes FR"));
    EXPECT_EQ(texts.localizedDetail(QStringLiteral("fr")), QStringLiteral("Quick notes."));
    EXPECT_EQ(texts.localizedName(QStringLiteral("de")), QStringLiteral("Notes"));
    // Language codes are matched with case, so "ES" does not find "es".
    EXPECT_EQ(texts.localizedName(QStringLiteral("ES")), QStringLiteral("Notes"));
}

TEST(MoreAppsNetwork, FollowsTheSandboxsNetworkPermission)
{
    // Outside a sandbox the missing permission does not matter; inside one it decides.
    EXPECT_TRUE(MoreAppsNetwork::isAllowed(false, false));
    EXPECT_TRUE(MoreAppsNetwork::isAllowed(true, true));
    EXPECT_FALSE(MoreAppsNetwork::isAllowed(true, false));

    TestSupport::TemporaryFolder folder;
    const QString path = QString::fromStdString((folder.path() / ".flatpak-info").string());
    // Has to run before the loop below creates the file.
    EXPECT_TRUE(MoreAppsNetwork::isAllowedForFlatpakInfo(path)) << "no file: not sandboxed";

    // "network" counts only in the shared list of [Context], at any position. The same word under
    // sockets, or a shared line in [Instance], grants nothing. An empty file still means a
    // sandbox, so it is refused.
    const struct {
        const char* contents;
        bool allowed;
    } cases[] = {
        {"[Application]\nname=app.ovelle.Ovelle\n\n[Context]\nshared=network;ipc;\nsockets=x11;\n", true},
        {"[Context]\nshared=ipc;network\n", true},
        {"[Context]\nshared=ipc;\n", false},
        {"[Context]\nsockets=network;\n", false},
        {"[Instance]\nshared=network;\n[Context]\nshared=ipc;\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        writeFile(path, c.contents);
        EXPECT_EQ(MoreAppsNetwork::isAllowedForFlatpakInfo(path), c.allowed) << c.contents;
    }

    // A sandbox whose permissions cannot be read: no network.
    QFile::remove(path);
    // A directory at that path exists but cannot be read as a file. The file must be removed
    // first, because mkpath cannot create a directory in its place.
    QDir().mkpath(path);
    EXPECT_FALSE(MoreAppsNetwork::isAllowedForFlatpakInfo(path));
}

} // namespace
