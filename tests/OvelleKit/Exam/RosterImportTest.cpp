/*
 * Feeds the roster importer fixture files, small texts and raw bytes, and checks the students,
 * skipped count and warnings it returns, or the failure. The table-driven tests pass their input
 * to RosterImport::read and hand a success to expectImport, which compares it with an Expected;
 * inputs that must fail have their error code compared instead. Further tests cover the heading
 * lists, the texts shown to the user and the splitting of a full name. The tests share no state
 * and can run in any order.
 */
#include "Exam/RosterImport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using RosterImport::Failure;

// What a successful import must return. Here skipped counts rows without a numeric ID; a repeated
// ID appears in the warnings alone, so a case with one repeat and nothing else expects skipped 0
// and one warning.
struct Expected {
    std::vector<Student> students;
    int skipped = 0;
    std::vector<const char*> warnings;
};

// The order is ID, first name, last name, while some of the CSV texts below put the last name
// first.
Student student(const char* id, const char* first, const char* last)
{
    return Student{QString::fromUtf8(id), QString::fromUtf8(first), QString::fromUtf8(last)};
}

// Lists the imported result for failure messages. The brackets and bars make an empty name
// visible, as in [502||Sato].
std::string dump(const RosterImport::Result& result)
{
    QString text;
    for (const Student& s : result.roster.students)
        text += QStringLiteral("  [%1|%2|%3]\n").arg(s.id, s.firstName, s.lastName);
    text += QStringLiteral("  skipped %1\n").arg(result.skipped);
    for (const QString& w : result.warnings)
        text += QStringLiteral("  warning: %1\n").arg(w);
    return text.toStdString();
}

// ASSERT_TRUE leaves just this helper when it fails, not the calling test, so a caller that
// dereferences got afterwards has to check ok() itself. The leading :: picks the global Result
// template; RosterImport::Result is the value inside it.
void expectImport(const ::Result<RosterImport::Result, Failure>& got, const Expected& expected, const std::string& label)
{
    ASSERT_TRUE(got.ok()) << label << ": failed with " << RosterImport::text(got.error()).toStdString();
    // The whole list is compared, so the number and the order of the warnings count as well as
    // their text.
    std::vector<QString> warnings;
    for (const char* w : expected.warnings)
        warnings.push_back(QString::fromUtf8(w));
    EXPECT_EQ(got->roster.students, expected.students) << label << "\n" << dump(*got);
    EXPECT_EQ(got->skipped, expected.skipped) << label << "\n" << dump(*got);
    EXPECT_EQ(got->warnings, warnings) << label << "\n" << dump(*got);
}

::Result<RosterImport::Result, Failure> importText(const char* text)
{
    // Passes decoded text, which leaves encodings to the tests that call read with bytes.
    return RosterImport::read(QString::fromUtf8(text), std::nullopt);
}

// --- files as spreadsheets save them ----------------------------------------------------

TEST(RosterImport, Fixtures)
{
    // read receives just the bytes and the name, with no argument for encoding, separator or
    // headings. Leading zeros in an ID survive, as in 007003.
    struct Case {
        const char* file;
        Expected expected;
    } cases[] = {
        {"utf8-headings-comma.csv",
         {{student("004512", "Ada", "Grey"), student("004513", "Jos\u00e9", "N\u00fa\u00f1ez, Jr."),
           student("004514", "Zo\u00eb \"Zee\"", "Lovelace")},
          1,
          {"1 row without a numeric ID was skipped.", "1 repeated ID was skipped."}}},
        {"utf8-bom-semicolon.csv",
         {{student("1001", "Ada", "Grey"), student("1002", "Bj\u00f6rn", "M\u00fcller"),
           student("1003", "Ada Mary", "Grey")},
          0,
          {}}},
        {"utf8-noheadings-comma.csv",
         {{student("12345", "Ada", "Grey"), student("12346", "Grace Brewster Murray", "Hopper")},
          0,
          {"1 repeated ID was skipped."}}},
        {"utf16le-tab.csv",
         {{student("501", "\u0141ucja", "W\u00f3jcik"), student("502", "", "Sato"), student("503", "\u674e", "\u738b")},
          0,
          {}}},
        {"utf16be-noheadings-comma.csv",
         {{student("7001", "Ada", "Grey"), student("7002", "\u00c9mile", "Zola"), student("007003", "Grace", "Hopper")},
          0,
          {}}},
        {"windows1252-headings-semicolon.csv",
         {{student("88001", "J\u00fcrgen", "M\u00fcller"), student("88002", "Se\u00e1n", "O\u2019Brien"),
           student("88003", "Chlo\u00e9", "\u0152uvre")},
          1,
          {"1 row without a numeric ID was skipped."}}},
        {"windows1252-noheadings-tab.csv",
         {{student("30001", "Fran\u00e7ois", "Dupont"), student("30002", "\u00dcmit", "\u00c7elik"),
           student("30003", "Jo\u00e3o", "")},
          0,
          {}}},
    };
    for (const Case& c : cases) {
        const QByteArray data = TestSupport::readFile(TestSupport::dataPath(QStringLiteral("roster/") + QLatin1String(c.file)));
        // Stops on an empty read, which would otherwise show up as Failure::empty from the
        // importer and hide the real cause.
        ASSERT_FALSE(data.isEmpty()) << c.file;
        const auto got = RosterImport::read(data, QString::fromUtf8(c.file));
        expectImport(got, c.expected, c.file);
        // Needed because a failed assertion inside expectImport does not end this loop, and a
        // failed import has no roster to read.
        if (got.ok()) {
            EXPECT_EQ(got->roster.sourceName, QString::fromUtf8(c.file));
        }
    }
}

