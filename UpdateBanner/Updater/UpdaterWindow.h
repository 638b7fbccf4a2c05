#pragma once

#include "OneShot.h"
#include "UpdateItem.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QVBoxLayout;

namespace SoftwareUpdate {

// The base of every standard update window: the application's icon, a bold title, a
// message, room for content, and a row of buttons. It marks itself with a property so
// the update banner can tell the layer's windows from the application's own, and turns
// a close by the window manager or Escape into the window's "closed" answer, once.
class UpdaterWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* windowProperty = "softwareUpdateWindow";
    // True for any window of the update layer.
    static bool isUpdaterWindow(const QWidget* window);

    explicit UpdaterWindow(QWidget* parent = nullptr);

    QString title() const;
    QString message() const;
    // The buttons in the row, left to right.
    QList<QPushButton*> buttons() const;
    QPushButton* button(const QString& text) const;

    // What a close without a button answers (Escape, the window manager's close button,
    // or the layer closing the window), called at most once.
    void setClosedAnswer(std::function<void()> answer) { m_closedAnswer = std::move(answer); }
    // Closes without any answer (the layer already ended what the window showed).
    void closeQuietly();

protected:
    void setTitle(const QString& title);
    void setMessage(const QString& message);
    QVBoxLayout* content() const { return m_content; }
    // Adds a button; clicking it closes the window and then runs `action`.
    QPushButton* addButton(const QString& text, std::function<void()> action, bool isDefault = false);
    // Adds a flexible space to the button row.
    void addButtonSpace();
    // Empties the button row (a window that moves on to its next step).
    void clearButtons();

    void done(int result) override;

private:
    void finish(std::function<void()> action);

    QLabel* m_title;
    QLabel* m_message;
    QVBoxLayout* m_content;
    QHBoxLayout* m_buttonRow;
    QList<QPushButton*> m_buttons;
    std::function<void()> m_closedAnswer;
    bool m_finished = false;
};

// "A new version is available": the versions, the release notes and the choices.
class UpdateFoundWindow : public UpdaterWindow {
    Q_OBJECT

public:
    UpdateFoundWindow(const QString& appName, const QString& runningVersion, const UpdateItem& item, ChoiceReply reply,
                      QWidget* parent = nullptr);

    // Shows release notes that arrived later (HTML or plain bytes), as plain text.
    void setReleaseNotes(const QByteArray& data);
    void setReleaseNotesFailed();
    QTextBrowser* notesView() const { return m_notes; }

private:
    void showNotes(const QString& notes, const std::optional<QString>& format);

    QTextBrowser* m_notes = nullptr;
};

// Checking for updates, downloading, checking the package, ready to install, installing.
class UpdateProgressWindow : public UpdaterWindow {
    Q_OBJECT

public:
    explicit UpdateProgressWindow(const QString& appName, QWidget* parent = nullptr);

    void showChecking(Cancellation cancel);
    void showDownloading(Cancellation cancel);
    void setExpectedLength(std::uint64_t length);
    void addReceived(std::uint64_t length);
    void showVerifying();
    void setVerifyProgress(double fraction);
    void showReadyToInstall(ChoiceReply reply);
    void showOpeningInstaller();
    // Quitting for the installer, or busy (a reading job) before or after the package was
    // `handedOver` to it, with Not Now and Try Again.
    void showInstalling(bool applicationTerminated, bool handedOver, RetryTermination retry);

    QProgressBar* progressBar() const { return m_progress; }

private:
    QString m_appName;
    QProgressBar* m_progress;
    std::uint64_t m_expected = 0;
    std::uint64_t m_received = 0;
};

// A message with one OK button: up to date, an error, an update installed.
class UpdateMessageWindow : public UpdaterWindow {
    Q_OBJECT

public:
    UpdateMessageWindow(const QString& title, const QString& message, Acknowledgement acknowledge,
                        QWidget* parent = nullptr);
};

// The one-time question about automatic checks.
class UpdatePermissionWindow : public UpdaterWindow {
    Q_OBJECT

public:
    UpdatePermissionWindow(const QString& appName, PermissionReply reply, QWidget* parent = nullptr);
};

// The texts of the standard windows, in the application's language (English in Ovelle).
QString updaterText(const QString& englishKey, const QStringList& args = {});

} // namespace SoftwareUpdate
