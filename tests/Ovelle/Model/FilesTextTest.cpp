#include "Model/Files.h"

#include "Support/Text.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using Files::ContentType;

// The suggested name rule, with the faults it mends: control characters and line
// breaks, a leading dot (a hidden file here).
TEST(SuggestedFileName, Table)
{
    const QString letters130 = QString(130, QLatin1Char('a')).replace(5, 1, QLatin1Char('b'));
    const struct Case {
        QString name;
        ContentType type;
        QString expected;
    } cases[] = {
        {QStringLiteral(" Unit 3/4: Review "), ContentType::pdf, QStringLiteral("Unit 3-4- Review.pdf")},
        {QStringLiteral("   "), ContentType::commaSeparatedText, QStringLiteral("Ovelle.csv")},
        {QString(), ContentType::pdf, QStringLiteral("Ovelle.pdf")},
        {QStringLiteral("Quiz 3 Scores"), ContentType::commaSeparatedText, QStringLiteral("Quiz 3 Scores.csv")},
        {letters130, ContentType::pdf, letters130.left(120) + QStringLiteral(".pdf")},
        {QStringLiteral("Unit\n3\tReview\r\n"), ContentType::pdf, QStringLiteral("Unit3Review.pdf")},
        {QStringLiteral("Week\u20281 \u0007Bell"), ContentType::pdf, QStringLiteral("Week1 Bell.pdf")},
        {QStringLiteral(".hidden"), ContentType::pdf, QStringLiteral("hidden.pdf")},
        {QStringLiteral(" . ..hidden quiz"), ContentType::pdf, QStringLiteral("hidden quiz.pdf")},
        {QStringLiteral("..."), ContentType::pdf, QStringLiteral("Ovelle.pdf")},
        {QStringLiteral("v1.2 Quiz."), ContentType::pdf, QStringLiteral("v1.2 Quiz..pdf")},
        {QStringLiteral("\u00A0Caf\u00E9\u2003"), ContentType::pdf, QStringLiteral("Caf\u00E9.pdf")},
        // Straight double quotes, which the save panel reads as marks around several names.
        {QStringLiteral("Bio & Chem \"Final\" Period 2 Scores"), ContentType::commaSeparatedText,
         QStringLiteral("Bio & Chem \u201CFinal\u201D Period 2 Scores.csv")},
        {QStringLiteral(" \"Quiz\"-\"B\" (\"C\")"), ContentType::pdf,
         QStringLiteral("\u201CQuiz\u201D-\u201CB\u201D (\u201CC\u201D).pdf")},
        {QStringLiteral("12\" ruler"), ContentType::pdf, QStringLiteral("12\u201D ruler.pdf")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Files::suggestedFileName(c.name, c.type), c.expected) << c.name.toStdString();
}

// 120 characters may be far more than the 255 bytes a file name can hold: the name is cut
// further, between user-perceived characters, with its extension kept.
TEST(SuggestedFileName, FitsTheFileNameLimitInBytes)
{
    const QString grin = QStringLiteral("\U0001F600");                                       // 4 bytes
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");  // 25 bytes
    const struct Case {
        QString character;
        int kept;
    } cases[] = {{grin, 62}, {family, 10}};
    for (const Case& c : cases) {
        QString name;
        for (int i = 0; i < 120; ++i)
            name += c.character;
        const QString suggested = Files::suggestedFileName(name, ContentType::pdf);
        EXPECT_LE(suggested.toUtf8().size(), 255);
        EXPECT_EQ(suggested, c.character.repeated(c.kept) + QStringLiteral(".pdf"));
    }
    // Under the limit nothing more is cut: 120 two-byte letters make 244 bytes.
    const QString accents = QStringLiteral("\u00E9").repeated(120);
    EXPECT_EQ(Files::suggestedFileName(accents, ContentType::commaSeparatedText), accents + QStringLiteral(".csv"));
}

// Report dates come from ICU in the given locale: long and medium styles, no weekday,
// no time.
TEST(DateText, LongAndMediumStylesInTheLocale)
{
    const QDateTime moment(QDate(2026, 12, 16), QTime(12, 0));
    const struct Case {
        QString locale;
        Files::DateStyle style;
        QString expected;
    } cases[] = {
        {QStringLiteral("en_US"), Files::DateStyle::long_, QStringLiteral("December 16, 2026")},
        {QStringLiteral("en_US"), Files::DateStyle::medium, QStringLiteral("Dec 16, 2026")},
        {QStringLiteral("de_DE"), Files::DateStyle::long_, QStringLiteral("16. Dezember 2026")},
        {QStringLiteral("de_DE"), Files::DateStyle::medium, QStringLiteral("16.12.2026")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Files::dateText(c.style, moment, c.locale), c.expected) << c.locale.toStdString();
    // Without a locale the application's is used (the test main sets US English).
    EXPECT_EQ(Files::dateText(Files::DateStyle::long_, moment), QStringLiteral("December 16, 2026"));
}

} // namespace
