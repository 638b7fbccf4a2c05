/*
 * Turns a document into the plain values the sheet table shows, and words its footer and review
 * texts. Each sheet's ID is matched against the roster and its score computed anew on each call.
 * The rows hold their own strings and numbers, so a new set can be compared with an earlier one to
 * find what changed.
 */
#include "Screens/Grade/SheetRows.h"

#include "Exam/Exam.h"
#include "Reports/Scoring.h"
#include "Screens/Grade/ScoreText.h"

#include <algorithm>

namespace {

// Only a count of exactly 1 is singular, so 0 gives "0 sheets". The plural just adds "s", which
// suits the nouns passed here.
QString counted(qsizetype count, const QString& noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

std::vector<SheetRow> sheetRows(const ExamDocument& document, const QLocale& locale)
{
    const std::vector<const ScannedSheet*> sheets = document.sheetsByNumber();

    // Without a roster, "Not on roster" would say nothing useful, so such rows are named by sheet
    // number.
    const bool hasRoster = !document.roster.students.empty();
    std::vector<SheetRow> rows;
    rows.reserve(sheets.size());
    for (const ScannedSheet* sheet : sheets) {
        SheetRow row;
        row.id = sheet->id;
        row.number = sheet->number;
        const std::optional<QString> effective = sheet->effectiveStudentID();
        std::optional<Student> student;
        if (effective) {
            row.studentID = *effective;
            student = document.roster.student(*effective);
        } else {
            // An ID that was read but does not count is shown here, yet it is not looked up, so
            // the student stays "Unknown".
            row.studentID = sheet->readID.isEmpty() ? QStringLiteral("\u2014") : sheet->readID;
        }
        if (student)
            row.student = student->sortName();
        else if (hasRoster)
            row.student = effective ? QStringLiteral("Not on roster") : QStringLiteral("Unknown");
        else
            row.student = QStringLiteral("Sheet ") + QString::number(sheet->number);
        row.version = Choices::letter(sheet->version);
        const SheetScore score = Scoring::score(*sheet, document.exam);
        row.score = ScoreText::points(score.earned, locale) + QStringLiteral(" / ")
                    + ScoreText::points(score.possible, locale);
        row.percent = ScoreText::percent(score);
        row.open = static_cast<int>(sheet->openFlags().size());
        // Score and percent are filled for a left-out sheet too; SheetTableModel decides from this
        // flag what to hide.
        row.excluded = sheet->excluded;
        rows.push_back(std::move(row));
    }
    return rows;
}

QString sheetsFooterText(const ExamDocument& document)
{
    QString text = counted(static_cast<qsizetype>(document.gradedSheets().size()), QStringLiteral("sheet"))
                   + QStringLiteral(" graded");
    const auto unread = static_cast<qsizetype>(document.openIssues().size());
    if (unread >= 1)
        text += QStringLiteral(" \u00B7 ") + counted(unread, QStringLiteral("page")) + QStringLiteral(" not read");
    return text;
}

QString reviewCellText(int open)
{
    return open == 0 ? QStringLiteral("Done") : QString::number(open) + QStringLiteral(" to review");
}
