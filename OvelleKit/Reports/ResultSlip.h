#pragma once

#include "Exam/Exam.h"
#include "Exam/Roster.h"
#include "Library/ScannedSheet.h"

#include <QString>
#include <optional>
#include <vector>

// The short note handed back to one student: who, which version, the score and the
// questions answered wrongly, numbered and lettered as on the student's own sheet.
struct ResultSlip {
    // One wrongly answered question.
    struct Miss {
        int number = 1;                // as printed on the student's version, from 1
        std::optional<QString> given;  // the student's printed letter; none when unanswered
        QString correct;               // accepted printed letters joined by "/", e.g. "A/C"

        friend bool operator==(const Miss&, const Miss&) = default;
    };

    QString name;       // "Ada Grey", "Student 1234" or "Sheet 7"
    QString studentID;  // as the roster stores it, else as read, else empty
    QString version;    // "A" … "E", "?" for any other index
    double earned = 0;
    double possible = 0;
    std::vector<Miss> misses;  // printed order
    bool showsVersion = false; // the test has two or more versions

    // earned ÷ possible × 100, or 0 when nothing is possible.
    double percent() const;

    friend bool operator==(const ResultSlip&, const ResultSlip&) = default;
};

namespace Reports {

// How many slips go on a printed page; the raw value is that number.
enum class SlipLayout { onePerPage = 1, fourPerPage = 4 };

std::vector<SlipLayout> allSlipLayouts();  // onePerPage, fourPerPage
int rawValue(SlipLayout layout);
// 1 and 4 give their layouts; any other number none.
std::optional<SlipLayout> slipLayoutFromRawValue(int raw);

// One slip per sheet that is not left out, sorted for printing: students found in the
// roster first, then by sort name (localized standard order), then by sheet number.
std::vector<ResultSlip> makeResultSlips(const Exam& exam, const Roster& roster, const std::vector<ScannedSheet>& sheets);

// The slip of one sheet under the given name and ID. A sheet whose version is not among
// the test's gets no misses (its printed order is unknown).
ResultSlip resultSlip(const ScannedSheet& sheet, const Exam& exam, const QString& name, const QString& studentID);

} // namespace Reports
