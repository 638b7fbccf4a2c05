/*
 * Finds an HTTP header for requests and responses through one shared search; a header present with
 * an empty value counts as found, unlike an absent one.
 */
#include "MoreAppsTransport.h"

namespace {

std::optional<QByteArray> findHeader(const std::vector<MoreAppsHeader>& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> MoreAppsRequest::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

std::optional<QByteArray> MoreAppsResponse::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}
