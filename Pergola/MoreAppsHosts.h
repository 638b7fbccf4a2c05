#pragma once

#include <QString>

// The hosts that more-apps links may point at. The build fixes the standard values (see
// Pergola/CMakeLists.txt); tests and other hosts of the module pass their own.
struct MoreAppsHosts {
    // The maker's web site; the feeds live there, and "www." before it counts as the same site.
    QString maker;
    // The App Store's web host.
    QString appStore;
    // The payment storefront; any of its subdomains passes too.
    QString payment;

    // The values this build was configured with.
    static const MoreAppsHosts& standard();

    // Whether a lower-case host is the maker's site, bare or with "www.".
    bool isMaker(const QString& host) const;
    // Whether a lower-case host is the payment storefront or one of its subdomains.
    bool isPayment(const QString& host) const;

    friend bool operator==(const MoreAppsHosts&, const MoreAppsHosts&) = default;
};
