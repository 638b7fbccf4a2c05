#include "Shell/Panels.h"

#include "Model/AppModel.h"
#include "Model/Files.h"
#include "Shell/DesktopUiServices.h"
#include "Shell/DesktopIdentity.h"
#include "Shell/HelpView.h"
#include "Shell/ScreenHooks.h"
#include "Shell/ShellTexts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace {

// The scans' panel starts where the model's own scan panels do.
const QString lastScanFolderKey = QStringLiteral("Panels/lastOpenFolder");
const QString lastRosterFolderKey = QStringLiteral("Panels/lastRosterFolder");

// Opens `dialog` window-modal over `window`, deleted when closed.
void present(QDialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace

void setAlertTexts(QMessageBox& box, const QString& text, const QString& informativeText)
{
    box.setTextFormat(Qt::PlainText);
    // Bold before the box measures it: a box sized for the regular title cut the bold one
    // short. The title keeps no width of its own, so the box gives it the whole line, or
    // wraps it when it is too long for one.
    if (auto* title = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
    }
    box.setInformativeText(informativeText);
    for (auto* detail : box.findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        // One that was hidden is on its way out (the last message had no detail).
        if (detail->isHidden() && detail->testAttribute(Qt::WA_WState_ExplicitShowHide))
            continue;
        // The informative label guesses its format from its text; outside text must never
        // be read as markup.
        detail->setTextFormat(Qt::PlainText);
        // Left to itself the box wraps a two-sentence message into a narrow column.
        detail->setMinimumWidth(std::min(320, detail->fontMetrics().horizontalAdvance(detail->text()) + 4));
        // Made just now in a box on screen, it would be shown only on the next turn of the
        // event loop, after the box has sized itself without it: its lines were squeezed.
        detail->show();
    }
    // Last: setting the title sizes the box again, with everything above in place.
    box.setText(text);
}

Panels::Panels(AppModel& model, QWidget* window)
    : QObject(window), m_model(model), m_window(window)
{
    connect(&m_model, &AppModel::messageChanged, this, &Panels::followMessage);
    connect(&m_model, &AppModel::testToDeleteChanged, this, &Panels::followTestToDelete);
    connect(&m_model, &AppModel::showHelpChanged, this, &Panels::followHelp);
    connect(&m_model, &AppModel::keyCheckChanged, this, &Panels::followKeyCheck);
    connect(&m_model, &AppModel::documentsChanged, this, &Panels::closeKeyCheckOfGoneTest);
    connect(&m_model, &AppModel::showStarterLibraryChanged, this, &Panels::followStarterLibrary);
    connect(&m_model, &AppModel::showScanImporterChanged, this, &Panels::followScanImporter);
    connect(&m_model, &AppModel::showRosterImporterChanged, this, &Panels::followRosterImporter);
}

// ---- Message alert --------------------------------------------------------------------

void Panels::followMessage()
{
    const auto& message = m_model.message();
    if (!message) {
        if (m_alert)
            m_alert->done(QMessageBox::Ok);
        return;
    }
    if (!m_alert) {
        auto* box = new QMessageBox(m_window);
        box->setObjectName(QStringLiteral("messageAlert"));
        box->setIconPixmap(appIcon().pixmap(48, 48));
        box->setStandardButtons(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
        connect(box, &QDialog::finished, this, [this] {
            m_alert = nullptr;
            // Only the message this alert shows is cleared; a newer one stays.
            if (m_model.message() && m_model.message()->id == m_alertMessage)
                m_model.setMessage(std::nullopt);
        });
        m_alert = box;
        m_alertMessage = message->id;
        setAlertTexts(*box, message->title, message->detail);
        present(box);
        return;
    }
    // A newer message replaces the one on screen.
    m_alertMessage = message->id;
    setAlertTexts(*m_alert, message->title, message->detail);
}

// ---- Delete confirmation --------------------------------------------------------------

void Panels::followTestToDelete()
{
    const auto& document = m_model.testToDelete();
    if (!document) {
        if (m_delete)
            m_delete->done(QMessageBox::Cancel);
        return;
    }
    if (!m_delete) {
        auto* box = new QMessageBox(m_window);
        box->setObjectName(QStringLiteral("deleteConfirmation"));
        box->setIconPixmap(appIcon().pixmap(48, 48));
        QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("delete"));
        QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Return must not delete: Cancel is the default, and Escape cancels.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        remove->setAutoDefault(false);
        connect(box, &QDialog::finished, this, [this, box, remove] {
            m_delete = nullptr;
            const auto& pending = m_model.testToDelete();
            if (box->clickedButton() == remove && pending) {
                const QUuid id = pending->id();
                m_model.deleteTest(id);
            }
            m_model.setTestToDelete(std::nullopt);
        });
        m_delete = box;
        setAlertTexts(*box, ShellTexts::deleteTitle(*document), ShellTexts::deleteMessage(*document));
        present(box);
        return;
    }
    setAlertTexts(*m_delete, ShellTexts::deleteTitle(*document), ShellTexts::deleteMessage(*document));
}

// ---- Help -----------------------------------------------------------------------------

void Panels::followHelp()
{
    if (!m_model.showHelp()) {
        if (m_help)
            m_help->done(QDialog::Accepted);
        return;
    }
    if (m_help)
        return;
    m_help = new HelpView(m_window);
    connect(m_help, &QDialog::finished, this, [this] {
        m_help = nullptr;
        m_model.setShowHelp(false);
    });
    present(m_help);
}

// ---- Key check ------------------------------------------------------------------------

void Panels::followKeyCheck()
{
    const auto& check = m_model.keyCheck();
    if (m_keyCheck && (!check || check->key.id != m_keyCheckKey)) {
        QPointer<QDialog> old = m_keyCheck;
        m_keyCheck = nullptr;
        old->done(QDialog::Rejected);
    }
    if (!check || m_keyCheck)
        return;
    // A check whose test has gone in the meantime has nothing to show.
    const ExamDocument* document = m_model.document(check->examID);
    QDialog* panel = document ? makeKeyCheckPanel(m_model, *check, document->exam, m_window) : nullptr;
    if (!panel) {
        m_model.setKeyCheck(std::nullopt);
        return;
    }
    m_keyCheck = panel;
    m_keyCheckKey = check->key.id;
    m_keyCheckExam = check->examID;
    connect(panel, &QDialog::finished, this, [this, panel] {
        // Closing this panel clears its own check only, never a newer one.
        if (m_keyCheck == panel)
            m_keyCheck = nullptr;
        const auto& current = m_model.keyCheck();
        if (current && current->key.id == panel->property("keyID").toUuid())
            m_model.setKeyCheck(std::nullopt);
    });
    panel->setProperty("keyID", check->key.id);
    present(panel);
}

void Panels::closeKeyCheckOfGoneTest()
{
    if (m_keyCheck && !m_model.hasTest(m_keyCheckExam))
        m_keyCheck->done(QDialog::Rejected);
}

// ---- Starter quizzes ------------------------------------------------------------------

void Panels::followStarterLibrary()
{
    if (!m_model.showStarterLibrary()) {
        if (m_starter)
            m_starter->done(QDialog::Rejected);
        return;
    }
    if (m_starter)
        return;
    QDialog* panel = makeStarterLibraryPanel(m_model, m_window);
    if (!panel) {
        m_model.setShowStarterLibrary(false);
        return;
    }
    m_starter = panel;
    connect(panel, &QDialog::finished, this, [this] {
        m_starter = nullptr;
        m_model.setShowStarterLibrary(false);
    });
    present(panel);
}

// ---- File importers -------------------------------------------------------------------

QFileDialog* Panels::openImporter(const QString& title, const QStringList& filters, QFileDialog::FileMode mode,
                                  const QString& acceptLabel, const QString& folderKey,
                                  std::function<void(const QStringList& files)> chosen)
{
    auto* dialog = new QFileDialog(m_window, title, DesktopUiServices::startFolder(folderKey));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode);
    dialog->setNameFilters(filters);
    dialog->setLabelText(QFileDialog::Accept, acceptLabel);
    DesktopUiServices::giveRoom(dialog);
    connect(dialog, &QFileDialog::finished, this, [dialog, folderKey, chosen = std::move(chosen)](int result) {
        const QStringList files = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
        if (!files.isEmpty())
            QSettings().setValue(folderKey, QFileInfo(files.front()).absolutePath());
        chosen(files);
    });
    present(dialog);
    return dialog;
}

