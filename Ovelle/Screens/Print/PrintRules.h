#pragma once

#include "Exam/Exam.h"
#include "Exam/Roster.h"
#include "Sheets/SheetRenderer.h"

#include <QString>

#include <optional>

// What the Print step shows, worked out from the test, its roster and the model's print
// settings alone, so every caption, count and choice is checked without a window.
namespace PrintRules {

// The copies a teacher can ask for.
constexpr int minCopies = 1;
constexpr int maxCopies = 500;

// "1 blank sheet", "30 blank sheets".
QString copiesText(int copies);

// "1 page, A4", "30 pages, US Letter".
QString pageCountText(int pages, Paper paper);

// The number of answer-sheet pages the Print button sends: sheets × pages of one sheet,
// the sheets being one per roster student when printing for a roster that has students,
// else the copies (at least one). Worked out, never built up page by page, and always
// the length of the model's page list for the same settings.
int sheetPageCount(const Exam& exam, const Roster& roster, bool forRoster, int copies);

// Whether the roster toggle takes effect: it is on and the roster has students.
bool printsForRoster(const Roster& roster, bool forRoster);

// The caption under the roster toggle; empty when there is none (students, toggle off).
QString rosterCaption(const Roster& roster, bool forRoster);

// Whether the copies stepper shows: unless the toggle takes effect.
bool showsCopies(const Roster& roster, bool forRoster);

// The version segments' titles: "A" … for each version of the test.
QStringList versionTitles(const Exam& exam);

// "Add versions B to D on the Test step." under a one-version picker; empty otherwise.
QString versionCaption(const Exam& exam);

// What stands where the question sheet goes: its group (the texts match the test), a
// notice (texts that no longer match), or nothing (no texts).
enum class QuestionSheetShown { group, notice, nothing };
QuestionSheetShown questionSheetShown(const Exam& exam);

// The Question Sheet group's caption for the version chosen for printing.
QString questionSheetCaption(const Exam& exam, int version);

// The notice shown instead of the group when the question texts don't fit the test.
QString questionSheetNotice();

// Whether the orange "The key isn’t finished" tip shows.
bool showsUnfinishedKeyTip(const Exam& exam);

// Whether the preview's page picker shows: more than one page per sheet.
bool showsPagePicker(const Exam& exam);

// The page the preview draws: the chosen page, within the sheet's pages.
int previewPage(const Exam& exam, int chosenPage);

// What the preview pre-prints: the first student in display order when the toggle takes
// effect, else nothing. Never the answer-key fill.
std::optional<SheetFill> previewFill(const Roster& roster, bool forRoster);

// "Preview of version B answer sheet".
QString previewAccessibleName(int version);

} // namespace PrintRules
