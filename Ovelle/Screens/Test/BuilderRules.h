#pragma once

#include "Exam/Exam.h"
#include "Exam/Roster.h"
#include "Library/ExamDocument.h"

#include <QLocale>
#include <QString>
#include <Qt>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

// The Test step's rules without a window: what its controls say and what its clicks and
// typed texts change. The boxes of BuilderView only call these and the model.
namespace BuilderRules {

// ---- Answer sheet ----------------------------------------------------------------------

// "Up to 100 fit on one page" for 1 … 100 questions, "Two pages per student" above.
QString questionCountCaption(int questionCount);

// The count the question field asks for when it is committed: the integer typed (in the
// locale, else plainly), clamped into int so an overlong number asks for the most rather
// than wrapping; none when the text holds no integer (the field then shows the stored
// count again). The test's setter clamps the result to 1 … 200.
std::optional<int> parseQuestionCount(const QString& text, const QLocale& locale = QLocale());

// "A–B" … "A–E" (an en dash) for 2 … 5 choices.
QString choicesTitle(int choiceCount);

// "No ID bubbles" for 0, else "<n> digits" (the same wording for 1).
QString idDigitsText(int idDigits);

// "The roster has <m>-digit IDs" while the test has fewer ID digits than the roster's
// longest ID; none otherwise (and for a roster without students).
std::optional<QString> rosterHint(int idDigits, const Roster& roster);

// The layout (counts, paper, versions) is fixed while a job runs or once the test holds
// any sheet, left-out ones included.
bool isLayoutLocked(const ExamDocument* selected, bool jobRunning);

// The notice under a locked layout.
QString lockNotice(bool jobRunning);

// ---- Answer key ------------------------------------------------------------------------

// "<n> to go" while questions are neither keyed nor dropped, else "Complete".
struct KeyStatus {
    QString text;
    bool complete = false;
    friend bool operator==(const KeyStatus&, const KeyStatus&) = default;
};
KeyStatus keyStatus(const Exam& exam);

// Whether a click adds to the answer rather than replacing it: Ctrl or Alt held (window
// managers often take Alt-click for moving windows, hence Ctrl too).
bool clickAddsChoice(Qt::KeyboardModifiers modifiers);

// The accepted set after one click on `choice`: adding, the choice is toggled and the
// others stay; otherwise the choice alone, or nothing when it was the only one.
std::set<int> clickedAnswer(const std::set<int>& accepted, int choice, bool adds);

// One change to a question's key, applied to the stored key.
using KeyEdit = std::function<void(QuestionKey&)>;

// Applies `edit` to the stored key of `question` through the test's setter (choices kept
// within the test, points clamped); nothing for a question the test no longer has.
void applyKeyEdit(Exam& exam, int question, const KeyEdit& edit);

// The points values the row's menu offers: 0.5, 1, 2, 3, 4, 5.
const std::vector<double>& pointsChoices();

// Points in the locale's shortest form: "0.5", "2"; "0,5" in German.
QString pointsText(double points, const QLocale& locale = QLocale());

// The row's points label: "×0.5"; empty for 1 point.
QString pointsLabel(double points, const QLocale& locale = QLocale());

// A Points menu item: the value, with "✓ " in front when it is the current points.
QString pointsMenuTitle(double value, double current, const QLocale& locale = QLocale());

// ---- Versions --------------------------------------------------------------------------

// "A only", "A and B", "A to C", "A to D" for 1 … 4 versions.
QString versionCountTitle(int count);

// "Order: 3, 1, 2 …": the first 24 master question numbers printed by the version, and
// " …" when the test has 25 or more questions.
QString orderLine(const ExamVersion& version, int questionCount);

// "Key: BA?A/C …": the version's key in printed order, the first 40 entries, "?" for an
// unkeyed one, and " …" when the test has 41 or more questions.
QString keyLine(const Exam& exam, int version);

// The text the order sheet opens with: every master question number, ", " between.
QString orderEditText(const ExamVersion& version);

// The numbers of a typed order, in typed order. Every character that is not a number
// character separates (commas, blanks, line breaks, signs); a piece made of anything but
// ASCII digits (½, ², full-width digits) is left out, as is one too large for 64 bits.
std::vector<std::int64_t> parseOrder(const QString& text);

// Stores a typed order on the version (1 … 3), or says why not. A number that does not
// fit an int fails as a number outside the test, never wrapping into a valid one.
std::optional<ExamError> setTypedOrder(Exam& exam, const std::vector<std::int64_t>& typed, int version);

// ---- Roster ----------------------------------------------------------------------------

// "26 students from “Period 3 Biology.csv”", or "26 students" without a source name;
// "students" for every count.
QString rosterCountText(const Roster& roster);

} // namespace BuilderRules
