#pragma once

#include <QUrl>

// Rules for answers that come over the network.
namespace WebAddress {

// Whether an answer that ended at `answered` (after any redirects) may stand for a request
// sent to `requested`: it is https, on the same host (letter case aside). Feeds, release
// notes and packages are only taken from where they were asked for.
bool staysOnHttpsHost(const QUrl& requested, const QUrl& answered);

} // namespace WebAddress
