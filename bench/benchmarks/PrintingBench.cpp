// Printing answer sheets: 60 pages (30 copies of a 120-question, two-page sheet, US
// Letter) drawn into a print job on a PDF-format printer at its high resolution, the way
// the Print step prints them, progress dialog included. Each sheet page draws its QR
// code, ID grid and 60 to 100 bubble rows as vectors.
#include "Exam/Exam.h"
#include "Model/Files.h"
#include "Shell/Printing.h"
#include "Sheets/SheetRenderer.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_PrintSixtySheetPagesToPdfPrinter(benchmark::State& state)
{
    Exam exam = Exam::make(QUuid::fromString(QStringLiteral("7E2B4C1D-9A3F-4E58-B6C7-1D2E3F405162")),
                           QStringLiteral("Unit 4 Review"), Date{800000000}, 120, 4, 6, Paper::letter, 7);
    UiServices::PrintJob job;
    job.title = exam.title;
    job.pageCount = 60;
    job.pageSize = Files::printPaper(exam.paper);
    job.drawPage = [exam](QPainter& painter, int index) {
        return SheetRenderer::drawPage(exam, 0, index % 2 + 1, std::nullopt, painter);
    };
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("printed.pdf"));
    qint64 bytes = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        Printing::applyPrintSettings(printer, job.pageSize);
        if (Printing::runPrintJob(printer, job, nullptr) != UiServices::PrintOutcome::printed)
            state.SkipWithError("the print job failed");
        bytes = QFile(path).size();
    }
    state.counters["pages/s"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["file KB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_PrintSixtySheetPagesToPdfPrinter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace
