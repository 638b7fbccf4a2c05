#include "MoreAppsFixtures.h"
#include "MoreAppsValidator.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace MoreAppsFixtures;
using Error = MoreAppsError;

QString repeated(const QString& piece, int count)
{
    QString result;
    for (int i = 0; i < count; ++i)
        result += piece;
    return result;
}

std::string describe(const Result<MoreAppsFeed, MoreAppsError>& result)
{
    if (result)
        return "a feed of " + std::to_string(result->apps.size()) + " entries";
    return result.error().debugText().toStdString();
}

// One feed document, an entry limit, and what the validator must answer.
struct DecodeCase {
    const char* label;
    std::function<QByteArray()> bytes;
    int maxApps;
    std::optional<Error> expected; // none: the feed passes
};

QByteArray withEntry(const std::function<void(Json::Value&)>& change)
{
    Json::Value e = entry();
    change(e);
    return feedBytes({e});
}

QByteArray paddedTo(qsizetype size)
{
    QByteArray bytes = feedBytes({entry()});
    bytes.append(QByteArray(size - bytes.size(), ' '));
    return bytes;
}

const QString sixtyOneLetters = repeated(QStringLiteral("a"), 61);
const QString emoji = QString::fromUtf8("\U0001F600");

const std::vector<DecodeCase> decodeCases = {
    // Size, then JSON shape.
    {"exactly the size cap is parsed", [] { return paddedTo(262144); }, 200, std::nullopt},
    {"one byte over the cap, though valid", [] { return paddedTo(262145); }, 200, Error::tooLarge()},
    {"not JSON", [] { return QByteArray("{schema: 1"); }, 200, Error::notJSON()},
    {"an array at the top", [] { return QByteArray("[]"); }, 200, Error::notJSON()},
    {"an entry without url", [] { return withEntry([](Json::Value& e) { e.erase("url"); }); }, 200, Error::notJSON()},
    {"null for a required key", [] { return withEntry([](Json::Value& e) { e["url"] = nullptr; }); }, 200, Error::notJSON()},
    {"schema as a string", [] { return QByteArray(R"({"schema":"1","apps":[]})"); }, 200, Error::notJSON()},
    {"a number as name", [] { return withEntry([](Json::Value& e) { e["name"] = 7; }); }, 200, Error::notJSON()},
    {"a string as localized", [] { return withEntry([](Json::Value& e) { e["localized"] = "es"; }); }, 200, Error::notJSON()},
    {"an unknown key is ignored", [] { return withEntry([](Json::Value& e) { e["price"] = 4.99; }); }, 200, std::nullopt},
    {"null bundleId is absent", [] { return withEntry([](Json::Value& e) { e["bundleId"] = nullptr; }); }, 200, std::nullopt},
    // Schema and count.
    {"schema 2", [] { return feedBytes({entry()}, 2); }, 200, Error::schemaError(2)},
    {"no entries", [] { return feedBytes({}); }, 200, Error::countError(0)},
    {"a limit of 0 acts as 1: one entry", [] { return feedOf(1); }, 0, std::nullopt},
    {"a limit of -5 acts as 1: two entries", [] { return feedOf(2); }, -5, Error::countError(2)},
    {"61 entries against the fallback's 60", [] { return feedOf(61); }, 60, Error::countError(61)},
    {"61 entries against the primary's 200", [] { return feedOf(61); }, 200, std::nullopt},
    // Ids.
    {"an id of 61 letters", [] { return feedBytes({entry(sixtyOneLetters)}); }, 200,
     Error::invalid(QStringLiteral("id ") + repeated(QStringLiteral("a"), 60))},
    {"an id starting with -", [] { return feedBytes({entry(QStringLiteral("-notes"))}); }, 200,
     Error::invalid(QStringLiteral("id -notes"))},
    {"an id ending with -, digits inside", [] { return feedBytes({entry(QStringLiteral("a-1-b-"))}); }, 200, std::nullopt},
    {"an id with a capital", [] { return feedBytes({entry(QStringLiteral("Notes"))}); }, 200,
     Error::invalid(QStringLiteral("id Notes"))},
    {"an id with an underscore", [] { return feedBytes({entry(QStringLiteral("my_notes"))}); }, 200,
     Error::invalid(QStringLiteral("id my_notes"))},
    {"a duplicate id, at the second", [] { return feedBytes({entry(), entry(QStringLiteral("other")), entry()}); }, 200,
     Error::invalid(QStringLiteral("duplicate id notes"))},
    // Bundle ids.
    {"an empty bundleId", [] { return withEntry([](Json::Value& e) { e["bundleId"] = ""; }); }, 200,
     Error::invalid(QStringLiteral("bundleId of notes"))},
    {"a bundleId with an underscore", [] { return withEntry([](Json::Value& e) { e["bundleId"] = "app.my_notes"; }); }, 200,
     Error::invalid(QStringLiteral("bundleId of notes"))},
    {"a bundleId of 101 characters", [] { return withEntry([](Json::Value& e) { e["bundleId"] = std::string(101, 'a'); }); }, 200,
     Error::invalid(QStringLiteral("bundleId of notes"))},
    {"a bundleId of dots, dashes, capitals", [] { return withEntry([](Json::Value& e) { e["bundleId"] = "App.Wren-field.Notes2"; }); }, 200,
     std::nullopt},
    // Names and details (the display-text rule has its own table below).
    {"a name of spaces", [] { return withEntry([](Json::Value& e) { e["name"] = "   "; }); }, 200,
     Error::invalid(QStringLiteral("name of notes"))},
    {"a name with a tab", [] { return withEntry([](Json::Value& e) { e["name"] = "No\ttes"; }); }, 200,
     Error::invalid(QStringLiteral("name of notes"))},
    {"a name of 40 one-scalar emoji", [] { return withEntry([](Json::Value& e) { e["name"] = repeated(emoji, 40).toStdString(); }); }, 200,
     std::nullopt},
    {"a name of 41 emoji", [] { return withEntry([](Json::Value& e) { e["name"] = repeated(emoji, 41).toStdString(); }); }, 200,
     Error::invalid(QStringLiteral("name of notes"))},
    {"a detail of 121 characters", [] { return withEntry([](Json::Value& e) { e["detail"] = std::string(121, 'x'); }); }, 200,
     Error::invalid(QStringLiteral("detail of notes"))},
    // One character by count, but a text no list should lay out: bounded in UTF-16 too.
    {"a name of one letter and 120,000 combining marks",
     [] { return withEntry([](Json::Value& e) { e["name"] = ("N" + repeated(QStringLiteral("\u0301"), 120000)).toStdString(); }); },
     200, Error::invalid(QStringLiteral("name of notes"))},
    {"a Spanish detail of combining marks",
     [] {
         return withEntry([](Json::Value& e) {
             e["localized"] = {{"es", {{"detail", ("d" + repeated(QStringLiteral("\u0308"), 5000)).toStdString()}}}};
         });
     },
     200, Error::invalid(QStringLiteral("es detail of notes"))},
    {"a name of 40 flags, four units each",
     [] { return withEntry([](Json::Value& e) { e["name"] = repeated(QString::fromUtf8("\U0001F1EA\U0001F1F8"), 40).toStdString(); }); },
     200, std::nullopt},
    // Symbols and tints.
    {"a symbol with a capital", [] { return withEntry([](Json::Value& e) { e["symbol"] = "Note.text"; }); }, 200,
     Error::invalid(QStringLiteral("symbol of notes"))},
    {"a symbol with a slash", [] { return withEntry([](Json::Value& e) { e["symbol"] = "../note"; }); }, 200,
     Error::invalid(QStringLiteral("symbol of notes"))},
    {"a symbol of dots passes the rule", [] { return withEntry([](Json::Value& e) { e["symbol"] = ".."; }); }, 200, std::nullopt},
    {"a tint with a capital", [] { return withEntry([](Json::Value& e) { e["tint"] = "Blue"; }); }, 200,
     Error::invalid(QStringLiteral("tint of notes"))},
    {"gray passes", [] { return withEntry([](Json::Value& e) { e["tint"] = "gray"; }); }, 200, std::nullopt},
    {"grey does not", [] { return withEntry([](Json::Value& e) { e["tint"] = "grey"; }); }, 200,
     Error::invalid(QStringLiteral("tint of notes"))},
    // Links (the link rule has its own table below).
    {"an http link", [] { return withEntry([](Json::Value& e) { e["url"] = "http://maker.test/notes"; }); }, 200,
     Error::invalid(QStringLiteral("url of notes"))},
    // Localized texts.
    {"a language in capitals", [] { return withEntry([](Json::Value& e) { e["localized"] = {{"ES", {{"name", "Notas"}}}}; }); }, 200,
     Error::invalid(QStringLiteral("language of notes"))},
    {"a language of three letters", [] { return withEntry([](Json::Value& e) { e["localized"] = {{"spa", Json::Value::object()}}; }); }, 200,
     Error::invalid(QStringLiteral("language of notes"))},
    {"a language with a digit", [] { return withEntry([](Json::Value& e) { e["localized"] = {{"e5", Json::Value::object()}}; }); }, 200,
     Error::invalid(QStringLiteral("language of notes"))},
    {"an empty texts object and an empty localized", [] {
         Json::Value a = entry();
         a["localized"] = {{"es", Json::Value::object()}};
         Json::Value b = entry(QStringLiteral("other"));
         b["localized"] = Json::Value::object();
         return feedBytes({a, b});
     }, 200, std::nullopt},
    {"a Spanish name of spaces", [] { return withEntry([](Json::Value& e) { e["localized"] = {{"es", {{"name", "  "}}}}; }); }, 200,
     Error::invalid(QStringLiteral("es name of notes"))},
    {"a Spanish detail of 121 characters", [] { return withEntry([](Json::Value& e) { e["localized"] = {{"es", {{"detail", std::string(121, 'x')}}}}; }); }, 200,
     Error::invalid(QStringLiteral("es detail of notes"))},
    {"a Spanish name of a number", [] { return withEntry([](Json::Value& e) { e["localized"] = {{"es", {{"name", 3}}}}; }); }, 200,
     Error::notJSON()},
    // Order: later entries are not looked at once one fails.
    {"the third entry's symbol", [] {
         Json::Value third = entry(QStringLiteral("third"));
         third["symbol"] = "";
         Json::Value fourth = entry(QStringLiteral("fourth"));
         fourth["tint"] = "plaid";
         return feedBytes({entry(), entry(QStringLiteral("second")), third, fourth});
     }, 200, Error::invalid(QStringLiteral("symbol of third"))},
    {"the checks run in the table's order", [] {
         return withEntry([](Json::Value& e) {
             e["tint"] = "plaid";
             e["url"] = "ftp://maker.test";
             e["name"] = "";
         });
     }, 200, Error::invalid(QStringLiteral("name of notes"))},
};

