/*
 * These tests run the real driver and controller between two sides that record: a fake banner or
 * standard driver below, and the update layer's replies above. An update enters through
 * showUpdateFound and goes either to the bar, where the driver holds the reply until a choice is
 * made, or to the standard driver along with its reply. The tests then check which side was
 * called, what number the layer got back, and that no reply is given when an offer is replaced or
 * dismissed from above. The last test starts a controller whose updater refuses to start.
 */
#include "BannerFakes.h"
#include "Updater/UpdaterFakes.h"

#include "ReleaseNotes.h"

#include <gtest/gtest.h>

using namespace BannerTesting;
using namespace SoftwareUpdate;
using SoftwareUpdate::Testing::RecordingDriver;

namespace {

// A driver over a recording standard driver and a fake banner, with every reply the
// layer got written down.
struct DriverRig {
    // The driver keeps using the banner inside `f`, so `f` is declared first and destroyed after
    // it. `standard` is owned by the driver and is valid as long as the driver is.
    FakeBanner f;
    RecordingDriver* standard = new RecordingDriver;
    UpdateBannerUserDriver driver{f.banner, std::unique_ptr<UserDriver>(standard)};
    std::vector<int> replies;

    // A reply appends its choice to `replies` of this rig, so an empty vector means that no reply
    // made here has been answered, and the order shows which answer came first.
    ChoiceReply reply()
    {
        return ChoiceReply("test reply", [this](int choice) { replies.push_back(choice); });
    }
    // With the defaults and an eligible window the update goes to the bar; setting `userInitiated`
    // or `critical` sends it to the standard window instead.
    void found(bool userInitiated = false, bool critical = false, UpdateStage stage = UpdateStage::notDownloaded)
    {
        UpdateItem item;
        // The two versions differ so that a test can tell which one the bar shows: the offer is
        // expected to carry 2.0, not 2.0.0.
        item.version = QStringLiteral("2.0.0");
        item.displayVersion = QStringLiteral("2.0");
        item.notes = QStringLiteral("<p>Faster &amp; surer</p>");
        item.critical = critical;
        item.download = PackageDownload{QUrl(QStringLiteral("https://example.com/o.deb")), 10, QByteArray(64, 'x')};
        driver.showUpdateFound(item, UserUpdateState{stage, userInitiated}, reply());
    }
};

} // namespace

// The notes go in as an HTML paragraph with an entity and come out as "Faster & surer", so both
// tag removal and entity decoding are on the path to the bar. The reply is held, not answered, and
// the standard driver hears nothing.
TEST(UpdateBannerDriverTest, ABackgroundUpdateWithAWindowGoesToTheBar)
{
    DriverRig r;
    r.found();
    ASSERT_TRUE(r.f.banner.offer().has_value());
    EXPECT_EQ(r.f.banner.offer()->version, QStringLiteral("2.0"));
    EXPECT_EQ(r.f.banner.offer()->notes, QStringLiteral("Faster & surer"));
    EXPECT_EQ(r.f.badge->current, QStringLiteral("1"));
    EXPECT_TRUE(r.driver.held().has_value());
    EXPECT_TRUE(r.standard->calls.isEmpty());
}

// The bar shows the notes as plain text of bounded size, whatever the feed sends.
TEST(UpdateBannerDriverTest, HostileReleaseNotesReachTheBarShortAndPlain)
{
    for (const auto& [name, notes] : SoftwareUpdate::Testing::hostileNotes()) {
        // No format means the notes are read as HTML; "plain" means they are kept as text. Both
        // paths must respect the same size limit.
        for (const std::optional<QString>& format : {std::optional<QString>(), std::optional<QString>("plain")}) {
            UpdateItem item;
            item.version = QStringLiteral("2.0.0");
            item.notes = notes;
            item.notesFormat = format;
            const QString shown = UpdateBannerUserDriver::makeOffer(item, {}).notes;
            // The lower bound shows that the notes were cut, not thrown away.
            EXPECT_GT(shown.size(), 1000) << name;
            // The one character over the maximum is the ellipsis that marks the cut.
            EXPECT_LE(shown.size(), maximumShownNotes + 1) << name;
            EXPECT_TRUE(shown.endsWith(u'\u2026')) << name;
            EXPECT_EQ(shown.contains(u'<'), format.has_value()) << name; // plain notes keep their text as it came
        }
    }
}

// The numbers are what the layer receives for a choice: 0 for skip, 1 for install, 2 for later.
// Answering also lets go of the held reply and takes the offer off the bar.
TEST(UpdateBannerDriverTest, EachBarChoiceAnswersTheLayer)
{
    struct Case {
        UpdateBannerChoice choice;
        int reply;
        bool framed;
    };
    for (const Case c : {Case{UpdateBannerChoice::later, 2, false}, Case{UpdateBannerChoice::skip, 0, false},
                         Case{UpdateBannerChoice::install, 1, true}}) {
        DriverRig r;
        r.found();
        r.f.banner.dismiss(c.choice);
        EXPECT_EQ(r.replies, std::vector<int>{c.reply}) << int(c.choice);
        EXPECT_FALSE(r.driver.held().has_value());
        EXPECT_FALSE(r.f.banner.offer().has_value());
        // The frame of the window is remembered for install alone, since later and skip lead to no
        // further windows that would need a place.
        EXPECT_EQ(r.driver.installFrame().has_value(), c.framed);

        // The layer's download, checking, ready and opening windows are placed over the
        // window where Install was clicked, and only then.
        r.driver.showDownloadInitiated(Cancellation());
        r.driver.showDownloadDidStartExtractingUpdate();
        r.driver.showReadyToInstallAndRelaunch(ChoiceReply());
        r.driver.showOpeningInstaller();
        EXPECT_EQ(r.standard->calls, (QStringList{"downloadStarted", "extracting", "readyToInstall", "openingInstaller"}));
        // Four stages are shown above, and after Install each centres the updater windows once,
        // hence 4; after the other choices the count stays 0.
        EXPECT_EQ(r.f.host->centredOn.size(), c.framed ? 4u : 0u);
        if (c.framed) {
            // This is the frame FakeHost reports by default, so the position came from the host.
            EXPECT_EQ(r.f.host->centredOn.front(), QRect(100, 50, 800, 600));
        }
    }
}

