/*
 * Checks the Text helpers on input where counting or comparing UTF-16 units would give the wrong
 * answer: joined characters, numbers inside names, accents, and digits of other scripts. The
 * ordering test changes the process-wide default locale, so it sets US English again at its end.
 */
#include "Support/Text.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

TEST(Text, UserPerceivedCharacters)
{
    // The carriage return and line feed count as one character, so the total is 3, not 4.
    EXPECT_EQ(Text::characterCount(QStringLiteral("a\r\nb")), 3);
    EXPECT_EQ(Text::characterCount(QString::fromUtf8("e\u0301")), 1);
    EXPECT_EQ(Text::characters(QString()).size(), 0u);
    // The emoji takes two UTF-16 units, so three units make two characters.
    EXPECT_EQ(Text::characters(QString::fromUtf8("\U0001F600x")).size(), 2u);
}

TEST(Text, LocalizedStandardOrder)
{
    // A system without a language set runs in the C locale; it sorts as a file browser
    // does too, not by code point.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c()}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // Digit runs compare as numbers: 2 comes before 10, though "1" sorts before "2" as text.
        EXPECT_LT(Text::localizedStandardCompare(QStringLiteral("Student 2"), QStringLiteral("Student 10")), 0);
        EXPECT_LT(Text::localizedStandardCompare(QStringLiteral("alpha"), QStringLiteral("Bravo")), 0);
        // Case alone makes no difference, so the result is exactly 0.
        EXPECT_EQ(Text::localizedStandardCompare(QStringLiteral("grey"), QStringLiteral("Grey")), 0);
        EXPECT_LT(Text::localizedStandardCompare(QStringLiteral("Delta"), QStringLiteral("Delta, Ada")), 0);
        EXPECT_LT(Text::localizedStandardCompare(QString::fromUtf8("\u00c9mile"), QStringLiteral("Zoe")), 0);
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(Text, NumberCharactersAndTrimming)
{
    EXPECT_TRUE(Text::isNumberCharacter(QStringLiteral("7")));
    EXPECT_TRUE(Text::isNumberCharacter(QString::fromUtf8("\u00bd")));
    EXPECT_TRUE(Text::isNumberCharacter(QString::fromUtf8("\u0663")));
    EXPECT_FALSE(Text::isNumberCharacter(QStringLiteral("a")));
    EXPECT_FALSE(Text::isNumberCharacter(QStringLiteral(" ")));
    // The no-break space is trimmed like the other white space; the space between x and y stays.
    EXPECT_EQ(Text::trimmed(QString::fromUtf8("\u00a0 x y\t\r\n")), QStringLiteral("x y"));
}

TEST(Text, SubstituteLeavesMarkersWithoutArguments)
{
    EXPECT_EQ(Text::substitute("%1 and %3, 100%", {"a"}), "a and %3, 100%");
    EXPECT_EQ(Text::substitute("%2 %1", {"a", "b"}), "b a");
    EXPECT_EQ(Text::substitute("%1 of %2", {"3", "%2"}), "3 of %2"); // an argument is never substituted again
}

} // namespace
