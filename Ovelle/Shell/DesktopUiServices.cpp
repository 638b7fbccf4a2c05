#include "Shell/DesktopUiServices.h"

#include "Look/TextStyles.h"
#include "Model/Files.h"
#include "Shell/Printing.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTreeView>

#include <algorithm>

namespace {

const QString lastSaveFolderKey = QStringLiteral("Panels/lastSaveFolder");
const QString lastOpenFolderKey = QStringLiteral("Panels/lastOpenFolder");

QString nameFilter(const QString& extension)
{
    if (extension == QLatin1String("csv"))
        return QStringLiteral("CSV text (*.csv)");
    if (extension == QLatin1String("pdf"))
        return QStringLiteral("PDF document (*.pdf)");
    return QStringLiteral("*.") + extension;
}

// Shows a file dialog the way every panel of the app is shown and hands its one chosen
// path (or none) to `done`, remembering the folder under `folderKey`.
void showPanel(QFileDialog* dialog, const QString& folderKey, std::function<void(std::optional<QString>)> done)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DesktopUiServices::giveRoom(dialog);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, folderKey, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty()) {
            done(std::nullopt);
            return;
        }
        QSettings().setValue(folderKey, QFileInfo(files.front()).absolutePath());
        done(files.front());
    });
    // open() always makes a dialog window-modal, which means nothing without a window.
    if (dialog->parentWidget()) {
        dialog->open();
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
}

} // namespace

QString DesktopUiServices::startFolder(const QString& settingsKey)
{
    const QString last = QSettings().value(settingsKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void DesktopUiServices::giveRoom(QWidget* dialog)
{
    QSize room(900, 560);
    if (const QWidget* parent = dialog->parentWidget())
        room = room.boundedTo(parent->window()->size() - QSize(40, 40));
    dialog->resize(room.expandedTo(dialog->minimumSizeHint()));
    // Its detail list keeps narrow columns whatever its width: the name takes the room
    // left, the size, type and date as much as they need.
    if (auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = files->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

QWidget* DesktopUiServices::panelParent()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWidget* anyMain = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        if (widget->objectName() == QLatin1String("main"))
            return widget;
        if (!anyMain && qobject_cast<QMainWindow*>(widget))
            anyMain = widget;
    }
    return anyMain;
}

void DesktopUiServices::chooseScanFile(const OpenRequest& request, std::function<void(std::optional<QString>)> done)
{
    auto* dialog = new QFileDialog(panelParent(), request.message, startFolder(lastOpenFolderKey));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({Files::scanNameFilter(), QStringLiteral("All files (*)")});
    if (!request.acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    showPanel(dialog, lastOpenFolderKey, std::move(done));
}

void DesktopUiServices::chooseSaveLocation(const SaveRequest& request,
                                           std::function<void(std::optional<QString>)> done)
{
    // Qt's save dialog has no message field: the message is its title.
    auto* dialog = new QFileDialog(panelParent(), request.message);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter(request.extension));
    dialog->setDefaultSuffix(request.extension);
    dialog->setDirectory(startFolder(lastSaveFolderKey));
    dialog->selectFile(request.fileName);
    showPanel(dialog, lastSaveFolderKey, std::move(done));
}

UiServices::PrintOutcome DesktopUiServices::print(const PrintJob& job)
{
    if (job.pageCount <= 0)
        return PrintOutcome::printed;
    QWidget* parent = panelParent();
    QPrinter printer(QPrinter::HighResolution);
    Printing::applyPrintSettings(printer, job.pageSize);
    printer.setDocName(job.title);

    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(TextStyles::windowTitleText(QStringLiteral("Print “%1”").arg(job.title)));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                      | QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintCollateCopies);
    dialog.setMinMax(1, job.pageCount);
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return PrintOutcome::cancelled;
    return Printing::runPrintJob(printer, job, parent);
}

void DesktopUiServices::confirm(const Confirmation& request, std::function<void(bool)> done)
{
    auto* box = new QMessageBox(panelParent());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("confirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(request.title);
    box->setInformativeText(request.detail);
    if (auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
    }
    // Left to itself the box wraps a two-sentence detail into a narrow column.
    if (auto* detail = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        detail->setTextFormat(Qt::PlainText);
        detail->setMinimumWidth(std::min(360, detail->fontMetrics().horizontalAdvance(request.detail) + 4));
    }
    QPushButton* goAhead = box->addButton(request.confirmLabel, QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    goAhead->setObjectName(QStringLiteral("confirm"));
    goAhead->setAutoDefault(false);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QDialog::finished, box,
                     [box, goAhead, done = std::move(done)] { done(box->clickedButton() == goAhead); });
    if (box->parentWidget()) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}
