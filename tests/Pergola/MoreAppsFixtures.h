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

#include "MoreAppsLoader.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <memory>
#include <mutex>

namespace MoreAppsFixtures {

// A transport that answers from a script, by URL, and records every request it gets.
// A URL without a script line gets no answer (as a refused connection would).
// Safe to call from the refresh's worker thread.
class FakeTransport {
public:
    void answer(const QUrl& url, std::optional<MoreAppsResponse> response)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->script[url.toString()] = std::move(response);
    }

    std::vector<MoreAppsRequest> requests() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->requests;
    }

    MoreAppsTransport transport() const
    {
        return [state = m_state](const MoreAppsRequest& request) -> std::optional<MoreAppsResponse> {
            std::lock_guard lock(state->mutex);
            state->requests.push_back(request);
            const auto it = state->script.find(request.url.toString());
            return it == state->script.end() ? std::nullopt : it->second;
        };
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::map<QString, std::optional<MoreAppsResponse>> script;
        std::vector<MoreAppsRequest> requests;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

inline MoreAppsResponse ok(const QByteArray& body, std::vector<MoreAppsHeader> headers = {})
{
    return MoreAppsResponse{true, 200, QUrl(), std::move(headers), body};
}

inline MoreAppsResponse status(int code)
{
    return MoreAppsResponse{true, code, QUrl(), {}, {}};
}

inline QUrl primary() { return MoreAppsFeedSource::primaryURL(hosts()); }
inline QUrl fallback() { return MoreAppsFeedSource::fallbackURL(hosts()); }

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

inline std::optional<QByteArray> fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A loader on the test hosts over a cache folder, with a fixed clock and a fake transport.
inline MoreAppsLoader loader(const QString& cacheDirectory, const FakeTransport& transport, Date now,
                             std::optional<QByteArray> bundled = std::nullopt)
{
    return MoreAppsLoader{
        MoreAppsFeedSource::defaults(hosts()),
        cacheDirectory,
        [bundled] { return bundled; },
        [now] { return now; },
        transport.transport(),
        hosts(),
    };
}

} // namespace MoreAppsFixtures