TEST(MoreAppsValidator, DecodesOrRefusesWholeDocuments)
{
    for (const DecodeCase& c : decodeCases) {
        const auto result = MoreAppsValidator::decode(c.bytes(), c.maxApps, hosts());
        if (c.expected) {
            ASSERT_FALSE(result) << c.label << ": got " << describe(result);
            EXPECT_EQ(result.error(), *c.expected)
                << c.label << ": got " << describe(result) << ", expected " << c.expected->debugText().toStdString();
        } else {
            EXPECT_TRUE(result) << c.label << ": got " << describe(result);
        }
    }
}

TEST(MoreAppsValidator, KeepsTheFeedExactlyAsWritten)
{
    Json::Value e = entry();
    e["name"] = "  Notes  ";
    e["bundleId"] = "app.wrenfield.Notes";
    e["localized"] = {{"es", {{"name", "Notas"}}}, {"fr", Json::Value::object()}};
    const auto result = MoreAppsValidator::decode(feedBytes({e, entry(QStringLiteral("tally"))}), 200, hosts());
    ASSERT_TRUE(result) << describe(result);

    MoreAppsEntry expected{QStringLiteral("notes"), QStringLiteral("  Notes  "), QStringLiteral("Quick notes for the week."),
                           QStringLiteral("note.text"), QStringLiteral("blue"), QStringLiteral("https://maker.test/notes"),
                           QStringLiteral("app.wrenfield.Notes"),
                           std::map<QString, MoreAppsEntry::Localized>{
                               {QStringLiteral("es"), {QStringLiteral("Notas"), std::nullopt}},
                               {QStringLiteral("fr"), {}},
                           }};
    ASSERT_EQ(result->apps.size(), 2u);
    EXPECT_EQ(result->schema, 1);
    EXPECT_EQ(result->apps[0], expected);
    EXPECT_EQ(result->apps[1].id, QStringLiteral("tally"));
    EXPECT_FALSE(result->apps[1].bundleId.has_value());
    EXPECT_FALSE(result->apps[1].localized.has_value());

    // Coding back gives the same document, absent fields left out.
    const QByteArray again = Json::dump(toJson(*result));
    const auto reread = MoreAppsValidator::decode(again, 200, hosts());
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, *result);
    EXPECT_FALSE(again.contains("\"bundleId\":null"));
}

