#pragma once

#include "Shell/HelpView.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>

class AppModel;

// The main window's panels, each bound to one model field: the message alert
// (`message`), the delete confirmation (`testToDelete`), the help (`showHelp`), the
// key check (`keyCheck`), the starter quizzes (`showStarterLibrary`) and the two file
// importers (`showScanImporter`, `showRosterImporter`). Setting the field opens the
// panel window-modal over the window; closing it by any means writes the field back;
// clearing the field closes it.
class Panels : public QObject {
    Q_OBJECT

public:
    Panels(AppModel& model, QWidget* window);

    // The open panels, null when closed.
    QMessageBox* alert() const { return m_alert; }
    QMessageBox* deleteConfirmation() const { return m_delete; }
    HelpView* help() const { return m_help; }
    QDialog* keyCheck() const { return m_keyCheck; }
    QDialog* starterLibrary() const { return m_starter; }
    QFileDialog* scanImporter() const { return m_scanImporter; }
    QFileDialog* rosterImporter() const { return m_rosterImporter; }

private:
    void followMessage();
    void followTestToDelete();
    void followHelp();
    void followKeyCheck();
    void followStarterLibrary();
    void followScanImporter();
    void followRosterImporter();
    void closeKeyCheckOfGoneTest();
    // An open panel over the window, started in the folder last used under `folderKey`;
    // `chosen` gets the chosen files (none when cancelled) once it closes.
    QFileDialog* openImporter(const QString& title, const QStringList& filters, QFileDialog::FileMode mode,
                              const QString& acceptLabel, const QString& folderKey,
                              std::function<void(const QStringList& files)> chosen);

    AppModel& m_model;
    QWidget* m_window;
    QPointer<QMessageBox> m_alert;
    QUuid m_alertMessage;
    QPointer<QMessageBox> m_delete;
    QPointer<HelpView> m_help;
    QPointer<QDialog> m_keyCheck;
    QUuid m_keyCheckKey;      // the key the open panel checks
    QUuid m_keyCheckExam;     // and its test
    QPointer<QDialog> m_starter;
    QPointer<QFileDialog> m_scanImporter;
    QPointer<QFileDialog> m_rosterImporter;
};

// An alert's title (bold) and its detail, both as plain text: names and messages from
// outside never render as markup. The title shows whole, on one line or wrapped at its
// words, and the box is sized again when it is already open.
void setAlertTexts(QMessageBox& box, const QString& text, const QString& informativeText);
