#pragma once

#include "Support/Json.h"

#include <optional>

// Which route found a page's corner squares. Stored as its case name.
enum class CornerMethod { vision, blobs };

QString rawValue(CornerMethod method);  // "vision" or "blobs"
std::optional<CornerMethod> cornerMethodFromRawValue(const QString& raw);

Json::Value toJson(CornerMethod method);
void fromJson(const Json::Value& value, CornerMethod& method);
