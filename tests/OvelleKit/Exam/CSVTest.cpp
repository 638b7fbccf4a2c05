#include "Exam/CSV.h"

#include "TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

using Rows = std::vector<std::vector<QString>>;

QString dump(const Rows& rows)
{
    QString text;
    for (const auto& row : rows) {
        text += QLatin1Char('[');
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += QLatin1Char('|');
            QString field = row[i];
            field.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
            text += QLatin1Char('<') + field + QLatin1Char('>');
        }
        text += QLatin1Char(']');
    }
    return text;
}

Rows rows(std::initializer_list<std::initializer_list<const char*>> list)
{
    Rows result;
    for (const auto& row : list) {
        std::vector<QString> fields;
        for (const char* field : row)
            fields.push_back(QString::fromUtf8(field));
        result.push_back(std::move(fields));
    }
    return result;
}

QString visible(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"));
}

// --- decoding --------------------------------------------------------------------------

TEST(CSV, DecodeText)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QString> text;
    } cases[] = {
        {"UTF-8 mark then UTF-8", QByteArray("\xEF\xBB\xBFZo\xC3\xAB"), QString::fromUtf8("Zo\u00eb")},
        {"UTF-8 mark then invalid: no Windows-1252 attempt", QByteArray("\xEF\xBB\xBFM\xFCller"), std::nullopt},
        {"UTF-8 mark then a cut-off sequence", QByteArray("\xEF\xBB\xBF" "ab\xC3"), std::nullopt},
        {"UTF-8 mark alone", QByteArray("\xEF\xBB\xBF"), QString()},
        // (QString::fromUtf8 would drop a leading U+FEFF itself: the expected texts are built
        // from code units where one stands.)
        {"a second mark survives as U+FEFF", QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "A"), QString(QChar(0xFEFF)) + u'A'},
        {"U+FEFF inside the text stays", QByteArray("A\xEF\xBB\xBF" "B"), QStringLiteral("A") + QChar(0xFEFF) + u'B'},
        {"UTF-8 without a mark", QByteArray("Zo\xC3\xAB \xE6\x9D\x8E \xF0\x9F\x98\x80"),
         QString::fromUtf8("Zo\u00eb \u674e \U0001F600")},
        {"empty bytes", QByteArray(), QString()},
        {"Windows-1252 \xFC after failing UTF-8", QByteArray("M\xFCller"), QString::fromUtf8("M\u00fcller")},
        {"Windows-1252 punctuation", QByteArray("O\x92" "Brien \x80\x96\x9C"), QString::fromUtf8("O\u2019Brien \u20ac\u2013\u0153")},
        {"UTF-8 cut-off at the end falls to Windows-1252", QByteArray("Zo\xC3"), QString::fromUtf8("Zo\u00c3")},
        {"overlong UTF-8 is not UTF-8", QByteArray("\xC0\x80"), QString::fromUtf8("\u00c0\u20ac")},
        {"UTF-8 surrogate is not UTF-8", QByteArray("\xED\xA0\x80"), QString::fromUtf8("\u00ed\u00a0\u20ac")},
        {"past U+10FFFF is not UTF-8", QByteArray("\xF4\x90\x80\x80"), std::nullopt},  // 90 is undefined in 1252
        {"undefined Windows-1252 byte 81", QByteArray("M\x81ller"), std::nullopt},
        {"undefined Windows-1252 byte 8D", QByteArray("\xFC\x8D"), std::nullopt},
        {"undefined Windows-1252 byte 8F", QByteArray("\xFC\x8F"), std::nullopt},
        {"undefined Windows-1252 byte 9D", QByteArray("\xFC\x9D"), std::nullopt},
        {"UTF-16 little-endian", QByteArray("\xFF\xFEI\0D\0", 6), QStringLiteral("ID")},
        {"UTF-16 big-endian", QByteArray("\xFE\xFF\0I\0D", 6), QStringLiteral("ID")},
        {"UTF-16 mark alone", QByteArray("\xFF\xFE"), QString()},
        {"UTF-16 big-endian surrogate pair", QByteArray("\xFE\xFF\xD8\x3D\xDE\x00", 6), QString::fromUtf8("\U0001F600")},
        {"UTF-16 odd length", QByteArray("\xFF\xFEI\0D", 5), std::nullopt},
        {"UTF-16 unpaired high surrogate", QByteArray("\xFF\xFE\x00\xD8" "A\0", 6), std::nullopt},
        {"UTF-16 lone low surrogate", QByteArray("\xFF\xFE\x00\xDC", 4), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QString> text = CSV::decodeText(c.bytes);
        EXPECT_EQ(text, c.text) << c.name << ": got " << (text ? text->toStdString() : std::string("none"));
    }
}