TEST(MoreAppsValidator, LinkRule)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://maker.test/notes", true},
        {"https://maker.test", true},
        {"https://www.maker.test/notes", true},
        {"https://MAKER.Test/notes", true},
        {"https://store.test/app/notes/id123", true},
        {"https://pay.test/buy/notes", true},
        {"https://shop.pay.test/buy", true},
        {"https://a.b.pay.test/", true},
        {"https://maker.test/notes?ref=1", false},
        {"https://maker.test/notes#top", false},
        {"https://maker.test:443/notes", false},
        {"https://maker.test:8443/notes", false},
        {"https://maker.test:/notes", false},
        {"https://me@maker.test/notes", false},
        {"https://me:secret@maker.test/notes", false},
        {"https://@maker.test/notes", false},
        {"http://maker.test/notes", false},
        {"HTTPS://maker.test/notes", false},
        {"Https://maker.test/notes", false},
        {"https:maker.test/notes", false},
        {"https:///notes", false},
        {"https://maker.test.evil.test/notes", false},
        {"https://evilmaker.test/", false},
        {"https://www.www.maker.test/", false},
        {"https://xpay.test/", false},
        {"https://.pay.test/", false},
        {"https://store.test.other/", false},
        {"https://maker.test/my notes", false},
        {"https://maker.test/notes\t", false},
        {"https://maker.test/notes\u00a0", false},
        {"https://maker.test/a%zz", false},
        {"ftp://maker.test/notes", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MoreAppsValidator::isAllowedURL(QString::fromUtf8(c.url), hosts()), c.allowed) << c.url;

    const QString base = QStringLiteral("https://maker.test/");
    EXPECT_TRUE(MoreAppsValidator::isAllowedURL(base + QString(200 - base.size(), QLatin1Char('a')), hosts()));
    EXPECT_FALSE(MoreAppsValidator::isAllowedURL(base + QString(201 - base.size(), QLatin1Char('a')), hosts()));
}

