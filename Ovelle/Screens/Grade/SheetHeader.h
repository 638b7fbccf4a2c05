#pragma once

#include "Library/ExamDocument.h"

#include <QLocale>
#include <QString>

// The texts at the top of the sheet detail.
struct SheetHeader {
    QString name;     // "Ada Grey", or "Sheet 3" when no roster student is found
    QString details;  // "ID 1001 · Version A · scan.pdf p. 1, 2" (· Rescanned <date>)
    QString percent;  // "80%", or "Left out"
    QString points;   // "8 of 10", " so far" while marks are still open

    friend bool operator==(const SheetHeader&, const SheetHeader&) = default;
};

// The header of `sheet` of `document`. The rescan date is written in `locale`'s short
// date and time, in the machine's time zone.
SheetHeader sheetHeader(const ExamDocument& document, const ScannedSheet& sheet, const QLocale& locale = QLocale());

// "Review 1 Mark", "Review 3 Marks".
QString reviewMarksTitle(int open);
