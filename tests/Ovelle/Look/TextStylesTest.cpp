/*
 * Checks that words from outside come through Qt's own text conventions unchanged: markup in
 * tooltips, "[*]" in window titles and "&" in actions. Each TextStyles function encodes the words,
 * then the test decodes the result as Qt would show it and compares that with the original.
 * Tooltips and actions are decoded by the ShownText helpers, titles by a real window.
 */
#include "Look/TextStyles.h"

#include "Ovelle/Look/ShownText.h"

#include <QKeySequence>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using ShownText::shown;
using ShownText::shownMnemonic;

// A tooltip of outside words shows them as written, whatever they look like, and loads
// nothing; no words, no tooltip.
TEST(TextStyles, PlainToolTipsShowTheWordsAsWritten)
{
    // Each entry would change if read as HTML unescaped or if white space were collapsed: "Tom
    // &amp; Jerry" would lose its "amp;", and two spaces would become one.
    const QString written[] = {
        QStringLiteral("<img src=/dev/zero>"),
        QStringLiteral("<b>x</b>"),
        QStringLiteral("Tom &amp; Jerry"),
        QStringLiteral("A &lt; B"),
        QStringLiteral("Bio & Chem \"Final\""),
        QStringLiteral("Two  spaces and\ta tab"),
        QStringLiteral("  led by spaces"),
        QStringLiteral("one line\nand the next"),
        QStringLiteral("Quiz 3"),
        QString(150, QLatin1Char('a')) + QStringLiteral(" & <b> as long as a line that wraps"),
    };
    for (const QString& words : written) {
        SCOPED_TRACE(words.toStdString());
        const ShownText::Shown tip = shown(TextStyles::plainToolTip(words));
        EXPECT_EQ(tip.text.toStdString(), words.toStdString());
        EXPECT_TRUE(tip.loaded.isEmpty());
    }
    // Markup wrapped around no words would no longer be empty, and Qt would pop up a blank
    // tooltip.
    EXPECT_TRUE(TextStyles::plainToolTip(QString()).isEmpty());
}

// Window titles keep "[*]" as written, saved or not; menu items and buttons keep "&"
// and take no shortcut letter from the words.
TEST(TextStyles, TitlesAndActionsShowTheWordsAsWritten)
{
    const QString written[] = {
        QStringLiteral("Quiz [*] 4"), QStringLiteral("[*][*]"), QStringLiteral("[*]"),
        QStringLiteral("R&D & more"), QStringLiteral("&&"),     QStringLiteral("Quiz 3"),
    };
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const QString& words : written) {
        SCOPED_TRACE(words.toStdString());
        // Qt turns a single "[*]" into an asterisk when modified and drops it otherwise, so both
        // states are tried.
        for (const bool modified : {false, true}) {
            window.setWindowModified(modified);
            window.setWindowTitle(TextStyles::windowTitleText(words));
            // The window handle holds the title after Qt has replaced its placeholders; the
            // widget's windowTitle() would return the encoded text.
            EXPECT_EQ(window.windowHandle()->title().toStdString(), words.toStdString()) << "modified " << modified;
        }
        // "R&D & more" has to become "R&&D && more", which shownMnemonic turns back into the
        // original.
        const QString action = TextStyles::actionText(words);
        EXPECT_EQ(shownMnemonic(action).toStdString(), words.toStdString());
        EXPECT_TRUE(QKeySequence::mnemonic(action).isEmpty());
    }
}

} // namespace
