/*
 * Drives UpdateBannerView as a user would, with clicks, key presses and resizes in a window that
 * is really shown, while the banner behind it runs on fakes. ViewRig joins the two: an offer goes
 * in through its show(), pending events are run so that the view catches up, and the choices and
 * opened links are gathered in vectors for the tests to compare. The link opener is set on the
 * class and not on one view, so rigs alive at the same time share it and the one built last
 * receives the links.
 */
#include "BannerFakes.h"
#include "UpdateBannerView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace BannerTesting;

namespace {

// A banner, a window and the view between them. The order of the members matters: the window is
// destroyed before the fake banner, so the view it parents goes while the banner it refers to
// still exists.
struct ViewRig {
    FakeBanner f;
    QWidget window;
    UpdateBannerView* view;
    std::vector<QUrl> opened;
    std::vector<UpdateBannerChoice> choices;

    explicit ViewRig(int width = 900) : view(new UpdateBannerView(f.banner, &window))
    {
        UpdateBannerView::setLinkOpener([this](const QUrl& url) { opened.push_back(url); });
        window.resize(width, 100);
        view->setGeometry(0, 0, width, 34);
        window.show();
        // Shortcuts fire only in the active window, so without this the key presses sent to the
        // window could go unanswered.
        QApplication::setActiveWindow(&window);
    }
    // The opener captures this rig, so it must not outlive it.
    ~ViewRig() { UpdateBannerView::setLinkOpener(nullptr); }

    void show(UpdateBannerOffer offer)
    {
        f.banner.show(std::move(offer), [this](UpdateBannerChoice c) { choices.push_back(c); });
        QApplication::processEvents();
    }
    QStringList buttonTexts() const
    {
        QStringList texts;
        for (QPushButton* b : view->visibleButtons())
            texts << b->text();
        return texts;
    }
};

// Builds the sample offer with other notes, link and stage. Empty notes together with no link make
// an offer that has nothing to read.
UpdateBannerOffer offerWith(QString notes, std::optional<QUrl> url, UpdateBannerStage stage = UpdateBannerStage::notDownloaded)
{
    UpdateBannerOffer offer = sampleOffer();
    offer.notes = std::move(notes);
    offer.notesURL = std::move(url);
    offer.stage = stage;
    return offer;
}

const QUrl notesLink(QStringLiteral("https://example.com/notes"));

} // namespace

TEST(UpdateBannerViewTest, TitleFormFollowsTheRoom)
{
    // The full form needs 150 + 4 + 100 = 254, so at 253 the second text has to go. The first text
    // alone still fits at exactly 150 and no longer at 149.
    struct Case {
        int room;
        UpdateBannerTitle expected;
    };
    // "… is available" 150 wide, "You have version …" 100 wide, 4 apart.
    for (const Case c : {Case{254, UpdateBannerTitle::full}, Case{253, UpdateBannerTitle::nameAndVersion},
                         Case{150, UpdateBannerTitle::nameAndVersion}, Case{149, UpdateBannerTitle::versionOnly},
                         Case{0, UpdateBannerTitle::versionOnly}})
        EXPECT_EQ(UpdateBannerView::chooseTitle(150, 100, c.room), c.expected) << c.room;
}

