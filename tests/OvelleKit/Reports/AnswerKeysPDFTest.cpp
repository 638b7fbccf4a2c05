#include "Reports/AnswerKeysPDF.h"

#include "ReportPDFSupport.h"
#include "Reports/ReportKit.h"
#include "ReportsFixtures.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace ReportsFixtures;
using namespace ReportTest;

namespace {

Exam keyed(int questions, int versions = 1)
{
    std::vector<std::optional<int>> answers;
    for (int q = 0; q < questions; ++q)
        answers.push_back(q % 4);
    Exam exam = makeExam(answers);
    exam.setVersionCount(versions);
    return exam;
}

// The line of printed position k on its page: number's right edge, answer's left, baseline.
struct LinePlace {
    double numberRight, answerLeft, masterLeft, baseline;
};

LinePlace place(int k)
{
    const double x = 48 + 129 * (k / 25);
    return {x + 24, x + 32, x + 58, 112.0 + 24 * (k % 25)};
}

// The word of a line's part: the one starting (or, for the number, ending) at its x on its baseline.
std::optional<Word> wordAt(const ReportPDF& file, int page, double x, double baseline, bool rightEdge = false)
{
    for (const Word& word : file.words(page))
        if (std::abs(word.baseline() - baseline) < 0.3 && std::abs((rightEdge ? word.xMax : word.xMin) - x) < 0.05)
            return word;
    return std::nullopt;
}

const QString subheadingA =
    QStringLiteral("The master order. Other versions list the master question each one comes from.");

QString subheading(const QString& letter)
{
    return QStringLiteral("Each line: the number printed on version ") + letter
        + QStringLiteral(", its answer, and the master question (version A) it comes from.");
}

// 150 questions in four versions: A's two pages, then B's, C's and D's; each second
// page starts again at the top left with question 101.
TEST(AnswerKeysPDF, PagesOfEveryVersionInTurn)
{
    const Exam exam = keyed(150, 4);
    EXPECT_EQ(Reports::answerKeyPagesPerVersion(exam), 2);
    const auto pdf = Reports::answerKeysPDF(exam);
    ASSERT_TRUE(pdf);
    const ReportPDF file(*pdf);
    const auto info = file.info();
    EXPECT_EQ(info.at(QStringLiteral("Pages")), QStringLiteral("8"));
    EXPECT_EQ(info.at(QStringLiteral("Title")), QStringLiteral("Cells Answer Keys"));
    EXPECT_EQ(info.at(QStringLiteral("Creator")), QStringLiteral("Ovelle"));
    EXPECT_EQ(info.at(QStringLiteral("Page size")), QStringLiteral("612 x 792 pts (letter)"));

    const QString letters[] = {"A", "A", "B", "B", "C", "C", "D", "D"};
    for (int p = 1; p <= 8; ++p) {
        SCOPED_TRACE(p);
        const QString letter = letters[p - 1];
        const int version = (p - 1) / 2;
        const bool second = p % 2 == 0;
        const QString text = file.text(p);

        const auto heading = file.only(p, QStringLiteral("Cells: Version ") + letter + QStringLiteral(" answer key"));
        ASSERT_TRUE(heading) << text.toStdString();
        EXPECT_NEAR(heading->xMin, 48, 0.05);
        EXPECT_NEAR(heading->baseline(), 60, 0.2);
        const auto sub = file.only(p, letter == "A" ? subheadingA : subheading(letter));
        ASSERT_TRUE(sub);
        EXPECT_NEAR(sub->xMin, 48, 0.05);
        EXPECT_NEAR(sub->baseline(), 78, 0.2);

        // The page's lines: 1–100 or 101–150, the first at the top left.
        const int first = second ? 101 : 1;
        const int count = second ? 50 : 100;
        for (int k : {0, 24, 25, count - 1}) {
            const LinePlace at = place(k);
            const auto number = wordAt(file, p, at.numberRight, at.baseline, true);
            ASSERT_TRUE(number) << "line " << k;
            EXPECT_EQ(number->text, QString::number(first + k) + QLatin1Char('.'));
        }
        EXPECT_FALSE(text.contains(QString::number(first + count) + QLatin1Char('.')));
        // Master numbers on versions B to D only, one per line.
        EXPECT_EQ(static_cast<int>(text.count(QStringLiteral("(Q"))), version == 0 ? 0 : count);

        // Its own footer: the test code, no page numbers.
        const auto footer = file.only(p, QStringLiteral("Ovelle · Test 5A1C0E2B"));
        ASSERT_TRUE(footer);
        EXPECT_NEAR(footer->centre(), 306, 0.05);
        EXPECT_NEAR(footer->baseline(), 764, 0.2);
        EXPECT_FALSE(text.contains(QStringLiteral("Page")));
    }
}

// Lines as each version prints them: dropped "—", unkeyed "?", two accepted answers, the
// version's own letters under shuffled choices, and the master question it comes from.
TEST(AnswerKeysPDF, LinesInEachVersionsOwnTerms)
{
    Exam exam = keyed(30, 3);
    exam.setShuffleChoices(true);
    exam.setKey(4, {1}, 1, true);   // dropped
    exam.setAnswer(6, std::nullopt);  // unkeyed
    exam.setKey(9, {1, 2}, 1, false);
    // Version C typed by the teacher: its printed question 1 is master question 7.
    std::vector<int> typed(30);
    std::iota(typed.begin(), typed.end(), 1);
    std::rotate(typed.begin(), typed.begin() + 6, typed.begin() + 7);
    ASSERT_EQ(typed.front(), 7);
    ASSERT_FALSE(exam.setVersionOrder(typed, 2));
    ASSERT_TRUE(exam.versions[1].choiceOrder);

    const auto pdf = Reports::answerKeysPDF(exam);
    ASSERT_TRUE(pdf);
    const ReportPDF file(*pdf);
    ASSERT_EQ(file.pages(), 3);

    // Expected lines worked out from the versions' orders, not from the key mapping.
    int shuffledLetters = 0;
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        const ExamVersion& version = exam.versions[static_cast<std::size_t>(v)];
        for (int j = 0; j < 30; ++j) {
            const int master = version.order[static_cast<std::size_t>(j)];
            const QuestionKey& key = exam.key[static_cast<std::size_t>(master)];
            std::set<int> printed;
            for (int choice : key.correct)
                printed.insert(version.printedChoice(choice, j));
            const QString answer = key.dropped ? QStringLiteral("—")
                : printed.empty()              ? QStringLiteral("?")
                                               : Choices::format(printed);
            if (!key.dropped && !printed.empty() && answer != Choices::format(key.correct))
                ++shuffledLetters;

            const LinePlace at = place(j);
            const auto number = wordAt(file, v + 1, at.numberRight, at.baseline, true);
            ASSERT_TRUE(number) << j;
            EXPECT_EQ(number->text, QString::number(j + 1) + QLatin1Char('.'));
            const auto shown = wordAt(file, v + 1, at.answerLeft, at.baseline);
            ASSERT_TRUE(shown) << j;
            EXPECT_EQ(shown->text, answer) << "printed question " << j + 1;
            const auto masterText = wordAt(file, v + 1, at.masterLeft, at.baseline);
            if (v == 0) {
                EXPECT_FALSE(masterText) << j;
            } else {
                ASSERT_TRUE(masterText) << j;
                EXPECT_EQ(masterText->text, QStringLiteral("(Q") + QString::number(master + 1) + QLatin1Char(')'));
            }
        }
    }
    EXPECT_GT(shuffledLetters, 5) << "version B must letter some answers differently from A";