TEST(CSV, DecodesEveryDefinedWindows1252Byte)
{
    QByteArray bytes;
    for (int b = 1; b < 256; ++b)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
            bytes.append(static_cast<char>(b));
    const auto text = CSV::decodeText(bytes);
    ASSERT_TRUE(text.has_value());
    ASSERT_EQ(text->size(), bytes.size());
    EXPECT_EQ(text->at(0x80 - 1), QChar(0x20AC));
    EXPECT_EQ(text->at(bytes.indexOf('\x9F')), QChar(0x0178));
    EXPECT_EQ(text->back(), QChar(0x00FF));
}

// --- separator --------------------------------------------------------------------------

TEST(CSV, DetectSeparator)
{
    struct Case {
        const char* text;
        QChar separator;
    } cases[] = {
        {"ID;Name;First\na,b,c,d,e,f,g\n1,2,3,4\n", ';'},  // only the first record counts
        {"a,b;c;d", ';'},
        {"a,b;c", ';'},             // a tie: the comma loses
        {"a,b,c;d", ','},
        {"a,b\tc", '\t'},
        {"a,b,c,d\te\tf", ','},
        {"a,b,c\td\te", '\t'},      // a tie with tab: the comma loses
        {"a;b\tc", ';'},            // ";" wins a tie with tab
        {"\"Grey, Ada\";ID\n", ';'},  // a comma inside quotes does not count
        {"\"x\"\"y,z\";a", ';'},    // a doubled quote flips twice
        {"Name\n,,,,\n", ';'},      // no separator in the first record: never the comma
        {"", ';'},
        {"a,b\r\nc;d;e", ','},      // CR LF ends the record
        {"a,b\rc;d;e", ','},
        {"ab\"c;d;e\nf\",g", ','},  // a stray quote skips to the next quote, line ends included
        {"a,\u0301,b;c", ';'},      // a comma with a combining mark is no comma
        {"\uFEFFa;b", ';'},
        {"ID\tFirst\tLast\r\n1,2,3,4,5", '\t'},
        {"a\u0600,b,c;d", ';'},    // the first comma belongs to the mark before it: a tie
        {"\u00e9,\u00e8,x;y", ','},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSV::detectSeparator(QString::fromUtf8(c.text)), c.separator) << visible(QString::fromUtf8(c.text)).toStdString();
}

// --- parsing ----------------------------------------------------------------------------

