/*
 * Lays out answer keys as a run of pages, each drawn from its index alone. answerKeysPDF
 * multiplies the pages per version by the number of versions and gives makeReport a callback,
 * which passes each index to drawAnswerKeyPage; that splits the index back into version and page.
 * Both steps must use the same pages-per-version figure, or versions would start on the wrong
 * page.
 */
#include "AnswerKeysPDF.h"

#include "Reports/ReportKit.h"

#include <QPainter>

#include <algorithm>

namespace Reports {

namespace {

constexpr int linesPerColumn = 25;

} // namespace

int answerKeyPagesPerVersion(const Exam& exam)
{
    // Adding 99 before the whole-number division rounds up: 100 questions give 1 page, 101 give 2
    // and 0 give none.
    return std::max(0, (exam.questionCount + answerKeyQuestionsPerPage - 1) / answerKeyQuestionsPerPage);
}

void drawAnswerKeyPage(int pageIndex, QPainter& painter, int pagesPerVersion, const Exam& exam,
                       int questionsPerPage)
{
    // pagesPerVersion is the divisor just below, so zero has to stop here.
    if (pagesPerVersion <= 0 || questionsPerPage <= 0)
        return;
    const int version = pageIndex / pagesPerVersion;
    const int page = pageIndex % pagesPerVersion;
    const std::optional<ExamVersion> printed = exam.version(version);
    if (!printed)
        return;
    const QString letter = Choices::letter(version);

    painter.save();
    drawTextLine(painter, exam.title + QStringLiteral(": Version ") + letter + QStringLiteral(" answer key"),
                 {16, true, gray(0.05)}, 48, 60, Align::left, 516);
    const QString subheading = version == 0
        ? QStringLiteral("The master order. Other versions list the master question each one comes from.")
        : QStringLiteral("Each line: the number printed on version ") + letter
            + QStringLiteral(", its answer, and the master question (version A) it comes from.");
    drawTextLine(painter, subheading, {9, false, gray(0.4)}, 48, 78, Align::left, 516);

    const std::vector<std::set<int>> printedKey = exam.keyForVersion(version);
    const int first = page * questionsPerPage;
    // The last page ends at the question count: with 130 questions, page 1 covers indexes 100 to
    // 129.
    const int end = std::min(first + questionsPerPage, exam.questionCount);
    for (int j = first; j < end; ++j) {
        const int k = j - first;
        const double x = 48 + 129 * (k / linesPerColumn);
        const double y = 112 + 24 * (k % linesPerColumn);
        drawTextLine(painter, QString::number(j + 1) + QLatin1Char('.'), {11, true, gray(0.2)}, x + 24, y,
                     Align::right);

        // A stored order entry outside the test names no master question: its line has
        // no answer to show, so it reads as unkeyed and carries no master number.
        const std::optional<int> master = printed->question(j);
        const bool known = master && *master >= 0 && *master < static_cast<int>(exam.key.size());
        QString answer;
        // Dropped is tested first, so the dash wins even if the printed key still holds answers
        // for this position.
        if (known && exam.key[static_cast<std::size_t>(*master)].dropped)
            answer = QStringLiteral("—");
        else if (j < static_cast<int>(printedKey.size()) && !printedKey[static_cast<std::size_t>(j)].empty())
            answer = Choices::format(printedKey[static_cast<std::size_t>(j)]);
        else
            answer = QStringLiteral("?");
        drawTextLine(painter, answer, {12, true, accentColor()}, x + 32, y);

        if (version != 0 && known)
            drawTextLine(painter, QStringLiteral("(Q") + QString::number(*master + 1) + QLatin1Char(')'),
                         {8.5, false, gray(0.45)}, x + 58, y);
    }

    drawTextLine(painter, QStringLiteral("Ovelle · Test ") + exam.shortCode(), {8, false, gray(0.5)}, pageWidth / 2,
                 764, Align::centre);
    painter.restore();
}

std::optional<QByteArray> answerKeysPDF(const Exam& exam)
{
    const int pagesPerVersion = answerKeyPagesPerVersion(exam);
    const int pageCount = pagesPerVersion * exam.versionCount();
    // Three versions of 120 questions make 6 pages, and index 3 becomes version 1, page 1.
    return makeReport(pageCount, exam.title + QStringLiteral(" Answer Keys"), [&](int index, QPainter& painter) {
        drawAnswerKeyPage(index, painter, pagesPerVersion, exam);
        return true;
    });
}

} // namespace Reports