    // The cases named: version C's first line, A's dropped and unkeyed lines, A's A/C... B/C.
    const auto c1 = wordAt(file, 3, place(0).masterLeft, place(0).baseline);
    ASSERT_TRUE(c1);
    EXPECT_EQ(c1->text, QStringLiteral("(Q7)"));
    EXPECT_EQ(wordAt(file, 1, place(4).answerLeft, place(4).baseline)->text, QStringLiteral("—"));
    EXPECT_EQ(wordAt(file, 1, place(6).answerLeft, place(6).baseline)->text, QStringLiteral("?"));
    EXPECT_EQ(wordAt(file, 1, place(9).answerLeft, place(9).baseline)->text, QStringLiteral("B/C"));

    // Lines 26 to 30 stand in the second column; answers in the accent colour.
    const auto line26 = wordAt(file, 1, 177 + 24, 112, true);
    ASSERT_TRUE(line26);
    EXPECT_EQ(line26->text, QStringLiteral("26."));
    const QImage image = file.image(1);
    const auto dash = wordAt(file, 1, place(4).answerLeft, place(4).baseline);
    const QRectF dashBox(dash->xMin, dash->yMin, dash->xMax - dash->xMin, dash->yMax - dash->yMin);
    EXPECT_TRUE(inkedWith(inkIn(image, dashBox), Reports::accentColor())) << inkName(image, dashBox);
    const auto number = wordAt(file, 1, place(4).numberRight, place(4).baseline, true);
    const QRectF numberBox(number->xMin, number->yMin, number->xMax - number->xMin, number->yMax - number->yMin);
    EXPECT_TRUE(inkedWith(inkIn(image, numberBox), Reports::gray(0))) << inkName(image, numberBox);
}

TEST(AnswerKeysPDF, OnePageTestsAndLongTitles)
{
    Exam exam = keyed(100);
    exam.title = QStringLiteral("End of year revision: genetics, evolution, ecology and the human body in one test");
    const auto pdf = Reports::answerKeysPDF(exam);
    ASSERT_TRUE(pdf);
    const ReportPDF file(*pdf);
    EXPECT_EQ(file.pages(), 1);
    // Question 100 in the fourth column's last row.
    const auto last = wordAt(file, 1, 435 + 24, 688, true);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, QStringLiteral("100."));
    // The heading cut with "…" within 516 points; the subheading whole.
    const std::vector<Word>& words = file.words(1);
    const auto cut = std::find_if(words.begin(), words.end(), [](const Word& w) {
        return w.text.endsWith(QStringLiteral("…")) && std::abs(w.baseline() - 60) < 0.3;
    });
    ASSERT_NE(cut, words.end());
    EXPECT_LE(cut->xMax, 564.05);
    EXPECT_GT(cut->xMax, 530);
    EXPECT_FALSE(file.text(1).contains(QStringLiteral("answer key")));
    EXPECT_TRUE(file.only(1, subheadingA));

    EXPECT_EQ(Reports::answerKeyPagesPerVersion(keyed(1)), 1);
    EXPECT_EQ(Reports::answerKeyPagesPerVersion(keyed(101)), 2);
}

} // namespace
