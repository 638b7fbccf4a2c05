#pragma once

#include "Model/UiServices.h"

class QWidget;

// The model's panels, printer and questions on the desktop: Qt's file dialogs, print
// dialog and message boxes.
// Each panel is window-modal on the active window, else on the main window, else
// application-modal. Save panels open in the folder last saved to (kept in QSettings),
// else in Documents; open panels likewise in the folder last opened from. A save panel
// writes the file whose name it shows: a typed name with double quotes in it is one name,
// and the question before replacing a file names it as plain text.
class DesktopUiServices final : public UiServices {
public:
    void chooseScanFile(const OpenRequest& request, std::function<void(std::optional<QString>)> done) override;
    void chooseSaveLocation(const SaveRequest& request, std::function<void(std::optional<QString>)> done) override;
    // The print dialog (copies, page range, paper size) over the job's print settings,
    // then the job drawn with Printing::runPrintJob.
    PrintOutcome print(const PrintJob& job) override;
    // A message box with the question in bold, the detail below, the confirming button
    // and "Cancel", which is the default (Return and Escape cancel). Window-modal like the
    // panels.
    void confirm(const Confirmation& request, std::function<void(bool)> done) override;

    // The window a panel belongs to: the active window, else the main window (the
    // top-level window named "main", else any visible main window); none when neither
    // is there.
    static QWidget* panelParent();

    // The folder a panel starts in: the one last used (kept in QSettings under
    // `settingsKey`), while it still exists, else Documents (else home, on a desktop
    // without one). The main window's own open panels start the same way.
    static QString startFolder(const QString& settingsKey);

    // The path a name typed into a save panel stands for, taken whole: in `folder` unless
    // it is a path of its own, with "." and `suffix` added when its file name has no dot
    // (as Qt's dialog adds its default suffix).
    static QString wholeTypedPath(const QString& folder, const QString& typed, const QString& suffix);

    // Qt's own file dialog opens so small that its size, type and date columns are cut
    // ("256…tes"); every panel of the app opens at a file browser's size instead, kept
    // inside its window.
    static void giveRoom(QWidget* dialog);
};
