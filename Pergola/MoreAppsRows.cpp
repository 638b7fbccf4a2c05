/*
 * Turns feed entries and the module's texts into plain row values that the view can draw and open
 * without knowing about feeds. Entry rows have their URL checked again before a link is built, and
 * an entry that fails is left out while the rest keep their order. The see-all row has no entry
 * behind it and builds its own link. Both kinds of row carry a symbol by name only; turning it
 * into an icon is a separate step through a lookup the caller supplies.
 */
#include "MoreAppsRows.h"

#include "MoreAppsValidator.h"

#include <map>

namespace {

// The platform palette's standard colours (light appearance), fixed so the tiles look
// the same on every desktop.
const std::map<QString, QColor>& tintColors()
{
    // The keys match MoreAppsValidator::allowedTints(). A name added only there would pass
    // validation and still be drawn blue. "blue" and "gray" must stay, since at() throws for a
    // missing key.
    static const std::map<QString, QColor> colors{
        {QStringLiteral("red"), QColor(255, 59, 48)},     {QStringLiteral("orange"), QColor(255, 149, 0)},
        {QStringLiteral("yellow"), QColor(255, 204, 0)},  {QStringLiteral("green"), QColor(52, 199, 89)},
        {QStringLiteral("mint"), QColor(0, 199, 190)},    {QStringLiteral("teal"), QColor(48, 176, 199)},
        {QStringLiteral("cyan"), QColor(50, 173, 230)},   {QStringLiteral("blue"), QColor(0, 122, 255)},
        {QStringLiteral("indigo"), QColor(88, 86, 214)},  {QStringLiteral("purple"), QColor(175, 82, 222)},
        {QStringLiteral("pink"), QColor(255, 45, 85)},    {QStringLiteral("brown"), QColor(162, 132, 94)},
        {QStringLiteral("gray"), QColor(142, 142, 147)},
    };
    return colors;
}

// The symbols the module draws itself and those of the built-in feed, by name.
const std::map<QString, QString>& bundledSymbols()
{
    // "app.fill" must stay here: it is fallbackName, the icon tried when another name gives
    // nothing.
    static const std::map<QString, QString> symbols{
        {QStringLiteral("app.fill"), QStringLiteral(":/Pergola/symbols/app.fill.svg")},
        {QStringLiteral("square.grid.2x2.fill"), QStringLiteral(":/Pergola/symbols/square.grid.2x2.fill.svg")},
        {QStringLiteral("arrow.up.forward.app"), QStringLiteral(":/Pergola/symbols/arrow.up.forward.app.svg")},
        {QStringLiteral("checklist"), QStringLiteral(":/Pergola/symbols/checklist.svg")},
    };
    return symbols;
}

} // namespace

QColor moreAppsTintColor(const QString& tint)
{
    const auto it = tintColors().find(tint);
    // An unlisted name such as "Red" is not an error: it gives the blue, QColor(0, 122, 255).
    return it != tintColors().end() ? it->second : tintColors().at(QStringLiteral("blue"));
}

QColor moreAppsGray()
{
    return tintColors().at(QStringLiteral("gray"));
}

namespace MoreAppsSymbols {

QIcon standard(const QString& name)
{
    const auto bundled = bundledSymbols().find(name);
    if (bundled != bundledSymbols().end())
        return QIcon::fromTheme(name, QIcon(bundled->second));
    // A null icon here is the signal that makes resolve() try the fallback name.
    return QIcon::fromTheme(name);
}

QIcon resolve(const Lookup& lookup, const QString& name)
{
    // Calling an empty std::function throws, so without a lookup the result is simply a null icon.
    QIcon icon = lookup ? lookup(name) : QIcon();
    if (icon.isNull() && lookup)
        icon = lookup(fallbackName);
    return icon;
}

} // namespace MoreAppsSymbols

std::vector<MoreAppsRowContent> moreAppsEntryRows(const std::vector<MoreAppsEntry>& apps, const MoreAppsConfig& config,
                                                  const MoreAppsTexts& texts)
{
    std::vector<MoreAppsRowContent> rows;
    for (const MoreAppsEntry& entry : apps) {
        // Only a link that passed the feed's link rule is ever opened, whatever the list
        // was given.
        if (!MoreAppsValidator::isAllowedURL(entry.url, config.hosts))
            continue;
        // The link can still fail to build after the URL has passed; such an entry gets no row
        // either.
        const std::optional<QUrl> link = entry.link(config.utmSource, config.hosts);
        if (!link)
            continue;
        const QString name = entry.localizedName(texts.languageCode());
        MoreAppsRowContent row;
        row.id = entry.id;
        row.title = name;
        row.detail = entry.localizedDetail(texts.languageCode());
        row.symbol = entry.symbol;
        row.tileColor = moreAppsTintColor(entry.tint);
        row.arrowColor = row.tileColor;
        row.link = *link;
        // The first match decides the wording. Of the hosts that isAllowedURL lets through, those
        // that are neither the App Store nor the maker's own site get the browser text.
        if (entry.isAppStore(config.hosts))
            row.accessibleName = texts.opensInAppStore(name);
        else if (entry.isOwnSite(config.hosts))
            row.accessibleName = texts.opensOnMakerSite(name, config.hosts);
        else
            row.accessibleName = texts.opensInBrowser(name);
        row.accessibleHint = row.detail;
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace SeeAllMacAppsRow {

QUrl url(const QString& utmSource, const MoreAppsHosts& hosts)
{
    // The source is joined into the query unescaped. A slug has no "&", "=" or space, so it cannot
    // add or break a parameter: "notes-app" is kept, "Notes App" becomes "mac-app".
    const QString source = MoreAppsValidator::isSlug(utmSource) ? utmSource : QStringLiteral("mac-app");
    QUrl link;
    link.setScheme(QStringLiteral("https"));
    link.setHost(hosts.maker);
    link.setPath(QStringLiteral("/mac"));
    link.setQuery(QStringLiteral("utm_source=") + source
                  + QStringLiteral("&utm_medium=mac-app&utm_campaign=more-apps&utm_content=all"));
    return link;
}

MoreAppsRowContent content(const MoreAppsConfig& config, const MoreAppsTexts& texts)
{
    // id, detail, arrowColor and accessibleHint keep their defaults; the invalid arrowColor is
    // what selects the palette's accent.
    MoreAppsRowContent row;
    row.title = texts.seeAll(config.hosts);
    row.symbol = QStringLiteral("square.grid.2x2.fill");
    row.tileColor = moreAppsGray();
    row.link = url(config.utmSource, config.hosts);
    row.accessibleName = row.title;
    return row;
}

} // namespace SeeAllMacAppsRow