TEST(MoreAppsValidator, DisplayTextRule)
{
    const struct {
        const char* text;
        int maxLength;
        bool allowed;
    } cases[] = {
        {"Notes", 40, true},
        {" Notes ", 40, true},
        {"Caf\u00e9 Cr\u00e8me \u2014 \u00bd price!", 40, true},
        {"e\u0301", 1, true},                        // a letter and its mark are one character
        {"\U0001F469\U0001F3FD", 1, true},          // an emoji with a skin tone is one character
        {"", 40, false},
        {"   ", 40, false},
        {"\u00a0\u2003", 40, false},                 // only space separators
        {"\n", 40, false},                           // not blank, but a control
        {"Two\nlines", 40, false},
        {"Tab\tbed", 40, false},
        {"Line\u2028sep", 40, false},
        {"Para\u2029sep", 40, false},
        {"soft\u00adhyphen", 40, false},
        {"\U0001F468\u200D\U0001F4BB", 40, false}, // joined by a zero-width joiner
        {"\u200Eleft to right", 40, false},
        {"private \uE000", 40, false},
        {"unassigned \u0378", 40, false},
        {"12345", 4, false},
        {"1234", 4, true},
        {"e\u0302\u0323", 1, true},                  // a letter with two marks
        {"e\u0301\u0301\u0301\u0301", 1, false},    // one character, but five units for a one-character field
        {"\U0001F1EA\U0001F1F8", 1, true},          // a flag: one character of four units
    };
    for (const auto& c : cases)
        EXPECT_EQ(MoreAppsValidator::isDisplayText(QString::fromUtf8(c.text), c.maxLength), c.allowed)
            << '"' << c.text << "\" max " << c.maxLength;
}

TEST(MoreAppsValidator, SlugRule)
{
    const struct {
        QString text;
        bool slug;
    } cases[] = {
        {QStringLiteral("ovelle"), true},
        {QStringLiteral("mac-app"), true},
        {QStringLiteral("a-"), true},
        {QStringLiteral("2024"), true},
        {repeated(QStringLiteral("a"), 60), true},
        {repeated(QStringLiteral("a"), 61), false},
        {QString(), false},
        {QStringLiteral("-a"), false},
        {QStringLiteral("Ovelle"), false},
        {QStringLiteral("o.velle"), false},
        {QStringLiteral("o_velle"), false},
        {QString::fromUtf8("caf\u00e9"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MoreAppsValidator::isSlug(c.text), c.slug) << c.text.toStdString();
}

} // namespace
