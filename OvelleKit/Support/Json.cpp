/*
 * Turns parsed JSON values into the program's types and back, and is strict on reading. Text
 * enters through parse, which reports broken text by returning none. The readers then check the
 * kind and range of each value and throw DecodeError through fail, so one bad value ends the whole
 * decoding instead of giving a default. The writers build values for dump and throw EncodeError
 * for numbers JSON can't hold. Readers that return a reference or pointer lend part of the
 * caller's value, which must outlive it. The overloads at the end pick the conversion by C++ type.
 */
#include "Json.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <limits>

namespace Json {

namespace {

std::string keyText(std::string_view key)
{
    return "\"" + std::string(key) + "\"";
}

const char* typeName(const Value& value)
{
    return value.type_name();
}

[[noreturn]] void typeMismatch(const char* expected, const Value& value)
{
    fail(std::string("Expected to decode ") + expected + " but found " + typeName(value) + " instead.");
}

} // namespace

// Doesn't return: the readers count on the throw and use the checked value straight after it, with
// no branch of their own for failure.
void fail(const std::string& message)
{
    throw DecodeError(message);
}

// Hands back the same value, so a check can stand inside an expression, as in array(value).size().
const Value& object(const Value& value)
{
    if (!value.is_object())
        typeMismatch("an object", value);
    return value;
}

const Value& array(const Value& value)
{
    if (!value.is_array())
        typeMismatch("an array", value);
    return value;
}

// A key holding null counts as missing, just as in optional; the two differ only in that this one
// throws. A value that isn't an object fails with a type mismatch before the key is looked up.
const Value& required(const Value& obj, std::string_view key)
{
    object(obj);
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        fail("No value associated with key " + keyText(key) + ".");
    return *it;
}

// Null means the key is absent or holds null. Otherwise the pointer leads into obj and dangles
// once obj is changed or destroyed.
const Value* optional(const Value& obj, std::string_view key)
{
    object(obj);
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

bool toBool(const Value& value)
{
    if (!value.is_boolean())
        typeMismatch("Bool", value);
    return value.get<bool>();
}

// Takes any JSON number that is exactly a whole number in 64-bit signed range, however it was
// written: 7, -7 and 7.0 pass, 7.5 and 1e19 fail.
std::int64_t toInt64(const Value& value)
{
    // The library calls unsigned numbers integers too, and its parser stores non-negative ones as
    // unsigned. They are left to the next branch, since reading one above the signed maximum here
    // would wrap to a negative number.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const std::uint64_t u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail("Number " + std::to_string(u) + " does not fit in Int.");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // A whole real such as 2.0 is the same number; 2.5 is not an integer.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
            return static_cast<std::int64_t>(d);
        fail("Number " + value.dump() + " is not an integer.");
    }
    typeMismatch("Int", value);
}

// Narrows only after the range check, so 3000000000 fails where int has 32 bits instead of
// wrapping.
int toInt(const Value& value)
{
    const std::int64_t v = toInt64(value);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        fail("Number " + std::to_string(v) + " does not fit in Int.");
    return static_cast<int>(v);
}

// Stricter than toInt64 about reals: even 2.0 is refused. The full unsigned range passes,
// including values above the signed maximum.
std::uint64_t toUInt64(const Value& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    // Reached only by signed values: negative ones from parsed text, or numbers put into a Value
    // by code as signed integers, which are fine when not below zero.
    if (value.is_number_integer()) {
        const std::int64_t v = value.get<std::int64_t>();
        if (v < 0)
            fail("Number " + std::to_string(v) + " does not fit in UInt64.");
        return static_cast<std::uint64_t>(v);
    }
    if (value.is_number_float())
        // A real cannot carry 64 bits exactly: the seed would change, so refuse it.
        fail("Number " + value.dump() + " is not an exact UInt64.");
    typeMismatch("UInt64", value);
}

// Integers are accepted as well, which number depends on: it writes 1.0 as 1, and that must read
// back here.
double toDouble(const Value& value)
{
    if (!value.is_number())
        typeMismatch("Double", value);
    return value.get<double>();
}

QString toString(const Value& value)
{
    if (!value.is_string())
        typeMismatch("String", value);
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// Accepts only the bare 8-4-4-4-12 form of hexadecimal digits, in either case. The pattern comes
// first because QUuid::fromString also takes other forms, such as one in braces. \z rather than $
// keeps a trailing newline from matching.
std::optional<QUuid> parseUuid(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    // QUuid reports failure as the null UUID, which is also what the all-zero text means, so a
    // null result is accepted for that text alone.
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

// Always upper case, so an identifier read in lower case is written back in upper case.
QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QUuid toUuid(const Value& value)
{
    const QString text = toString(value);
    const auto uuid = parseUuid(text);
    if (!uuid)
        fail("Attempted to decode UUID from invalid UUID string.");
    return *uuid;
}

namespace {

// Base64 in its one canonical form (the standard alphabet, whole groups of four, "="
// only to pad the last group, unused bits zero) decoded with a table: Qt's general
// decoder handled 110 MB/s here, a third of reading a graded class. Anything else is
// left to Qt's decoder, so what is accepted stays exactly what it accepts.
std::optional<QByteArray> decodeCanonicalBase64(std::string_view text)
{
    // Built at compile time. Bytes outside the alphabet, "=" among them, map to -1.
    static constexpr auto table = [] {
        std::array<signed char, 256> values{};
        values.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return values;
    }();
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // Indexing size - 2 is in range: text that isn't empty has at least four characters here.
    // "TWE=" gives padding 1 and two bytes, "TQ==" padding 2 and one byte.
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    QByteArray bytes(static_cast<qsizetype>(text.size() / 4 * 3 - padding), Qt::Uninitialized);
    char* out = bytes.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t groups = text.size() / 4;
    for (std::size_t group = 0; group < groups; ++group, in += 4) {
        const bool last = group + 1 == groups;
        const int a = table[in[0]], b = table[in[1]];
        // Padding places count as zero bits in the last group only. An "=" anywhere else goes
        // through the table and is turned down.
        const int c = last && padding == 2 ? 0 : table[in[2]];
        const int d = last && padding >= 1 ? 0 : table[in[3]];
        // A single -1 makes the combined value negative, so one test covers all four characters.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const std::uint32_t bits = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
        if (last && padding > 0) {
            // The bits below the last whole byte must be zero. "TQ==" is 19 and 16, giving
            // 0x4D0000, and yields the byte 0x4D; "TR==" gives 0x4D1000 and goes to Qt's decoder.
            if ((padding == 2 && (bits & 0xFFFF) != 0) || (padding == 1 && (bits & 0xFF) != 0))
                return std::nullopt;
            *out++ = static_cast<char>(bits >> 16);
            if (padding == 1)
                *out++ = static_cast<char>(bits >> 8);
            break;
        }
        *out++ = static_cast<char>(bits >> 16);
        *out++ = static_cast<char>(bits >> 8);
        *out++ = static_cast<char>(bits);
    }
    return bytes;
}

} // namespace

QByteArray toBytes(const Value& value)
{
    if (!value.is_string())
        typeMismatch("String", value);
    // Straight from the parsed UTF-8: a detour through QString cost more than the decoding
    // itself, and a graded class holds megabytes of crops. Any byte that is not Base64
    // (a non-ASCII character included) fails the decoding either way.
    const std::string& text = value.get_ref<const std::string&>();
    // None here only means the text isn't in canonical form, not that it is invalid; the decoder
    // below decides that.
    if (auto canonical = decodeCanonicalBase64(text))
        return std::move(*canonical);
    // A const view, so the decoding never writes into the parsed value's own string.
    const QByteArray encoded = QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        fail("Encountered Data is not valid Base64.");
    return *decoded;
}

// The range test is written as a negated "<=" so that NaN, which fails every comparison, is
// refused too.
Date toDate(const Value& value)
{
    const double seconds = toDouble(value);
    // A stored date no clock can show is damage, not a moment: beyond it the conversion
    // to milliseconds no longer fits a 64-bit integer.
    if (!(std::abs(seconds) <= Date::largestSeconds))
        fail("Date " + value.dump() + " is out of range.");
    return Date{seconds};
}

std::vector<int> toIntArray(const Value& value)
{
    std::vector<int> result;
    // The check in array must come before the loop: the library lets a loop run over an object's
    // values or a lone number as well.
    result.reserve(array(value).size());
    for (const Value& element : value)
        result.push_back(toInt(element));
    return result;
}

// Duplicates merge silently, and the order in the file is lost: [3,1,3] becomes {1,3}.
std::set<int> toIntSet(const Value& value)
{
    std::set<int> result;
    for (const Value& element : array(value))
        result.insert(toInt(element));
    return result;
}

std::vector<double> toDoubleArray(const Value& value)
{
    std::vector<double> result;
    result.reserve(array(value).size());
    for (const Value& element : value)
        result.push_back(toDouble(element));
    return result;
}

std::vector<QString> toStringArray(const Value& value)
{
    std::vector<QString> result;
    result.reserve(array(value).size());
    for (const Value& element : value)
        result.push_back(toString(element));
    return result;
}

// Reads an enum case stored as an object with one key, the case name, whose value is an object
// even when the case carries nothing: {"name":{}}. The pointer leads into value. The name itself
// is left for the caller to check.
std::pair<std::string, const Value*> taggedCase(const Value& value)
{
    object(value);
    if (value.size() != 1)
        fail("Invalid number of keys found, expected one.");
    const auto it = value.begin();
    object(*it);
    return {it.key(), &*it};
}

// For cases that must carry a value; an absent or null "_0" fails.
const Value& payload(const Value& caseValue)
{
    return required(caseValue, "_0");
}

Value number(double value)
{
    if (!std::isfinite(value))
        throw EncodeError("Unable to encode Double." + std::string(std::isnan(value) ? "nan" : "inf")
                          + " directly in JSON.");
    // Whole values within the exact range of a double are written as integers, so one
    // point reads back as 1 and not 1.0.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
        return Value(static_cast<std::int64_t>(value));
    return Value(value);
}

Value string(const QString& value)
{
    return Value(value.toStdString());
}

Value uuid(const QUuid& value)
{
    return Value(uuidText(value).toStdString());
}

Value bytes(const QByteArray& value)
{
    return Value(value.toBase64().toStdString());
}

// Doesn't pass through number, so a whole number of seconds stays a real: 5 is dumped as 5.0.
Value date(const Date& value)
{
    if (!std::isfinite(value.secondsSince2001))
        throw EncodeError("Unable to encode a date that is not finite.");
    return Value(value.secondsSince2001);
}

Value intArray(const std::vector<int>& values)
{
    Value result = Value::array();
    for (int v : values)
        result.push_back(v);
    return result;
}

Value intArray(const std::set<int>& values)
{
    Value result = Value::array();
    for (int v : values)
        result.push_back(v);
    return result;
}

Value doubleArray(const std::vector<double>& values)
{
    Value result = Value::array();
    for (double v : values)
        result.push_back(number(v));
    return result;
}

Value stringArray(const std::vector<QString>& values)
{
    Value result = Value::array();
    for (const QString& v : values)
        result.push_back(string(v));
    return result;
}

// The inverse of taggedCase. Without a payload the inner object is still written, empty, because
// taggedCase insists on an object there.
Value tagged(std::string_view caseName, std::optional<Value> payloadValue)
{
    Value inner = Value::object();
    if (payloadValue)
        inner["_0"] = std::move(*payloadValue);
    Value result = Value::object();
    result[std::string(caseName)] = std::move(inner);
    return result;
}

QByteArray dump(const Value& value)
{
    // QString always yields valid UTF-8, so replacement never actually happens; it only
    // keeps a stray byte from turning into an exception.
    const std::string text = value.dump(-1, ' ', false, Value::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Only the library's own exceptions become none, and empty input is among those failures. The
// error text is written only on failure and only if a pointer was given.
std::optional<Value> parse(const QByteArray& bytes, QString* error)
{
    try {
        return Value::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& e) {
        // Not only syntax: a number beyond a double's range (1e999) is an out-of-range
        // error, and it is as much a damaged file as a missing brace.
        if (error)
            *error = QStringLiteral("The data couldn’t be read because it isn’t in the correct format. (%1)")
                         .arg(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

} // namespace Json

// In these overloads the conversion finishes before the assignment, so out keeps its old value
// when the conversion throws.
void fromJson(const Json::Value& value, int& out) { out = Json::toInt(value); }
void fromJson(const Json::Value& value, double& out) { out = Json::toDouble(value); }
void fromJson(const Json::Value& value, bool& out) { out = Json::toBool(value); }
void fromJson(const Json::Value& value, QString& out) { out = Json::toString(value); }
void fromJson(const Json::Value& value, QUuid& out) { out = Json::toUuid(value); }
void fromJson(const Json::Value& value, QByteArray& out) { out = Json::toBytes(value); }
void fromJson(const Json::Value& value, Date& out) { out = Json::toDate(value); }
void fromJson(const Json::Value& value, std::vector<int>& out) { out = Json::toIntArray(value); }
void fromJson(const Json::Value& value, std::vector<QString>& out) { out = Json::toStringArray(value); }
Json::Value toJson(const QString& value) { return Json::string(value); }
Json::Value toJson(const QUuid& value) { return Json::uuid(value); }
Json::Value toJson(const QByteArray& value) { return Json::bytes(value); }
Json::Value toJson(const Date& value) { return Json::date(value); }
Json::Value toJson(int value) { return Json::Value(value); }
Json::Value toJson(const std::vector<int>& value) { return Json::intArray(value); }
