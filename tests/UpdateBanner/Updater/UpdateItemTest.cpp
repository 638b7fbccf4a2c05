/*
 * Checks the path of an update from feed text to a verified package, without any windows. Versions
 * are parsed and compared, a feed is turned into items, the best item is picked for a running
 * version, and a package is signed and verified. A broken feed fails as a whole, while a broken
 * item is dropped and leaves its neighbours in place. The tests don't depend on each other and
 * share only a feed wrapper and a constant signature.
 */
#include "PackageSignature.h"
#include "ReleaseNotes.h"
#include "UpdateItem.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace SoftwareUpdate;

namespace {

TEST(UpdateItemTest, VersionsAreDottedNumbersComparedPartByPart)
{
    // The last value is the sign expected from the comparison. Missing parts count as zero, so 1.2
    // equals 1.2.0, and parts compare as numbers, so 1.10 is above 1.9 because 10 is more than 9.
    const std::vector<std::tuple<QString, QString, int>> cases = {
        {"1.2", "1.2.0", 0}, {"1.10", "1.9", 1}, {"2", "1.99.99", 1}, {"1.0.1", "1.0.10", -1}, {"0.9", "1.0", -1},
    };
    // The parse results are used without a test, so each version in the table above has to be a
    // valid one.
    for (const auto& [a, b, sign] : cases)
        EXPECT_EQ(compareVersions(*parseVersion(a), *parseVersion(b)), sign) << a.toStdString() << " vs " << b.toStdString();
    // The eleven nines don't fit a 32-bit number. The line breaks matter because a pattern ending
    // in $ would still accept one trailing newline.
    for (const QString bad : {"", "1..2", "1.2b", "-1", "1.2 ", "v1.2", "99999999999", "2.0.0\n", "\n2.0.0", "2.0.0\r\n"})
        EXPECT_FALSE(parseVersion(bad)) << bad.toStdString();
}

// Pastes the items in as they are, with no escaping, so callers pass finished JSON objects
// separated by commas.
QByteArray feedWith(const QByteArray& items)
{
    return "{\"items\": [" + items + "]}";
}

// It has the 64 bytes a feed signature needs but signs nothing, which is enough here because
// parsing checks the form and not the package.
const QByteArray signature64 = QByteArray(64, 'x').toBase64();

// Seven items go in and two come out. An item falls for a fault in its version, a field's type or
// its download, while a bad optional link costs only that link.
TEST(UpdateItemTest, FeedReadsItemsAndDropsOnlyTheBadOnes)
{
    const QByteArray feed = feedWith(
        "{\"version\": \"1.2.0\", \"displayVersion\": \"1.2\", \"notes\": \"<p>Faster</p>\", \"notesFormat\": \"html\","
        " \"releaseNotesLink\": \"https://example.com/notes\", \"fullReleaseNotesLink\": \"http://example.com/all\","
        " \"critical\": true, \"download\": {\"url\": \"https://example.com/ovelle_1.2.0.deb\", \"length\": 42,"
        " \"signature\": \"" + signature64 + "\"}},"
        "{\"version\": \"1.3 beta\"},"                                      // bad version
        "{\"version\": \"1.4\", \"critical\": \"yes\"},"                    // wrong type
        "{\"version\": \"1.5\", \"download\": {\"url\": \"http://example.com/x.deb\", \"length\": 1, \"signature\": \""
        + signature64 + "\"}},"                                             // insecure download
        "{\"version\": \"1.6\", \"download\": {\"url\": \"https://example.com/x.deb\", \"length\": 0, \"signature\": \""
        + signature64 + "\"}},"                                             // no length
        "{\"version\": \"1.7\", \"download\": {\"url\": \"https://example.com/x.deb\", \"length\": 5, \"signature\": \"c2hvcnQ=\"}},"
        "{\"version\": \"1.1\", \"infoLink\": \"https://example.com/1.1\"}");
    const auto items = parseFeed(feed);
    ASSERT_TRUE(items) << items.error().toStdString();
    // The two survivors are the first and the last item of the feed, and they keep that order. The
    // 1.7 item is out because eight base64 characters hold at most six bytes, not 64.
    ASSERT_EQ(items->size(), 2u);

    const UpdateItem& first = items->at(0);
    EXPECT_EQ(first.version, "1.2.0");
    EXPECT_EQ(first.displayVersion, "1.2");
    EXPECT_EQ(first.notes, "<p>Faster</p>");
    EXPECT_EQ(first.releaseNotesLink, QUrl("https://example.com/notes"));
    EXPECT_EQ(first.fullReleaseNotesLink, std::nullopt); // http link left out
    EXPECT_TRUE(first.critical);
    ASSERT_TRUE(first.download);
    EXPECT_EQ(first.download->length, 42);
    EXPECT_EQ(first.download->signature.size(), 64);
    EXPECT_FALSE(first.informationOnly());

    const UpdateItem& info = items->at(1);
    // An item with a link and no download counts as information only. It names no display version
    // either, so its machine version stands in.
    EXPECT_TRUE(info.informationOnly());
    EXPECT_EQ(info.displayVersion, "1.1");
    EXPECT_EQ(info.infoPage(), QUrl("https://example.com/1.1"));
}

TEST(UpdateItemTest, FeedFailsWhole)
{
    // Here the outer shape is wrong: no JSON, no items, items that aren't a list, a list at the
    // top, or one byte over the size limit. Each must give an error and not an empty list, which
    // would look like a feed without updates.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray("{}"), QByteArray("{\"items\": {}}"),
                                  QByteArray("[1, 2]"), QByteArray(maximumFeedBytes + 1, ' ')})
        EXPECT_FALSE(parseFeed(bad)) << bad.left(20).toStdString();
}

