/*
 * Drives the update windows the way a user would: the driver shows a window, the test presses a
 * button or Escape, and the reply handed in with the call records the answer. Expected values are
 * the visible texts, the answer numbers and the state of the widgets. The fixture keeps one driver
 * for the whole of a test, so a window shown later takes over from the one before, and the current
 * window has to be looked up again after such a change. Events are processed between steps so that
 * leftovers of one window don't reach the checks on the next.
 */
#include "ReleaseNotes.h"
#include "StandardUserDriver.h"
#include "UpdaterFakes.h"

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <gtest/gtest.h>

using namespace SoftwareUpdate;

namespace {

// Set OVELLE_SHOT_DIR to keep a picture of every standard window.
void shoot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("OVELLE_SHOT_DIR");
    // Without the variable this returns before touching the widget, so ordinary runs write no
    // files. A null window is let through quietly and left for the tests' own checks to report.
    if (folder.isEmpty() || !window)
        return;
    QDir().mkpath(folder);
    // Pending layout and paint events run first, so the picture shows the window as it settles and
    // not half arranged.
    QApplication::processEvents();
    window->grab().save(folder + "/" + name + ".png");
}

// Builds an item with either a download or an information link, not both: informationOnly swaps
// the package for the link. The notes name a local file and a remote picture on purpose, because
// the release notes test needs something that must not be loaded.
UpdateItem item(bool critical = false, bool informationOnly = false)
{
    UpdateItem i;
    i.version = "1.2.0";
    i.displayVersion = "1.2";
    i.notes = "<h2>What’s new</h2><ul><li>Faster reading of large scans</li><li>Clearer review of faint marks</li>"
              "</ul><p>See <a href=\"https://example.com/notes\">the full notes</a>.</p>"
              "<img src=\"file:///etc/hostname\"><img src=\"https://example.com/tracker.png\">";
    i.notesFormat = "html";
    i.critical = critical;
    if (informationOnly)
        i.infoLink = QUrl("https://example.com/1.2");
    else
        i.download = PackageDownload{QUrl("https://example.com/ovelle_1.2.0.deb"), 1234567, QByteArray(64, 'x')};
    return i;
}

class StandardUserDriverTest : public ::testing::Test {
protected:
    // The name and the running version given here turn up word for word in the titles and messages
    // the tests expect, so changing either means changing those texts too.
    StandardUserDriver driver{"Ovelle", "1.0"};
    QList<int> choices;
    // Answers are appended instead of overwriting one value, so a window that answered twice would
    // leave two entries and fail the comparison.
    ChoiceReply reply{"test reply", [this](int c) { choices.append(c); }};

