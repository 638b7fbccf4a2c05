/*
 * Builds the texts that describe one scanned sheet, and the title for its open marks. The
 * effective student ID is resolved first, because the name and the ID text both depend on it, and
 * the score is worked out against the document's exam. Nothing is kept between calls, so a change
 * to the sheet, roster or exam shows only once the header is built again.
 */
#include "Screens/Grade/SheetHeader.h"

#include "Exam/Exam.h"
#include "Reports/Scoring.h"
#include "Screens/Grade/ScoreText.h"

SheetHeader sheetHeader(const ExamDocument& document, const ScannedSheet& sheet, const QLocale& locale)
{
    SheetHeader header;
    const std::optional<QString> effective = sheet.effectiveStudentID();
    const std::optional<Student> student = effective ? document.roster.student(*effective) : std::nullopt;
    header.name = student ? student->displayName() : QStringLiteral("Sheet ") + QString::number(sheet.number);

    // An ID that counts is shown even when the roster has no such student; then only the name
    // falls back.
    QString id = effective ? *effective : sheet.readID;
    if (id.isEmpty())
        id = QStringLiteral("none");
    QStringList pages;
    for (int page : sheet.sourcePages)
        pages.append(QString::number(page));
    const QString separator = QStringLiteral(" \u00B7 ");
    // "p." and its page wrap as one word.
    header.details = QStringLiteral("ID ") + id + separator + QStringLiteral("Version ") + Choices::letter(sheet.version)
                     + separator + sheet.source + QStringLiteral(" p.\u00A0") + pages.join(QStringLiteral(", "));
    if (sheet.rescanned)
        header.details += separator + QStringLiteral("Rescanned ")
                          + locale.toString(sheet.rescanned->toDateTime().toLocalTime(), QLocale::ShortFormat);

    const SheetScore score = Scoring::score(sheet, document.exam);
    // Leaving a sheet out replaces the percentage alone; the points still show what it scored.
    header.percent = sheet.excluded ? QStringLiteral("Left out") : ScoreText::percent(score);
    header.points = ScoreText::points(score.earned, locale) + QStringLiteral(" of ")
                    + ScoreText::points(score.possible, locale);
    if (score.provisional)
        header.points += QStringLiteral(" so far");
    return header;
}

QString reviewMarksTitle(int open)
{
    return QStringLiteral("Review ") + QString::number(open) + (open == 1 ? QStringLiteral(" Mark") : QStringLiteral(" Marks"));
}
