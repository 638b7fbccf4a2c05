/*
 * Supplies the hosts fixed at build time and matches a link's host against them by exact
 * comparison, so callers pass it lower-cased.
 */
#include "MoreAppsHosts.h"

const MoreAppsHosts& MoreAppsHosts::standard()
{
    static const MoreAppsHosts hosts{
        QStringLiteral(PERGOLA_MAKER_HOST),
        QStringLiteral(PERGOLA_APP_STORE_HOST),
        QStringLiteral(PERGOLA_PAYMENT_HOST),
    };
    return hosts;
}

bool MoreAppsHosts::isMaker(const QString& host) const
{
    return host == maker || host == QLatin1String("www.") + maker;
}

bool MoreAppsHosts::isPayment(const QString& host) const
{
    // With the payment host "pay.test", "a.pay.test" passes, but "mypay.test" and ".pay.test" do
    // not.
    const QString ending = QLatin1Char('.') + payment;
    return host == payment || (host.endsWith(ending) && host.size() > ending.size());
}
