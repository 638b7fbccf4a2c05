#pragma once

#include <QSet>
#include <QUrl>

#include <optional>

// Rules for answers that come over the network.
namespace WebAddress {

// Whether an answer that ended at `answered` (after any redirects) may stand for a request
// sent to `requested`: it is https, on the same host (letter case aside). Feeds, release
// notes and packages are only taken from where they were asked for.
bool staysOnHttpsHost(const QUrl& requested, const QUrl& answered);

// Why a redirect must not be followed.
enum class RedirectProblem {
    otherHost,  // it leaves the host it came from (another port on that host is fine)
    lessSecure, // it leaves https, or goes to anything but http or https
};

// Judges one hop before it is followed, from the address that answered to the address it
// names (already resolved against it): none when it may be followed.
std::optional<RedirectProblem> redirectProblem(const QUrl& from, const QUrl& to);

// The most redirects one request follows.
inline constexpr int maximumRedirects = 10;

// Whether an HTTP status is a redirect, to be judged and followed hop by hop.
bool isRedirectStatus(int status);

// Whether a redirect to `to` is one too many for a request that has asked every address in
// `asked` (its own first): past maximumRedirects, or back to an address already asked.
bool redirectsTooOften(const QSet<QUrl>& asked, const QUrl& to);

} // namespace WebAddress
