/*
 * Checks the CSV gradebook: the text Gradebook::gradebookCSV writes for an exam, a roster and
 * scanned sheets, and the bytes csvData makes of it. One small exam, roster and set of sheets,
 * full of edge cases, feed both a byte-for-byte comparison and a shorter one without the answer
 * columns. Further tests cover an empty class, number formatting, the fixed columns and the time a
 * large class takes. The last one holds RosterIndex to the same answers as Roster::student.
 */
#include "Reports/Gradebook.h"

#include "ReportsFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

using namespace ReportsFixtures;

namespace {

// Five questions: A for 1 point, B for 2, C for 0.25, D for 1 but dropped, and one
// without a key worth 1. Possible on every sheet: 3.25; the test's total: 4.25.
// Version B swaps the first two questions.
Exam gradebookExam()
{
    Exam exam = makeExam({0, 1, 2, 3, std::nullopt});
    // The arguments are the question's index from 0, the accepted choices, the points and whether
    // it is dropped.
    exam.setKey(1, {1}, 2, false);
    exam.setKey(2, {2}, 0.25, false);
    exam.setKey(3, {3}, 1, true);
    exam.setVersionCount(2);
    // Version B's printed question 1 is the master's question 2 and the other way round. The
    // clearing of the choice order below keeps letters the same on both versions, so only places
    // differ.
    exam.versions[1].order = {1, 0, 2, 3, 4};
    exam.versions[1].choiceOrder = std::nullopt;
    return exam;
}

Roster gradebookRoster()
{
    Roster roster;
    // Listed out of name order so the export has to sort. The names hold a comma, a quote, a
    // leading space and a line break, which need quoting, and a leading "=", which gets an
    // apostrophe, while "-5" is left as it is.
    roster.students = {
        {QStringLiteral("00123"), QStringLiteral("Ada"), QStringLiteral("Grey")},
        {QStringLiteral("456"), QStringLiteral("=Bo"), QStringLiteral("Smith")},
        {QStringLiteral("789"), QStringLiteral("Cy"), QStringLiteral("Adams, Jr.")},
        {QStringLiteral("321"), QStringLiteral(" Di"), QStringLiteral("O\"Neil")},
        {QStringLiteral("654"), QStringLiteral("Ed\nLine"), QStringLiteral("Moss")},
        {QStringLiteral("987"), QStringLiteral("-5"), QStringLiteral("Park")},
        {QStringLiteral("555"), QStringLiteral("Ada"), QStringLiteral("Grey")},
    };
    return roster;
}

std::vector<ScannedSheet> gradebookSheets()
{
    // The fifth mark answers the question without a key, so it shows in the row but earns nothing:
    // the score is 3.25, not 4.25.
    const std::vector<std::optional<int>> allRight = {0, 1, 2, 3, 0};
    const std::optional<int> none;
    ScannedSheet excluded = makeSheet(3, allRight, 0, QStringLiteral("456"));
    excluded.excluded = true;
    // Scores 1: A is right, C is wrong, the third is blank and the fourth is dropped. 1 / 3.25
    // gives 30.8 percent.
    ScannedSheet settled = makeSheet(5, {0, 2, none, 0, none}, 0, QStringLiteral("999"));
    settled.flags = {questionFlag(4, Resolution::makeChoice(7))};  // a stored choice beyond E
    return {
        makeSheet(1, allRight, 0, QStringLiteral("123")),  // Ada Grey, as 00123
        makeSheet(2, {1, 1, none, none, none}, 0, QStringLiteral("00123")),  // Ada Grey again
        excluded,                                            // frees Bo for a row without a sheet
        makeSheet(4, {1, 1, 2, none, none}, 1),              // no ID
        settled,                                             // an ID nobody on the roster has
        makeSheet(6, {none, none, none, none, none}, 0, QStringLiteral("12?4")),  // unclear ID
        makeSheet(7, allRight, 0, QStringLiteral("1000")),
        makeSheet(8, {1, 0, 2, 3, 0}, 1, QStringLiteral("789")),  // Cy Adams on version B
    };
}

TEST(Gradebook, GoldenFile)
{
    // Roster students come first, by name, with the roster's form of the ID: sheet 1 read 123 but
    // shows 00123. A student without a sheet gets the test's full 4.25 as Possible. Unmatched
    // sheets follow, those without a usable ID named by sheet number, then the unknown IDs, with
    // 999 before 1000, which is not text order.
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "Student ID,Last Name,First Name,Version,Score,Possible,Percent,Q1,Q2,Q3,Q4,Q5\r\n"
        "789,\"Adams, Jr.\",Cy,B,3.25,3.25,100.0,A,B,C,D,A\r\n"
        "00123,Grey,Ada,A,3.25,3.25,100.0,A,B,C,D,A\r\n"
        "00123,Grey,Ada,A,2,3.25,61.5,B,B,,,\r\n"
        "555,Grey,Ada,,,4.25,,,,,,\r\n"
        "654,Moss,\"Ed\nLine\",,,4.25,,,,,,\r\n"
        "321,\"O\"\"Neil\",\" Di\",,,4.25,,,,,,\r\n"
        "987,Park,-5,,,4.25,,,,,,\r\n"
        "456,Smith,'=Bo,,,4.25,,,,,,\r\n"
        ",,Sheet 4,B,2.25,3.25,69.2,B,B,C,,\r\n"
        ",,Sheet 6,A,0,3.25,0.0,,,,,\r\n"
        "999,,,A,1,3.25,30.8,A,C,,A,?\r\n"
        "1000,,,A,3.25,3.25,100.0,A,B,C,D,A\r\n";
    // Answers stand in master order. Sheet 4 on version B marks B, B, C: its first B answers
    // master question 2 for 2 points, its second is wrong for question 1, and C adds 0.25, so 2.25
    // of 3.25 is 69.2 percent.
    const QByteArray actual =
        Gradebook::csvData(Gradebook::gradebookCSV(gradebookExam(), gradebookRoster(), gradebookSheets(), true));
    EXPECT_EQ(actual.toStdString(), expected.toStdString());
}

TEST(Gradebook, WithoutAnswers)
{
    const QString text = Gradebook::gradebookCSV(gradebookExam(), gradebookRoster(), gradebookSheets(), false);
    // Splitting on CR LF leaves the bare line feed inside "Ed\nLine" alone, so that row stays in
    // one piece.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 14);  // header, twelve rows, and the empty text after the last CR LF
    EXPECT_EQ(lines[0], QStringLiteral("Student ID,Last Name,First Name,Version,Score,Possible,Percent"));
    EXPECT_EQ(lines[1], QStringLiteral("789,\"Adams, Jr.\",Cy,B,3.25,3.25,100.0"));
    // The trailing comma is the empty Percent column of a student without a sheet.
    EXPECT_EQ(lines[4], QStringLiteral("555,Grey,Ada,,,4.25,"));
    EXPECT_EQ(lines[12], QStringLiteral("1000,,,A,3.25,3.25,100.0"));
    EXPECT_TRUE(lines[13].isEmpty());
}

TEST(Gradebook, EmptyClass)
{
    const Exam exam = makeExam({0, std::nullopt});
    EXPECT_EQ(Gradebook::csvData(Gradebook::gradebookCSV(exam, Roster{}, {}, true)),
              QByteArray("\xEF\xBB\xBF"
                         "Student ID,Last Name,First Name,Version,Score,Possible,Percent,Q1,Q2\r\n"));

    // A roster and no counted sheets: one line per student, by name; the unkeyed question
    // counts in the total.
    Roster roster;
    // "grey" must come before "Lind", so names are sorted without regard to case; by character
    // code the capital L would come first.
    roster.students = {{QStringLiteral("2"), QStringLiteral("Bo"), QStringLiteral("Lind")},
                       {QStringLiteral("1"), QStringLiteral("Ada"), QStringLiteral("grey")}};
    EXPECT_EQ(Gradebook::gradebookCSV(exam, roster, {}, true),
              QStringLiteral("Student ID,Last Name,First Name,Version,Score,Possible,Percent,Q1,Q2\r\n"
                             "1,grey,Ada,,,2,,,\r\n"
                             "2,Lind,Bo,,,2,,,\r\n"));

    // A test without a key: nothing possible on the sheet rows.
    const Exam unkeyed = makeExam({std::nullopt});
    // 0 of 0 points has to come out as 0.0 percent, not as the result of a division by zero.
    EXPECT_EQ(Gradebook::gradebookCSV(unkeyed, Roster{}, {makeSheet(1, {0})}, false),
              QStringLiteral("Student ID,Last Name,First Name,Version,Score,Possible,Percent\r\n"
                             ",,Sheet 1,A,0,0,0.0\r\n"));
}

TEST(Gradebook, NumberText)
{
    // Values are rounded to at most two decimals and lose trailing zeros: 2.001 becomes 2.00 and
    // then "2". Negative zero must not show its sign.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {3, "3"},        {0, "0"},         {-0.0, "0"},       {100, "100"},     {2.5, "2.5"},
        {2.25, "2.25"},  {1.0 / 3, "0.33"}, {2.001, "2"},     {2.999, "3"},     {0.1 + 0.2, "0.3"},
        {62.5, "62.5"},  {12.10, "12.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gradebook::numberText(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(Gradebook, Columns)
{
    // These columns are in every export; Q1 onwards follow only when answers are asked for.
    EXPECT_EQ(Gradebook::columns(),
              (std::vector<QString>{QStringLiteral("Student ID"), QStringLiteral("Last Name"), QStringLiteral("First Name"),
                                    QStringLiteral("Version"), QStringLiteral("Score"), QStringLiteral("Possible"),
                                    QStringLiteral("Percent")}));
}

} // namespace

namespace {

TEST(Gradebook, ALargeClassLooksEachStudentUpOnce)
{
    // 2000 sheets against a roster of 2000: every roster ID used to be normalized again
    // for every sheet (3 s). Found through an index built once per export now.
    const Exam exam = makeExam({0, 1, 2, 3});
    Roster roster;
    std::vector<ScannedSheet> sheets;
    for (int k = 0; k < 2000; ++k) {
        // The sheet's ID lacks the two leading zeros of the roster's, so comparing the plain
        // strings would match nobody.
        const QString id = QString::number(100000 + k);
        roster.students.push_back({QStringLiteral("00") + id, QStringLiteral("First%1").arg(k), QStringLiteral("Last")});
        sheets.push_back(makeSheet(k + 1, {0, 1, 2, 3}, 0, id));
    }
    // A steady clock can't jump when the system time is adjusted during the run.
    const auto started = std::chrono::steady_clock::now();
    const QString csv = Gradebook::gradebookCSV(exam, roster, sheets, false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("gradebook of 2000 sheets and 2000 students: %.3f s\n", seconds);
    // Searching the roster for each sheet would mean up to 2000 × 2000, or four million, ID
    // comparisons.
    EXPECT_LT(seconds, 1.0);
    EXPECT_TRUE(csv.contains(QStringLiteral("00101999,Last,First1999")));
    // Three commas in a row appear both for a student without a sheet (empty Version and Score)
    // and for a sheet without a student (empty names), so either kind of miss fails here.
    EXPECT_FALSE(csv.contains(QStringLiteral(",,,"))) << "every student matched a sheet";
}

TEST(RosterIndex, FindsWhatTheRosterFinds)
{
    // Covers two spellings of the same ID, a full-width digit and an ID that isn't a number.
    const Roster roster{{{"0042", "Ada", "Grey"}, {"42", "Second", "Forty-two"}, {"７", "Wide", "Seven"}, {"x-1", "", "Dash"}},
                        std::nullopt};
    const RosterIndex index(roster);
    // Both lookups get the same IDs, including an empty one and some that no student has, so the
    // index has to agree on misses as well as on hits.
    for (const QString& id : {QStringLiteral("42"), QStringLiteral("00042"), QStringLiteral("7"), QStringLiteral("07"),
                              QStringLiteral("1"), QStringLiteral("x-1"), QStringLiteral(""), QStringLiteral("43")})
        EXPECT_EQ(index.student(id), roster.student(id)) << id.toStdString();
    // "0042" and "42" are the same student to the lookup, so building the index must not let the
    // later entry replace the earlier one.
    EXPECT_EQ(index.student(QStringLiteral("42"))->firstName, QStringLiteral("Ada")) << "the first in roster order";
}

} // namespace
