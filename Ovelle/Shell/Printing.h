#pragma once

#include "Model/UiServices.h"

#include <QPageSize>

class QPrinter;
class QWidget;

// A print job run on the desktop's printer: the pages are drawn as vectors by the same
// code that draws the saved PDFs, since Qt has no way to send PDF bytes to a printer.
namespace Printing {

// The print settings of both printers: the named paper, portrait, the full page with no
// margins (the sheets place their corner squares themselves).
void applyPrintSettings(QPrinter& printer, const QPageSize& pageSize);

// Runs a job on a printer that is already set up (settings, the dialog's range and
// copies): draws pages fromPage() to toPage() of the printer's range (all pages when the
// range is not set), each in page points scaled by the printer's resolution ÷ 72 and
// centred on the paper, and repeats them for copies the printer can't make itself. More
// than 10 pages show a progress dialog over `parent` whose Cancel calls
// QPrinter::abort() and stops the drawing. `failed` when the printer can't start or a
// page can't be drawn (the printer is then aborted), `cancelled` when the user
// cancelled.
UiServices::PrintOutcome runPrintJob(QPrinter& printer, const UiServices::PrintJob& job, QWidget* parent);

// Pages above this count show the progress dialog while they are drawn.
constexpr int progressPageThreshold = 10;

} // namespace Printing
