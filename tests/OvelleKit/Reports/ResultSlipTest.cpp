/*
 * Checks how graded sheets become result slips. resultSlip scores one sheet against its exam and
 * lists the misses by printed number and letter, with the name and ID its caller passes in;
 * makeResultSlips chooses the sheets that count, works out whose each one is and sorts the slips.
 * The fixtures store marks by printed position but keys by master question, so the version's order
 * and choice order link the two.
 */
#include "Reports/ResultSlip.h"

#include "ReportsFixtures.h"

#include <gtest/gtest.h>

using namespace ReportsFixtures;

// Readable failure output for misses.
void PrintTo(const ResultSlip::Miss& miss, std::ostream* os)
{
    *os << "{" << miss.number << ", " << (miss.given ? miss.given->toStdString() : "none") << ", "
        << miss.correct.toStdString() << "}";
}

namespace {

using Miss = ResultSlip::Miss;
using Misses = std::vector<Miss>;

// Four questions keyed A, B, A/C and D; version B prints them in another order with
// shuffled choices.
Exam twoVersionExam()
{
    Exam exam = makeExam({0, 1, 0, 3});
    // Two accepted choices, A and C, for one point; either one alone is right.
    exam.setKey(2, {0, 2}, 1, false);
    exam.setVersionCount(2);
    exam.versions[1].order = {2, 3, 0, 1};
    // Rows go by printed position, not by master question, and each entry gives the master choice
    // printed at that place. Position 1 uses {1, 0, 3, 2}, so a printed C (place 2) is master D
    // (3).
    exam.versions[1].choiceOrder = std::vector<std::vector<int>>{{1, 0, 3, 2}, {3, 2, 1, 0}, {0, 1, 2, 3}, {2, 3, 0, 1}};
    return exam;
}

// Both mappings matter here: if the C marked at position 1 were taken as a master letter, it would
// match the A/C key and count as right.
TEST(ResultSlip, VersionBMissesUseThePrintedNumbersAndLetters)
{
    const Exam exam = twoVersionExam();
    // Printed answers: C at 1 (master D of question 3: wrong), A at 2 (master D of
    // question 4: right), blank at 3, D at 4 (master B of question 2: right).
    const ScannedSheet sheet = makeSheet(5, {2, 0, std::nullopt, 3}, 1);
    const ResultSlip slip = Reports::resultSlip(sheet, exam, QStringLiteral("Ada Grey"), QStringLiteral("00123"));
    EXPECT_EQ(slip.name, QStringLiteral("Ada Grey"));
    EXPECT_EQ(slip.studentID, QStringLiteral("00123"));
    EXPECT_EQ(slip.version, QStringLiteral("B"));
    EXPECT_TRUE(slip.showsVersion);
    // Positions 2 and 4 are right, one point each; the blank at 3 earns nothing but still counts
    // as possible, hence 2 of 4 and 50 percent.
    EXPECT_EQ(slip.earned, 2);
    EXPECT_EQ(slip.possible, 4);
    EXPECT_EQ(slip.percent(), 50);
    // Question 1 prints master question 3 (A/C), whose A and C sit at places B and D.
    EXPECT_EQ(slip.misses, (Misses{{1, QStringLiteral("C"), QStringLiteral("B/D")}, {3, std::nullopt, QStringLiteral("A")}}));
}

TEST(ResultSlip, MissesSkipRightDroppedAndUnkeyedQuestions)
{
    Exam exam = makeExam({0, 1, 0, std::nullopt, 2});
    exam.setKey(2, {0, 2}, 1, false);
    // The final true drops the question: it keeps its key C, but a wrong answer to it is no miss.
    exam.setKey(4, {2}, 1, true);
    // Question 1 is right, 2 has C for B and 3 has B for A/C. Question 4 has no key and 5 is
    // dropped, so their marks B and A are not listed.
    const ResultSlip slip = Reports::resultSlip(makeSheet(1, {0, 2, 1, 1, 0}), exam, QStringLiteral("Sheet 1"), {});
    EXPECT_FALSE(slip.showsVersion);
    EXPECT_EQ(slip.version, QStringLiteral("A"));
    EXPECT_EQ(slip.misses, (Misses{{2, QStringLiteral("C"), QStringLiteral("B")}, {3, QStringLiteral("B"), QStringLiteral("A/C")}}));

    // Every counted question right: no misses. No keyed question: nothing possible.
    EXPECT_TRUE(Reports::resultSlip(makeSheet(1, {0, 1, 2, 1, 0}), exam, {}, {}).misses.empty());
    const ResultSlip unkeyed = Reports::resultSlip(makeSheet(1, {0}), makeExam({std::nullopt}), {}, {});
    EXPECT_EQ(unkeyed.possible, 0);
    // Nothing earned of nothing possible gives 0 percent, not a division by zero.
    EXPECT_EQ(unkeyed.percent(), 0);
    EXPECT_TRUE(unkeyed.misses.empty());
}

TEST(ResultSlip, SheetsWithFewerMarksOrAnUnknownVersion)
{
    const Exam exam = twoVersionExam();
    // Only two marks stored: the later misses have no given letter.
    const ResultSlip shortSheet = Reports::resultSlip(makeSheet(1, {1, 1}), exam, {}, {});
    // Version A prints in master order: B at 1 misses A, and B at 2 is right. Positions 3 and 4
    // have no stored mark and are treated like blanks.
    EXPECT_EQ(shortSheet.misses, (Misses{{1, QStringLiteral("B"), QStringLiteral("A")},
                                         {3, std::nullopt, QStringLiteral("A/C")},
                                         {4, std::nullopt, QStringLiteral("D")}}));

    // Version index 3 does not exist in an exam of two versions. These marks would all be right on
    // version A, so 0 earned shows that the sheet is not scored against A instead; the 4 possible
    // points remain, and no misses can be named.
    const ResultSlip unknown = Reports::resultSlip(makeSheet(1, {0, 1, 0, 3}, 3), exam, {}, {});
    EXPECT_EQ(unknown.version, QStringLiteral("D"));
    EXPECT_EQ(unknown.earned, 0);
    EXPECT_EQ(unknown.possible, 4);
    EXPECT_TRUE(unknown.misses.empty());
    // Index 3 still gets its letter D, but index 7 gets a question mark.
    EXPECT_EQ(Reports::resultSlip(makeSheet(1, {0}, 7), exam, {}, {}).version, QStringLiteral("?"));

    // A damaged stored order: positions naming no question of the test are skipped.
    Exam damaged = exam;
    // Valid questions are 0 to 3, so 9 tests the upper bound and -2 the lower. The order is also
    // shorter than the four marks, and the positions it lacks give no misses either.
    damaged.versions[1].order = {9, -2};
    EXPECT_TRUE(Reports::resultSlip(makeSheet(1, {2, 2, 2, 2}, 1), damaged, {}, {}).misses.empty());
}

TEST(ResultSlip, NamesAndPrintingOrder)
{
    const Exam exam = makeExam({0, 1});
    Roster roster;
    roster.students = {
        {QStringLiteral("00123"), QStringLiteral("Ada"), QStringLiteral("Grey")},
        {QStringLiteral("456"), QStringLiteral("Bo"), QStringLiteral("Lind")},
        {QStringLiteral("789"), QStringLiteral("Cy"), QStringLiteral("Adams")},
        {QStringLiteral("555"), QStringLiteral("Ada"), QStringLiteral("Grey")},
        {QStringLiteral("321"), QStringLiteral("Di"), QStringLiteral("Moss")},  // no sheet: no slip
    };
    // The same marks on every sheet give every slip the same single miss, question 2, so the slips
    // differ only in name, ID and place.
    auto sheet = [](int number, const QString& readID) { return makeSheet(number, {0, 0}, 0, readID); };
    ScannedSheet excluded = sheet(7, QStringLiteral("321"));
    excluded.excluded = true;
    // While its ID flag is open, a sheet's read ID is not used: the slip says "Sheet 9" and has no
    // ID.
    ScannedSheet openID = sheet(9, QStringLiteral("999"));
    openID.flags = {idFlag()};
    ScannedSheet settledID = sheet(10, QStringLiteral("111"));
    // The resolution overrides the read ID 111, so this slip belongs to Cy Adams.
    settledID.flags = {idFlag(Resolution::makeStudent(QStringLiteral("789")))};
    // The input is deliberately out of order, so the expected order can only come from sorting.
    // Read ID 123 finds roster ID 00123 despite the missing zeros, and 12?4, with an unread digit,
    // counts as no ID.
    const std::vector<ScannedSheet> sheets = {
        sheet(6, QStringLiteral("555")), sheet(1, QStringLiteral("10")), openID, sheet(2, QStringLiteral("456")),
        sheet(3, {}), sheet(4, QStringLiteral("123")), sheet(5, QStringLiteral("2")), excluded,
        sheet(8, QStringLiteral("12?4")), settledID};

    const std::vector<ResultSlip> slips = Reports::makeResultSlips(exam, roster, sheets);
    struct Expect {
        const char* name;
        // Roster students come first by last name, which puts Cy Adams before Ada Grey. The rest
        // follow, with numbers compared by value: Student 2 precedes Student 10.
        const char* studentID;
    } expected[] = {
        {"Cy Adams", "789"}, {"Ada Grey", "00123"}, {"Ada Grey", "555"}, {"Bo Lind", "456"},
        {"Sheet 3", ""},     {"Sheet 8", ""},       {"Sheet 9", ""},     {"Student 2", "2"},
        {"Student 10", "10"},
    };
    // Ten sheets less the excluded one make nine slips. A mismatch must stop the test here, since
    // the loop indexes expected by slip.
    ASSERT_EQ(slips.size(), std::size(expected));
    for (std::size_t i = 0; i < slips.size(); ++i) {
        EXPECT_EQ(slips[i].name, QString::fromUtf8(expected[i].name)) << i;
        EXPECT_EQ(slips[i].studentID, QString::fromUtf8(expected[i].studentID)) << i;
        EXPECT_EQ(slips[i].misses, (Misses{{2, QStringLiteral("A"), QStringLiteral("B")}}));
    }
    // The two students named Ada Grey come by sheet number: 4 (00123), then 6 (555).
    EXPECT_EQ(slips[1].studentID, QStringLiteral("00123"));
}

TEST(ResultSlip, NoSlipsWithoutCountedSheets)
{
    const Exam exam = makeExam({0});
    Roster roster;
    roster.students = {{QStringLiteral("1"), QStringLiteral("Ada"), QStringLiteral("Grey")}};
    EXPECT_TRUE(Reports::makeResultSlips(exam, roster, {}).empty());
    ScannedSheet excluded = makeSheet(1, {0}, 0, QStringLiteral("1"));
    excluded.excluded = true;
    EXPECT_TRUE(Reports::makeResultSlips(exam, roster, {excluded}).empty());
    // An empty roster: every sheet is named by its ID.
    const std::vector<ResultSlip> slips = Reports::makeResultSlips(exam, Roster{}, {makeSheet(1, {0}, 0, QStringLiteral("0042"))});
    ASSERT_EQ(slips.size(), 1u);
    // With no roster entry to match, the ID keeps its leading zeros in both the name and the ID
    // field.
    EXPECT_EQ(slips[0].name, QStringLiteral("Student 0042"));
    EXPECT_EQ(slips[0].studentID, QStringLiteral("0042"));
}

TEST(SlipLayout, RawValues)
{
    EXPECT_EQ(Reports::allSlipLayouts(), (std::vector<Reports::SlipLayout>{Reports::SlipLayout::onePerPage, Reports::SlipLayout::fourPerPage}));
    EXPECT_EQ(Reports::rawValue(Reports::SlipLayout::onePerPage), 1);
    EXPECT_EQ(Reports::rawValue(Reports::SlipLayout::fourPerPage), 4);
    EXPECT_EQ(Reports::slipLayoutFromRawValue(1), Reports::SlipLayout::onePerPage);
    EXPECT_EQ(Reports::slipLayoutFromRawValue(4), Reports::SlipLayout::fourPerPage);
    // Values below, between and above the two valid ones yield no layout; none is rounded to a
    // neighbour.
    for (int raw : {0, 2, 3, 5, -1})
        EXPECT_FALSE(Reports::slipLayoutFromRawValue(raw).has_value()) << raw;
}

} // namespace
