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
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTreeView>

#include <algorithm>
#include <optional>

namespace {

const QString lastSaveFolderKey = QStringLiteral("Panels/lastSaveFolder");
const QString lastOpenFolderKey = QStringLiteral("Panels/lastOpenFolder");

// A question in a message box: the question in bold, the detail below, both plain text,
// the confirming button and "Cancel", which is the default (Return and Escape cancel).
// Window-modal on `parent` when there is one.
QMessageBox* makeQuestion(QWidget* parent, const QString& title, const QString& detail, const QString& confirmLabel,
                          QPushButton** confirm)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(detail);
    if (auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
    }
    // Left to itself the box wraps a two-sentence detail into a narrow column.
    if (auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        text->setTextFormat(Qt::PlainText);
        text->setMinimumWidth(std::min(360, text->fontMetrics().horizontalAdvance(detail) + 4));
    }
    QPushButton* goAhead = box->addButton(confirmLabel, QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    goAhead->setObjectName(QStringLiteral("confirm"));
    goAhead->setAutoDefault(false);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    *confirm = goAhead;
    return box;
}

void showQuestion(QMessageBox* box)
{
    if (box->parentWidget()) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

// Qt's own save dialog with two mends. A name with double quotes in it is one name: Qt's
// reads quotes as marks around several names and wrote "Final.csv" for the name
// Bio "Final" Scores.csv. And the question before a file is replaced names it as plain
// text: Qt's took a name that looks like markup for rich text. A desktop's own dialog
// (no name field of Qt's) does both itself.
class SaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // The path chosen, once accepted.
    QString chosenPath() const
    {
        if (m_whole)
            return *m_whole;
        const QStringList files = selectedFiles();
        return files.isEmpty() ? QString() : files.front();
    }

    void accept() override
    {
        auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field) {
            QFileDialog::accept();
            return;
        }
        const QString typed = field->text();
        const bool whole = typed.contains(QLatin1Char('"'));
        QString path;
        if (whole) {
            path = DesktopUiServices::wholeTypedPath(directory().absolutePath(), typed, defaultSuffix());
        } else {
            const QStringList files = selectedFiles();
            if (files.isEmpty()) {
                QFileDialog::accept();
                return;
            }
            path = files.front();
        }
        const QFileInfo target(path);
        if (target.isDir()) {
            if (whole) {
                setDirectory(path);
                field->clear();
            } else {
                QFileDialog::accept();  // opens the folder
            }
            return;
        }
        if (target.exists() && m_confirmed != path) {
            askToReplace(target);
            return;
        }
        m_confirmed.clear();
        if (whole) {
            m_whole = path;
            QDialog::accept();
            return;
        }
        // Asked above already.
        setOption(QFileDialog::DontConfirmOverwrite, true);
        QFileDialog::accept();
        setOption(QFileDialog::DontConfirmOverwrite, false);
    }

private:
    void askToReplace(const QFileInfo& target)
    {
        QPushButton* replace = nullptr;
        QMessageBox* box = makeQuestion(
            this, QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?").arg(target.fileName()),
            QStringLiteral("A file with the same name already exists in \u201C%1\u201D. Replacing it will overwrite "
                           "its current contents.")
                .arg(target.dir().dirName()),
            QStringLiteral("Replace"), &replace);
        box->setObjectName(QStringLiteral("replaceQuestion"));
        const QString path = target.filePath();
        QObject::connect(box, &QDialog::finished, this, [this, box, replace, path] {
            if (box->clickedButton() != replace)
                return;
            m_confirmed = path;
            accept();
        });
        showQuestion(box);
    }

    std::optional<QString> m_whole;
    QString m_confirmed;  // the existing file the teacher chose to replace
};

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
        const auto* save = dynamic_cast<const SaveDialog*>(dialog);
        const QString chosen = save ? save->chosenPath() : files.isEmpty() ? QString() : files.front();
        if (result != QDialog::Accepted || chosen.isEmpty()) {
            done(std::nullopt);
            return;
        }
        QSettings().setValue(folderKey, QFileInfo(chosen).absolutePath());
        done(chosen);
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
    auto* dialog = new SaveDialog(panelParent(), request.message);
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

QString DesktopUiServices::wholeTypedPath(const QString& folder, const QString& typed, const QString& suffix)
{
    QString path = QDir(folder).absoluteFilePath(typed);
    if (!suffix.isEmpty() && !QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += QLatin1Char('.') + suffix;
    return path;
}

void DesktopUiServices::confirm(const Confirmation& request, std::function<void(bool)> done)
{
    QPushButton* goAhead = nullptr;
    QMessageBox* box = makeQuestion(panelParent(), request.title, request.detail, request.confirmLabel, &goAhead);
    box->setObjectName(QStringLiteral("confirmation"));
    QObject::connect(box, &QDialog::finished, box,
                     [box, goAhead, done = std::move(done)] { done(box->clickedButton() == goAhead); });
    showQuestion(box);
}
