#include "WebAddress.h"

namespace WebAddress {

bool staysOnHttpsHost(const QUrl& requested, const QUrl& answered)
{
    return answered.isValid() && answered.scheme() == QLatin1String("https") && !answered.host().isEmpty()
        && answered.host().compare(requested.host(), Qt::CaseInsensitive) == 0;
}

} // namespace WebAddress