// The version meant for users comes from the feed as it stands: it is shown as one short
// line of plain text, and an item with nothing left to show shows its machine version.
TEST(UpdateItemTest, DisplayVersionIsOneShortPlainLine)
{
    const QString combining = QStringLiteral("2") + QString(200000, QChar(0x0301));
    struct Case {
        const char* name;
        QString given;
        QString shown; // empty: only bounded, starting with `starts`
        QString starts = {};
    };
    // Whitespace and line breaks fold into one space and are trimmed at the ends, while invisible
    // marks vanish without leaving a space. So the control character case turns its newline into a
    // space, loses the rest, and gives 1.2 (beta).
    const std::vector<Case> cases = {
        {"ordinary", "1.2 (Spring)", "1.2 (Spring)"},
        {"spaces at the ends and inside", "  1.2 \u00A0  beta ", "1.2 beta"},
        {"a million digits", QString(1000000, u'7'), {}, "7777777"},
        {"combining marks", combining, {}, "2\u0301"},
        {"control characters", "1.2\n(beta)\t\u0007\u0001\u009B", "1.2 (beta)"},
        {"line and paragraph separators", "1.2\u2028beta\u2029two", "1.2 beta two"},
        {"direction overrides and isolates", "\u202Eatad\u202C 1.2\u2066x\u2069\u200F", "atad 1.2x"},
        {"zero-width and byte-order marks", "1\u200B.\u200D2\uFEFF", "1.2"},
        {"empty after cleaning", "\u202E\u200B\n\t \u0007", "1.2.0"},
        {"empty", "", "1.2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Qt writes the JSON here, so control characters and quotes in the samples are escaped
        // properly and reach the parser as given.
        QJsonObject item{{"version", "1.2.0"}, {"displayVersion", c.given}};
        const auto items = parseFeed(QJsonDocument(QJsonObject{{"items", QJsonArray{item}}}).toJson(QJsonDocument::Compact));
        ASSERT_TRUE(items) << items.error().toStdString();
        ASSERT_EQ(items->size(), 1u);
        const QString shown = items->front().displayVersion;
        // One character beyond the limit is allowed for the ellipsis added when a version is cut.
        EXPECT_LE(shown.size(), maximumShownVersion + 1);
        EXPECT_FALSE(shown.contains(u'\n'));
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(shown, c.shown);
        } else {
            EXPECT_TRUE(shown.startsWith(c.starts)) << shown.left(40).toStdString();
            EXPECT_TRUE(shown.endsWith(u'\u2026'));
        }
    }
    // Absent: the machine version.
    const auto plain = parseFeed(feedWith("{\"version\": \"3.1\"}"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->front().displayVersion, "3.1");
}

TEST(UpdateItemTest, OversizedNotesAreLeftOut)
{
    // One byte over the limit costs the item its notes but not its place in the feed. The notes
    // limit has to stay below the feed limit, or the whole feed would be refused instead.
    const QByteArray notes(maximumNotesBytes + 1, 'a');
    const auto items = parseFeed(feedWith("{\"version\": \"2\", \"notes\": \"" + notes + "\"}"));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_FALSE(items->at(0).notes);
}

TEST(UpdateItemTest, BestItemIsTheHighestAboveRunningAndSkipped)
{
    auto item = [](const char* v) {
        UpdateItem i;
        i.version = v;
        return i;
    };
    // The list is out of order on purpose: the pick has to come from comparing versions and not
    // from the position in the feed.
    const std::vector<UpdateItem> items = {item("1.0"), item("1.2"), item("0.9"), item("1.1")};
    EXPECT_EQ(bestItem(items, "1.0.0", std::nullopt, false)->version, "1.2");
    EXPECT_FALSE(bestItem(items, "1.2", std::nullopt, true));      // never the running version
    EXPECT_FALSE(bestItem(items, "2.0", std::nullopt, true));      // never a downgrade
    // Nothing is offered although 1.1 is also above 1.0: skipping the highest version doesn't
    // bring up the next one down.
    EXPECT_FALSE(bestItem(items, "1.0", QString("1.2"), false));   // skipped in the background
    // A skipped version hides only itself, so a huge one doesn't block the lower 1.2. The fallback
    // to an empty item makes a missing result fail the comparison instead of being dereferenced.
    EXPECT_EQ(bestItem(items, "1.0", QString("2147483647"), false).value_or(UpdateItem{}).version, "1.2"); // not a floor
    EXPECT_EQ(bestItem(items, "1.0", QString("1.2"), true)->version, "1.2"); // shown on request
    EXPECT_EQ(bestItem(items, "1.0", QString("1.1"), false)->version, "1.2"); // a newer one still shows
    EXPECT_FALSE(bestItem(items, "", std::nullopt, true));          // no running version, no offer
}

TEST(UpdateItemTest, SignatureChecksLengthAndEveryByte)
{
    const auto keys = PackageSignature::generate();
    const auto other = PackageSignature::generate();
    // That is 204,817 bytes, not a round number of kilobytes, so code reading in blocks of that
    // kind also meets a short last one.
    QByteArray package(200 * 1024 + 17, '\0');
    for (int i = 0; i < package.size(); ++i)
        package[i] = char(i * 31);
    QBuffer source(&package);
    source.open(QIODevice::ReadOnly);
    const auto signature = PackageSignature::sign(source, "1.2.0", keys.secretKey);
    ASSERT_TRUE(signature);

    // Takes the bytes by value and opens a new buffer each time, so each check reads from the
    // start. The signature stays the same throughout, and only the arguments vary.
    auto check = [&](QByteArray bytes, std::int64_t length, const QByteArray& publicKey, const QString& version = "1.2.0") {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return PackageSignature::verify(buffer, version, length, *signature, publicKey);
    };
    EXPECT_EQ(check(package, package.size(), keys.publicKey), PackageSignature::Check::valid);
    // 1.2 and 1.2.0 compare as equal versions, yet the signature covers the version's exact text,
    // so the shorter spelling fails.
    EXPECT_EQ(check(package, package.size(), keys.publicKey, "1.2"), PackageSignature::Check::badSignature);
    EXPECT_EQ(check(package, package.size(), keys.publicKey, "9.9.9"), PackageSignature::Check::badSignature);
    QByteArray tampered = package;
    // Flips a single bit deep inside the package. The length stays right, so only the signature
    // can reveal the change.
    tampered[100000] = char(tampered[100000] ^ 1);
    EXPECT_EQ(check(tampered, package.size(), keys.publicKey), PackageSignature::Check::badSignature);
    EXPECT_EQ(check(package, package.size(), other.publicKey), PackageSignature::Check::badSignature);
    // One byte missing and one byte too many both count as a wrong length, which is reported apart
    // from a bad signature.
    EXPECT_EQ(check(package.left(package.size() - 1), package.size(), keys.publicKey), PackageSignature::Check::wrongLength);
    EXPECT_EQ(check(package + "x", package.size(), keys.publicKey), PackageSignature::Check::wrongLength);

    // Only dotted-number versions are signed: nothing can run into the length line.
    QBuffer again(&package);
    // Signing reads its device, so this attempt gets a new buffer at the start and can fail only
    // because of the version.
    again.open(QIODevice::ReadOnly);
    EXPECT_FALSE(PackageSignature::sign(again, "1.2.0\nlength 5", keys.secretKey));

    EXPECT_EQ(PackageSignature::publicKeyFromBase64(keys.publicKey.toBase64()), keys.publicKey);
    // Text that decodes but is too short for a key is refused, just like text that isn't base64 at
    // all.
    EXPECT_FALSE(PackageSignature::publicKeyFromBase64("c2hvcnQ="));
    EXPECT_FALSE(PackageSignature::publicKeyFromBase64("not base64!"));
}

} // namespace