// --- the rules, on small texts ------------------------------------------------------------

TEST(RosterImport, Rules)
{
    // The order of the heading words decides before the order of the columns. In "Number,Student
    // ID" over 5,100 the ID is 100, because "student id" stands before "number" in the list; with
    // the equal headings "ID,ID" over 1,2 the left one gives 1. "Student" serves as the ID column
    // when a number stands under it, and as the full name beside a better ID heading.
    struct Case {
        const char* label;
        // Without headings the ID column is found from the cells: in 12345,67890 the left number
        // is taken. Twelve characters still pass there, while 13 digits need an ID heading. Blanks
        // and hyphens inside an ID are dropped, so 00-123 becomes 00123, but 12.5, #123 and 12a
        // leave the row without a numeric ID.
        const char* text;
        // The full-name column is used when first and last name are both empty; one filled cell is
        // enough to ignore it. In the rows 1,A 1,B x,C 01,D 2,E the first 1 is kept, x is skipped,
        // and the second 1 and 01 are repeats, which leaves A and E.
        Expected expected;
    } cases[] = {
        {"headings with a repeated ID after leading zeros",
         "ID,Last Name,First Name\n00123,Grey,Ada\n123,Other,Person\n",
         {{student("00123", "Ada", "Grey")}, 0, {"1 repeated ID was skipped."}}},
        {"Student_Number and Name", "Student_Number,Name\n100,Ada Mary Grey\n",
         {{student("100", "Ada Mary", "Grey")}, 0, {}}},
        {"Student over numbers, Name beside it", "Student,Name\n100,Ada Grey\n101,Grey\n",
         {{student("100", "Ada", "Grey"), student("101", "Grey", "")}, 0, {}}},
        {"a lone Student over numbers gives students without names", "Student\n100\n101\n",
         {{student("100", "", ""), student("101", "", "")}, 0, {}}},
        {"Name then Student ID", "Name,Student ID\nAda Grey,100\n", {{student("100", "Ada", "Grey")}, 0, {}}},
        {"list order beats column order", "Student,ID\nAda Grey,100\n", {{student("100", "Ada", "Grey")}, 0, {}}},
        {"an earlier word of the ID list wins", "Number,Student ID\n5,100\n", {{student("100", "", "")}, 0, {}}},
        {"the leftmost of equal headings", "ID,ID\n1,2\n", {{student("1", "", "")}, 0, {}}},
        {"first-name word order", "ID,Given,First\n1,Bea,Ada\n", {{student("1", "Ada", "")}, 0, {}}},
        {"headings are trimmed and lower-cased", " STUDENT ID ,\u00a0Last_Name\u00a0\n7,Grey\n",
         {{student("7", "", "Grey")}, 0, {}}},
        {"no headings, ID first", "12345,Ada Grey\n12346,Bo Chen\n",
         {{student("12345", "Ada", "Grey"), student("12346", "Bo", "Chen")}, 0, {}}},
        {"no headings, ID second", "Ada Grey,12345\nBo Chen,12346\n",
         {{student("12345", "Ada", "Grey"), student("12346", "Bo", "Chen")}, 0, {}}},
        {"no headings, two numbers", "12345,67890\n11111,22222\n",
         {{student("12345", "", ""), student("11111", "", "")}, 0, {}}},
        {"no headings, 12 characters still look like an ID", "123456789012,Ada Grey\n",
         {{student("123456789012", "Ada", "Grey")}, 0, {}}},
        {"no headings, other scripts' digits", "\u0661\u0662\u0663;Ada Grey\n",
         {{student("\u0661\u0662\u0663", "Ada", "Grey")}, 0, {}}},
        {"a 13-digit ID under a heading is accepted", "ID,Name\n1234567890123,Ada Grey\n",
         {{student("1234567890123", "Ada", "Grey")}, 0, {}}},
        {"two rows without a numeric ID", "ID,Name\nS1234,Ada Grey\n12.5,Bo Chen\n77,Cy Dee\n",
         {{student("77", "Cy", "Dee")}, 2, {"2 rows without a numeric ID were skipped."}}},
        {"three rows without a numeric ID, an empty ID cell among them",
         "ID,Name\n,Ada Grey\n#123,Bo Chen\n12a,Eve\n77,Cy Dee\n",
         {{student("77", "Cy", "Dee")}, 3, {"3 rows without a numeric ID were skipped."}}},
        {"both warnings, skipped rows first",
         "ID,Name\n1,A\n1,B\nx,C\n01,D\n2,E\n",
         {{student("1", "A", ""), student("2", "E", "")}, 1,
          {"1 row without a numeric ID was skipped.", "2 repeated IDs were skipped."}}},
        {"separators inside IDs", "ID,Name\n00-123,Ada Grey\n123 45,Bo Chen\n",
         {{student("00123", "Ada", "Grey"), student("12345", "Bo", "Chen")}, 0, {}}},
        {"an empty first name leaves the full name unread", "ID,First,Last,Name\n1,,Grey,Ada Lovelace\n",
         {{student("1", "", "Grey")}, 0, {}}},
        {"a first name keeps an empty last name", "ID,First,Last,Name\n1,Ada,,Bo Chen\n",
         {{student("1", "Ada", "")}, 0, {}}},
        {"empty first and last names fall back to the full name", "ID,First,Last,Name\n1,,,\"Grey, Ada\"\n",
         {{student("1", "Ada", "Grey")}, 0, {}}},
        {"short rows", "Name,ID,First\nAda Grey\nBo Chen,2\nCy Dee,3,Cyrus\n",
         {{student("2", "Bo", "Chen"), student("3", "Cyrus", "")}, 1, {"1 row without a numeric ID was skipped."}}},
        {"file order is kept", "ID,Name\n3,Cy Zed\n1,Al Alpha\n2,Bo Beta\n",
         {{student("3", "Cy", "Zed"), student("1", "Al", "Alpha"), student("2", "Bo", "Beta")}, 0, {}}},
        {"cells are trimmed", "ID;Last;First\n\t 42 ;  Grey\u00a0; Ada \n",
         {{student("42", "Ada", "Grey")}, 0, {}}},
        {"a quoted name with a line break keeps it", "ID,First,Last\n5,\"Ada\nMary\",Grey\n",
         {{student("5", "Ada\nMary", "Grey")}, 0, {}}},
    };
    for (const Case& c : cases)
        expectImport(importText(c.text), c.expected, c.label);
}