TEST(CSV, Parse)
{
    struct Case {
        const char* text;
        std::optional<QChar> separator;
        Rows expected;
    } cases[] = {
        {"a,b\r\nc,d\r\n", {}, rows({{"a", "b"}, {"c", "d"}})},
        {"a,b\nc,d", {}, rows({{"a", "b"}, {"c", "d"}})},
        {"a,b\rc,d\r", {}, rows({{"a", "b"}, {"c", "d"}})},
        {"a,b\n\n\r\n\r\r\nc,d\n\n", {}, rows({{"a", "b"}, {"c", "d"}})},  // no empty rows
        {"1,\"Grey, Ada\",x", {}, rows({{"1", "Grey, Ada", "x"}})},
        {"\"say \"\"hi\"\"\",b", {}, rows({{"say \"hi\"", "b"}})},
        {"\"Grey\" Jr.,b", {}, rows({{"Grey Jr.", "b"}})},          // text after a closing quote joins
        {"a, \t\"b\" ,c", {}, rows({{"a", "b ", "c"}})},          // white space before a quote is dropped
        {"a,b \"c\",d", {}, rows({{"a", "b \"c\"", "d"}})},        // a quote after content is ordinary
        {"x\"\"y,z", {}, rows({{"x\"\"y", "z"}})},
        {" , \t, \na,b", {}, rows({{"a", "b"}})},                  // only separators and spaces: gone
        {"a,b,", {}, rows({{"a", "b", ""}})},                      // trailing separator: a last empty field
        {"a,b,\n", {}, rows({{"a", "b", ""}})},
        {",,\nx", {}, rows({{"x"}})},
        {"\uFEFFID,Name", {}, rows({{"ID", "Name"}})},
        {"\"a\nb\",c\nd,e", {}, rows({{"a\nb", "c"}, {"d", "e"}})},
        {"\"a\r\nb\",c", {}, rows({{"a\r\nb", "c"}})},
        {"\"open,never\nclosed", {}, rows({{"open,never\nclosed"}})},  // unterminated: what it gathered
        {"\"a\"\"", {}, rows({{"a\""}})},
        {"", {}, {}},
        {"   ", {}, {}},
        {"\"\",\"\"\n", {}, {}},
        {"a;b,c\n1;2,3", {}, rows({{"a", "b,c"}, {"1", "2,3"}})},
        {"a,b\tc", QChar('\t'), rows({{"a,b", "c"}})},
        {"a,b;c", QChar(','), rows({{"a", "b;c"}})},
        {"a,b,c\nd\n", {}, rows({{"a", "b", "c"}, {"d"}})},          // ragged rows
        {"a,\u0301b,c", {}, rows({{"a,\u0301b", "c"}})},              // comma + combining mark
        {"\"\u0301a,b", {}, rows({{"\"\u0301a", "b"}})},              // quote + combining mark
        {" a ,\tb\t", QChar(','), rows({{" a ", "\tb\t"}})},          // fields are not trimmed
        {"\u00a0\"x\",y", {}, rows({{"x", "y"}})},                    // no-break space is white space
        // Characters of several code points around separators and quotes.
        {"e\u0301,b\u0301\r\nc", {}, rows({{"e\u0301", "b\u0301"}, {"c"}})},
        {"a\u0600,b", QChar(','), rows({{"a\u0600,b"}})},             // a prepended mark takes the comma
        {"a,\u200db", QChar(','), rows({{"a,\u200db"}})},             // so does a joiner after it
        {"a,\u0903b", QChar(','), rows({{"a,\u0903b"}})},             // and a spacing mark
        {"\U0001F469\u200d,x", QChar(','), rows({{"\U0001F469\u200d", "x"}})},
        {"\"ab\"\u0301,c", {}, rows({{"ab\"\u0301,c"}})},              // a marked quote does not close
        {"\"a\"\"\u0301b\",c", QChar(','), rows({{"a\"\u0301b\"", "c"}})},  // nor pair with the one before
        {"\u674e,\u738b\n\u00e9;x", {}, rows({{"\u674e", "\u738b"}, {"\u00e9;x"}})},
    };
    for (const Case& c : cases) {
        const Rows got = CSV::parse(QString::fromUtf8(c.text), c.separator);
        EXPECT_EQ(got, c.expected) << visible(QString::fromUtf8(c.text)).toStdString() << "\n  got "
                                   << dump(got).toStdString() << "\n  expected " << dump(c.expected).toStdString();
    }
}

// --- writing ----------------------------------------------------------------------------

TEST(CSV, FieldWithFormulaGuard)
{
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"=1+1", "'=1+1"},
        {"-", "'-"},
        {"-3.5", "-3.5"},
        {"+7", "+7"},
        {"-1e3", "-1e3"},
        {"+1.25", "+1.25"},
        {"-0x1A", "-0x1A"},
        {"@sum", "'@sum"},
        {"=SUM(A1:A3)", "'=SUM(A1:A3)"},
        {"+5 kg", "'+5 kg"},
        {"- 3", "'- 3"},
        {"\t=1+1", "'\t=1+1"},     // a leading tab starts a formula in some spreadsheets
        {"\t5", "'\t5"},
        {"\r=1+1", "\"'\r=1+1\""},  // so does a leading carriage return; then quoted for the CR
        {"\r\nx", "\"'\r\nx\""},
        {"=\u0301x", "'=\u0301x"},   // a combining mark does not hide the "="
        {"=1,2", "\"'=1,2\""},
        {"", ""},
        {"Ada", "Ada"},
        {"5", "5"},
        {"a=b", "a=b"},
        {" =1", "\" =1\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSV::field(QString::fromUtf8(c.text), true), QString::fromUtf8(c.written)) << visible(QString::fromUtf8(c.text)).toStdString();

    EXPECT_EQ(CSV::field(QStringLiteral("=1+1"), false), QStringLiteral("=1+1"));
    EXPECT_EQ(CSV::field(QStringLiteral("\t=1"), false), QStringLiteral("\t=1"));
    EXPECT_EQ(CSV::field(QStringLiteral("@sum"), false), QStringLiteral("@sum"));
}

