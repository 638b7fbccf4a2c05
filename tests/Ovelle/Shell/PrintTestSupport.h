#pragma once

#include "Model/Files.h"
#include "Shell/Printing.h"
#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPrinter>
#include <QProgressDialog>
#include <cstdlib>
#include <functional>

// Print runs on a PDF-format printer, without a dialog, and ways to look at what came out.
namespace PrintTest {

using Outcome = UiServices::PrintOutcome;
using TestSupport::PdfFile;

// What a print run left: its outcome, the printed file and how often pages were drawn.
struct PrintRun {
    Outcome outcome = Outcome::failed;
    QByteArray pdf;
    int drawCalls = 0;
    bool progressShown = false;
};

// The visible progress dialog of a running job, if any.
inline QProgressDialog* visibleProgress()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && progress->isVisible())
            return progress;
    return nullptr;
}

// Prints a job to a PDF-format printer set up as the print dialog would leave it,
// without the dialog.
inline PrintRun printToPdf(UiServices::PrintJob job, int from = 0, int to = 0, int copies = 1,
               const std::function<void(int index)>& duringPage = {})
{
    TestSupport::TemporaryFolder folder;
    const QString path = QString::fromStdString((folder.path() / "printed.pdf").string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    Printing::applyPrintSettings(printer, job.pageSize);
    if (from > 0)
        printer.setFromTo(from, to);
    printer.setCopyCount(copies);

    PrintRun run;
    const auto draw = job.drawPage;
    job.drawPage = [&](QPainter& painter, int index) {
        ++run.drawCalls;
        run.progressShown = run.progressShown || visibleProgress();
        if (duringPage)
            duringPage(index);
        return draw(painter, index);
    };
    run.outcome = Printing::runPrintJob(printer, job, nullptr);
    run.pdf = TestSupport::readFile(folder.path() / "printed.pdf");
    return run;
}

// A page rendered by poppler at a low resolution, as gray.
inline QImage rendered(const QByteArray& pdf, int page, int dpi)
{
    PdfFile file(pdf);
    TestSupport::runTool(QStringLiteral("pdftoppm"),
                         {QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                          QString::number(page), QStringLiteral("-l"), QString::number(page),
                          QStringLiteral("-singlefile"), file.path(), file.folder() + QStringLiteral("/page")});
    return QImage(file.folder() + QStringLiteral("/page.pgm")).convertToFormat(QImage::Format_Grayscale8);
}

// Every page's text, in one pdftotext run (pages end in a form feed).
inline QStringList pageTexts(const QByteArray& pdf)
{
    PdfFile file(pdf);
    QStringList pages = QString::fromUtf8(TestSupport::runTool(QStringLiteral("pdftotext"), {file.path(), QStringLiteral("-")}))
                            .split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    for (QString& page : pages)
        page = page.trimmed();
    return pages;
}

// The share of pixels that differ by more than a quarter of the gray scale.
inline double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]) > 64;
    return static_cast<double>(differing) / (static_cast<double>(a.width()) * a.height());
}

} // namespace PrintTest
