/*
 * Checks that a sheet's identity survives the trip through the two forms it is kept in: the short
 * text payload printed on the page and the JSON record. Payloads are first compared letter for
 * letter, then a table of good and bad texts goes through the parser, and finally written payloads
 * are read back. An identity that can't be read gives an empty optional instead of a partly filled
 * one. The tests share just the constant ID and the builder below, so they can run in any order.
 */
#include "Sheets/SheetIdentity.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The exam code is the first eight hex digits of this ID in upper case: 1a2b3c4d becomes 1A2B3C4D.
const QUuid testID = QUuid::fromString(QStringLiteral("1a2b3c4d-4f89-11d3-9a0c-0305e82c3301"));

// Takes the signature's four values flat, so a test row reads in nearly the order of the payload.
// Nothing is checked here, which lets a test build identities the parser would refuse.
SheetIdentity identity(QString code, int version, int page, int questions, int choices, int digits, Paper paper,
                       bool key = false)
{
    return SheetIdentity{std::move(code), version, page, LayoutSignature{questions, choices, digits, paper}, key};
}

TEST(SheetIdentity, PayloadOfThePrintedPages)
{
    // The version index becomes a letter: 0 is A, 1 is B, 3 is D. An index past D, such as 7, is
    // written as "?", which the parser refuses. The K field is there for an answer key only; a
    // student's sheet ends after the paper letter.
    EXPECT_EQ(identity("1A2B3C4D", 1, 1, 30, 4, 6, Paper::letter).payload(), "OV1|1A2B3C4D|B|1|30|4|6|L");
    EXPECT_EQ(identity("1A2B3C4D", 0, 1, 30, 4, 6, Paper::letter, true).payload(), "OV1|1A2B3C4D|A|1|30|4|6|L|K");
    EXPECT_EQ(identity("1A2B3C4D", 3, 2, 150, 5, 10, Paper::a4).payload(), "OV1|1A2B3C4D|D|2|150|5|10|A");
    EXPECT_EQ(identity("1A2B3C4D", 7, 1, 5, 2, 0, Paper::a4).payload(), "OV1|1A2B3C4D|?|1|5|2|0|A");

    Exam exam = Exam::make(testID, QStringLiteral("Cells"), Date{0}, 150, 5, 8, Paper::a4, 1);
    const SheetIdentity of = SheetIdentity::of(exam, 2, 2, true);
    EXPECT_EQ(of, identity("1A2B3C4D", 2, 2, 150, 5, 8, Paper::a4, true));
}

