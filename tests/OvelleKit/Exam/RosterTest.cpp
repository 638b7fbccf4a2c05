/*
 * Checks how a roster normalizes IDs, finds and sorts its students, measures its longest ID,
 * compares with another roster and is stored as JSON. Lookup rests on the normalized ID, so the
 * normalization cases come first and the lookup cases build on the same rules. Sorting is checked
 * twice over, by sort name and by ID, and must leave the roster as it was. The stored form is
 * tested by decoding, by encoding, by a round trip and by malformed input.
 */
#include "Exam/Roster.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

Student student(const char* id, const char* first, const char* last)
{
    return Student{QString::fromUtf8(id), QString::fromUtf8(first), QString::fromUtf8(last)};
}

QStringList sortNames(const std::vector<Student>& students)
{
    QStringList names;
    for (const Student& s : students)
        names << s.sortName();
    return names;
}

// Needed beside sortNames because two students can share a sort name: 5 and 12 are both "Grey,
// Ada", and just the IDs show which came first.
QStringList ids(const std::vector<Student>& students)
{
    QStringList result;
    for (const Student& s : students)
        result << s.id;
    return result;
}

TEST(Roster, NormalizedStudentID)
{
    // Characters that are not numbers are dropped, then leading zeros, but one character always
    // stays: "12-34" gives 1234 and "000" gives 0. A text without any number character is returned
    // unchanged, blanks and hyphens included.
    struct Case {
        const char* id;
        const char* normalized;
    } cases[] = {
        {"0012", "12"},
        {"000", "0"},
        {"0", "0"},
        {"12-34", "1234"},
        {" 7 ", "7"},
        {"A-12", "12"},
        {"abc", "abc"},          // no number character: compared as written
        {"", ""},
        {"a b-", "a b-"},
        {"\u0660\u0661\u0662", "\u0660\u0661\u0662"},  // only U+0030 is a leading zero
        {"0\u00bd", "\u00bd"},   // ½ is a number character
        {"007\u0663", "7\u0663"},
        // A zero carrying a combining mark is one character and not U+0030: kept whole,
        // never split into a bare mark.
        {"0\u0301" "12", "0\u0301" "12"},
        {"00\u0301" "12", "0\u0301" "12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizedStudentID(QString::fromUtf8(c.id)), QString::fromUtf8(c.normalized)) << c.id;
}

TEST(Roster, LookupByNormalizedID)
{
    Roster roster;
    // 12 and 012 normalize alike on purpose, and one student has an empty ID, so that ties and the
    // empty text are covered by the cases below.
    roster.students = {student("0007", "Ada", "Grey"), student("12", "Bo", "First"), student("012", "Cy", "Second"),
                       student("", "No", "ID"),      student("000", "Zero", ""),   student("x-y", "Letters", ""),
                       student("\u0661\u0662", "Arabic", "")};
    struct Case {
        const char* asked;
        const char* foundFirstName;  // nullptr: nobody
    } cases[] = {
        {"7", "Ada"},   {"07", "Ada"}, {"0007", "Ada"}, {"0-0-7", "Ada"}, {" 7", "Ada"},
        {"12", "Bo"},   {"012", "Bo"},  // 12 and 012 alike: the first in roster order
        {"8", nullptr}, {"70", nullptr},
        {"", "No"},     // no special case for the empty text
        {"0", "Zero"},  {"0-0", "Zero"}, {"x-y", "Letters"}, {"x", nullptr}, {"1", nullptr}, {"123", nullptr},
        {"\u0661\u0662", "Arabic"},     {"0\u0661\u0662", "Arabic"},
    };
    for (const Case& c : cases) {
        const auto found = roster.student(QString::fromUtf8(c.asked));
        // nullptr means that nobody may be found, which keeps it apart from a student who is
        // found.
        if (c.foundFirstName) {
            ASSERT_TRUE(found.has_value()) << c.asked;
            EXPECT_EQ(found->firstName, QString::fromUtf8(c.foundFirstName)) << c.asked;
        } else {
            EXPECT_FALSE(found.has_value()) << c.asked;
        }
    }

    // The reverse of the first cases: the stored ID is short and the one asked for carries the
    // zeros.
    Roster seven;
    seven.students = {student("7", "Ada", "Grey")};
    ASSERT_TRUE(seven.student(QStringLiteral("0007")).has_value());
    EXPECT_FALSE(Roster{}.student(QStringLiteral("7")).has_value());
}

TEST(Roster, NameForms)
{
    // The space or the comma is added when both names are filled, so a lone name stands by itself
    // and two empty names give an empty text. Blanks inside the fields are kept: " Ada " and Grey
    // sort as "Grey,  Ada " with two blanks after the comma.
    struct Case {
        const char* first;
        const char* last;
        const char* display;
        const char* sort;
    } cases[] = {
        {"Ada", "Grey", "Ada Grey", "Grey, Ada"},
        {"Ada", "", "Ada", "Ada"},
        {"", "Grey", "Grey", "Grey"},
        {"", "", "", ""},
        {" Ada ", "Grey", " Ada  Grey", "Grey,  Ada "},  // no trimming
        {"Ada Mary", "van Grey", "Ada Mary van Grey", "van Grey, Ada Mary"},
    };
    for (const Case& c : cases) {
        const Student s = student("1", c.first, c.last);
        EXPECT_EQ(s.displayName(), QString::fromUtf8(c.display)) << c.first << "|" << c.last;
        EXPECT_EQ(s.sortName(), QString::fromUtf8(c.sort)) << c.first << "|" << c.last;
    }
}

TEST(Roster, SortedStudentsFollowTheCollatorAndKeepTies)
{
    // Pins the default locale before sorting, so that the expected order does not depend on the
    // machine's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Roster roster;
    // Chosen to tell the collator's order from a plain comparison: alpha comes before Bravo
    // despite its small letter, É falls between Eden and Evans, and Student 2 comes before Student
    // 10 because digits compare as numbers.
    roster.students = {
        student("1", "Ada", "Delta"),   student("2", "", "Bravo"),     student("3", "Zed", "alpha"),
        student("4", "", "Delta"),      student("5", "Ada", "Grey"),   student("6", "", "Student 10"),
        student("7", "", "Student 2"),  student("8", "ada", "grey"),   student("9", "Ana", "\u00c9mile"),
        student("10", "", "Evans"),     student("11", "", "Eden"),     student("12", "Ada", "Grey"),
    };
    const Roster before = roster;
    const std::vector<Student> sorted = roster.sortedStudents();
    EXPECT_EQ(sortNames(sorted),
              (QStringList{"alpha, Zed", "Bravo", "Delta", "Delta, Ada", "Eden", "\u00c9mile, Ana", "Evans",
                           "Grey, Ada", "grey, ada", "Grey, Ada", "Student 2", "Student 10"}));
    // Keys that compare the same (case ignored) keep roster order: 5, 8, 12.
    EXPECT_EQ(ids(sorted), (QStringList{"3", "2", "4", "1", "11", "9", "10", "5", "8", "12", "7", "6"}));
    EXPECT_EQ(roster, before);  // the roster itself is unchanged
    EXPECT_TRUE(Roster{}.sortedStudents().empty());
}

TEST(Roster, MaxIDLength)
{
    EXPECT_EQ(Roster{}.maxIDLength(), 0);
    Roster roster;
    roster.students = {student("12", "", ""), student("004512", "", "")};
    EXPECT_EQ(roster.maxIDLength(), 6);  // leading zeros count
    // Seven Arabic digits take 14 bytes in UTF-8, yet the length is 7.
    roster.students.push_back(student("\u0661\u0662\u0663\u0664\u0665\u0666\u0667", "", ""));
    EXPECT_EQ(roster.maxIDLength(), 7);  // characters, not bytes
}

TEST(Roster, StoredForm)
{
    // The unknown member "extra" is ignored, and the ID keeps its leading zeros because it is
    // stored as text.
    const auto decoded = Json::decodeValue<Roster>(
        QByteArray(R"({"students":[{"id":"004512","firstName":"Ada","lastName":"Grey"}],"extra":1})"));
    ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
    EXPECT_EQ(decoded->students, (std::vector<Student>{student("004512", "Ada", "Grey")}));
    EXPECT_FALSE(decoded->sourceName.has_value());
    const auto written = Json::encodeValue(*decoded);
    ASSERT_TRUE(written.ok());
    // An absent name is left out when writing, not written as null; reading accepts both forms.
    EXPECT_FALSE(written->contains("sourceName"));

    const auto nullName = Json::decodeValue<Roster>(QByteArray(R"({"students":[],"sourceName":null})"));
    ASSERT_TRUE(nullName.ok());
    EXPECT_FALSE(nullName->sourceName.has_value());

    Roster named;
    named.students = {student("1", "", "Sato"), student("002", "Zo\u00eb", "")};
    named.sourceName = QStringLiteral("Period 3 Biology.csv");
    const auto bytes = Json::encodeValue(named);
    ASSERT_TRUE(bytes.ok());
    const auto back = Json::decodeValue<Roster>(*bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, named);

    // In order: students missing, lastName missing, a number as ID, an object in place of the
    // list, and a number as source name. Each has to fail the decoding and not fall back to a
    // default.
    const char* broken[] = {
        R"({"sourceName":"a.csv"})",
        R"({"students":[{"id":"1","firstName":"Ada"}]})",
        R"({"students":[{"id":1,"firstName":"Ada","lastName":"Grey"}]})",
        R"({"students":{}})",
        R"({"students":[],"sourceName":3})",
    };
    for (const char* json : broken)
        EXPECT_FALSE(Json::decodeValue<Roster>(QByteArray(json)).ok()) << json;
}

TEST(Roster, Equality)
{
    Roster a;
    a.students = {student("1", "Ada", "Grey")};
    Roster b = a;
    EXPECT_EQ(a, b);
    // The optional now holds a value, an empty text, and so differs from the absent name in a.
    b.sourceName = QString();
    EXPECT_NE(a, b);  // an absent name never equals a present one, even an empty one
    a.sourceName = QString();
    EXPECT_EQ(a, b);
    // b holds its own copy of the students, so a keeps "Grey". The comparison is case-sensitive,
    // unlike the sort order.
    b.students.front().lastName = QStringLiteral("grey");
    EXPECT_NE(a, b);
}

} // namespace
