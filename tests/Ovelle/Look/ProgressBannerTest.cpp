/*
 * Drives a real ProgressBanner offscreen or on a display and checks it from outside: the count
 * text and bar for a given progress, the title's text format, and the ways to ask for a cancel.
 * Progress goes in through setProgress, and results are read back from the child widgets.
 * Cancelling is seen only through the cancelRequested signal.
 */
#include "Look/ProgressBanner.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(ProgressBanner, CountTextAndBar)
{
    struct Case {
        BannerProgress progress;
        QString count;
        int value;
        int maximum;
    };
    // A total of 0 stands for a count not known yet. Its bar runs to 1, because QProgressBar with
    // a range of 0 to 0 shows a busy indicator instead of an empty bar.
    const std::vector<Case> cases{
        {{QStringLiteral("Reading \u201Cclass.pdf\u201D\u2026"), 0, 0}, QStringLiteral("Opening\u2026"), 0, 1},
        {{QStringLiteral("Reading 2 files\u2026"), 3, 12}, QStringLiteral("3 of 12 pages"), 3, 12},
        {{QStringLiteral("Reading"), 12, 12}, QStringLiteral("12 of 12 pages"), 12, 12},
        // A count past the total (never posted, but harmless) keeps the bar full.
        {{QStringLiteral("Reading"), 5, 4}, QStringLiteral("5 of 4 pages"), 4, 4},
    };
    // One banner takes the cases in turn, so each must also replace what the last one left: the
    // bar goes from 12 of 12 to 4 of 4.
    ProgressBanner banner;
    for (const Case& c : cases) {
        banner.setProgress(c.progress);
        EXPECT_EQ(progressCountText(c.progress), c.count);
        EXPECT_EQ(banner.countText(), c.count);
        EXPECT_EQ(banner.bar()->value(), c.value) << c.count.toStdString();
        EXPECT_EQ(banner.bar()->maximum(), c.maximum) << c.count.toStdString();
    }
}

TEST(ProgressBanner, TitleIsPlainText)
{
    ProgressBanner banner;
    banner.setProgress({QStringLiteral("Reading \u201C<b>x</b>.pdf\u201D\u2026"), 0, 0});
    const auto* title = banner.findChild<QLabel*>(QStringLiteral("progressTitle"));
    ASSERT_NE(title, nullptr);
    // text() returns the raw string in either format, so only this check shows that the tags
    // aren't rendered.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), QStringLiteral("Reading \u201C<b>x</b>.pdf\u201D\u2026"));
}

TEST(ProgressBanner, CancelButtonAndEscapeAskToCancel)
{
    QWidget window;
    auto* banner = new ProgressBanner(&window);
    window.show();
    window.activateWindow();
    // Qt delivers shortcuts only in the active window, so Escape would be lost without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy cancels(banner, &ProgressBanner::cancelRequested);

    QTest::mouseClick(banner->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels.count(), 1);

    // A shortcut clicks the button with its short press animation.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancels.count() == 2; }, 2000));

    // A hidden banner doesn't take Escape from the rest of the window.
    banner->hide();
    QTest::keyClick(&window, Qt::Key_Escape);
    // Gives an animated click time to arrive, since an immediate count would miss it.
    QTest::qWait(300);
    EXPECT_EQ(cancels.count(), 2);
}

} // namespace