TEST(CSV, FieldQuoting)
{
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"Grey, Ada", "\"Grey, Ada\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"a\nb", "\"a\nb\""},
        {"a\rb", "\"a\rb\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"Ada Mary Grey", "Ada Mary Grey"},
        {"a;b", "a;b"},     // only the comma is a separator when writing
        {"a\tb", "a\tb"},
        {"Zo\u00eb", "Zo\u00eb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSV::field(QString::fromUtf8(c.text), false), QString::fromUtf8(c.written)) << visible(QString::fromUtf8(c.text)).toStdString();
        EXPECT_EQ(CSV::field(QString::fromUtf8(c.text), true), QString::fromUtf8(c.written)) << visible(QString::fromUtf8(c.text)).toStdString();
    }
}

TEST(CSV, Line)
{
    EXPECT_EQ(CSV::line({QStringLiteral("1"), QStringLiteral("Smith"), QStringLiteral("Ann")}), QStringLiteral("1,Smith,Ann"));
    EXPECT_EQ(CSV::line({QStringLiteral("=A1"), QStringLiteral("2")}), QStringLiteral("'=A1,2"));
    EXPECT_EQ(CSV::line({}), QString());
    EXPECT_EQ(CSV::line({QString()}), QString());
    EXPECT_EQ(CSV::line({QString(), QString()}), QStringLiteral(","));
    EXPECT_EQ(CSV::line({QStringLiteral("Grey, Ada"), QStringLiteral("-"), QStringLiteral("-2.5")}),
              QStringLiteral("\"Grey, Ada\",'-,-2.5"));
}

TEST(CSV, WrittenLinesParseBack)
{
    const std::vector<QString> fields = {QStringLiteral("Grey, Ada"), QStringLiteral("say \"hi\""),
                                         QStringLiteral(" lead"),     QStringLiteral("a\nb"),
                                         QStringLiteral("a\r\nb"),    QString(),
                                         QStringLiteral("-3.5"),      QString::fromUtf8("Zo\u00eb"),
                                         QStringLiteral("x;y\tz")};
    QString text;
    for (int i = 0; i < 3; ++i)
        text += CSV::line(fields) + QStringLiteral("\r\n");
    const Rows parsed = CSV::parse(text, QChar(','));
    ASSERT_EQ(parsed.size(), 3u) << dump(parsed).toStdString();
    for (const auto& row : parsed)
        EXPECT_EQ(row, fields) << dump(parsed).toStdString();
}

// The guard reads numbers in the "C" locale whatever the process's locale: under German
// "-1.5" must still be a number and stay bare. The German locale is compiled into a
// temporary folder so the test does not depend on what the machine has generated.
TEST(CSV, GuardIgnoresTheProcessLocale)
{
    QString minusOneAndAHalf, plusSeven, lone;
    bool german = false;
    {
        TestSupport::GermanNumbers locale;
        german = locale.active();
        minusOneAndAHalf = CSV::field(QStringLiteral("-1.5"), true);
        plusSeven = CSV::field(QStringLiteral("+7"), true);
        lone = CSV::field(QStringLiteral("-"), true);
    }
    if (!german)
        GTEST_SKIP() << "no German locale could be made";
    EXPECT_EQ(minusOneAndAHalf, QStringLiteral("-1.5"));
    EXPECT_EQ(plusSeven, QStringLiteral("+7"));
    EXPECT_EQ(lone, QStringLiteral("'-"));
}

} // namespace
