#pragma once

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// One HTTP header line, name and value as bytes.
using MoreAppsHeader = std::pair<QByteArray, QByteArray>;

// A GET request for a feed.
struct MoreAppsRequest {
    QUrl url;
    std::vector<MoreAppsHeader> headers; // sent in this order
    int timeoutMs = 5000;                // the longest wait without data

    // The first header of that name (compared without regard to case); none when absent.
    std::optional<QByteArray> header(const QByteArray& name) const;
    friend bool operator==(const MoreAppsRequest&, const MoreAppsRequest&) = default;
};

// What came back. A body longer than the validator's cap is cut after the first byte past
// the cap, so the validator still sees it as too large.
struct MoreAppsResponse {
    bool isHTTP = true;
    int status = 0;
    QUrl url; // where the response came from after redirects; empty when not known
    std::vector<MoreAppsHeader> headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const;
};

// Sends one request and waits for the answer; none when no answer came (no connection,
// refused, timed out, cancelled). Called off the GUI thread; must be safe on any thread.
using MoreAppsTransport = std::function<std::optional<MoreAppsResponse>(const MoreAppsRequest&)>;
