#pragma once

#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

// The values of the update layer: what the feed offers, how far an offer has got, and the
// user's answers. The feed is a JSON document of our own behind an https address:
//
//   {"items": [{
//      "version": "1.2.0",                 dotted numbers, compared part by part
//      "displayVersion": "1.2",            optional: the version shown to users
//      "notes": "<p>…</p>",                optional, at most 256 KiB
//      "notesFormat": "html",              optional ("html" when absent)
//      "releaseNotesLink": "https://…",    optional
//      "fullReleaseNotesLink": "https://…",optional
//      "critical": false,                  optional
//      "infoLink": "https://…",            optional: the page of an information-only item
//      "download": {"url": "https://….deb", "length": 123, "signature": "<base64 Ed25519ph>"}
//   }]}
//
// An item without "download" is information only. The signature covers the item's
// version and the length as well as the package (PackageSignature.h), and the package's
// own control file must name the same version; scripts/sign-update prints all three.
namespace SoftwareUpdate {

// The signed package of an item.
struct PackageDownload {
    QUrl url;                  // https only
    std::int64_t length = 0;   // exact size in bytes, > 0
    QByteArray signature;      // 64-byte Ed25519ph signature of version, length and the whole file

    friend bool operator==(const PackageDownload&, const PackageDownload&) = default;
};

struct UpdateItem {
    QString version;                       // dotted numbers
    // The version meant for users: one line of at most maximumShownVersion units of plain
    // text (ReleaseNotes.h), the version when the feed gives none or nothing is left of it.
    QString displayVersion;
    std::optional<QString> notes;          // the release-notes description
    std::optional<QString> notesFormat;    // e.g. "html"
    std::optional<QUrl> releaseNotesLink;  // https only
    std::optional<QUrl> fullReleaseNotesLink;
    bool critical = false;
    std::optional<QUrl> infoLink;          // the page an information-only item opens
    std::optional<PackageDownload> download;

    // No package to install: the user is sent to a web page instead.
    bool informationOnly() const { return !download.has_value(); }
    // The page the standard window opens for an information-only item.
    std::optional<QUrl> infoPage() const;

    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

enum class UpdateStage { notDownloaded, downloaded, installing };

// How far the offered update has got, and whether the user started the check.
struct UserUpdateState {
    UpdateStage stage = UpdateStage::notDownloaded;
    bool userInitiated = false;

    friend bool operator==(const UserUpdateState&, const UserUpdateState&) = default;
};

// The answer to an update found or ready to install; the values are fixed.
enum class UpdateChoice { skip = 0, install = 1, dismiss = 2 };

// Feed limits: a bigger feed is refused whole; bigger notes are left out of their item.
inline constexpr std::int64_t maximumFeedBytes = 1024 * 1024;
inline constexpr qsizetype maximumNotesBytes = 256 * 1024;
// The largest package the layer downloads: far above any release of the application, far
// below what would fill the disk that holds the teacher's library.
inline constexpr std::int64_t maximumPackageBytes = 256 * 1024 * 1024;

// Dotted version numbers: "1.2.10" → {1, 2, 10}; none for anything else ("", "1..2",
// "1.2b", "-1", a part above 2^31).
std::optional<std::vector<int>> parseVersion(const QString& text);
// Part by part, missing parts counting as 0 ("1.2" == "1.2.0"). Both must parse.
int compareVersions(const std::vector<int>& a, const std::vector<int>& b);

// Reads a feed. Syntax errors and a document without an "items" array fail; an item
// with a bad version, a wrong-typed field or a malformed download is dropped alone; a
// link that is not https is left out.
Result<std::vector<UpdateItem>, QString> parseFeed(const QByteArray& bytes);

// The item to offer: the highest version above `running`; none when nothing qualifies,
// and, for a background check, none when that highest version is the `skipped` one. A
// skipped version hides only itself: a newer one is offered again.
std::optional<UpdateItem> bestItem(const std::vector<UpdateItem>& items, const QString& running,
                                   const std::optional<QString>& skipped, bool userInitiated);

} // namespace SoftwareUpdate
