/*
 * Formats the window's and sidebar's wording from the values passed in, keeping no state. Texts
 * about an open document count its sheets afresh on each call, while the row texts rely on the
 * counts already held in the summary, so no document has to be at hand to caption a row.
 */
#include "Shell/ShellTexts.h"

namespace ShellTexts {

int gradedCount(const ExamDocument& document)
{
    int count = 0;
    for (const ScannedSheet& sheet : document.sheets)
        count += sheet.excluded ? 0 : 1;
    return count;
}

QString windowTitle(const ExamDocument* selected)
{
    return selected ? selected->exam.title : QStringLiteral("Ovelle");
}

QString windowSubtitle(const ExamDocument* selected)
{
    if (!selected)
        return {};
    const QString questions = QStringLiteral("%1 questions").arg(selected->exam.questionCount);
    const int graded = gradedCount(*selected);
    if (graded == 0)
        return questions;
    return questions + QStringLiteral(" \u00B7 %1 graded").arg(graded);
}

QString reviewStepLabel(int openItems)
{
    return openItems > 0 ? QStringLiteral("Review (%1)").arg(openItems) : QStringLiteral("Review");
}

QString deleteTitle(const ExamDocument& document)
{
    // The title goes in with a single arg(), whose result isn't scanned again, so a title
    // containing "%1" shows as typed.
    return QStringLiteral("Delete \u201C%1\u201D?").arg(document.exam.title);
}

QString deleteMessage(const ExamDocument& document)
{
    if (document.sheets.empty())
        return QStringLiteral("The test and its roster are removed.");
    // Left-out sheets go with the test too, so this can exceed the subtitle's number: 5 sheets
    // with 2 left out read "3 graded" there and "5 graded sheets" here.
    const auto count = document.sheets.size();
    if (count == 1)
        return QStringLiteral("Its 1 graded sheet and scan are removed too. This can\u2019t be undone.");
    return QStringLiteral("Its %1 graded sheets and scans are removed too. This can\u2019t be undone.").arg(count);
}

QString deleteMenuTitle(const TestSummary& test)
{
    return QStringLiteral("Delete \u201C%1\u201D\u2026").arg(test.title);
}

QString rowSummary(const TestSummary& test)
{
    // The graded count takes the place of the question count: 20 questions, 12 graded and 3
    // versions read "12 graded · 3 versions".
    QString summary = test.gradedSheets > 0 ? QStringLiteral("%1 graded").arg(test.gradedSheets)
                                            : QStringLiteral("%1 questions").arg(test.questionCount);
    if (test.versionCount >= 2)
        summary += QStringLiteral(" \u00B7 %1 versions").arg(test.versionCount);
    return summary;
}

QString reviewBadge(int openItems)
{
    return openItems > 0 ? QStringLiteral("%1 to review").arg(openItems) : QString();
}

} // namespace ShellTexts
