#pragma once

#include "Library/ExamDocument.h"
#include "Library/ScannedSheet.h"
#include "Model/AppModel.h"
#include "Model/StudentIndex.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <Qt>
#include <optional>
#include <vector>

// What the Review step shows and how its keys and lists behave, as pure functions of the
// stored test: the widgets only draw these texts and call the model with these values, so
// every rule here is tested without a window.

// The colours of the Review step by meaning; the widgets turn them into palette colours.
enum class ReviewTint { primary, secondary, secondaryHalf, accent, red, orange, purple, green };

// One line of the Review list: its symbol and colour, its title, and the second line
// (`detail` while open, `done` once settled).
struct ReviewRow {
    QString icon;
    ReviewTint color = ReviewTint::secondary;
    QString title;
    QString detail;
    std::optional<QString> done;

    // The symbol and colour actually drawn: a settled row shows the green check mark.
    QString shownIcon() const;
    ReviewTint shownColor() const;
    QString shownDetail() const { return done.value_or(detail); }

    static ReviewRow of(const ScanIssue& issue);
    static ReviewRow of(const ScannedSheet& sheet, const ReviewFlag& flag);

    friend bool operator==(const ReviewRow&, const ReviewRow&) = default;
};

namespace ReviewRules {

// ---- The list and its frame ----------------------------------------------------------------

// A decision as the list and the pane's header word it: "Set to C", "ID 517", "Left blank",
// "Accepted", "Left out".
QString resolutionText(const Resolution& resolution);

// The roster student the sheet counts for (its effective ID on the roster), if any.
std::optional<Student> rosterStudent(const ExamDocument& document, const ScannedSheet& sheet);

// The student's `displayName`, or "Sheet <n>" when the sheet has no student on the roster.
QString studentName(const ExamDocument& document, const ScannedSheet& sheet);

// "Sheet <n>", then " · <displayName>" when the sheet's student is on the roster.
QString sectionTitle(const ExamDocument& document, const ScannedSheet& sheet);

// The list's header: "<n> to settle" in the text colour, or "All settled" in green.
struct Header {
    QString text;
    ReviewTint color = ReviewTint::primary;
    friend bool operator==(const Header&, const Header&) = default;
};
Header listHeader(int openItems);

// The step's placeholder when the test has no Review items.
struct Placeholder {
    QString title;
    QString description;
    bool seeResults = false;  // offers "See Results"
    friend bool operator==(const Placeholder&, const Placeholder&) = default;
};
Placeholder emptyPlaceholder(const ExamDocument& document);

// The detail pane with nothing chosen: "<n> to Review" and the hint naming the Next Open
// Item shortcut as this desktop writes it.
QString detailPlaceholderTitle(int openItems);
QString detailPlaceholderDescription();

// The item the step shows when it appears: the current selection while it is one of the
// items, else the first open item, else the first item; none for an empty list.
std::optional<AppModel::ReviewItem> validSelection(const ExamDocument& document,
                                                   const std::optional<AppModel::ReviewItem>& current);

// ---- The flag pane ---------------------------------------------------------------------------

// "Question 5 (Q13 on version A): Two marks", "Student ID", "Missing Page".
QString flagTitle(const Exam& exam, const ScannedSheet& sheet, const ReviewFlag& flag);
// "<student name> · Version <L> · <source>".
QString flagSubtitle(const ExamDocument& document, const ScannedSheet& sheet);

// A fill as a whole percent: min(fill, 1) × 100 with its fraction cut off (0.29 shows 28,
// as the product is just under 29); 0 for a fill below 0 or not a number.
int fillPercent(double fill);
// The width of a fill's bar in a track `track` wide: at least 4, at most the track.
double fillBarWidth(double fill, double track = 220);
// Accent from 0.5, orange from 0.2, else the secondary colour at half strength.
ReviewTint fillTint(double fill);
// "A: 20 percent filled".
QString fillBarLabel(int choice, double fill);
// "Scanned bubbles for this question. B 20% filled, C 49% filled", or "… None look filled.".
QString bubblesLabel(const std::vector<double>& fills);

// What a key pressed on an answer flag's body does.
struct AnswerKey {
    enum class Action { none, choice, blank, useSuggestion };
    Action action = Action::none;
    int choice = 0;
    friend bool operator==(const AnswerKey&, const AnswerKey&) = default;
};
// A to E up to the test's choice count choose; Delete and Backspace leave it blank; Return
// and Enter take the darkest mark only while it is offered. Any key with Shift, Ctrl, Alt
// or Meta does nothing.
AnswerKey answerKey(int key, Qt::KeyboardModifiers modifiers, int choiceCount, bool suggestionOffered);

// The "Use <L>" button is there: a suggestion and no decision yet.
bool offersSuggestion(const ReviewFlag& flag);

// Open blank flags of the sheet (this one included while open); the mark-all button shows
// on a blank flag when there are at least two.
int openBlankCount(const ScannedSheet& sheet);
std::optional<QString> markAllTitle(const ScannedSheet& sheet, const ReviewFlag& flag);

// "Press a letter, Delete for blank, or Return for the darkest mark. Ctrl+[ and Ctrl+] move
// through the list." with this desktop's names for the shortcuts. A row read in a shadow
// (flaggedInShadow) has no darkest mark for Return to take: "Press a letter, or Delete for
// blank. …".
QString answerKeysHint(bool inShadow = false);

// ---- The student-ID body ------------------------------------------------------------------

// The normalized effective IDs of the other sheets that are not left out.
QSet<QString> takenIDs(const ExamDocument& document, const ScannedSheet& sheet);
bool hasSheet(const Student& student, const QSet<QString>& taken);

// Counts the positions, from the right end, where the two texts hold the same character,
// up to the shorter length: 617 and 17 give 2; 617 and 647 give 2.
int matchingTrailingCharacters(const QString& a, const QString& b);

// The roster rows for a search. A search (spaces and tabs trimmed, lower-cased) keeps, in
// roster order, the students whose lower-cased display name or stored ID contains it. An
// empty search lists everyone, stable-sorted: students without a sheet first, then the
// higher name-line score, then more trailing characters matching the read ID.
std::vector<Student> rosterChoices(const ExamDocument& document, const ScannedSheet& sheet, const QString& search);
// The same from the index of the document's roster, made once for the roster: what the
// pane uses, so that an item of a whole school's roster shows at once.
std::vector<Student> rosterChoices(const StudentIndex& index, const ExamDocument& document, const ScannedSheet& sheet,
                                   const QString& search);

// The ASCII digits of a typed ID in order ("12a3" gives "123"; "1½2" gives "12"); other
// number characters are not digits a student ID can hold.
QString typedDigits(const QString& typed);

// "Keep ID <read ID>" when the read ID is not empty and holds no "?".
std::optional<QString> keepIDTitle(const ScannedSheet& sheet);

// "Read as: 4?7", "Read as: nothing".
QString readAsText(const ScannedSheet& sheet);

// ---- The unread-page pane ---------------------------------------------------------------

// "<source>, page <n>".
QString issueSource(const ScanIssue& issue);
// "Grade as Version" is offered for a page without a readable code whose picture is stored.
bool offersGradeAsVersion(const ScanIssue& issue);
// "Version A" … one per version of the test.
QStringList versionItems(const Exam& exam);

} // namespace ReviewRules
