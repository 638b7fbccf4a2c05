#pragma once

#include "MoreAppsFeed.h"
#include "MoreAppsHosts.h"

#include "Support/Json.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Small feeds for the more-apps tests, on hosts of their own so no test depends on the
// build's configured hosts.
namespace MoreAppsFixtures {

inline MoreAppsHosts hosts()
{
    return {QStringLiteral("maker.test"), QStringLiteral("store.test"), QStringLiteral("pay.test")};
}

// A valid entry object on the maker's site: id, a name and detail, symbol, tint, url.
inline Json::Value entry(const QString& id = QStringLiteral("notes"))
{
    Json::Value value = Json::Value::object();
    value["id"] = id.toStdString();
    value["name"] = "Notes";
    value["detail"] = "Quick notes for the week.";
    value["symbol"] = "note.text";
    value["tint"] = "blue";
    value["url"] = ("https://maker.test/" + id).toStdString();
    return value;
}

inline QByteArray feedBytes(const std::vector<Json::Value>& entries, int schema = 1)
{
    Json::Value feed = Json::Value::object();
    feed["schema"] = schema;
    feed["apps"] = Json::Value::array();
    for (const Json::Value& e : entries)
        feed["apps"].push_back(e);
    return Json::dump(feed);
}

// A feed of `count` distinct valid entries named app1, app2 …
inline QByteArray feedOf(int count)
{
    std::vector<Json::Value> entries;
    for (int i = 1; i <= count; ++i)
        entries.push_back(entry(QStringLiteral("app%1").arg(i)));
    return feedBytes(entries);
}

} // namespace MoreAppsFixtures