TEST(RosterImport, Failures)
{
    // Separates the two outcomes: noIDColumn when no column could be taken for IDs, and empty when
    // there are no data rows or no usable ID under the ID column. In ",,\n;;\n" the comma is the
    // separator, so ;; is a cell with text, the row is not blank, and the result is noIDColumn.
    struct Case {
        const char* label;
        const char* text;
        // A "Student" heading over an empty first cell gives noIDColumn even though the next row
        // holds 5.
        Failure failure;
    } cases[] = {
        {"empty text", "", Failure::empty},
        {"only blank rows", ",,\n , \n\t,\n \n", Failure::empty},
        {"semicolons are text when the comma separates", ",,\n;;\n", Failure::noIDColumn},
        {"a header row without data", "ID,Name\n", Failure::empty},
        {"no row with a usable ID", "ID,Name\nS1,Ada\nx,Bo\n", Failure::empty},
        {"Student over names", "Student\nAda Grey\n", Failure::noIDColumn},
        {"Student over names beside Name", "Student,Name\nAda Grey,Bo\n", Failure::noIDColumn},
        {"Student over an empty cell", "Student,Name\n,Ada Grey\n5,Bo Chen\n", Failure::noIDColumn},
        {"a lone Student heading", "Student\n", Failure::noIDColumn},
        {"name headings without an ID heading", "First,Last\nAda,Grey\n", Failure::noIDColumn},
        {"a full-name heading without an ID heading", "Name,Code\nAda,12345\n", Failure::noIDColumn},
        {"no headings and 13 digits", "1234567890123,Ada Grey\n", Failure::noIDColumn},
        {"no headings and nothing numeric", "Ada,Grey\n", Failure::noIDColumn},
        {"Student-ID is no heading", "Student-ID,First\n1,Ada\n", Failure::noIDColumn},
        {"StudentID is no heading", "StudentID,First\n1,Ada\n", Failure::noIDColumn},
        {"ID# is no heading", "ID#,First\n1,Ada\n", Failure::noIDColumn},
    };
    for (const Case& c : cases) {
        const auto got = importText(c.text);
        // The message is evaluated when the import wrongly succeeded, the one case in which there
        // is a value to dump.
        ASSERT_FALSE(got.ok()) << c.label << "\n" << dump(*got);
        EXPECT_EQ(got.error(), c.failure) << c.label;
    }
}