TEST(UpdateBannerViewTest, ANarrowingBarDropsTheCurrentVersionThenTheName)
{
    ViewRig r;
    r.show(offerWith({}, std::nullopt));
    EXPECT_EQ(r.view->title(), UpdateBannerTitle::full);
    EXPECT_EQ(r.view->titleLabel()->text(), QStringLiteral("Ovelle 2.0 is available"));
    EXPECT_EQ(r.view->currentVersionLabel()->text(), QStringLiteral("You have version 1.4."));

    // The title's parent widget gets the room the buttons leave, so the difference is the width
    // taken by all the rest. Adding a text's width to it gives a bar with just that much room for
    // the title.
    const int buttons = r.view->width() - r.view->titleLabel()->parentWidget()->width();
    // Measured in the label's own font, so the test holds whatever font the machine uses.
    const int available = r.view->titleLabel()->fontMetrics().horizontalAdvance(r.view->titleLabel()->text());
    // Two pixels more than the title needs: it still fits, but the gap and the current version do
    // not.
    r.view->resize(buttons + available + 2, 34);
    QApplication::processEvents();
    EXPECT_EQ(r.view->title(), UpdateBannerTitle::nameAndVersion);
    EXPECT_FALSE(r.view->currentVersionLabel()->isVisible());

    const int version = r.view->titleLabel()->fontMetrics().horizontalAdvance(QStringLiteral("Version 2.0"));
    // If the short form plus its margin were as wide as the long one, the long one would still fit
    // and the next step would prove nothing.
    ASSERT_LT(version + 6, available);
    r.view->resize(buttons + version + 6, 34);
    QApplication::processEvents();
    EXPECT_EQ(r.view->title(), UpdateBannerTitle::versionOnly);
    EXPECT_EQ(r.view->titleLabel()->text(), QStringLiteral("Version 2.0"));
    EXPECT_FALSE(r.view->titleLabel()->wordWrap());

    // Narrower still: the short form ends in an ellipsis rather than mid-letter.
    r.view->resize(buttons + version / 2, 34);
    QApplication::processEvents();
    EXPECT_TRUE(r.view->titleLabel()->text().endsWith(QChar(0x2026)));
}

TEST(UpdateBannerViewTest, ButtonsFollowTheStageAndNotes)
{
    struct Case {
        const char* name;
        UpdateBannerOffer offer;
        QStringList buttons;
    };
    // Notes or a link alone bring the What's New button. Being downloaded changes no button, while
    // installing removes the skip button and gives the install button another text.
    const std::vector<Case> cases = {
        {"notes", offerWith(QStringLiteral("n"), std::nullopt),
         {"What\u2019s New", "Skip This Version", "Later", "Install"}},
        {"nothing to read", offerWith({}, std::nullopt), {"Skip This Version", "Later", "Install"}},
        {"downloaded", offerWith({}, std::nullopt, UpdateBannerStage::downloaded),
         {"Skip This Version", "Later", "Install"}},
        {"installing", offerWith({}, notesLink, UpdateBannerStage::installing),
         {"What\u2019s New", "Later", "Restart to Update"}},
    };
    for (const Case& c : cases) {
        ViewRig r;
        r.show(c.offer);
        EXPECT_EQ(r.buttonTexts(), c.buttons) << c.name;
    }
}

TEST(UpdateBannerViewTest, ButtonsAndShortcutsHandTheChoiceBack)
{
    struct Case {
        // Points to the accessor and not to a button, because the buttons belong to a view and
        // every case builds two of them.
        QPushButton* (UpdateBannerView::*button)() const;
        Qt::Key key;
        UpdateBannerChoice choice;
    };
    for (const Case c : {Case{&UpdateBannerView::skipButton, Qt::Key_S, UpdateBannerChoice::skip},
                         Case{&UpdateBannerView::laterButton, Qt::Key_L, UpdateBannerChoice::later},
                         Case{&UpdateBannerView::installButton, Qt::Key_I, UpdateBannerChoice::install}}) {
        ViewRig clicked;
        clicked.show(offerWith({}, std::nullopt));
        QTest::mouseClick((clicked.view->*c.button)(), Qt::LeftButton);
        EXPECT_EQ(clicked.choices, std::vector<UpdateBannerChoice>{c.choice});
        EXPECT_FALSE(clicked.f.banner.offer().has_value());

        // A second rig is needed because the click has already ended the offer in the first.
        ViewRig keyed;
        keyed.show(offerWith({}, std::nullopt));
        EXPECT_EQ((keyed.view->*c.button)()->toolTip(),
                  QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | c.key).toString(QKeySequence::NativeText));
        // Sent to the window and not to the button, since a shortcut has to work without the
        // button having the focus.
        QTest::keyClick(&keyed.window, c.key, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        EXPECT_EQ(keyed.choices, std::vector<UpdateBannerChoice>{c.choice}) << int(c.key);
    }
}

