/*
 * Stateless checks on addresses and statuses; the set of addresses already asked is the caller's
 * to keep.
 */
#include "WebAddress.h"

namespace WebAddress {

bool staysOnHttpsHost(const QUrl& requested, const QUrl& answered)
{
    return answered.isValid() && answered.scheme() == QLatin1String("https") && !answered.host().isEmpty()
        && answered.host().compare(requested.host(), Qt::CaseInsensitive) == 0;
}

std::optional<RedirectProblem> redirectProblem(const QUrl& from, const QUrl& to)
{
    // The host is judged first, so a hop to another host over http reports otherHost.
    if (!to.isValid() || to.host().isEmpty() || to.host().compare(from.host(), Qt::CaseInsensitive) != 0)
        return RedirectProblem::otherHost;
    const bool web = to.scheme() == QLatin1String("https") || to.scheme() == QLatin1String("http");
    // From http, both http and https pass; from https, only https does.
    if (!web || (from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https")))
        return RedirectProblem::lessSecure;
    return std::nullopt;
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool redirectsTooOften(const QSet<QUrl>& asked, const QUrl& to)
{
    // The set includes the first address, so 11 entries mean 10 redirects followed and the next is
    // refused.
    return asked.size() > maximumRedirects || asked.contains(to);
}

} // namespace WebAddress
