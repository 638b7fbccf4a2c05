/*
 * Checks the bundled symbols pixel by pixel and the help panel by its texts and its laid-out
 * geometry. The two meet in the first test, where each help topic's symbol has to be among the
 * known names, so a topic with a mistyped symbol fails there. The texts are compared without a
 * window, while the layout test shows the panel first, because row heights and scroll ranges are
 * settled only once it is laid out.
 */
#include "Shell/HelpView.h"
#include "Look/Symbols.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Every symbol draws from its bundled SVG, whatever icon theme the machine has.
TEST(Symbols, EveryNameHasADrawingAndAThemeName)
{
    const QStringList names = Symbols::names();
    for (const HelpView::Topic& topic : HelpView::topics())
        EXPECT_TRUE(names.contains(topic.symbol)) << topic.symbol.toStdString();
    for (const char* used : {"checklist", "plus.circle", "books.vertical", "doc.viewfinder"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(used))) << used;

    for (const QString& name : names) {
        EXPECT_FALSE(Symbols::themeName(name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(Symbols::icon(name).isNull()) << name.toStdString();
        const QImage drawn = Symbols::tinted(name, 24, Qt::red).toImage();
        ASSERT_EQ(drawn.size(), QSize(24, 24)) << name.toStdString();
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                // Edge pixels are partly transparent and their colour can be rounded, so only the
                // more opaque ones are counted and compared. rgb() leaves the alpha out of the
                // comparison.
                if (pixel.alpha() > 128) {
                    ++inked;
                    EXPECT_EQ(pixel.rgb(), QColor(Qt::red).rgb()) << name.toStdString();
                }
            }
        // A drawing, not a blank or a filled square.
        EXPECT_GT(inked, 20) << name.toStdString();
        // 24 * 24 * 3 / 4 is 432, so a drawing passes with 21 to 431 inked pixels out of 576.
        EXPECT_LT(inked, 24 * 24 * 3 / 4) << name.toStdString();
    }

    // An unknown name gives a null result, not a placeholder picture.
    EXPECT_TRUE(Symbols::icon(QStringLiteral("no.such.symbol")).isNull());
    EXPECT_TRUE(Symbols::tinted(QStringLiteral("no.such.symbol"), 24, Qt::black).isNull());
}

TEST(HelpView, NineTopicsWithTheDesktopTexts)
{
    const auto topics = HelpView::topics();
    // Stops the test here on a wrong count, because topics up to index 8 are read below.
    ASSERT_EQ(topics.size(), 9u);
    QStringList titles;
    for (const auto& topic : topics)
        titles.append(topic.title);
    EXPECT_EQ(titles, (QStringList{"Printing sheets", "Scanning at the copier", "No scanner?", "Scanning the answer key",
                                   "Rescanning one sheet", "Marks", "Versions", "The sample class", "Privacy"}));
    EXPECT_EQ(topics[2].text, "Scan the sheets with your phone\u2019s document scanner or camera, bring the PDF or photos "
                              "to this computer, and drop them on the Grade step or paste them with Ctrl+V. "
                              "They\u2019re graded the same way.");
    EXPECT_EQ(topics[8].text, "Scans are read on this computer and kept in Ovelle\u2019s own folder. Nothing is uploaded, "
                              "and there\u2019s no account. The only network requests are update checks.");
    EXPECT_TRUE(topics[7].text.endsWith("before printing anything. Delete it when you\u2019re done."));
}

// The panel keeps its size; the topics scroll inside it and each is shown whole, read
// as one element.
TEST(HelpView, OnlyTheListScrollsAndEveryTextShowsInFull)
{
    HelpView help;
    help.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    EXPECT_EQ(help.size(), QSize(520, 560));

    auto* scroll = help.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A maximum above 0 means the list is taller than its viewport; 0 across means no row sticks
    // out sideways.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);

    // The checks by index below need the rows in the order they are shown: neighbours are compared
    // in pairs, rows[4] is the rescanning topic and the last row closes the list.
    const auto rows = help.findChildren<HelpTopicRow*>();
    ASSERT_EQ(rows.size(), 9);
    for (HelpTopicRow* row : rows) {
        // As tall as its text, with no blank band under it.
        EXPECT_EQ(row->height(), row->heightForWidth(row->width())) << row->topic().title.toStdString();
        EXPECT_LE(row->geometry().right(), scroll->viewport()->width()) << row->topic().title.toStdString();
        EXPECT_EQ(row->accessibleName(), row->topic().title);
        EXPECT_EQ(row->accessibleDescription(), row->topic().text);
    }
    // bottom() is y + height - 1, hence the extra 1. A row at y 0 that is 50 high has its bottom
    // at 49; with the next at y 64 the gap is 64 - 49 - 1 = 14.
    for (qsizetype i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->y() - rows[i - 1]->geometry().bottom() - 1, 14) << rows[i]->topic().title.toStdString();
    // The list ends with its last topic: no blank stretch to scroll through after it.
    EXPECT_EQ(scroll->widget()->height(), rows.back()->geometry().bottom() + 1);
    // The long rescanning topic wraps onto several lines.
    EXPECT_GT(rows[4]->height(), 4 * QFontMetrics(rows[4]->font()).height());

    auto* done = help.findChild<QPushButton*>(QStringLiteral("done"));
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->isDefault());
}

} // namespace