// The parser is strict: every row gives the identity it must read, or none.
TEST(SheetIdentity, ParserCases)
{
    const SheetIdentity base = identity("1A2B3C4D", 1, 1, 30, 4, 6, Paper::letter);
    // Changes a copy of the base identity, so no row's change leaks into another. The optional
    // return type matches the expected column.
    auto with = [&](auto change) {
        SheetIdentity id = base;
        change(id);
        return std::optional<SheetIdentity>(id);
    };
    const std::optional<SheetIdentity> none;
    // Each row differs from the base payload in one respect, so a failure points to one rule. The
    // page limit follows from the question count at 100 a page: page 2 of 100 questions is
    // refused, page 2 of 101 is read. 9223372036854775807 still fits in 64 bits, so there it is
    // the limit of 200 questions that refuses it.
    struct Case {
        QString payload;
        std::optional<SheetIdentity> expected;
    } cases[] = {
        {"OV1|1A2B3C4D|B|1|30|4|6|L", base},
        {"OV1|1A2B3C4D|A|1|30|4|6|L|K", with([](SheetIdentity& i) { i.version = 0, i.isKey = true; })},
        // white space and line breaks around the text, not inside a field
        {"  OV1|1A2B3C4D|B|1|30|4|6|L \n", base},
        {"\tOV1|1A2B3C4D|B|1|30|4|6|L\r\n", base},
        {"OV1|1A2B3C4D|B| 1|30|4|6|L", none},
        {"OV1|1A2B3C4D|B|1|30 |4|6|L", none},
        // the field count and the key mark
        {"OV1|1A2B3C4D|B|1|30|4|6|L|k", none},
        {"OV1|1A2B3C4D|B|1|30|4|6|L|KEY", none},
        {"OV1|1A2B3C4D|B|1|30|4|6|L|", none},
        {"OV1|1A2B3C4D|B|1|30|4|6|L|K|K", none},
        {"OV1|1A2B3C4D|B|1|30|4|6", none},
        {"", none},
        // the magic
        {"ov1|1A2B3C4D|B|1|30|4|6|L", none},
        {"OV2|1A2B3C4D|B|1|30|4|6|L", none},
        // empty fields fail at their own rule
        {"OV1|1A2B3C4D||1|30|4|6|L", none},
        {"OV1||1A2B3C4D|B|1|30|4|6|L", none},
        {"OV1|1A2B3C4D|B||30|4|6|L", none},
        // the code: exactly 8 characters, taken over unchanged
        {"OV1|1A2B3C4D9|B|1|30|4|6|L", none},
        {"OV1|1A2B3C4|B|1|30|4|6|L", none},
        {"OV1|1a2b3c4d|B|1|30|4|6|L", with([](SheetIdentity& i) { i.examCode = "1a2b3c4d"; })},
        {QStringLiteral("OV1|ÄÖÜäöüße|B|1|30|4|6|L"), with([](SheetIdentity& i) { i.examCode = QStringLiteral("ÄÖÜäöüße"); })},
        // the version: the first character, upper-cased, A to D
        {"OV1|1A2B3C4D|b|1|30|4|6|L", base},
        {"OV1|1A2B3C4D|Bx|1|30|4|6|L", base},
        {"OV1|1A2B3C4D|D|1|30|4|6|L", with([](SheetIdentity& i) { i.version = 3; })},
        {"OV1|1A2B3C4D|E|1|30|4|6|L", none},
        {"OV1|1A2B3C4D|?|1|30|4|6|L", none},
        {"OV1|1A2B3C4D|1|1|30|4|6|L", none},
        // whole numbers: an optional sign and ASCII digits, within 64 bits
        {"OV1|1A2B3C4D|B|+1|30|4|6|L", base},
        {"OV1|1A2B3C4D|B|01|030|4|6|L", base},
        {"OV1|1A2B3C4D|B|-1|30|4|6|L", none},
        {"OV1|1A2B3C4D|B|+|30|4|6|L", none},
        {"OV1|1A2B3C4D|B|1.0|30|4|6|L", none},
        {"OV1|1A2B3C4D|B|1|30|4|0x6|L", none},
        {QStringLiteral("OV1|1A2B3C4D|B|１|30|4|6|L"), none},
        {"OV1|1A2B3C4D|B|1|99999999999999999999|4|6|L", none},
        {"OV1|1A2B3C4D|B|1|9223372036854775807|4|6|L", none},
        // the paper
        {"OV1|1A2B3C4D|B|1|30|4|6|A", with([](SheetIdentity& i) { i.signature.paper = Paper::a4; })},
        {"OV1|1A2B3C4D|B|1|30|4|6|l", none},
        {"OV1|1A2B3C4D|B|1|30|4|6|Letter", none},
        {"OV1|1A2B3C4D|B|1|30|4|6|", none},
        // ranges
        {"OV1|1A2B3C4D|B|2|100|4|6|L", none},
        {"OV1|1A2B3C4D|B|2|101|4|6|L", with([](SheetIdentity& i) { i.page = 2, i.signature.questionCount = 101; })},
        {"OV1|1A2B3C4D|B|3|200|4|6|L", none},
        {"OV1|1A2B3C4D|B|0|30|4|6|L", none},
        {"OV1|1A2B3C4D|B|1|0|4|6|L", none},
        {"OV1|1A2B3C4D|B|1|1|4|6|L", with([](SheetIdentity& i) { i.signature.questionCount = 1; })},
        {"OV1|1A2B3C4D|B|1|200|4|6|L", with([](SheetIdentity& i) { i.signature.questionCount = 200; })},
        {"OV1|1A2B3C4D|B|1|201|4|6|L", none},
        {"OV1|1A2B3C4D|B|1|30|1|6|L", none},
        {"OV1|1A2B3C4D|B|1|30|2|6|L", with([](SheetIdentity& i) { i.signature.choiceCount = 2; })},
        {"OV1|1A2B3C4D|B|1|30|5|6|L", with([](SheetIdentity& i) { i.signature.choiceCount = 5; })},
        {"OV1|1A2B3C4D|B|1|30|6|6|L", none},
        {"OV1|1A2B3C4D|B|1|30|4|0|L", with([](SheetIdentity& i) { i.signature.idDigits = 0; })},
        {"OV1|1A2B3C4D|B|1|30|4|10|L", with([](SheetIdentity& i) { i.signature.idDigits = 10; })},
        {"OV1|1A2B3C4D|B|1|30|4|11|L", none},
        {"OV1|1A2B3C4D|B|1|30|4|-1|L", none},
    };
    // EXPECT lets the remaining rows run after a failure, and the printed payload tells which row
    // it was.
    for (const Case& c : cases)
        EXPECT_EQ(parseSheetPayload(c.payload), c.expected) << "payload: " << c.payload.toStdString();
}

