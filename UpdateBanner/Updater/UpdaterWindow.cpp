/*
 * Builds the dialogs the update layer shows, each on a shared frame of icon, title, message,
 * content area and button row. A click runs through finish(), and closing by other means runs
 * through done(). Both use m_finished, so a step gives either its button's action or its closed
 * answer, not both. The progress dialog is one window that moves from step to step. A step first
 * calls clearButtons(), which also makes the window wait for an answer again, then adds its
 * buttons and replaces the closed answer left by the step before.
 */
#include "UpdaterWindow.h"

#include "Language.h"
#include "ReleaseNotes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace SoftwareUpdate {

QString updaterText(const QString& englishKey, const QStringList& args)
{
    // Loaded once, on the first call, in the language set at that moment. A language change later
    // in the same run doesn't reach these texts.
    static const Ashlar::StringTable table
        = Ashlar::StringTable::load(QStringLiteral(":/SoftwareUpdate/strings"), Ashlar::appLanguage());
    return table.text(englishKey, args);
}

namespace {

// Release notes come from the network and are shown as plain text; should anything ever
// name a resource or a link, nothing is loaded or opened.
class NotesBrowser : public QTextBrowser {
public:
    explicit NotesBrowser(QWidget* parent) : QTextBrowser(parent)
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
    }
    // An invalid QVariant tells the browser there is no such resource. The base class would try to
    // read the name as a file.
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

QString sizeText(std::uint64_t bytes)
{
    // One decimal, in steps of 1024 with the usual kB and MB names: 1536 bytes reads as "1.5 kB"
    // in an English locale. The cast is there because QLocale takes a signed size.
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

bool UpdaterWindow::isUpdaterWindow(const QWidget* window)
{
    // Null gives false. So does a window without the property, because an invalid QVariant
    // converts to false.
    return window && window->property(windowProperty).toBool();
}

UpdaterWindow::UpdaterWindow(QWidget* parent) : QDialog(parent)
{
    setProperty(windowProperty, true);
    // The window deletes itself once closed, so code that keeps a pointer to it across a close
    // needs a QPointer, as finish() does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(updaterText(QStringLiteral("Software Update")));

    auto* icon = new QLabel(this);
    QIcon appIcon = QApplication::windowIcon();
    if (appIcon.isNull())
        appIcon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    icon->setPixmap(appIcon.pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);

    m_title = new QLabel(this);
    // A QLabel otherwise guesses the format and would render text that looks like markup. Titles
    // and messages can carry strings from outside, such as a version from the update item.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_title->setFont(bold);

    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    // Wide enough that a one-sentence message reads on one or two lines.
    m_title->setMinimumWidth(340);
    m_message->setMinimumWidth(340);

    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_buttonRow = new QHBoxLayout;

    auto* column = new QVBoxLayout;
    column->addWidget(m_title);
    column->addWidget(m_message);
    // The content area alone has a stretch factor, so extra height goes to it when a subclass
    // makes the window resizable.
    column->addLayout(m_content, 1);
    column->addSpacing(6);
    column->addLayout(m_buttonRow);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);
    outer->addWidget(icon, 0, Qt::AlignTop);
    outer->addLayout(column, 1);
    // The window follows its texts: a step with a longer message grows to show it whole.
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

QString UpdaterWindow::title() const
{
    return m_title->text();
}

QString UpdaterWindow::message() const
{
    return m_message->text();
}

QList<QPushButton*> UpdaterWindow::buttons() const
{
    return m_buttons;
}

QPushButton* UpdaterWindow::button(const QString& text) const
{
    // Compares the text as shown, so callers pass the translated text, not the English key. The
    // leftmost match wins, and null means the current step has no such button.
    for (QPushButton* b : m_buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

void UpdaterWindow::setTitle(const QString& title)
{
    m_title->setText(title);
}

void UpdaterWindow::setMessage(const QString& message)
{
    m_message->setText(message);
    // An empty message is hidden, not just blank, so the layout leaves no gap for it under the
    // title.
    m_message->setVisible(!message.isEmpty());
}

QPushButton* UpdaterWindow::addButton(const QString& text, std::function<void()> action, bool isDefault)
{
    auto* b = new QPushButton(text, this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one that wasn't meant as the default. With this off, Enter presses only the button added
    // with `isDefault`.
    b->setAutoDefault(false);
    b->setDefault(isDefault);
    connect(b, &QPushButton::clicked, this, [this, action = std::move(action)] { finish(action); });
    m_buttonRow->addWidget(b);
    m_buttons.append(b);
    return b;
}

void UpdaterWindow::addButtonSpace()
{
    m_buttonRow->addStretch(1);
}

void UpdaterWindow::clearButtons()
{
    // Later: the button being clicked may be the one that moved the window on.
    while (QLayoutItem* item = m_buttonRow->takeAt(0)) {
        // Stretches have no widget, only the layout item. takeAt() hands that item to the caller,
        // so it is deleted here, while a button still belongs to the window and must be disposed
        // of separately.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Emptied at once, although the buttons themselves live until the event loop runs, so button()
    // and buttons() can't return one that is on its way out.
    m_buttons.clear();
    // A window moved on to its next step waits for a new answer.
    m_finished = false;
}

void UpdaterWindow::finish(std::function<void()> action)
{
    // The answer may close this window itself (the layer ends the offer): keep a guard.
    QPointer<UpdaterWindow> self(this);
    // Set before the action runs: if the action closes this window, done() then finds the step
    // answered and doesn't send the closed answer as well.
    m_finished = true;
    if (action)
        action();
    // Three outcomes are told apart here. The window is gone (null guard), the action moved it to
    // a new step (clearButtons() reset the flag, so it stays open), or nothing changed and it
    // closes now.
    if (self && self->m_finished)
        self->close();
}

void UpdaterWindow::closeQuietly()
{
    // Must come before close(), which ends in done(); with the flag still false, done() would give
    // the closed answer.
    m_finished = true;
    close();
}

// Escape, the window manager's close button and close() all end in done(): QDialog's
// close event rejects, and reject() is done(Rejected).
void UpdaterWindow::done(int result)
{
    if (!m_finished) {
        // The flag is set and the stored answer emptied before the call, because the answer may
        // close this window and enter done() again. The inner call then finds nothing left to
        // send.
        m_finished = true;
        if (auto answer = std::exchange(m_closedAnswer, nullptr))
            answer();
    }
    QDialog::done(result);
}

UpdateFoundWindow::UpdateFoundWindow(const QString& appName, const QString& runningVersion, const UpdateItem& item,
                                     ChoiceReply reply, QWidget* parent)
    : UpdaterWindow(parent)
{
    setTitle(item.critical ? updaterText(QStringLiteral("An important update to %1 is available."), {appName})
                           : updaterText(QStringLiteral("A new version of %1 is available."), {appName}));
    setMessage(runningVersion.isEmpty()
                   ? updaterText(QStringLiteral("%1 %2 is now available."), {appName, item.displayVersion})
                   : updaterText(QStringLiteral("%1 %2 is now available. You have %3."),
                                 {appName, item.displayVersion, runningVersion}));

    // Notes made up only of white space count as none, so they don't open an empty box.
    const bool hasNotes = item.notes && !item.notes->trimmed().isEmpty();
    if (hasNotes || item.releaseNotesLink) {
        auto* heading = new QLabel(updaterText(QStringLiteral("Release Notes:")), this);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        content()->addWidget(heading);
        // Notes can be long: this window is the one the user may resize.
        layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        // Stays null when the item has neither notes nor a link, which is why the two methods that
        // take late notes test it first.
        m_notes = new NotesBrowser(this);
        m_notes->setMinimumSize(420, 200);
        content()->addWidget(m_notes, 1);
        // Notes inside the item are shown straight away. With only a link, a placeholder stands
        // until setReleaseNotes() or setReleaseNotesFailed() replaces it.
        if (hasNotes)
            showNotes(*item.notes, item.notesFormat);
        else
            m_notes->setPlainText(updaterText(QStringLiteral("Loading the release notes…")));
    }

    // Turns a choice into a button action. Both lambdas capture by value, since they run long
    // after this constructor has returned.
    auto send = [reply](UpdateChoice choice) { return [reply, choice] { reply(int(choice)); }; };
    // A critical update can be put off but not skipped.
    if (!item.critical)
        addButton(updaterText(QStringLiteral("Skip This Version")), send(UpdateChoice::skip));
    addButtonSpace();
    addButton(updaterText(QStringLiteral("Remind Me Later")), send(UpdateChoice::dismiss));
    // An update that is information only has nothing to install. "Learn More…" still answers with
    // the install choice, and without a page to open the button is left out.
    if (item.informationOnly()) {
        if (item.infoPage())
            addButton(updaterText(QStringLiteral("Learn More…")), send(UpdateChoice::install), true);
    } else {
        addButton(updaterText(QStringLiteral("Install Update")), send(UpdateChoice::install), true);
    }
    // Closing the window counts as "Remind Me Later", so it never skips a version.
    setClosedAnswer(send(UpdateChoice::dismiss));
}

void UpdateFoundWindow::showNotes(const QString& notes, const std::optional<QString>& format)
{
    // Never rich text: nested tables from a feed once took minutes to lay out.
    m_notes->setPlainText(plainNotes(notes, format));
}

void UpdateFoundWindow::setReleaseNotes(const QByteArray& data)
{
    if (!m_notes)
        return;
    const QString text = QString::fromUtf8(data);
    // Any "<" leaves the format open for plainNotes() to deal with: "<p>Fixed</p>" passes no
    // format, and so does "a < b". Text without one, such as "Fixed a crash", is passed as
    // "plain".
    showNotes(text, text.contains(u'<') ? std::nullopt : std::optional<QString>(QStringLiteral("plain")));
}

void UpdateFoundWindow::setReleaseNotesFailed()
{
    if (m_notes)
        m_notes->setPlainText(updaterText(QStringLiteral("The release notes couldn’t be loaded.")));
}

UpdateProgressWindow::UpdateProgressWindow(const QString& appName, QWidget* parent)
    : UpdaterWindow(parent), m_appName(appName), m_progress(new QProgressBar(this))
{
    m_progress->setMinimumWidth(360);
    // The amounts are shown in the message, so the bar carries no percentage.
    m_progress->setTextVisible(false);
    content()->addWidget(m_progress);
}

void UpdateProgressWindow::showChecking(Cancellation cancel)
{
    // showInstalling() can hide the bar, so each step that needs it shows it again.
    m_progress->show();
    setTitle(updaterText(QStringLiteral("Checking for updates…")));
    setMessage(QString());
    // A range of 0 to 0 makes Qt draw a moving bar, for work of unknown length.
    m_progress->setRange(0, 0);
    clearButtons();
    addButtonSpace();
    addButton(updaterText(QStringLiteral("Cancel")), cancel);
    setClosedAnswer(cancel);
}

void UpdateProgressWindow::showDownloading(Cancellation cancel)
{
    m_progress->show();
    setTitle(updaterText(QStringLiteral("Downloading update…")));
    setMessage(QString());
    // The window can be used for more than one download, so the counts start afresh. The bar keeps
    // moving until setExpectedLength() gives it a real range.
    m_expected = 0;
    m_received = 0;
    m_progress->setRange(0, 0);
    clearButtons();
    addButtonSpace();
    addButton(updaterText(QStringLiteral("Cancel")), cancel);
    setClosedAnswer(cancel);
}

void UpdateProgressWindow::setExpectedLength(std::uint64_t length)
{
    m_expected = length;
    // The bar counts in thousandths because QProgressBar works in int, while the lengths are
    // 64-bit byte counts.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    setMessage(updaterText(QStringLiteral("%1 of %2"), {sizeText(m_received), sizeText(m_expected)}));
}

void UpdateProgressWindow::addReceived(std::uint64_t length)
{
    // `length` is what arrived since the last call, not the total so far.
    m_received += length;
    // Without an expected length, or with one of 0, there is no fraction to show: bytes are still
    // counted, but the bar and message stay as they are.
    if (m_expected > 0) {
        // 3 MB of 12 MB gives 0.25 and so 250. A download that runs past its expected length stays
        // at 1000, though the message shows the real count.
        m_progress->setValue(int(std::min<double>(1.0, double(m_received) / double(m_expected)) * 1000));
        setMessage(updaterText(QStringLiteral("%1 of %2"), {sizeText(m_received), sizeText(m_expected)}));
    }
}

void UpdateProgressWindow::showVerifying()
{
    m_progress->show();
    setTitle(updaterText(QStringLiteral("Checking the update…")));
    setMessage(updaterText(QStringLiteral("Making sure the download is complete and signed by the maker of %1."), {m_appName}));
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    clearButtons();
    // Drops the download's cancellation, which closing the window would otherwise still call.
    // During this step a close only takes the window away.
    setClosedAnswer(nullptr);
}

void UpdateProgressWindow::setVerifyProgress(double fraction)
{
    // QProgressBar ignores values outside its range, so a fraction of 1.2 is brought down to 1000
    // rather than leaving the bar where it was. Relies on the range showVerifying() set.
    m_progress->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
}

void UpdateProgressWindow::showReadyToInstall(ChoiceReply reply)
{
    m_progress->show();
    setTitle(updaterText(QStringLiteral("Ready to install")));
    setMessage(updaterText(QStringLiteral("%1 will quit and open the update in the system’s software installer. Your work is saved first."),
                           {m_appName}));
    m_progress->setRange(0, 1000);
    m_progress->setValue(1000);
    clearButtons();
    addButtonSpace();
    addButton(updaterText(QStringLiteral("Not Now")), [reply] { reply(int(UpdateChoice::dismiss)); });
    addButton(updaterText(QStringLiteral("Install and Quit")), [reply] { reply(int(UpdateChoice::install)); }, true);
    // Closing the window answers the same as "Not Now"; installing takes the button.
    setClosedAnswer([reply] { reply(int(UpdateChoice::dismiss)); });
}

void UpdateProgressWindow::showOpeningInstaller()
{
    m_progress->show();
    setTitle(updaterText(QStringLiteral("Opening the installer…")));
    setMessage(updaterText(QStringLiteral("%1 is opening the update in the system’s software installer."), {m_appName}));
    // How long the installer takes to come up is not known: a moving bar, not a full one.
    m_progress->setRange(0, 0);
    clearButtons();
    setClosedAnswer(nullptr);
}

void UpdateProgressWindow::showInstalling(bool applicationTerminated, bool handedOver, RetryTermination retry)
{
    clearButtons();
    setClosedAnswer(nullptr);
    m_progress->setRange(0, 0);
    // While the application is busy nothing is under way: no moving bar.
    m_progress->setVisible(applicationTerminated);
    if (applicationTerminated) {
        setTitle(updaterText(QStringLiteral("Installing update…")));
        setMessage(updaterText(QStringLiteral("%1 is quitting so the installer can replace it."), {m_appName}));
        // Once the application is quitting there is nothing to answer, so this step has no buttons
        // and no closed answer. `handedOver` matters only in the busy case below.
        return;
    }
    if (handedOver) {
        // The installer is already up with the package: what waits is only this app's quit.
        setTitle(updaterText(QStringLiteral("The installer is open")));
        setMessage(updaterText(QStringLiteral("The update is open in the system’s software installer, which can finish "
                                              "once %1 quits. %1 can’t quit while it is reading a scan: try again when "
                                              "the job is done."),
                               {m_appName}));
    } else {
        setTitle(updaterText(QStringLiteral("%1 is busy"), {m_appName}));
        setMessage(updaterText(QStringLiteral("%1 can’t quit while it is reading a scan. Try again when the job is done."),
                               {m_appName}));
    }
    // Not Now, or the window closed, leaves the install for the user to take up again later.
    addButtonSpace();
    addButton(updaterText(QStringLiteral("Not Now")), [retry] { retry(false); });
    addButton(updaterText(QStringLiteral("Try Again")), [retry] { retry(true); }, true);
    setClosedAnswer([retry] { retry(false); });
}

UpdateMessageWindow::UpdateMessageWindow(const QString& title, const QString& message, Acknowledgement acknowledge,
                                         QWidget* parent)
    : UpdaterWindow(parent)
{
    setTitle(title);
    setMessage(message);
    addButtonSpace();
    addButton(updaterText(QStringLiteral("OK")), acknowledge, true);
    // OK and closing the window both acknowledge, and m_finished keeps it to one call.
    setClosedAnswer(acknowledge);
}

UpdatePermissionWindow::UpdatePermissionWindow(const QString& appName, PermissionReply reply, QWidget* parent)
    : UpdaterWindow(parent)
{
    setTitle(updaterText(QStringLiteral("Check for updates automatically?")));
    setMessage(updaterText(QStringLiteral("Should %1 check for a new version about once a day? You can always check from the Help menu."),
                           {appName}));
    addButtonSpace();
    addButton(updaterText(QStringLiteral("Don’t Check")), [reply] { reply(false); });
    addButton(updaterText(QStringLiteral("Check Automatically")), [reply] { reply(true); }, true);
    // Closing without an answer leaves the question for the next launch.
    setClosedAnswer(nullptr);
}

} // namespace SoftwareUpdate
