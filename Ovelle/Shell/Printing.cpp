#include "Shell/Printing.h"

#include "Look/TextStyles.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QWidget>

namespace Printing {

namespace {

// The job's page indexes (from 0) in the order they are drawn: the dialog's range (all
// pages when it set none), repeated for the copies the printer can't make itself.
std::vector<int> pagesToDraw(const QPrinter& printer, int pageCount)
{
    const QPageRanges ranges = printer.pageRanges();
    std::vector<int> range;
    for (int page = 1; page <= pageCount; ++page)
        if (ranges.isEmpty() || ranges.contains(page))
            range.push_back(page - 1);

    // A CUPS queue makes copies itself; a PDF file doesn't, and would silently hold one.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    if (copies == 1)
        return range;
    std::vector<int> drawn;
    drawn.reserve(range.size() * static_cast<std::size_t>(copies));
    if (printer.collateCopies()) {
        for (int copy = 0; copy < copies; ++copy)
            drawn.insert(drawn.end(), range.begin(), range.end());
    } else {
        for (const int index : range)
            drawn.insert(drawn.end(), static_cast<std::size_t>(copies), index);
    }
    return drawn;
}

} // namespace

void applyPrintSettings(QPrinter& printer, const QPageSize& pageSize)
{
    // Full-page mode first: in the standard mode the printer's minimum margins would
    // refuse margins of 0.
    printer.setFullPage(true);
    printer.setPageSize(pageSize);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

UiServices::PrintOutcome runPrintJob(QPrinter& printer, const UiServices::PrintJob& job, QWidget* parent)
{
    using Outcome = UiServices::PrintOutcome;
    const std::vector<int> order = pagesToDraw(printer, job.pageCount);
    if (order.empty() || !job.drawPage)
        return Outcome::printed;

    QPainter painter;
    if (!painter.begin(&printer))
        return Outcome::failed;

    // Sheets are laid out in points and must print at their size (a scaled sheet would
    // not read back): user space is scaled by the resolution alone and the page centred
    // on whatever paper the dialog chose.
    const double scaleX = printer.logicalDpiX() / 72.0;
    const double scaleY = printer.logicalDpiY() / 72.0;
    const QSizeF page = job.pageSize.size(QPageSize::Point);
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QPointF offset((paper.width() - page.width() * scaleX) / 2, (paper.height() - page.height() * scaleY) / 2);

    std::unique_ptr<QProgressDialog> progress;
    if (static_cast<int>(order.size()) > progressPageThreshold) {
        progress = std::make_unique<QProgressDialog>(parent);
        progress->setRange(0, static_cast<int>(order.size()));
        progress->setCancelButtonText(QStringLiteral("Cancel"));
        // The test's title is outside text: the dialog's own label would read it as markup.
        progress->setLabel(TextStyles::plainLabel(QStringLiteral("Printing “%1”…").arg(job.title), nullptr));
        progress->setWindowTitle(QStringLiteral("Printing"));
        progress->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        QObject::connect(progress.get(), &QProgressDialog::canceled, [&printer] { printer.abort(); });
        progress->show();
    }

    for (std::size_t k = 0; k < order.size(); ++k) {
        if (progress) {
            progress->setValue(static_cast<int>(k));
            QCoreApplication::processEvents();
            if (progress->wasCanceled()) {
                painter.end();
                return Outcome::cancelled;
            }
        }
        if (k > 0 && !printer.newPage()) {
            printer.abort();
            painter.end();
            return Outcome::failed;
        }
        painter.save();
        painter.translate(offset);
        painter.scale(scaleX, scaleY);
        const bool drawn = job.drawPage(painter, order[k]);
        painter.restore();
        if (!drawn) {
            printer.abort();
            painter.end();
            return Outcome::failed;
        }
    }
    if (progress)
        progress->setValue(static_cast<int>(order.size()));
    return painter.end() ? Outcome::printed : Outcome::failed;
}

} // namespace Printing
