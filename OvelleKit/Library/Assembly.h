#pragma once

#include "Exam/Exam.h"
#include "Exam/Roster.h"
#include "Library/ScannedSheet.h"
#include "Scan/PageOutcome.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <map>
#include <set>
#include <vector>

// What one assembly produced: the new sheets, the unusable pages, and the JPEG page
// pictures to store under the identifiers that those sheets and issues refer to.
struct AssemblyResult {
    std::vector<ScannedSheet> sheets;     // in the order of their first pages
    std::vector<ScanIssue> issues;        // in page order
    std::map<QUuid, QByteArray> images;   // exactly the pictures referred to above
};

// Turning a scan's page reads into students' sheets, and keeping the sheets'
// student-ID flags current. Pure functions: no files, no state between calls.
namespace Assembly {

// Groups page reads (scan order, answer-key pages already taken out) into new sheets
// numbered after the highest existing number, makes issues of the pages that can't be
// used, and derives the new sheets' student-ID flags against `existing` (every sheet
// already graded for the test, left-out ones included; they are not changed or
// returned). Never fails.
AssemblyResult assemble(const std::vector<PageOutcome>& pages, const Exam& exam, const Roster& roster,
                        const std::vector<ScannedSheet>& existing);

// The note of a question flag: "No bubble is filled.", "C and B are both marked.",
// "Only a light mark on B." … The letters are the row's bubbles filled to the faint
// level, darkest first. A row read in a shadow (MarkRead::inShadow) says so and what to
// do, whatever its flag.
QString flagNote(MarkFlag kind, const MarkRead& mark);

// The ID bubbled in the student-ID columns: one digit per column, "?" for an unclear
// or unbubbled column inside the ID, unbubbled columns at either end dropped; empty
// when nothing is bubbled.
QString readIDString(const std::vector<MarkRead>& idColumns);

// Closes a pending sheet: appends a missing-page flag when one of the test's sheet
// pages was not joined, then appends the sheet to `finished`.
void finishSheet(ScannedSheet sheet, const std::set<int>& pagesSeen, int questionCount,
                 std::vector<ScannedSheet>& finished);

// Re-derives every sheet's student-ID flag in list order (duplicates are found against
// earlier sheets). Settled student-ID flags, other flags, every other field and the
// order of the sheets are kept; an open flag replaced by another open flag keeps its
// id. Refreshing a refreshed list changes nothing.
std::vector<ScannedSheet> refreshFlags(std::vector<ScannedSheet> sheets, const Exam& exam, const Roster& roster);

// The student-ID flag one sheet needs (zero or one, with a fresh id), given the test's
// ID digits, the roster's students and `seen`: normalized student ID → number of the
// first earlier sheet registered with it.
std::vector<ReviewFlag> studentIDFlags(const ScannedSheet& sheet, const Exam& exam,
                                       const std::vector<Student>& students,
                                       const std::map<QString, int>& seen);

} // namespace Assembly
