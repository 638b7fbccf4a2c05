/*
 * Checks the Json helpers in both directions: values are written out and compared as text, and
 * stored texts are read back through reader functions. Decision with its reader and writer stands
 * in for an enum with values, and goes through Json::decode the way a real type would. Two styles
 * of failure are told apart: the scalar readers throw DecodeError or EncodeError when called
 * directly, while decode and encode hand back a result whose ok() is false. The Base64 test takes
 * its expected values from Qt's own decoder instead of a fixed list.
 */
#include "Support/Json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A tiny enum with values, stored the way every such enum of the engine is.
struct Decision {
    // The defaults matter: a default-built Decision equals what readDecision returns for the blank
    // case, so the table below can write Decision{} for it.
    enum class Kind { choice, blank } kind = Kind::blank;
    int choice = 0;
    friend bool operator==(const Decision&, const Decision&) = default;
};

// Splits the value into its case name and case value, then picks the reader by name. No return
// follows Json::fail, so the function relies on that call not coming back.
Decision readDecision(const Json::Value& value)
{
    const auto [name, caseValue] = Json::taggedCase(value);
    if (name == "choice")
        return {Decision::Kind::choice, Json::toInt(Json::payload(*caseValue))};
    if (name == "blank")
        return {Decision::Kind::blank, 0};
    Json::fail("Unknown case " + name);
}

// The opposite of readDecision: a choice of 2 becomes {"choice":{"_0":2}}, and a blank becomes a
// case with an empty object, leaving its choice field unwritten.
Json::Value writeDecision(const Decision& d)
{
    return d.kind == Decision::Kind::choice ? Json::tagged("choice", Json::Value(d.choice)) : Json::tagged("blank");
}

