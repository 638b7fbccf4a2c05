#pragma once

#include <QPageSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

// Where the model meets the desktop: open and save panels, the printer and questions. The app gives
// the model Qt dialogs (window-modal on the active window, else the main window, else
// application-modal); tests give it fakes that answer at once or write into a temporary
// folder. Every call is made on the GUI thread, and every completion runs there too.
class UiServices {
public:
    virtual ~UiServices() = default;

    // An open panel for one scan: a PDF or an image file.
    struct OpenRequest {
        QString message;      // what the panel asks for, e.g. "Choose the scan of …"
        QString acceptLabel;  // the button that confirms, e.g. "Read Key"
    };
    // Calls `done` with the chosen file's path, or none when the user cancelled. It may
    // call back before returning (fakes) or later from the event loop (dialogs).
    virtual void chooseScanFile(const OpenRequest& request, std::function<void(std::optional<QString>)> done) = 0;

    // A save panel for a file the app has made.
    struct SaveRequest {
        QString fileName;   // the cleaned suggested name, extension included ("Quiz 3 Scores.csv")
        QString extension;  // "pdf" or "csv": the only type the panel offers
        QString message;    // what is being saved; a Qt dialog shows it as its title
    };
    // Calls `done` with the chosen path, or none when the user cancelled.
    virtual void chooseSaveLocation(const SaveRequest& request, std::function<void(std::optional<QString>)> done) = 0;

    // One print job of vector pages, drawn by the same code that draws the saved PDFs.
    struct PrintJob {
        QString title;        // the job's name in the print queue
        int pageCount = 0;
        QPageSize pageSize;   // the paper the pages are made for
        // Draws page `index` (from 0) with the painter's user space in page points, origin
        // top left, y down. False when the page can't be drawn as it must be (a sheet
        // whose code can't be made): the job is then abandoned.
        std::function<bool(QPainter& painter, int index)> drawPage;
    };
    enum class PrintOutcome { printed, cancelled, failed };
    // Shows the print dialog and prints. Returns when the job has been handed over,
    // cancelled or has failed.
    virtual PrintOutcome print(const PrintJob& job) = 0;

    // A question put to the user before a change that can't be taken back.
    struct Confirmation {
        QString title;         // the question
        QString detail;        // what going ahead would do
        QString confirmLabel;  // the button that goes ahead; the other one cancels
    };
    // Calls `done` with true when the user went ahead, false when they cancelled. It may
    // call back before returning (fakes) or later from the event loop (dialogs).
    virtual void confirm(const Confirmation& request, std::function<void(bool)> done) = 0;
};
