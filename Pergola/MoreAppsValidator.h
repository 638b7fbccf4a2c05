#pragma once

#include "MoreAppsFeed.h"
#include "MoreAppsHosts.h"

#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <set>

// Turns feed bytes into a feed that satisfies every rule, or refuses the whole document
// with one error. Every feed the module shows passes through `decode`: a download, the
// cached copy and the built-in copy alike. Pure: safe on any thread.
//
// "Characters" below are user-perceived characters (grapheme clusters); character
// classes are tested per code point; display texts are also bounded in UTF-16 units; only
// the size cap counts bytes.
namespace MoreAppsValidator {

inline constexpr int schemaVersion = 1;
// Entry limits: the primary feed, the cache and the built-in copy; the fallback feed.
inline constexpr int primaryLimit = 200;
inline constexpr int fallbackLimit = 60;
// The largest document that is parsed at all, in bytes (exactly this many pass).
inline constexpr qsizetype maxBytes = 262144;

// The 13 tint names a feed may use, compared exactly.
const std::set<QString>& allowedTints();

// Size cap, strict JSON decoding (unknown keys ignored, null an absent optional, a wrong
// type refuses the document as notJSON), then `validate`. The feed comes back exactly as
// decoded. A `maxApps` below 1 acts as 1.
Result<MoreAppsFeed, MoreAppsError> decode(const QByteArray& bytes, int maxApps,
                                           const MoreAppsHosts& hosts = MoreAppsHosts::standard());

// Schema, entry count, then every entry in document order, each check in a fixed order;
// the first failure is the answer.
std::optional<MoreAppsError> validate(const MoreAppsFeed& feed, int maxApps,
                                      const MoreAppsHosts& hosts = MoreAppsHosts::standard());

// An https link to one of the configured hosts, with no user, password, port, query or
// fragment, at most 200 characters, and no control or white-space character.
bool isAllowedURL(const QString& text, const MoreAppsHosts& hosts = MoreAppsHosts::standard());

// 1 to 60 characters of a–z, 0–9 and "-", not starting with "-".
bool isSlug(const QString& text);

// The most UTF-16 units a display text may spend per character of its maximum: room for
// a flag (four units) or a letter with a few marks, none for a character of a thousand.
inline constexpr int maxUnitsPerCharacter = 4;

// At most `maxLength` characters and `maxLength` × maxUnitsPerCharacter UTF-16 units; not
// blank once horizontal space is trimmed; no line or paragraph separator, control, format,
// surrogate, private-use or unassigned code point.
bool isDisplayText(const QString& text, int maxLength);

} // namespace MoreAppsValidator
