#pragma once

#include "MoreAppsConfig.h"
#include "MoreAppsFeed.h"
#include "MoreAppsTexts.h"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

// What the list view shows, worked out without a window.

// The colour of a tint name, compared exactly: the 13 feed tints as fixed colours, blue
// for anything else.
QColor moreAppsTintColor(const QString& tint);
// The see-all row's tile colour.
QColor moreAppsGray();

// Symbols by name: a theme icon, else an SVG bundled with the module. Names come from
// feeds, so they are only ever looked up, never made into file paths.
namespace MoreAppsSymbols {
using Lookup = std::function<QIcon(const QString& name)>;

// The symbol every unknown name falls back to.
inline const QString fallbackName = QStringLiteral("app.fill");

// The module's own lookup: the desktop theme's icon of that name, with the module's
// bundled SVG behind it for the names it bundles; a null icon for other unknown names.
QIcon standard(const QString& name);
// `lookup` of the name, or of "app.fill" when that gives nothing.
QIcon resolve(const Lookup& lookup, const QString& name);
} // namespace MoreAppsSymbols

// One row of the list: an entry, or the see-all row.
struct MoreAppsRowContent {
    QString id;        // the entry's id; empty for the see-all row
    QString title;     // shown verbatim, as plain text
    QString detail;    // empty for the see-all row
    QString symbol;    // symbol name for the tile
    QColor tileColor;  // the tile's gradient base
    QColor arrowColor; // the trailing arrow's colour; invalid: the palette's accent
    QUrl link;         // what a click opens
    QString accessibleName;
    QString accessibleHint;
};

// A row for each entry whose link can be built from a validated https URL, in order;
// the others have no row. Texts in the given language.
std::vector<MoreAppsRowContent> moreAppsEntryRows(const std::vector<MoreAppsEntry>& apps, const MoreAppsConfig& config,
                                                  const MoreAppsTexts& texts);
// The last row of a direct build's list: a link to all of the maker's apps.
namespace SeeAllMacAppsRow {
// https://<maker>/mac with the UTM query; the source is `utmSource` when it is a slug,
// else "mac-app".
QUrl url(const QString& utmSource, const MoreAppsHosts& hosts);
// The row: a gray tile, "See all apps on <maker host>", that link.
MoreAppsRowContent content(const MoreAppsConfig& config, const MoreAppsTexts& texts);
} // namespace SeeAllMacAppsRow