TEST(RosterImport, ReadingBytes)
{
    // The lengths 16 and 7 are needed because those literals contain NUL bytes, at which the
    // one-argument constructor would stop. In the first entry the mark commits the reader to
    // UTF-8, so the lone 0xFC byte is an error and not a Windows-1252 letter.
    const QByteArray undecodable[] = {
        QByteArray("\xEF\xBB\xBFID,Name\n1,M\xFCller\n"),  // a UTF-8 mark over Windows-1252
        QByteArray("PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00\x81\x8D", 16),  // a spreadsheet's zip
        QByteArray("\xFF\xFEI\0D\0\n", 7),  // UTF-16 with an odd byte count
    };
    for (const QByteArray& data : undecodable) {
        const auto got = RosterImport::read(data, QStringLiteral("class.csv"));
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), Failure::unreadable);
    }

    // With no mark in front, the same 0xFC byte, invalid as UTF-8, is read as Windows-1252 and
    // gives ü.
    const auto latin = RosterImport::read(QByteArray("ID;Name\n1;J\xFCrgen M\xFCller\n"), std::nullopt);
    expectImport(latin, {{student("1", "J\u00fcrgen", "M\u00fcller")}, 0, {}}, "Windows-1252");
    // Checked again because the assertion inside expectImport does not stop this test, and the
    // next line dereferences the result.
    ASSERT_TRUE(latin.ok());
    EXPECT_FALSE(latin->roster.sourceName.has_value());

    // No bytes at all counts as a file without students, not as an unreadable one.
    EXPECT_EQ(RosterImport::read(QByteArray(), QStringLiteral("empty.csv")).error(), Failure::empty);
}

TEST(RosterImport, HeadingWords)
{
    // Each word, in its list's order, over a column it must be read as.
    const std::vector<const char*> idWords = {"id",       "student id", "student number", "student no",
                                              "student no.", "student #", "id number",     "number",
                                              "sis id",   "student",    "local id",       "#"};
    const std::vector<const char*> firstWords = {"first", "first name", "firstname", "given name", "given",
                                                 "preferred name"};
    const std::vector<const char*> lastWords = {"last", "last name", "lastname", "surname", "family name", "family"};
    const std::vector<const char*> fullWords = {"name",  "student name", "full name", "fullname",
                                                "names", "student",      "pupil"};
    const auto asList = [](const auto& words) {
        std::vector<QString> list;
        for (const auto& w : words)
            list.push_back(w.toString());
        return list;
    };
    const auto fromLiterals = [](const std::vector<const char*>& words) {
        std::vector<QString> list;
        for (const char* w : words)
            list.push_back(QString::fromUtf8(w));
        return list;
    };
    // The lists are compared in order, because the order decides which heading wins when several
    // match.
    EXPECT_EQ(asList(RosterImport::idHeaders), fromLiterals(idWords));
    EXPECT_EQ(asList(RosterImport::firstNameHeaders), fromLiterals(firstWords));
    EXPECT_EQ(asList(RosterImport::lastNameHeaders), fromLiterals(lastWords));
    EXPECT_EQ(asList(RosterImport::fullNameHeaders), fromLiterals(fullWords));

    // Upper-cased headings show that matching ignores case. "STUDENT;Name" works as an ID heading
    // because 123 stands beneath it.
    for (const char* word : idWords) {
        const QString heading = QString::fromUtf8(word).toUpper();
        const auto got = RosterImport::read(QStringLiteral("%1;Name\n123;Ada Grey\n").arg(heading), std::nullopt);
        expectImport(got, {{student("123", "Ada", "Grey")}, 0, {}}, word);
    }
    for (const char* word : firstWords)
        expectImport(RosterImport::read(QStringLiteral("ID;%1\n1;Ada\n").arg(QString::fromUtf8(word)), std::nullopt),
                     {{student("1", "Ada", "")}, 0, {}}, word);
    for (const char* word : lastWords)
        expectImport(RosterImport::read(QStringLiteral("ID;%1\n1;Grey\n").arg(QString::fromUtf8(word)), std::nullopt),
                     {{student("1", "", "Grey")}, 0, {}}, word);
    // "student" is in the ID list too. Beside an ID heading, which ranks higher there, it is free
    // to be the full name.
    for (const char* word : fullWords)
        expectImport(RosterImport::read(QStringLiteral("ID;%1\n1;Ada Grey\n").arg(QString::fromUtf8(word)), std::nullopt),
                     {{student("1", "Ada", "Grey")}, 0, {}}, word);
}

