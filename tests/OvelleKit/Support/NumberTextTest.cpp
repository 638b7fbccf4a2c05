#include "Support/NumberText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <clocale>

namespace {

TEST(NumberText, FollowsPrintfRounding)
{
    struct Case {
        double value;
        int decimals;
        const char* expect;
    } cases[] = {
        {72.5, 0, "72"},   // printf rounds the stored value, halves to even here
        {73.5, 0, "74"},
        {62.45, 1, "62.5"},  // 62.45 is stored as 62.4500000000000028…
        {62.5, 1, "62.5"},
        {100, 1, "100.0"},
        {0, 1, "0.0"},
        {1.0 / 3.0, 2, "0.33"},
        {-0.04, 1, "-0.0"},
        {0.125, 2, "0.12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberText::fixed(c.value, c.decimals), QString::fromLatin1(c.expect)) << c.value;
}

// Qt sets the C library's locale from the environment; under German, printf would write
// "62,5" and strtod would stop at the point.
TEST(NumberText, IgnoresTheProcessLocale)
{
    TestSupport::GermanNumbers locale;
    if (!locale.active())
        GTEST_SKIP() << "no German locale could be made";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", 62.5);
    ASSERT_STREQ(buffer, "62,5") << "the locale really is German";
    EXPECT_EQ(NumberText::fixed(62.5, 1), QStringLiteral("62.5"));
    EXPECT_EQ(NumberText::parseDouble(QStringLiteral("-1.5")), -1.5);
}

TEST(NumberText, ParsesWholeTextsOnly)
{
    struct Case {
        const char* text;
        bool isNumber;
    } cases[] = {
        {"-5", true}, {"+1.25", true}, {"-1e3", true}, {"+7", true}, {"0x1A", true}, {"inf", true},
        {"nan", true}, {"-", false}, {"", false}, {" 5", false}, {"5 ", false}, {"+5 kg", false},
        {"=SUM(A1)", false}, {"@sum", false}, {"1,5", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberText::parseDouble(QString::fromUtf8(c.text)).has_value(), c.isNumber) << c.text;
}

} // namespace
