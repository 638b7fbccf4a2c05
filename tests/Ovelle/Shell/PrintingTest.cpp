/*
 * Runs print jobs through a real PDF-format printer and checks the resulting file and the number
 * of page draws. Small builders make a job, either numbered pages or filled answer sheets, and
 * printToPdf wraps its drawPage to count calls and watch for the progress dialog before handing it
 * to Printing::runPrintJob. The returned PdfFile bytes are then read back as page sizes, gray
 * pictures or text. Page indexes are zero-based in the drawers, while print ranges, the PDF tools
 * and the printed text count from 1.
 */
#include "Model/Files.h"

#include "PrintTestSupport.h"

#include "Sheets/PDFMaker.h"
#include "Sheets/QuestionSheet.h"
#include "Sheets/SheetRenderer.h"
#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <gtest/gtest.h>

namespace {

using Outcome = UiServices::PrintOutcome;
using PrintTest::differingShare;
using PrintTest::pageTexts;
using PrintTest::printToPdf;
using PrintTest::PrintRun;
using PrintTest::rendered;
using PrintTest::visibleProgress;
using TestSupport::PdfFile;

Exam testExam(Paper paper, int questions = 30)
{
    // The id is fixed because the booklet test looks for its first eight digits, 7E2B4C1D, in each
    // footer; the title "Cells" is likewise part of the answer key heading it counts.
    Exam exam = Exam::make(QUuid::fromString(QStringLiteral("7E2B4C1D-9A3F-4E58-B6C7-1D2E3F405162")),
                           QStringLiteral("Cells"), Date{800000000}, questions, 4, 6, paper, 7);
    // Answers cycle through 0 to 3, so question index 5 gets 1.
    for (int q = 0; q < questions; ++q)
        exam.setAnswer(q, q % 4);
    return exam;
}

// A job whose page i says "Page i+1" in large type.
UiServices::PrintJob numberedJob(int pages)
{
    UiServices::PrintJob job;
    job.title = QStringLiteral("Numbered");
    job.pageCount = pages;
    job.pageSize = QPageSize(QPageSize::Letter);
    job.drawPage = [](QPainter& painter, int index) {
        SheetRenderer::drawText(painter, QStringLiteral("Page %1").arg(index + 1), QPointF(72, 100), 24, true,
                                Qt::black);
        return true;
    };
    return job;
}

UiServices::PrintJob sheetJob(const Exam& exam, int pages)
{
    UiServices::PrintJob job;
    job.title = exam.title;
    job.pageCount = pages;
    job.pageSize = Files::printPaper(exam.paper);
    // The exam is captured by copy since the job outlives this call. The name carries the page
    // number, so each sheet differs from its neighbours.
    job.drawPage = [exam](QPainter& painter, int index) {
        return SheetRenderer::drawPage(exam, 0, 1, SheetFill{QStringLiteral("Ada Grey %1").arg(index + 1),
                                                             QStringLiteral("204501"), false},
                                       painter);
    };
    return job;
}

// Sheets print on the test's named paper at their own size: each printed page looks
// like the same page of the saved PDF (a scaled or shifted sheet would not read back).
TEST(Printing, SheetsPrintAtTheirSizeOnTheTestsPaper)
{
    const struct Case {
        Paper paper;
        QString size;
    } cases[] = {{Paper::letter, QStringLiteral("612 x 792 pts (letter)")},
                 {Paper::a4, QStringLiteral("595 x 842 pts (A4)")}};
    for (const Case& c : cases) {
        const Exam exam = testExam(c.paper);
        const PrintRun run = printToPdf(sheetJob(exam, 3));
        ASSERT_EQ(run.outcome, Outcome::printed);
        PdfFile printed(run.pdf);
        EXPECT_EQ(printed.pageCount(), 3);
        const auto info = printed.info(1, 3);
        // The key pads the page number to four characters, hence the run of spaces. The first and
        // last pages stand for the job.
        for (const QString& key : {QStringLiteral("Page    1 size"), QStringLiteral("Page    3 size")}) {
            const auto it = info.find(key);
            ASSERT_NE(it, info.end()) << key.toStdString();
            EXPECT_EQ(it->second, c.size);
        }

        const QSizeF size = pageSize(exam.paper);
        const UiServices::PrintJob job = sheetJob(exam, 3);
        // The saved PDF comes from the same drawer and the same exam, so a difference between the
        // two can only come from the printing path.
        const auto saved = PDFMaker::makePDF(3, exam.title, size.width(), size.height(),
                                             [&](int index, QPainter& painter) { return job.drawPage(painter, index); });
        ASSERT_TRUE(saved);
        // At 30 dpi a letter page is 255 by 330 pixels, so 0.002 allows at most 168 differing
        // pixels. Pictures of unequal size, or one that failed to load, count as a share of 1 and
        // fail here.
        for (int page : {1, 3})
            EXPECT_LT(differingShare(rendered(run.pdf, page, 30), rendered(*saved, page, 30)), 0.002)
                << "page " << page;
    }
}

// Only the dialog's page range is drawn; copies a PDF printer can't make are drawn.
TEST(Printing, DrawsTheDialogsRangeAndCopies)
{
    // A range of 0 to 0 is never set on the printer, so the whole job prints. A range past the
    // end, 5 to 9 of 6 pages, stops at page 6. Two copies repeat the whole range, 2 3 2 3, not 2 2
    // 3 3.
    const struct Case {
        int pages, from, to, copies;
        QStringList printed;
    } cases[] = {
        {6, 2, 3, 1, {QStringLiteral("Page 2"), QStringLiteral("Page 3")}},
        {6, 0, 0, 1,
         {QStringLiteral("Page 1"), QStringLiteral("Page 2"), QStringLiteral("Page 3"), QStringLiteral("Page 4"),
          QStringLiteral("Page 5"), QStringLiteral("Page 6")}},
        {6, 5, 9, 1, {QStringLiteral("Page 5"), QStringLiteral("Page 6")}},
        {3, 2, 3, 2,
         {QStringLiteral("Page 2"), QStringLiteral("Page 3"), QStringLiteral("Page 2"), QStringLiteral("Page 3")}},
    };
    for (const Case& c : cases) {
        const PrintRun run = printToPdf(numberedJob(c.pages), c.from, c.to, c.copies);
        ASSERT_EQ(run.outcome, Outcome::printed);
        EXPECT_EQ(pageTexts(run.pdf), c.printed) << c.from << "-" << c.to << " ×" << c.copies;
    }
}

// The progress dialog shows above 10 pages, and its Cancel stops the job.
TEST(Printing, ProgressDialogAboveTenPagesCancels)
{
    // Ten pages is the last count without a dialog and eleven the first with one; the flag is
    // sampled while pages are being drawn.
    EXPECT_FALSE(printToPdf(numberedJob(10)).progressShown);
    const PrintRun eleven = printToPdf(numberedJob(11));
    EXPECT_TRUE(eleven.progressShown);
    EXPECT_EQ(eleven.outcome, Outcome::printed);
    EXPECT_FALSE(visibleProgress()) << "the dialog goes with the job";

    // The callback runs before the page is drawn, so the page at index 2 still counts: indexes 0,
    // 1 and 2 make three calls, and a fourth would mean the cancel went unnoticed.
    const PrintRun cancelled = printToPdf(numberedJob(20), 0, 0, 1, [](int index) {
        if (index == 2)
            visibleProgress()->cancel();
    });
    EXPECT_EQ(cancelled.outcome, Outcome::cancelled);
    EXPECT_EQ(cancelled.drawCalls, 3);
}

// A page that can't be drawn stops the job at once and reports it.
TEST(Printing, APageThatCantBeDrawnFailsTheJob)
{
    UiServices::PrintJob job = numberedJob(5);
    // The original drawer is copied out first, as the replacement calls it and would otherwise
    // call itself.
    const auto draw = job.drawPage;
    job.drawPage = [draw](QPainter& painter, int index) { return index != 1 && draw(painter, index); };
    const PrintRun run = printToPdf(job);
    EXPECT_EQ(run.outcome, Outcome::failed);
    // Index 0 succeeds and index 1 returns false; the failing call is counted too, and indexes 2
    // to 4 are never reached.
    EXPECT_EQ(run.drawCalls, 2);
}

// The booklet prints through the same page drawer as its saved PDF, footer included.
TEST(Printing, BookletPagesCarryTheirFooter)
{
    Exam exam = testExam(Paper::a4, 40);
    std::vector<ExamQuestion> questions;
    for (int q = 0; q < 40; ++q)
        questions.push_back({QStringLiteral("Which organelle is number %1?").arg(q + 1),
                             {QStringLiteral("Nucleus"), QStringLiteral("Ribosome"), QStringLiteral("Vacuole"),
                              QStringLiteral("Golgi body")},
                             QStringLiteral("Because.")});
    // The questions must be in place before the lines are laid out from the exam.
    exam.questions = questions;
    const auto pages = QuestionSheet::lines(exam, 0, true);
    // Forty questions are meant to fill more than one page, so that the footer's page number is
    // seen to change.
    ASSERT_TRUE(pages && pages->size() >= 2);

    UiServices::PrintJob job;
    job.title = exam.title + QStringLiteral(" Questions");
    job.pageCount = static_cast<int>(pages->size());
    job.pageSize = Files::printPaper(exam.paper);
    // Capturing by reference is enough here, because printToPdf finishes the job before the exam
    // and pages go out of scope.
    job.drawPage = [&](QPainter& painter, int index) {
        QuestionSheet::drawPage(exam, 0, *pages, index, painter);
        return true;
    };
    const PrintRun run = printToPdf(job);
    ASSERT_EQ(run.outcome, Outcome::printed);
    const QStringList texts = pageTexts(run.pdf);
    // This has to stop the test on a mismatch, since the loop below indexes the texts by page.
    ASSERT_EQ(texts.size(), job.pageCount);
    for (int page = 1; page <= job.pageCount; ++page)
        EXPECT_TRUE(texts[page - 1].contains(QStringLiteral("Ovelle \u00B7 Test 7E2B4C1D \u00B7 Version A \u00B7 Page %1 of %2")
                                                 .arg(page)
                                                 .arg(job.pageCount)))
            << texts[page - 1].toStdString();
    // The pages are joined first, so the heading must occur once in the whole booklet, on
    // whichever page it falls.
    EXPECT_EQ(texts.join(QString()).count(QStringLiteral("Cells: answer key")), 1);
}

} // namespace
