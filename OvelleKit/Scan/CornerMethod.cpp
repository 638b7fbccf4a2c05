/*
 * Keeps the stored names of the corner methods in one table that all four conversions share, text
 * and JSON alike, so a changed entry affects writing and reading together.
 */
#include "CornerMethod.h"

#include "Support/EnumNames.h"

namespace {

constexpr EnumNames<CornerMethod, 2> cornerMethodNames{
    "CornerMethod", {{{CornerMethod::vision, "vision"}, {CornerMethod::blobs, "blobs"}}}};

} // namespace

QString rawValue(CornerMethod method)
{
    return cornerMethodNames.name(method);
}

std::optional<CornerMethod> cornerMethodFromRawValue(const QString& raw)
{
    return cornerMethodNames.parse(raw);
}

Json::Value toJson(CornerMethod method)
{
    return cornerMethodNames.toJson(method);
}

void fromJson(const Json::Value& value, CornerMethod& method)
{
    method = cornerMethodNames.fromJson(value);
}
