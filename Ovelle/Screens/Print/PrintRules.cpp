/*
 * Turns a test, its roster and the print settings into the counts, captions and show-or-hide
 * answers of the Print step, with functions that keep no state. printsForRoster decides whether
 * the sheets go to students or are blank copies; the page count, the copies stepper and the
 * preview's fill all ask it, so they can't disagree. rosterCaption tests the roster and the toggle
 * itself, because it has a text for an empty roster too.
 */
#include "Screens/Print/PrintRules.h"

#include <QStringList>

#include <algorithm>

namespace PrintRules {

namespace {

// "<n> <noun>" with an "s" unless n is 1.
QString counted(int count, const QString& noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString copiesText(int copies)
{
    return counted(copies, QStringLiteral("blank sheet"));
}

QString pageCountText(int pages, Paper paper)
{
    return counted(pages, QStringLiteral("page")) + QStringLiteral(", ") + title(paper);
}

bool printsForRoster(const Roster& roster, bool forRoster)
{
    return forRoster && !roster.students.empty();
}

int sheetPageCount(const Exam& exam, const Roster& roster, bool forRoster, int copies)
{
    // With 28 students and a 2-page test this gives 56 pages whatever copies says; with the toggle
    // off and copies at 30 it gives 60.
    const int sheets = printsForRoster(roster, forRoster) ? static_cast<int>(roster.students.size())
                                                          : std::max(1, copies);
    return sheets * std::max(0, exam.pageCount());
}

QString rosterCaption(const Roster& roster, bool forRoster)
{
    // Tested before the toggle, so the import hint shows even when the toggle is on.
    if (roster.students.empty())
        return QStringLiteral("Import a roster on the Test step to print names and IDs on the sheets.");
    if (forRoster)
        return QStringLiteral("Each sheet has the student\u2019s name printed and ID bubbles filled, so no one "
                              "bubbles a wrong ID.");
    return {};
}

bool showsCopies(const Roster& roster, bool forRoster)
{
    return !printsForRoster(roster, forRoster);
}

QStringList versionTitles(const Exam& exam)
{
    QStringList titles;
    for (int version = 0; version < exam.versionCount(); ++version)
        titles.append(Choices::letter(version));
    return titles;
}

QString versionCaption(const Exam& exam)
{
    return exam.versionCount() == 1 ? QStringLiteral("Add versions B to D on the Test step.") : QString();
}

QuestionSheetShown questionSheetShown(const Exam& exam)
{
    // The order matters: questions alone only says that texts exist, so testing it first would
    // give the notice for matching texts too.
    if (exam.hasMatchingQuestions())
        return QuestionSheetShown::group;
    return exam.questions ? QuestionSheetShown::notice : QuestionSheetShown::nothing;
}

QString questionSheetCaption(const Exam& exam, int version)
{
    if (exam.versionCount() < 2)
        return QStringLiteral("The questions to hand out with the answer sheets, numbered and lettered to match them.");
    return QStringLiteral("The questions for version ") + Choices::letter(version) + QStringLiteral(", in its order")
        + (exam.shuffleChoices ? QStringLiteral(" with its choice order") : QString())
        + QStringLiteral(", so they match its answer sheet.");
}

QString questionSheetNotice()
{
    return QStringLiteral("The question sheet is off: the number of questions or choices changed since this test was "
                          "made from a starter quiz.");
}

bool showsUnfinishedKeyTip(const Exam& exam)
{
    return !exam.unkeyedQuestions().empty();
}

bool showsPagePicker(const Exam& exam)
{
    return exam.pageCount() > 1;
}

int previewPage(const Exam& exam, int chosenPage)
{
    // The inner max keeps the upper bound at 1 or more, as std::clamp needs bounds in order. Page
    // 3 chosen on a 2-page test gives 2.
    return std::clamp(chosenPage, 1, std::max(1, exam.pageCount()));
}

std::optional<SheetFill> previewFill(const Roster& roster, bool forRoster)
{
    if (!printsForRoster(roster, forRoster))
        return std::nullopt;
    // The check above has ruled out an empty roster, which front() relies on.
    const Student first = roster.sortedStudents().front();
    return SheetFill{first.displayName(), first.id, false};
}

QString previewAccessibleName(int version)
{
    return QStringLiteral("Preview of version ") + Choices::letter(version) + QStringLiteral(" answer sheet");
}

} // namespace PrintRules