TEST(SheetIdentity, EveryPrintedPayloadReadsBack)
{
    // The question counts sit on both sides of the page break. (questions + 99) / 100 rounds up:
    // 100 gives 199 / 100 = 1 page, 101 gives 2. That makes 6 pages over the four counts, times 4
    // versions and 2 key states: 48 payloads for each paper.
    for (Paper paper : allPapers())
        for (int questions : {1, 100, 101, 200})
            for (int version = 0; version < 4; ++version)
                for (int page = 1; page <= (questions + 99) / 100; ++page)
                    for (bool key : {false, true}) {
                        const SheetIdentity id = identity("0F9E8D7C", version, page, questions, 3, 7, paper, key);
                        EXPECT_EQ(parseSheetPayload(id.payload()), id) << id.payload().toStdString();
                    }
}

TEST(SheetIdentity, StoredForm)
{
    const SheetIdentity id = identity("1A2B3C4D", 2, 2, 150, 5, 10, Paper::a4, true);
    const auto bytes = Json::encodeValue(id);
    ASSERT_TRUE(bytes.ok());
    const Json::Value stored = Json::Value::parse(bytes->toStdString());
    // A renamed key would still pass encoding and decoding, as both sides would change together.
    // The names are therefore looked up in the JSON itself.
    for (const char* key : {"examCode", "version", "page", "signature", "isKey"})
        EXPECT_TRUE(stored.contains(key)) << key;
    const auto back = Json::decodeValue<SheetIdentity>(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(*back, id);

    // A missing isKey reads as false; the other keys are required.
    Json::Value withoutKey = stored;
    // The stored identity is a key, so a false read back here comes from the default and not from
    // the record.
    withoutKey.erase("isKey");
    const auto student = Json::decodeValue<SheetIdentity>(QByteArray::fromStdString(withoutKey.dump()));
    ASSERT_TRUE(student.ok());
    EXPECT_FALSE(student->isKey);
    for (const char* key : {"examCode", "version", "page", "signature"}) {
        // A fresh copy for each round, so exactly one key is missing at a time.
        Json::Value missing = stored;
        missing.erase(key);
        EXPECT_FALSE(Json::decodeValue<SheetIdentity>(QByteArray::fromStdString(missing.dump())).ok()) << key;
    }
}

} // namespace
