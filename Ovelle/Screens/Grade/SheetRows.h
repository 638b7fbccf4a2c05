#pragma once

#include "Library/ExamDocument.h"

#include <QLocale>
#include <QString>
#include <QUuid>

#include <vector>

// One row of the Grade step's sheet table, built afresh from the document each time.
struct SheetRow {
    QUuid id;
    int number = 0;
    QString student;    // "Grey, Ada"; "Not on roster", "Unknown" or "Sheet 3" without one
    QString studentID;  // the ID that counts, else the ID as read, else "—"
    QString version;    // "A" … "D"
    QString score;      // "8 / 10"
    QString percent;    // "80%"
    int open = 0;       // open flags (none on a left-out sheet)
    bool excluded = false;

    friend bool operator==(const SheetRow&, const SheetRow&) = default;
};

// The document's sheets as table rows, in ascending sheet number.
std::vector<SheetRow> sheetRows(const ExamDocument& document, const QLocale& locale = QLocale());

// The table's footer: "3 sheets graded", then " · 1 page not read" when pages are.
QString sheetsFooterText(const ExamDocument& document);

// The Review cell's accessible text: "Done", or "2 to review".
QString reviewCellText(int open);