TEST(Json, TaggedCases)
{
    EXPECT_EQ(Json::dump(writeDecision({Decision::Kind::choice, 2})), QByteArray(R"({"choice":{"_0":2}})"));
    EXPECT_EQ(Json::dump(writeDecision({})), QByteArray(R"({"blank":{}})"));

    // An empty expect means decoding has to fail. The rows show that extra keys inside a blank
    // case are ignored, while a missing, mistyped or unwrapped payload and a bare string are
    // refused.
    struct Case {
        const char* stored;
        std::optional<Decision> expect;
        const char* message;  // expected failure text, when it matters
    } cases[] = {
        {R"({"choice":{"_0":2}})", Decision{Decision::Kind::choice, 2}, nullptr},
        {R"({"blank":{}})", Decision{}, nullptr},
        {R"({"blank":{"extra":1}})", Decision{}, nullptr},
        {R"({})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"blank":{},"choice":{"_0":1}})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"choice":{}})", std::nullopt, nullptr},
        {R"({"choice":{"_0":"2"}})", std::nullopt, nullptr},
        {R"({"choice":3})", std::nullopt, nullptr},
        {R"("blank")", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        const auto result = Json::decode<Decision>(QByteArray(c.stored), readDecision);
        if (c.expect) {
            ASSERT_TRUE(result.ok()) << c.stored << ": " << result.error().toStdString();
            EXPECT_EQ(*result, *c.expect) << c.stored;
        } else {
            // Has to be an ASSERT, since error() is only worth reading once the result is known to
            // have failed.
            ASSERT_FALSE(result.ok()) << c.stored;
            if (c.message) {
                EXPECT_EQ(result.error(), QString::fromUtf8(c.message)) << c.stored;
            }
        }
    }
}

TEST(Json, UuidsAreStrictAndWrittenUpperCase)
{
    const auto lower = Json::parseUuid(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(Json::uuidText(*lower), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    // Near misses in turn: a path, braces, a last group one digit short, a path after a full UUID,
    // a leading space, no hyphens, nothing at all, and letters that aren't hex digits.
    for (const char* bad : {"../../x", "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", "3F2504E0-4F89-11D3-9A0C-0305E82C330",
                            "3F2504E0-4F89-11D3-9A0C-0305E82C3301/..", " 3F2504E0-4F89-11D3-9A0C-0305E82C3301",
                            "3F2504E04F8911D39A0C0305E82C3301", "", "ZZ2504E0-4F89-11D3-9A0C-0305E82C3301"})
        EXPECT_FALSE(Json::parseUuid(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(Json, NumbersAreWrittenExactlyAndNonFiniteRefused)
{
    // A whole number is written without a fraction part, so 1 gives "1" and not "1.0".
    EXPECT_EQ(Json::number(1).dump(), "1");
    EXPECT_EQ(Json::number(0.5).dump(), "0.5");
    EXPECT_EQ(Json::number(-3).dump(), "-3");
    EXPECT_EQ(Json::number(1e300).dump(), "1e+300");
    EXPECT_THROW(Json::number(std::nan("")), Json::EncodeError);
    EXPECT_THROW(Json::number(INFINITY), Json::EncodeError);
    // Inside Json::encode the same refusal comes back as a failed result, so the exception doesn't
    // reach the caller.
    const auto encoded = Json::encode([] { return Json::Value{{"x", Json::number(-INFINITY)}}; });
    EXPECT_FALSE(encoded.ok());
    // A date keeps its fraction.
    EXPECT_EQ(Json::toDate(Json::date(Date{800000000.125})), Date{800000000.125});
}

TEST(Json, ScalarReadersRefuseOtherTypes)
{
    // f and h separate the whole double 2.0, which reads as 2, from 2.5, which would lose its
    // half. big is 2^64 - 1, the largest unsigned 64-bit value, so it fits toUInt64 but not toInt.
    const Json::Value obj = Json::Value::parse(
        R"({"i":3,"f":2.0,"h":2.5,"b":true,"s":"x","n":null,"neg":-1,"big":18446744073709551615,"b64":"AAEC","bad64":"A*=="})");
    EXPECT_EQ(Json::toInt(obj["i"]), 3);
    EXPECT_EQ(Json::toInt(obj["f"]), 2);
    EXPECT_THROW(Json::toInt(obj["h"]), Json::DecodeError);
    EXPECT_THROW(Json::toInt(obj["b"]), Json::DecodeError);
    EXPECT_THROW(Json::toInt(obj["s"]), Json::DecodeError);
    EXPECT_THROW(Json::toInt(obj["big"]), Json::DecodeError);
    EXPECT_THROW(Json::toBool(obj["i"]), Json::DecodeError);
    EXPECT_THROW(Json::toUInt64(obj["neg"]), Json::DecodeError);
    EXPECT_EQ(Json::toUInt64(obj["big"]), 18446744073709551615ULL);
    EXPECT_THROW(Json::toDouble(obj["s"]), Json::DecodeError);
    // The length 3 is given because the first byte is zero; without it the QByteArray would end
    // there and be empty.
    EXPECT_EQ(Json::toBytes(obj["b64"]), QByteArray("\x00\x01\x02", 3));
    EXPECT_THROW(Json::toBytes(obj["bad64"]), Json::DecodeError);
    // A stored null and a missing key look the same to optional, whereas required throws for the
    // null.
    EXPECT_EQ(Json::optional(obj, "n"), nullptr);
    EXPECT_EQ(Json::optional(obj, "missing"), nullptr);
    EXPECT_THROW(Json::required(obj, "n"), Json::DecodeError);
    EXPECT_THROW(Json::required(obj["i"], "x"), Json::DecodeError);
}

// Bytes decode exactly as Qt's strict Base64 decoder decodes them: every length of
// canonical text, and the forms only Qt's decoder sees (no padding, stray bits, other
// alphabets, characters that aren't Base64).
TEST(Json, BytesDecodeAsQtsStrictBase64Decoder)
{
    QByteArray bytes;
    // Each length is checked before the next byte is added, so the run covers 0 to 69 bytes and
    // with them every padding form: none, one or two equals signs.
    for (int length = 0; length < 70; ++length) {
        EXPECT_EQ(Json::toBytes(Json::Value(bytes.toBase64().toStdString())), bytes) << length;
        // Gives 13, 110, 207, 48 and so on. As 97 is odd, no byte value repeats within the run.
        bytes.append(static_cast<char>((length * 97 + 13) & 0xFF));
    }
    // The doubled backslashes leave JSON escapes in the text, so the JSON parser, not the C++
    // compiler, makes the line break or the accented letter.
    for (const char* text : {"QQ", "QUI", "QR==", "QUJ=", "Q===", "====", "QQ=", "QQ==QQ==", "QQ==\\n", " QQ==",
                             "QQ\\n==", "-_8=", "+/8=", "AAAA====", "AB=C", "\\u00e9AAA", "QUJD", "QUJDRA=="}) {
        SCOPED_TRACE(text);
        const Json::Value value = Json::Value::parse("\"" + std::string(text) + "\"");
        const QByteArray raw = QByteArray::fromStdString(value.get<std::string>());
        // Qt's answer decides for each text whether toBytes must return the same bytes or throw.
        const auto qt = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
        if (qt)
            EXPECT_EQ(Json::toBytes(value), *qt);
        else
            EXPECT_THROW(Json::toBytes(value), Json::DecodeError);
    }
}

TEST(Json, ParseFailuresAreMessagesNotCrashes)
{
    const auto readInt = [](const Json::Value& v) { return Json::toInt(v); };
    for (const char* bad : {"", "{", "[1,", "\xff\xfe", "nul", "{\"a\":1}garbage"})
        EXPECT_FALSE((Json::decode<int>(QByteArray(bad), readInt)).ok()) << bad;
    // Deep nesting is refused or read, never a stack overflow.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    // Fails either way: if the parser accepts the depth, readInt still refuses an array.
    EXPECT_FALSE((Json::decode<int>(deep, readInt)).ok());
}

} // namespace