    UpdaterWindow* window() { return driver.currentWindow(); }
    void click(const QString& text)
    {
        // A failed ASSERT in a helper returns from the helper alone. The calling test carries on,
        // and its next check on the recorded answers fails as well.
        ASSERT_NE(window(), nullptr);
        QPushButton* button = window()->button(text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

// Pins the numbers behind the buttons: 1 installs, 0 skips this version and 2 asks again later.
// The other tests compare against the same numbers.
TEST_F(StandardUserDriverTest, UpdateFoundWindowAnswersWithItsButtons)
{
    struct Case {
        const char* name;
        QString button;
        int expected;
    };
    for (const Case& c : {Case{"install", "Install Update", 1}, Case{"skip", "Skip This Version", 0},
                          Case{"later", "Remind Me Later", 2}}) {
        // The list is shared by the three rounds, so it is emptied first; otherwise the second
        // round would compare {1, 0} with {0}.
        choices.clear();
        ChoiceReply r("reply", [this](int x) { choices.append(x); });
        driver.showUpdateFound(item(), {}, r);
        ASSERT_TRUE(UpdaterWindow::isUpdaterWindow(window())) << c.name;
        EXPECT_EQ(window()->title(), "A new version of Ovelle is available.");
        EXPECT_EQ(window()->message(), "Ovelle 1.2 is now available. You have 1.0.");
        if (c.expected == 1)
            shoot(window(), "update-found");
        click(c.button);
        EXPECT_EQ(choices, QList<int>{c.expected}) << c.name;
        QApplication::processEvents();
    }
}

// Separates two ways a window can go away. Escape is the user's doing and counts as Remind Me
// Later, answer 2; a dismissal comes from the program and must leave the reply unanswered.
TEST_F(StandardUserDriverTest, ClosingTheWindowIsLaterAndDismissingAnswersNothing)
{
    driver.showUpdateFound(item(), {}, reply);
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_EQ(choices, QList<int>{2});

    choices.clear();
    ChoiceReply second("second", [this](int c) { choices.append(c); });
    driver.showUpdateFound(item(), {}, second);
    driver.dismissUpdateInstallation();
    // The driver has to forget the window at once, before any events run. The answers are checked
    // only after the events, which would also catch a late one sent while the window closes.
    EXPECT_EQ(driver.currentWindow(), nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(choices.isEmpty());
}

TEST_F(StandardUserDriverTest, CriticalAndInformationOnlyItems)
{
    // A critical item offers no way to skip it, and button() gives null for a text the window
    // doesn't have.
    driver.showUpdateFound(item(true), {}, reply);
    EXPECT_EQ(window()->button("Skip This Version"), nullptr);
    EXPECT_EQ(window()->title(), "An important update to Ovelle is available.");

    // This replaces the critical window while it is still unanswered. The same reply goes in
    // again, and the single entry expected at the end shows that the replaced window recorded
    // nothing.
    driver.showUpdateFound(item(false, true), {}, reply);
    EXPECT_EQ(window()->button("Install Update"), nullptr);
    shoot(window(), "update-found-information-only");
    click("Learn More…");
    // Learn More gives the same answer as Install Update, 1, so the receiver has to tell the two
    // apart by the item and not by the number.
    EXPECT_EQ(choices, QList<int>{1});
}

TEST_F(StandardUserDriverTest, ReleaseNotesLoadNothingTheyName)
{
    driver.showUpdateFound(item(), {}, reply);
    auto* found = qobject_cast<UpdateFoundWindow*>(window());
    ASSERT_NE(found, nullptr);
    QTextBrowser* notes = found->notesView();
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->toPlainText().contains("Faster reading of large scans"));
    // Asks the view directly for the local picture named in the notes. An invalid result means the
    // file's content never gets into the document.
    EXPECT_FALSE(notes->loadResource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isValid());
    // With both settings off, a click on a link neither moves the view to another page nor opens a
    // browser by itself.
    EXPECT_FALSE(notes->openLinks());
    EXPECT_FALSE(notes->openExternalLinks());

    // Notes that arrive later go into the view already on screen: the pointer taken before the
    // call is used again after it, so the window must keep its view and not build a new one.
    driver.showUpdateReleaseNotes("<p>Later notes</p>");
    EXPECT_EQ(notes->toPlainText(), "Later notes");
}

// Notes are shown as short plain text: the shapes below once took minutes to lay out as
// rich text. The size shown is what is checked, not the time it took.
TEST_F(StandardUserDriverTest, HostileReleaseNotesAreShownShortAndPlain)
{
    for (const auto& [name, notes] : Testing::hostileNotes()) {
        UpdateItem withNotes = item();
        withNotes.notes = notes;
        driver.showUpdateFound(withNotes, {}, reply);
        auto* found = qobject_cast<UpdateFoundWindow*>(window());
        ASSERT_NE(found, nullptr) << name;
        QTextBrowser* view = found->notesView();
        // Run twice for each sample, once for notes carried by the item and once for notes handed
        // over afterwards, because both ways in must apply the same limits.
        auto check = [&](const char* how) {
            const QString shown = view->toPlainText();
            // More than 1000 characters must remain, which tells shortened notes from notes that
            // were dropped. The upper bound allows one character past the limit for the ellipsis
            // that marks the cut.
            EXPECT_GT(shown.size(), 1000) << name << ", " << how;
            EXPECT_LE(shown.size(), maximumShownNotes + 1) << name << ", " << how;
            EXPECT_TRUE(shown.endsWith(u'\u2026')) << name << ", " << how;
            EXPECT_FALSE(shown.contains(u'<')) << name << ", " << how;
            // Qt keeps a text table as a frame inside the root frame, so an empty list of child
            // frames proves that none was laid out.
            EXPECT_TRUE(view->document()->rootFrame()->childFrames().isEmpty()) << name << ", " << how; // no table built
        };
        check("inline");
        shoot(window(), QString("update-found-%1").arg(QString(name).replace(' ', '-')));
        driver.showUpdateReleaseNotes(notes.toUtf8());
        check("fetched");
        QApplication::processEvents();
    }
}

// A version for users as the feed sends it, however long or odd, leaves the window a
// normal size with its buttons on screen.
TEST_F(StandardUserDriverTest, AHostileDisplayVersionLeavesTheWindowItsSize)
{
    // Each text strains the layout differently: one unbroken run of digits, a single base
    // character under 100,000 accents, and 2000 line breaks behind a direction override.
    const std::vector<std::pair<const char*, QString>> versions = {
        {"a million digits", QString(1000000, u'9')},
        {"combining marks", QStringLiteral("2") + QString(100000, QChar(0x0301))},
        {"lines and overrides", QStringLiteral("\u202E2.0") + QString(2000, u'\n') + QStringLiteral("beta")},
    };
    for (const auto& [name, version] : versions) {
        SCOPED_TRACE(name);
        // The item goes through parseFeed instead of item(), so the version gets the same cleaning
        // as one from a real feed. Line breaks are written as \n escapes because JSON doesn't
        // allow raw ones inside a string.
        const QByteArray feed = "{\"items\": [{\"version\": \"1.2.0\", \"displayVersion\": \""
            + QString(version).replace(u'\n', QStringLiteral("\\n")).toUtf8()
            + "\", \"download\": {\"url\": \"https://example.com/o.deb\", \"length\": 5, \"signature\": \""
            + QByteArray(64, 'x').toBase64() + "\"}}]}";
        const auto items = parseFeed(feed);
        ASSERT_TRUE(items) << items.error().toStdString();
        ASSERT_EQ(items->size(), 1u);
        driver.showUpdateFound(items->front(), {}, reply);
        ASSERT_NE(window(), nullptr);
        QApplication::processEvents();
        EXPECT_LT(window()->width(), 900);
        EXPECT_LT(window()->height(), 600);
        QPushButton* install = window()->button("Install Update");
        ASSERT_NE(install, nullptr);
        // The button's corner is converted to window coordinates first, since its own position is
        // relative to its parent. The whole button must lie inside the window, not just a part of
        // it.
        EXPECT_TRUE(window()->rect().contains(QRect(install->mapTo(window(), QPoint(0, 0)), install->size())));
        // The fixed words around the version take 39 characters, so this leaves at most 81 for the
        // version itself.
        EXPECT_LE(window()->message().size(), 120);
        shoot(window(), QStringLiteral("update-found-version-%1").arg(QString(name).replace(' ', '-')));
        driver.dismissUpdateInstallation();
        QApplication::processEvents();
    }
}

TEST_F(StandardUserDriverTest, ProgressWindowFollowsTheDownloadToTheInstall)
{
    int cancels = 0;
    // Both cancellations in this test raise the same counter, which lets the last line tell
    // whether the download's was ever called.
    driver.showUserInitiatedUpdateCheck(Cancellation("cancel", [&] { ++cancels; }));
    EXPECT_EQ(window()->title(), "Checking for updates…");
    shoot(window(), "checking");
    click("Cancel");
    EXPECT_EQ(cancels, 1);
    QApplication::processEvents();

    driver.showDownloadInitiated(Cancellation("cancel", [&] { ++cancels; }));
    // The expected length comes before the data because the bar shows a share of it: 1,000,000 of
    // 4,000,000 bytes is a quarter, or 250 on a bar that counts to 1000.
    driver.showDownloadDidReceiveExpectedContentLength(4'000'000);
    driver.showDownloadDidReceiveData(1'000'000);
    auto* progress = qobject_cast<UpdateProgressWindow*>(window());
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->progressBar()->value(), 250);
    EXPECT_EQ(window()->title(), "Downloading update…");
    shoot(window(), "downloading");

    driver.showDownloadDidStartExtractingUpdate();
    // Extraction reports a fraction from the start of its own step, so 0.5 puts the same bar at
    // 500 whatever the download had reached.
    driver.showExtractionReceivedProgress(0.5);
    EXPECT_EQ(progress->progressBar()->value(), 500);
    EXPECT_TRUE(window()->buttons().isEmpty()); // checking the package can't be cancelled halfway
    shoot(window(), "verifying");

    driver.showReadyToInstallAndRelaunch(reply);
    EXPECT_EQ(window(), progress); // one window walks through the steps
    shoot(window(), "ready-to-install");
    click("Install and Quit");
    EXPECT_EQ(choices, QList<int>{1});

    // The busy window: Try Again tries again; Not Now, or closing it, leaves the install.
    QList<bool> retries;
    // Makes a new reply for each showing, as each window is answered once, while all the answers
    // collect in one list in the order given.
    const auto retry = [&] { return RetryTermination("retry", [&](bool again) { retries.append(again); }); };
    driver.showInstallingUpdate(false, false, retry());
    shoot(window(), "installing-busy");
    click("Try Again");
    EXPECT_EQ(retries, QList<bool>{true});
    driver.showInstallingUpdate(false, false, retry());
    click("Not Now");
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(retries, (QList<bool>{true, false}));
    QApplication::processEvents();
    driver.showInstallingUpdate(false, false, retry());
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_EQ(retries, (QList<bool>{true, false, false}));
    // Still 1, from the Cancel pressed during the check: going on from download to install must
    // not run the download's cancellation.
    EXPECT_EQ(cancels, 1);
}

TEST_F(StandardUserDriverTest, MessagesAndTheQuestion)
{
    int acknowledged = 0;
    driver.showUpdateNotFound({UpdateError::Kind::noUpdate, "Ovelle 1.0 is the newest version."},
                              Acknowledgement("ack", [&] { ++acknowledged; }));
    EXPECT_EQ(window()->title(), "You’re up to date!");
    shoot(window(), "up-to-date");
    click("OK");
    EXPECT_EQ(acknowledged, 1);
    QApplication::processEvents();

    driver.showUpdaterError({UpdateError::Kind::badPackage, "The downloaded update isn’t signed by the maker of Ovelle, so it was deleted."},
                            Acknowledgement("ack", [&] { ++acknowledged; }));
    shoot(window(), "error");
    // A message has only one possible outcome, so closing it with Escape acknowledges it just as
    // OK does, and the caller isn't left waiting.
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_EQ(acknowledged, 2);
    QApplication::processEvents();

    // Starts empty so that no answer at all can be told from a refusal; the comparison with true
    // fails for both.
    std::optional<bool> answer;
    driver.showUpdatePermissionRequest({"Ovelle"}, PermissionReply("permission", [&](bool on) { answer = on; }));
    EXPECT_EQ(window()->title(), "Check for updates automatically?");
    shoot(window(), "permission");
    click("Check Automatically");
    EXPECT_EQ(answer, true);
}

TEST_F(StandardUserDriverTest, OnlyTheLayersWindowsAreMarked)
{
    QWidget plain;
    EXPECT_FALSE(UpdaterWindow::isUpdaterWindow(&plain));
    EXPECT_FALSE(UpdaterWindow::isUpdaterWindow(nullptr));
    // Nothing in this test presses a button in this window, so its acknowledgement has no handler.
    driver.showUpdateInstalledAndRelaunched(true, Acknowledgement("ack", {}));
    EXPECT_TRUE(UpdaterWindow::isUpdaterWindow(window()));
    EXPECT_EQ(window()->title(), "Ovelle was updated");

    int acknowledged = 0;
    driver.showUpdateNotInstalled("1.2.0", Acknowledgement("ack", [&] { ++acknowledged; }));
    EXPECT_EQ(window()->title(), "The update wasn’t installed");
    // The message names both versions, the one that failed to install and the one still running,
    // the latter from the fixture's driver.
    EXPECT_EQ(window()->message(), "Ovelle 1.2.0 wasn’t installed, so you’re still running 1.0. You can check for "
                                   "updates again from the Help menu.");
    shoot(window(), "not-installed");
    click("OK");
    EXPECT_EQ(acknowledged, 1);
}

} // namespace
