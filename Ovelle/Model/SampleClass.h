#pragma once

#include "Exam/Exam.h"
#include "Exam/Roster.h"
#include "Sheets/ScanSimulator.h"

#include <QByteArray>
#include <QUuid>
#include <optional>
#include <vector>

// The made-up sample class: a fixed test, a roster of 26 students, answers drawn for
// them from an ability and difficulty model, and a simulated scan of their sheets. It
// lets a teacher try the whole flow without printing or scanning, and it is the
// project's standing end-to-end test. Everything is seeded: every run makes the same
// test, answers and scan.
namespace SampleClass {

// 3C9E51A0-7B42-4D1E-9A6F-2B8D4E7C1A05: the app reopens the sample by it.
QUuid sampleExamID();

// "Sample Class: Cells & Organelles": 30 questions, 4 choices, 6-digit IDs, US Letter,
// seed 20261001, the fixed key, versions A and B; created three days before now.
Exam sampleExam();

// 26 students with IDs 204501 … 204526, from "Period 3 Biology.csv".
Roster sampleRoster();

// One filled-in sheet per student, in the roster's display order, with the sample's
// irregular sheets (a faint mark, a double mark, a blank row, a check stroke, an
// erasure, an ID not on the roster, a faintly bubbled ID).
std::vector<SimulatedSheet> simulatedSheets(const Exam& exam, const Roster& roster);

// The 27 page images of the sample scan, in scan order: the 26 sheets at 150 dpi with
// their distortions, with a blank page at index 17. Rendered concurrently.
std::vector<GrayImage> samplePages();

// The sample scan as a PDF (27 pages of 612 × 792 points); none only when the PDF
// cannot be made.
std::optional<QByteArray> sampleScan();

// Places (in display order) of the deliberately irregular sheets.
namespace Irregular {
constexpr int faintMark = 2;        // position 5 answered lightly
constexpr int doubleMark = 6;       // position 12 carries two marks
constexpr int blankRow = 10;        // position 20 left blank
constexpr int checkStroke = 14;     // position 8 answered with a check
constexpr int erasure = 18;         // an erasure beside position 3's answer
constexpr int idNotOnRoster = 21;   // bubbles 204599
constexpr int faintID = 23;         // ID bubbled lightly
} // namespace Irregular

// The page index of the blank page in the scan.
constexpr int blankPageIndex = 17;

} // namespace SampleClass
