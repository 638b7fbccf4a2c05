#pragma once

#include "Date.h"
#include "Result.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The one strict coding layer for every stored record of the engine.
//
// Rules, the same for every type:
//  - dates are seconds since 2001-01-01 with their fraction; UUIDs are written upper-case
//    and read strictly; bytes are Base64;
//  - an enum without values is its case name; an enum with values is an object with
//    exactly one key, the case name, holding its payload under "_0" (an empty object
//    for a case without values);
//  - absent optionals are left out; a null reads as absent; unknown keys are ignored;
//  - a value of the wrong type fails the whole document (nlohmann's own getters would
//    turn 1.5 or true into an integer and -1 into a huge unsigned: never used here);
//  - a non-finite real is refused on write; the 64-bit seed round-trips as an integer.
//
// Each family of types declares `Json::Value toJson(const T&)` and
// `void fromJson(const Json::Value&, T&)` beside its types. Those two may throw
// Json::DecodeError / Json::EncodeError; `Json::decode` and `Json::encode` catch them,
// so no exception ever crosses the engine's API.
namespace Json {
using Value = nlohmann::json;
} // namespace Json

// Primitive readers so Json::read<T> works for the plain types too.
void fromJson(const Json::Value& value, int& out);
void fromJson(const Json::Value& value, double& out);
void fromJson(const Json::Value& value, bool& out);
void fromJson(const Json::Value& value, QString& out);
void fromJson(const Json::Value& value, QUuid& out);
void fromJson(const Json::Value& value, QByteArray& out);
void fromJson(const Json::Value& value, Date& out);
void fromJson(const Json::Value& value, std::vector<int>& out);
void fromJson(const Json::Value& value, std::vector<QString>& out);
Json::Value toJson(const QString& value);
Json::Value toJson(const QUuid& value);
Json::Value toJson(const QByteArray& value);
Json::Value toJson(const Date& value);
Json::Value toJson(int value);
Json::Value toJson(const std::vector<int>& value);

namespace Json {

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& message);

// --- reading -------------------------------------------------------------------------

const Value& object(const Value& value);
const Value& array(const Value& value);
// The value under a required key: missing or null fails.
const Value& required(const Value& object, std::string_view key);
// The value under an optional key: missing or null gives nullptr.
const Value* optional(const Value& object, std::string_view key);

bool toBool(const Value& value);
// A JSON integer (or a real with an exactly integral value) within the range.
std::int64_t toInt64(const Value& value);
int toInt(const Value& value);
std::uint64_t toUInt64(const Value& value);
double toDouble(const Value& value);
QString toString(const Value& value);
QUuid toUuid(const Value& value);
QByteArray toBytes(const Value& value);
Date toDate(const Value& value);
std::vector<int> toIntArray(const Value& value);
std::set<int> toIntSet(const Value& value);
std::vector<double> toDoubleArray(const Value& value);
std::vector<QString> toStringArray(const Value& value);

// An enum with values: the single key (the case name) and its value object.
// Zero or several keys fail with "Invalid number of keys found, expected one."
std::pair<std::string, const Value*> taggedCase(const Value& value);
// The "_0" payload of a tagged case's value object (required).
const Value& payload(const Value& caseValue);

template <typename T>
T read(const Value& value)
{
    T result{};
    fromJson(value, result);
    return result;
}

template <typename T>
std::vector<T> readArray(const Value& value)
{
    std::vector<T> result;
    for (const Value& element : array(value))
        result.push_back(read<T>(element));
    return result;
}

template <typename T>
T readKey(const Value& object, std::string_view key)
{
    return read<T>(required(object, key));
}

template <typename T>
std::optional<T> readOptionalKey(const Value& object, std::string_view key)
{
    if (const Value* value = optional(object, key))
        return read<T>(*value);
    return std::nullopt;
}

// --- writing -------------------------------------------------------------------------

// A real as JSON: whole values are written as integers (1, not 1.0); NaN and infinity
// are refused with an EncodeError.
Value number(double value);
Value string(const QString& value);
Value uuid(const QUuid& value);
Value bytes(const QByteArray& value);
Value date(const Date& value);
Value intArray(const std::vector<int>& values);
Value intArray(const std::set<int>& values);
Value doubleArray(const std::vector<double>& values);
Value stringArray(const std::vector<QString>& values);
// An enum case with values: {"name":{"_0":payload}}, or {"name":{}} without one.
Value tagged(std::string_view caseName, std::optional<Value> payload = std::nullopt);

template <typename T>
Value writeArray(const std::vector<T>& values)
{
    Value result = Value::array();
    for (const T& value : values)
        result.push_back(toJson(value));
    return result;
}

// --- whole documents -----------------------------------------------------------------

// Compact JSON bytes of a value built by `build`; a failure carries the reason.
template <typename Build>
Result<QByteArray, QString> encode(Build&& build);

// Parses bytes and reads them with `read`; a failure carries the decoder's message.
template <typename T, typename Read>
Result<T, QString> decode(const QByteArray& bytes, Read&& read);

// Convenience over the two above for a type with toJson/fromJson.
template <typename T>
Result<QByteArray, QString> encodeValue(const T& value)
{
    return encode([&] { return toJson(value); });
}

template <typename T>
Result<T, QString> decodeValue(const QByteArray& bytes)
{
    return decode<T>(bytes, [](const Value& v) { return read<T>(v); });
}

// Strict UUID text: 8-4-4-4-12 hexadecimal digits, either case, nothing else.
std::optional<QUuid> parseUuid(const QString& text);
// The standard upper-case text of a UUID (no braces).
QString uuidText(const QUuid& uuid);

// Implementation details of the templates.
QByteArray dump(const Value& value);
std::optional<Value> parse(const QByteArray& bytes, QString* error);

template <typename Build>
Result<QByteArray, QString> encode(Build&& build)
{
    try {
        return dump(build());
    } catch (const EncodeError& e) {
        return QString::fromUtf8(e.what());
    } catch (const nlohmann::json::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

template <typename T, typename Read>
Result<T, QString> decode(const QByteArray& bytes, Read&& read)
{
    QString error;
    const std::optional<Value> value = parse(bytes, &error);
    if (!value)
        return error;
    try {
        return T(read(*value));
    } catch (const DecodeError& e) {
        return QString::fromUtf8(e.what());
    } catch (const nlohmann::json::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const std::length_error&) {
        return QStringLiteral("The data is too large.");
    } catch (const std::bad_alloc&) {
        return QStringLiteral("The data is too large.");
    }
}

} // namespace Json

