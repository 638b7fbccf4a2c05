#pragma once

#include "Reports/Scoring.h"

#include <QLocale>
#include <QString>

// How the screens write a sheet's points and percentage.
namespace ScoreText {

// Points in the locale's shortest form: 12, 12.5, 1,250 ("12,5" under German).
QString points(double value, const QLocale& locale = QLocale());

// The whole percentage as printf's "%.0f%%" writes it, locale-free: 72.5 gives "72%";
// a score with nothing possible gives "0%".
QString percent(const SheetScore& score);

} // namespace ScoreText
