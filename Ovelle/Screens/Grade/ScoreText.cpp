#include "Screens/Grade/ScoreText.h"

#include "Support/NumberText.h"

namespace ScoreText {

QString points(double value, const QLocale& locale)
{
    // 'f' with the shortest precision: 'g' would switch to an exponent for 20000.
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

QString percent(const SheetScore& score)
{
    return NumberText::fixed(score.percent(), 0) + QLatin1Char('%');
}

} // namespace ScoreText
