#pragma once

#include "Support/Json.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The stored names of an enum without values. Each such enum has one table that gives
// every case its name, in declared order; the name lookups, the list of all cases and
// the JSON coding all read that table.
template <typename E, std::size_t N>
struct EnumNames {
    const char* typeName;
    std::array<std::pair<E, std::string_view>, N> cases;

    // Every case, in declared order.
    std::vector<E> all() const
    {
        std::vector<E> result;
        for (const auto& entry : cases)
            result.push_back(entry.first);
        return result;
    }

    // A case's name; empty for a value outside the table.
    QString name(E value) const
    {
        for (const auto& [item, text] : cases)
            if (item == value)
                return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        return QString();
    }

    // The case with exactly this name (case-sensitive); none otherwise.
    std::optional<E> parse(const QString& raw) const
    {
        for (const auto& [item, text] : cases)
            if (raw == QLatin1String(text.data(), static_cast<qsizetype>(text.size())))
                return item;
        return std::nullopt;
    }

    Json::Value toJson(E value) const { return Json::string(name(value)); }

    // Reads a stored name; any other text fails the document.
    E fromJson(const Json::Value& value) const
    {
        const std::optional<E> parsed = parse(Json::toString(value));
        if (!parsed)
            Json::fail(std::string("Cannot initialize ") + typeName + " from invalid String value " + value.dump() + ".");
        return *parsed;
    }
};