void Panels::followScanImporter()
{
    if (!m_model.showScanImporter()) {
        if (m_scanImporter)
            m_scanImporter->reject();
        return;
    }
    if (m_scanImporter)
        return;
    m_scanImporter = openImporter(
        QStringLiteral("Grade Scans"),
        {Files::scanNameFilter(), QStringLiteral("All files (*)")},
        QFileDialog::ExistingFiles, QStringLiteral("Grade"), lastScanFolderKey, [this](const QStringList& files) {
            m_scanImporter = nullptr;
            m_model.setShowScanImporter(false);
            if (files.isEmpty())
                return;
            std::vector<AppModel::ScanSource> sources;
            for (const QString& file : files)
                sources.push_back(AppModel::ScanSource::fromFile(file));
            m_model.grade(sources);
        });
    m_scanImporter->setObjectName(QStringLiteral("scanImporter"));
}

void Panels::followRosterImporter()
{
    if (!m_model.showRosterImporter()) {
        if (m_rosterImporter)
            m_rosterImporter->reject();
        return;
    }
    if (m_rosterImporter)
        return;
    m_rosterImporter = openImporter(
        QStringLiteral("Import Roster"), {QStringLiteral("Rosters (*.csv *.tsv *.txt)"), QStringLiteral("All files (*)")},
        QFileDialog::ExistingFile, QStringLiteral("Import"), lastRosterFolderKey, [this](const QStringList& files) {
            m_rosterImporter = nullptr;
            m_model.setShowRosterImporter(false);
            if (!files.isEmpty())
                m_model.importRoster(files.front());
        });
    m_rosterImporter->setObjectName(QStringLiteral("rosterImporter"));
}