TEST(RosterImport, FailureTexts)
{
    // Fixes the exact wording, curly quotes included, so a change to a text has to be made here as
    // well.
    EXPECT_EQ(RosterImport::text(Failure::unreadable),
              QString::fromUtf8("That file isn\u2019t text Ovelle can read. Save it from your spreadsheet as CSV."));
    EXPECT_EQ(RosterImport::text(Failure::noIDColumn),
              QString::fromUtf8("No student ID column was found. Name a column \u201cID\u201d or \u201cStudent ID\u201d (digits only)."));
    EXPECT_EQ(RosterImport::text(Failure::empty), QStringLiteral("No students were found in that file."));
}

TEST(RosterImport, WarningTexts)
{
    // A count of one is singular, larger counts are plural, and zero gives no warning.
    struct Case {
        int withoutID;
        int repeated;
        std::vector<const char*> warnings;
    } cases[] = {
        {1, 0, {"1 row without a numeric ID was skipped."}},
        {2, 0, {"2 rows without a numeric ID were skipped."}},
        {3, 0, {"3 rows without a numeric ID were skipped."}},
        {0, 1, {"1 repeated ID was skipped."}},
        {0, 2, {"2 repeated IDs were skipped."}},
        {12, 11, {"12 rows without a numeric ID were skipped.", "11 repeated IDs were skipped."}},
    };
    for (const Case& c : cases) {
        QString text = QStringLiteral("ID,Name\n1,Ada Grey\n");
        // The leading x makes x0, x1 and so on non-numeric, so each row adds one to the skipped
        // count.
        for (int i = 0; i < c.withoutID; ++i)
            text += QStringLiteral("x%1,Nobody\n").arg(i);
        // Builds 01, 001, 0001 and so on: i + 1 zeros, then a 1. They normalize to the 1 of the
        // first row, so each is a repeat. With 11 repeats the longest has 12 characters.
        for (int i = 0; i < c.repeated; ++i)
            text += QStringLiteral("%1,Again\n").arg(QString(i + 1, QLatin1Char('0')) + QLatin1Char('1'));
        expectImport(RosterImport::read(text, std::nullopt), {{student("1", "Ada", "Grey")}, c.withoutID, c.warnings},
                     text.toStdString());
    }
}

TEST(RosterImport, SplitFullName)
{
    // With a comma the name is split at the first one, last name in front: "Grey, Ada, Jr." gives
    // Grey and "Ada, Jr.". Without a comma it is split at the last space, so "Ada Mary Grey" gives
    // "Ada Mary" and Grey. Both parts are trimmed, and a single word is the first name.
    struct Case {
        const char* name;
        const char* first;
        const char* last;
    } cases[] = {
        {"Grey, Ada Mary", "Ada Mary", "Grey"},
        {"Grey,Ada", "Ada", "Grey"},
        {"  Grey ,  Ada  ", "Ada", "Grey"},
        {"Grey, Ada, Jr.", "Ada, Jr.", "Grey"},  // further commas stay in the first name
        {"Grey,", "", "Grey"},
        {", Ada", "Ada", ""},
        {"Ada Mary Grey", "Ada Mary", "Grey"},
        {"Ada  Grey", "Ada", "Grey"},
        {"Ada", "Ada", ""},
        {"\tAda Grey \t", "Ada", "Grey"},
        {"Ada\tGrey", "Ada\tGrey", ""},  // only U+0020 splits
        {"", "", ""},
        {"   ", "", ""},
        {"Jos\u00e9 Garc\u00eda M\u00e1rquez", "Jos\u00e9 Garc\u00eda", "M\u00e1rquez"},
    };
    for (const Case& c : cases) {
        const RosterImport::FullName split = RosterImport::splitFullName(QString::fromUtf8(c.name));
        EXPECT_EQ(split.firstName, QString::fromUtf8(c.first)) << '"' << c.name << '"';
        EXPECT_EQ(split.lastName, QString::fromUtf8(c.last)) << '"' << c.name << '"';
    }
}

} // namespace
