#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The sheet where the teacher types the question order of a version written elsewhere:
// window-modal, 460 px wide. The editor takes Return as a line break, so Ctrl+Return
// applies (as does Return when the focus is elsewhere, through the default button);
// Escape cancels. The sheet only collects the text: its owner checks it and either
// shows the error here or closes the sheet.
class OrderSheet : public QDialog {
    Q_OBJECT

public:
    explicit OrderSheet(QWidget* parent = nullptr);

    // Opens the sheet for a version (1 = B … 3 = D) with the order prefilled, no error.
    void begin(int version, const QString& orderText);
    // The version being edited; none while the sheet is closed.
    std::optional<int> version() const { return m_version; }
    QString orderText() const;
    // Shows a refused order's reason in red under the editor; the text stays as typed.
    void showError(const QString& error);
    QString errorText() const;

    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* useButton() const { return m_use; }
    QPushButton* cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void applyRequested();

private:
    std::optional<int> m_version;
    QLabel* m_title;
    QLabel* m_text;
    QPlainTextEdit* m_editor;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_use;
};
