/*
 * Turns the bytes of an update feed into checked items and picks the one to offer. parseFeed
 * decodes the document and passes each entry to readItem, which throws on a bad entry so that it
 * is dropped while the others stay. bestItem then compares what is left with the running version.
 * Both steps rely on parseVersion and compareVersions for what counts as a version and which one
 * is newer, and neither keeps results between calls.
 */
#include "UpdateItem.h"

#include "ReleaseNotes.h"

#include "Support/Json.h"

#include <QDebug>
#include <QRegularExpression>

namespace SoftwareUpdate {

std::optional<QUrl> UpdateItem::infoPage() const
{
    // The first link present wins, from the most specific page to the most general; an item
    // without links gives none.
    for (const auto& link : {infoLink, releaseNotesLink, fullReleaseNotesLink}) {
        if (link)
            return link;
    }
    return std::nullopt;
}

std::optional<std::vector<int>> parseVersion(const QString& text)
{
    // Anchored on the whole text: "$" alone also matches before a final line feed, which
    // would let "2.0.0\n" through into file names, settings and the signed header.
    static const QRegularExpression dotted(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+)*")));
    if (!dotted.match(text).hasMatch())
        return std::nullopt;
    std::vector<int> parts;
    for (const QString& part : text.split(u'.')) {
        bool ok = false;
        // The pattern limits the characters but not the size: "1.2147483648" matches, yet its
        // second part does not fit an int, so the whole text is refused. Leading zeros vanish,
        // which makes "1.02" the same as "1.2".
        const int value = part.toInt(&ok);
        if (!ok)
            return std::nullopt;
        parts.push_back(value);
    }
    return parts;
}

int compareVersions(const std::vector<int>& a, const std::vector<int>& b)
{
    const size_t count = std::max(a.size(), b.size());
    for (size_t i = 0; i < count; ++i) {
        // The shorter list is padded with zeros: for {1, 2} against {1, 2, 1} the third pair is 0
        // and 1, so the result is -1.
        const int x = i < a.size() ? a[i] : 0;
        const int y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

namespace {

// An https address, or none: the layer never follows, opens or downloads anything else.
std::optional<QUrl> httpsLink(const Json::Value& item, std::string_view key)
{
    const Json::Value* value = Json::optional(item, key);
    if (!value)
        return std::nullopt;
    const QUrl url(Json::toString(*value), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    return url;
}

UpdateItem readItem(const Json::Value& value)
{
    const Json::Value& item = Json::object(value);
    UpdateItem result;
    result.version = Json::toString(Json::required(item, "version"));
    if (!parseVersion(result.version))
        Json::fail("The version “" + result.version.toStdString() + "” is not dotted numbers.");
    // Shown in windows, the bar and messages: one short line of plain text, whatever the
    // feed sends (a million digits once made the window half a million pixels wide).
    result.displayVersion = plainLine(Json::readOptionalKey<QString>(item, "displayVersion").value_or(QString()),
                                      maximumShownVersion);
    // The version goes through plainLine as well, because parseVersion sets no limit on the number
    // of parts or leading zeros.
    if (result.displayVersion.isEmpty())
        result.displayVersion = plainLine(result.version, maximumShownVersion);
    result.notes = Json::readOptionalKey<QString>(item, "notes");
    // Counted in UTF-8 bytes, not in QString units: "é" is one unit but two bytes. Notes of
    // exactly the maximum are kept.
    if (result.notes && result.notes->toUtf8().size() > maximumNotesBytes) {
        qWarning("Update feed: the notes of %s are too long and are left out.", qPrintable(result.version));
        result.notes.reset();
    }
    result.notesFormat = Json::readOptionalKey<QString>(item, "notesFormat");
    result.releaseNotesLink = httpsLink(item, "releaseNotesLink");
    result.fullReleaseNotesLink = httpsLink(item, "fullReleaseNotesLink");
    result.critical = Json::readOptionalKey<bool>(item, "critical").value_or(false);
    result.infoLink = httpsLink(item, "infoLink");
    // A missing download is allowed and makes the item information only. One that is present but
    // malformed fails the whole item, so a broken package is never presented as a mere notice.
    if (const Json::Value* download = Json::optional(item, "download")) {
        const Json::Value& object = Json::object(*download);
        PackageDownload package;
        const std::optional<QUrl> url = httpsLink(object, "url");
        if (!url)
            Json::fail("The download of " + result.version.toStdString() + " is not an https address.");
        package.url = *url;
        package.length = Json::toInt64(Json::required(object, "length"));
        if (package.length <= 0)
            Json::fail("The download length must be positive.");
        package.signature = QByteArray::fromBase64(Json::toString(Json::required(object, "signature")).toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
        // With the abort flag, invalid Base64 decodes to an empty array and fails this size test;
        // without it, stray characters would be skipped. Only the form is checked here, not
        // whether the signature matches a package.
        if (package.signature.size() != 64)
            Json::fail("The download signature is not 64 bytes of Base64.");
        result.download = package;
    }
    return result;
}

} // namespace

Result<std::vector<UpdateItem>, QString> parseFeed(const QByteArray& bytes)
{
    // Checked before decoding, so an oversized document is never parsed.
    if (bytes.size() > maximumFeedBytes)
        return QStringLiteral("The update feed is too large.");
    return Json::decode<std::vector<UpdateItem>>(bytes, [](const Json::Value& document) {
        std::vector<UpdateItem> items;
        for (const Json::Value& value : Json::array(Json::required(Json::object(document), "items"))) {
            // The try is inside the loop so that a bad entry costs only itself. A missing "items"
            // list throws outside it and fails the whole feed, while an empty list succeeds with
            // no items.
            try {
                items.push_back(readItem(value));
            } catch (const Json::DecodeError& e) {
                qWarning("Update feed: an item is left out: %s", e.what());
            } catch (const nlohmann::json::exception& e) {
                qWarning("Update feed: an item is left out: %s", e.what());
            }
        }
        return items;
    });
}

std::optional<UpdateItem> bestItem(const std::vector<UpdateItem>& items, const QString& running,
                                   const std::optional<QString>& skipped, bool userInitiated)
{
    // With an unreadable running version nothing can be called newer, so nothing is offered, even
    // when the user asked.
    const std::optional<std::vector<int>> current = parseVersion(running);
    if (!current)
        return std::nullopt;
    std::optional<UpdateItem> best;
    std::vector<int> bestVersion;
    for (const UpdateItem& item : items) {
        const auto version = parseVersion(item.version);
        if (!version || compareVersions(*version, *current) <= 0)
            continue;
        // Strictly higher, so the first of two equal versions stays. Running 1.2 with 1.2.0, 1.3
        // and 1.10 in the feed: the first is passed over as equal, 1.3 is taken, then 1.10
        // replaces it because 10 is above 3.
        if (!best || compareVersions(*version, bestVersion) > 0) {
            best = item;
            bestVersion = *version;
        }
    }
    // Not a floor: the feed is not signed, and a skipped made-up version far above every
    // real one must not hide the real ones that follow.
    if (best && !userInitiated && skipped) {
        // Compared as numbers, so a skipped "2.0" also hides "2.0.0". The next lower item is not
        // offered in its place, and a skipped text that does not parse hides nothing.
        if (const auto skippedVersion = parseVersion(*skipped); skippedVersion && compareVersions(*skippedVersion, bestVersion) == 0)
            return std::nullopt;
    }
    return best;
}

} // namespace SoftwareUpdate
