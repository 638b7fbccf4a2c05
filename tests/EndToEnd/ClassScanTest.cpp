#include "DevSupport.h"
#include "TestSupport.h"

#include "Exam/SplitMix64.h"
#include "Library/Assembly.h"
#include "Scan/Grader.h"
#include "Scan/KeyScan.h"
#include "Sheets/ScanSimulator.h"

#include <gtest/gtest.h>

namespace {

// A class drawn for a test with a roster is that roster's students, their IDs bubbled as
// the sheet prints them; students who know everything answer as their version's key says.
TEST(ClassScan, ARosterClassIsItsStudentsAnsweringFromTheKey)
{
    Exam exam = Exam::make(QUuid::createUuid(), QStringLiteral("Unit 5"), Date::now(), 10, 4, 6, Paper::letter, 5);
    exam.pasteKey(QStringLiteral("ABCDABCDAB"), 0);
    exam.setVersionCount(2);
    DevSupport::ClassOptions options;
    options.students = 3;
    options.distort = false;
    options.dpi = 100;
    options.unclearRate = 0;
    options.roster = {Student{QStringLiteral("0517"), QStringLiteral("Cleo"), QStringLiteral("Baker")},
                      Student{QStringLiteral("1234567"), QStringLiteral("Too"), QStringLiteral("Long")}};
    options.rightRate = 1.0;
    const DevSupport::SimulatedClass simulated = DevSupport::simulateClass(exam, options);
    ASSERT_EQ(simulated.truth.size(), 3u);
    EXPECT_EQ(simulated.pages.size(), 3u);
    EXPECT_EQ(simulated.truth[0].studentID, QStringLiteral("000517"));
    EXPECT_EQ(simulated.truth[0].name, QStringLiteral("Cleo Baker"));
    // Seven digits don't fit six bubbles: a made-up student sits there, as after the roster.
    for (const std::size_t s : {1u, 2u}) {
        EXPECT_EQ(simulated.truth[s].studentID.size(), 6) << s;
        EXPECT_NE(simulated.truth[s].name, QStringLiteral("Too Long")) << s;
    }
    for (const DevSupport::TruthSheet& truth : simulated.truth) {
        const std::vector<std::set<int>> key = exam.keyForVersion(truth.version);
        for (std::size_t p = 0; p < key.size(); ++p)
            EXPECT_EQ(truth.answers[p], *key[p].begin()) << truth.name.toStdString() << " question " << p + 1;
    }
}

// A class of 30 as a copier scans it (200-dpi gray JPEG pages, turned, grained, specked)
// graded through the whole run: every mark is read as drawn or sent to Review, none is
// misread, and every sheet goes to its own student.
TEST(ClassScan, ThirtyPagesReadAsDrawnOrFlagged)
{
    Exam exam = Exam::make(QUuid::createUuid(), QStringLiteral("Unit 4"), Date::now(), 50, 4, 6, Paper::letter, 77);
    exam.setVersionCount(2);
    DevSupport::ClassOptions options;
    options.students = 30;
    options.seed = 4;
    options.distort = true;
    options.dpi = 200;
    options.unclearRate = 0.03;
    const DevSupport::SimulatedClass simulated = DevSupport::simulateClass(exam, options);
    TestSupport::TemporaryFolder folder;
    const QString path = TestSupport::writeScanPdf(folder.path(), QStringLiteral("class.pdf"), simulated.pages, 200);

    const auto pages = Grader::grade(path, exam, {});
    ASSERT_TRUE(pages.ok());
    ASSERT_EQ(pages->size(), 30u);
    const AssemblyResult result = Assembly::assemble(*pages, exam, Roster{}, {});
    ASSERT_EQ(result.sheets.size(), 30u);
    EXPECT_TRUE(result.issues.empty());

    int misread = 0, cleanFlagged = 0, unclear = 0, unclearFlagged = 0;
    for (std::size_t s = 0; s < result.sheets.size(); ++s) {
        const ScannedSheet& sheet = result.sheets[s];
        const DevSupport::TruthSheet& truth = simulated.truth[s];
        EXPECT_EQ(sheet.version, truth.version);
        EXPECT_EQ(sheet.readID, truth.studentID) << "sheet " << s;
        std::map<int, QString> unclearRows(truth.unclear.begin(), truth.unclear.end());
        for (int p = 0; p < exam.questionCount; ++p) {
            const MarkRead& mark = sheet.marks[static_cast<std::size_t>(p)];
            const auto drawn = truth.answers[static_cast<std::size_t>(p)];
            const auto kind = unclearRows.find(p);
            if (kind != unclearRows.end()) {
                ++unclear;
                unclearFlagged += mark.flag.has_value();
                // A blank row is flagged blank; an erasure beside an answer may read as the
                // answer; nothing unclear may read as another choice.
                if (!mark.flag && mark.choice != drawn)
                    ++misread;
                continue;
            }
            if (mark.choice == drawn)
                continue;
            (mark.flag ? cleanFlagged : misread) += 1;
            ADD_FAILURE() << "sheet " << s << " row " << p + 1 << " drawn " << (drawn ? *drawn : -1);
        }
    }
    EXPECT_EQ(misread, 0);
    EXPECT_EQ(cleanFlagged, 0);
    EXPECT_GT(unclear, 0);
    std::cout << "[ class    ] " << unclearFlagged << " of " << unclear << " deliberately unclear rows sent to Review"
              << std::endl;
}

// An answer-key sheet printed by the app and filled in by the simulator is read back into
// the key it was filled with, whatever the version's question and choice order.
TEST(ClassScan, KeySheetReadsBackIntoItsKey)
{
    Exam exam = Exam::make(QUuid::createUuid(), QStringLiteral("Final"), Date::now(), 150, 5, 8, Paper::a4, 31);
    exam.setShuffleChoices(true);
    exam.setVersionCount(3);
    SplitMix64 random(12);
    for (int q = 0; q < exam.questionCount; ++q)
        exam.setAnswer(q, static_cast<int>(random.nextBelow(5)));

    for (int version : {0, 2}) {
        SimulatedSheet sheet;
        sheet.version = version;
        sheet.isKey = true;
        for (const std::set<int>& accepted : exam.keyForVersion(version))
            sheet.answers.push_back(*accepted.begin());
        // Scanned second page first, with the copier's faults.
        const std::vector<GrayImage> pages{
            ScanSimulator::renderPage(exam, sheet, 2, ScanDistortion::random(version + 40), 200),
            ScanSimulator::renderPage(exam, sheet, 1, ScanDistortion::random(version + 50), 200)};
        const auto outcomes = Grader::grade(pages, QStringLiteral("key"), exam, {});
        const auto [keyPages, others] = KeyScan::splitKeyPages(outcomes);
        ASSERT_EQ(keyPages.size(), 2u);
        EXPECT_TRUE(others.empty());
        const auto key = KeyScan::read(keyPages, exam);
        ASSERT_TRUE(key.ok());
        EXPECT_EQ(key->version, version);
        EXPECT_EQ(key->sourcePages, (std::vector<int>{1, 2}));
        EXPECT_TRUE(key->missingPages.empty());
        EXPECT_TRUE(key->needingReview().empty());
        EXPECT_TRUE(key->differences(exam).empty());

        Exam blank = exam;
        for (QuestionKey& k : blank.key)
            k.correct.clear();
        EXPECT_EQ(KeyScan::apply(key->choices(), blank), 150);
        EXPECT_TRUE(blank.key == exam.key) << "version " << version;
    }
}

} // namespace
