#pragma once

#include "Exam/Exam.h"
#include "Exam/Roster.h"
#include "Library/ScannedSheet.h"

#include <QByteArray>
#include <QString>
#include <limits>
#include <vector>

// The gradebook export: one CSV row per counted sheet and one per roster student without
// a counted sheet, rows of roster students first, sorted by name. Pure functions.
namespace Gradebook {

// One line before sorting.
struct Row {
    bool matched = false;  // the row belongs to a roster student
    // The student's sort name when matched; otherwise the sheet's student ID ("" without).
    QString sortName;
    int number = std::numeric_limits<int>::max();  // the sheet's number; the largest without a sheet
    std::vector<QString> fields;

    friend bool operator==(const Row&, const Row&) = default;
};

// "Student ID", "Last Name", "First Name", "Version", "Score", "Possible", "Percent".
const std::vector<QString>& columns();

// The whole file as text, without the byte-order mark: the header, then one line per
// row, every line ending in CR LF. Without answers the "Q" columns are left out.
// Fields go through the CSV writer's formula guard and quoting.
QString gradebookCSV(const Exam& exam, const Roster& roster, const std::vector<ScannedSheet>& sheets,
                     bool includeAnswers);

// The file's bytes: the UTF-8 byte-order mark, then the text in UTF-8.
QByteArray csvData(const QString& text);

// Points as text: a whole value as a plain integer ("3"), otherwise at most two
// decimals with trailing zeros dropped ("2.5", "2.25", "0.33"; 2.001 gives "2").
QString numberText(double value);

} // namespace Gradebook
