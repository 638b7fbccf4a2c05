/*
 * Exercises the update banner's logic through a FakeBanner, whose badge, announcer and host record
 * what the banner does to them. show() puts up an offer together with a handler, and dismiss()
 * takes the offer down and passes the choice to that handler. Tests also write to the fakes
 * directly, to play another owner of the badge or the loss of the window. The last test needs no
 * banner and looks at an offer on its own.
 */
#include "BannerFakes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace BannerTesting;

TEST(UpdateBannerTest, ShowSetsOurBadgeAndAnnouncesAndDismissRemovesIt)
{
    FakeBanner f;
    f.banner.show(sampleOffer(), [](UpdateBannerChoice) {});
    EXPECT_EQ(f.badge->current, QStringLiteral("1"));
    EXPECT_TRUE(f.banner.badgeIsOurs());
    EXPECT_EQ(f.announcer->announced,
              QStringList{QStringLiteral("Ovelle 2.0 is available. The update bar is at the top of the window.")});
    // The whole list is compared, so the order counts as well as the calls themselves.
    EXPECT_EQ(f.host->calls, (QStringList{"detach", "observe", "reattach"}));

    f.banner.dismiss(UpdateBannerChoice::later);
    EXPECT_EQ(f.badge->current, std::nullopt);
    EXPECT_FALSE(f.banner.badgeIsOurs());
}

TEST(UpdateBannerTest, SomeoneElsesBadgeIsNeverTouched)
{
    FakeBanner f;
    f.badge->current = QStringLiteral("3");
    f.banner.show(sampleOffer(), [](UpdateBannerChoice) {});
    EXPECT_EQ(f.badge->current, QStringLiteral("3"));
    EXPECT_FALSE(f.banner.badgeIsOurs());
    f.banner.dismiss(UpdateBannerChoice::skip);
    EXPECT_EQ(f.badge->current, QStringLiteral("3"));
    // Reading "3" back would not rule out a write of the same text, so the number of sets is
    // checked as well.
    EXPECT_EQ(f.badge->sets, 0);

    // Ours, changed since by someone else: left in place, no longer counted as ours.
    f.badge->current.reset();
    f.banner.show(sampleOffer(), [](UpdateBannerChoice) {});
    f.badge->current = QStringLiteral("2");
    f.banner.dismiss(UpdateBannerChoice::later);
    EXPECT_EQ(f.badge->current, QStringLiteral("2"));
    EXPECT_FALSE(f.banner.badgeIsOurs());
}

TEST(UpdateBannerTest, OnlyTheLatestHandlerIsCalledAndOnlyOnce)
{
    FakeBanner f;
    QStringList calls;
    f.banner.show(sampleOffer("2.0"), [&](UpdateBannerChoice) { calls << "first"; });
    // Replaces the first offer with no dismiss in between; the first handler is dropped without
    // being told of any choice.
    f.banner.show(sampleOffer("2.1"), [&](UpdateBannerChoice c) { calls << QStringLiteral("second %1").arg(int(c)); });
    EXPECT_EQ(f.banner.offer()->version, QStringLiteral("2.1"));
    f.banner.dismiss(UpdateBannerChoice::install);
    // The handler was used up by the install above, so this adds nothing to the list.
    f.banner.dismiss(UpdateBannerChoice::later);
    EXPECT_EQ(calls, QStringList{QStringLiteral("second %1").arg(int(UpdateBannerChoice::install))});
}

TEST(UpdateBannerTest, DismissRecordsTheHoldingFrameClearsTheOfferAndStopsTheHost)
{
    FakeBanner f;
    std::optional<UpdateBannerChoice> got;
    std::optional<QRect> frameSeenByHandler;
    f.banner.show(sampleOffer(), [&](UpdateBannerChoice c) {
        got = c;
        // The handler runs inside dismiss(), after the frame has been recorded and the offer
        // cleared, so it can already rely on both.
        frameSeenByHandler = f.banner.lastFrame();
        EXPECT_FALSE(f.banner.offer().has_value());
    });
    // Drops the calls made by show(), leaving those of dismiss() to be compared.
    f.host->calls.clear();
    f.banner.dismiss(UpdateBannerChoice::later);
    EXPECT_EQ(got, UpdateBannerChoice::later);
    EXPECT_EQ(frameSeenByHandler, QRect(100, 50, 800, 600));
    EXPECT_EQ(f.host->calls, QStringList{"stop"});

    // With no window at all the frame is forgotten.
    f.host->eligible = false;
    // No offer is up any more, yet dismiss() still looks for the frame again and replaces the old
    // rectangle with nothing.
    f.banner.dismiss(UpdateBannerChoice::later);
    EXPECT_EQ(f.banner.lastFrame(), std::nullopt);
}

TEST(UpdateBannerTest, WithoutAttachingNoWindowIsTouched)
{
    FakeBanner f;
    f.banner.setAttachesToWindows(false);
    // Forgets what the host was asked up to here, so the last check covers show() alone.
    f.host->calls.clear();
    f.banner.show(sampleOffer(), [](UpdateBannerChoice) {});
    EXPECT_TRUE(f.banner.offer().has_value());
    EXPECT_EQ(f.badge->current, QStringLiteral("1"));
    EXPECT_EQ(f.announcer->announced.size(), 1);
    EXPECT_TRUE(f.host->calls.isEmpty());
}

TEST(UpdateBannerTest, OfferSignalOnlyOnChange)
{
    FakeBanner f;
    QSignalSpy changed(&f.banner, &UpdateBanner::offerChanged);
    f.banner.show(sampleOffer(), [](UpdateBannerChoice) {});
    // An equal offer is no change, so the count stays at 1; the first dismiss brings it to 2 and
    // the second finds nothing to clear.
    f.banner.show(sampleOffer(), [](UpdateBannerChoice) {});
    EXPECT_EQ(changed.count(), 1);
    f.banner.dismiss(UpdateBannerChoice::later);
    f.banner.dismiss(UpdateBannerChoice::later);
    EXPECT_EQ(changed.count(), 2);
}

TEST(UpdateBannerTest, NotesOrALinkBothCountAsNotes)
{
    UpdateBannerOffer offer = sampleOffer();
    offer.notes.clear();
    EXPECT_FALSE(offer.hasNotes());
    EXPECT_EQ(offer.actions().front(), UpdateBannerAction::skip);
    offer.notesURL = QUrl(QStringLiteral("https://example.com/notes"));
    EXPECT_TRUE(offer.hasNotes());
    EXPECT_EQ(offer.actions().front(), UpdateBannerAction::whatsNew);
}