// One condition is changed at a time from the case the bar accepts. All three go to the standard
// window with nothing held, but the badge differs: a check the user asked for sets none, while a
// critical update or one without a window does.
TEST(UpdateBannerDriverTest, TheStandardWindowTakesWhatTheBarMayNot)
{
    struct Case {
        const char* name;
        bool userInitiated;
        bool critical;
        bool eligibleWindow;
        bool badge;
    };
    for (const Case c : {Case{"user check", true, false, true, false}, Case{"critical", false, true, true, true},
                         Case{"no window", false, false, false, true}}) {
        DriverRig r;
        // Eligibility has to be set before the update is found, because the route is chosen at
        // that moment.
        r.f.host->eligible = c.eligibleWindow;
        r.found(c.userInitiated, c.critical);
        EXPECT_EQ(r.standard->calls, QStringList{"updateFound"}) << c.name;
        EXPECT_FALSE(r.f.banner.offer().has_value()) << c.name;
        EXPECT_FALSE(r.driver.held().has_value()) << c.name;
        EXPECT_EQ(r.f.badge->current.has_value(), c.badge) << c.name;
        // The reply went through untouched: the standard window answers the layer.
        r.standard->reply(1);
        EXPECT_EQ(r.replies, std::vector<int>{1}) << c.name;
    }
}

// The offer moves from the bar to the standard window without being answered on the way: `replies`
// is still empty after the move, and the 0 given later by the standard window is the one answer
// the layer gets.
TEST(UpdateBannerDriverTest, BringIntoFocusHandsTheHeldReplyToTheStandardWindow)
{
    DriverRig r;
    r.found();
    r.driver.showUpdateInFocus();
    EXPECT_FALSE(r.f.banner.offer().has_value());
    EXPECT_FALSE(r.driver.held().has_value());
    // The order matters: the standard driver must be told of the update before it is asked to
    // bring its window forward.
    EXPECT_EQ(r.standard->calls, (QStringList{"updateFound", "inFocus"}));
    EXPECT_TRUE(r.replies.empty());
    r.standard->reply(0);
    EXPECT_EQ(r.replies, std::vector<int>{0});

    // Nothing held: the standard driver brings its own window forward.
    r.standard->calls.clear();
    r.driver.showUpdateInFocus();
    EXPECT_EQ(r.standard->calls, QStringList{"inFocus"});
}

TEST(UpdateBannerDriverTest, DismissingTheInstallationClearsBarAndBadgeWithoutAnAnswer)
{
    DriverRig r;
    int handlerCalls = 0;
    r.found();
    // Showing the same offer again swaps the driver's handler for a counting one, so a choice
    // reported by the banner during the dismissal would show up in `handlerCalls`.
    r.f.banner.show(*r.f.banner.offer(), [&](UpdateBannerChoice) { ++handlerCalls; });
    r.driver.dismissUpdateInstallation();
    EXPECT_FALSE(r.f.banner.offer().has_value());
    EXPECT_EQ(r.f.badge->current, std::nullopt);
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_FALSE(r.driver.held().has_value());
    // The dismissal is passed on to the standard driver even though the update was shown in the
    // bar.
    EXPECT_EQ(r.standard->calls, QStringList{"dismiss"});
    EXPECT_TRUE(r.replies.empty());
}

TEST(UpdateBannerDriverTest, ASecondUpdateDropsTheFirst)
{
    DriverRig r;
    r.found();
    // The reply is copied out here because the second update replaces what the driver holds.
    ChoiceReply first = r.driver.held()->reply;
    r.found(false, false, UpdateStage::downloaded);
    EXPECT_EQ(r.f.banner.offer()->stage, UpdateBannerStage::downloaded);
    r.f.banner.dismiss(UpdateBannerChoice::later);
    // One answer in all, for the second offer; the first reply was never answered.
    EXPECT_EQ(r.replies, std::vector<int>{2});
    EXPECT_FALSE(first.answered());
}

TEST(UpdateBannerControllerTest, StartsTheUpdaterAndLogsAFailedStartOnce)
{
    // The message handler is a plain function pointer, so its lambda can capture nothing and has
    // to write to a static. The list is cleared because a static outlives one run of the test.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        logged << m;
    });
    FakeBanner f;
    // Set by the factory below, which keeps this pointer and gives the ownership away; it is used
    // here only while the controller is alive.
    FakeUpdater* updater = nullptr;
    UpdateBannerController controller(
        true,
        [&](UserDriver&) {
            auto made = std::make_unique<FakeUpdater>();
            made->startProblem = UpdateError{UpdateError::Kind::notConfigured, QStringLiteral("no feed")};
            updater = made.get();
            return made;
        },
        f.banner, std::make_unique<RecordingDriver>());
    controller.start();
    // The former handler is put back before the expectations, so a failing one cannot leave later
    // tests with their messages swallowed.
    qInstallMessageHandler(previous);

    // Two attempts have been made by the time start() returns, yet the log holds a single line: a
    // repeated failure is not logged again.
    EXPECT_EQ(updater->starts, 2);
    EXPECT_EQ(logged, QStringList{"UpdateBannerController: the updater failed to start: no feed"});
    controller.checkForUpdates();
    EXPECT_EQ(updater->checks, 1);
}
