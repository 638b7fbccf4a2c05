#include "CornerMethod.h"

QString rawValue(CornerMethod method)
{
    return method == CornerMethod::blobs ? QStringLiteral("blobs") : QStringLiteral("vision");
}

std::optional<CornerMethod> cornerMethodFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("vision"))
        return CornerMethod::vision;
    if (raw == QLatin1String("blobs"))
        return CornerMethod::blobs;
    return std::nullopt;
}

Json::Value toJson(CornerMethod method)
{
    return Json::string(rawValue(method));
}

void fromJson(const Json::Value& value, CornerMethod& method)
{
    const auto parsed = cornerMethodFromRawValue(Json::toString(value));
    if (!parsed)
        Json::fail("Cannot initialize CornerMethod from invalid String value " + value.dump() + ".");
    method = *parsed;
}