TEST(UpdateBannerViewTest, WhatsNewOpensTheLinkWhenThereAreNoNotes)
{
    ViewRig r;
    r.show(offerWith({}, notesLink));
    QTest::mouseClick(r.view->whatsNewButton(), Qt::LeftButton);
    EXPECT_EQ(r.opened, std::vector<QUrl>{notesLink});
    EXPECT_FALSE(r.view->showNotes());
    // Reading about the update is not a choice, so the offer stays up.
    EXPECT_TRUE(r.f.banner.offer().has_value());

    // A link that is not https never opens.
    ViewRig plain;
    // Building this rig set the opener again, so a link opened from here would land in its own
    // list and not in the first rig's.
    plain.show(offerWith({}, QUrl(QStringLiteral("http://example.com/notes"))));
    QTest::mouseClick(plain.view->whatsNewButton(), Qt::LeftButton);
    EXPECT_TRUE(plain.opened.empty());
}

TEST(UpdateBannerViewTest, ThePopoverShowsNotesAsPlainTextAndScrollsLongOnes)
{
    ViewRig r;
    // Read as rich text, the tags would vanish and the plain text would be "x"; the comparison
    // with the full string below catches that.
    QString longNotes = QStringLiteral("<b>x</b>");
    for (int i = 0; i < 80; ++i)
        longNotes += QStringLiteral("\n• Line %1 of the release notes").arg(i);
    r.show(offerWith(longNotes, notesLink));
    QTest::mouseClick(r.view->whatsNewButton(), Qt::LeftButton);
    ASSERT_TRUE(r.view->showNotes());
    UpdateBannerNotesPopover* popover = r.view->popover();
    EXPECT_EQ(popover->width(), 380);
    EXPECT_EQ(popover->notesArea()->toPlainText(), longNotes);
    // The 81 lines need more than this height, so the area has to scroll instead of growing with
    // the text.
    EXPECT_LE(popover->notesArea()->height(), 320);
    EXPECT_TRUE(popover->notesArea()->isReadOnly());
    // The popover has this button because the offer carries a link besides its notes; with notes
    // alone the accessor gives null, as the next test checks.
    ASSERT_NE(popover->openNotesButton(), nullptr);
    QTest::mouseClick(popover->openNotesButton(), Qt::LeftButton);
    EXPECT_EQ(r.opened, std::vector<QUrl>{notesLink});
    EXPECT_TRUE(r.view->showNotes());

    QTest::keyClick(popover, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(r.view->showNotes());
    // Escape closes the popover only and must not count as choosing "later".
    EXPECT_TRUE(r.choices.empty());
}

TEST(UpdateBannerViewTest, ThePopoversInstallClosesItBeforeTheChoice)
{
    ViewRig r;
    r.show(offerWith(QStringLiteral("Short notes"), std::nullopt));
    QTest::mouseClick(r.view->whatsNewButton(), Qt::LeftButton);
    ASSERT_TRUE(r.view->showNotes());
    EXPECT_EQ(r.view->popover()->openNotesButton(), nullptr);
    // Starts as true so that a handler that never runs fails the test as well.
    bool popoverOpenAtChoice = true;
    // Shows the same offer again to swap in a handler that looks at the popover at the moment of
    // the choice. It replaces the rig's own handler, so it has to record the choice itself.
    r.f.banner.show(*r.f.banner.offer(), [&](UpdateBannerChoice c) {
        popoverOpenAtChoice = r.view->showNotes();
        r.choices.push_back(c);
    });
    QTest::keyClick(r.view->popover(), Qt::Key_Return);
    EXPECT_EQ(r.choices, std::vector<UpdateBannerChoice>{UpdateBannerChoice::install});
    EXPECT_FALSE(popoverOpenAtChoice);
}
