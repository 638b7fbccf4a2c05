/*
 * Turns scored sheets and the roster into CSV text. gradebookCSV first builds a row per counted
 * sheet and remembers which roster students those sheets matched, then adds rows for the students
 * left over, sorts both kinds together and joins them under the header. Fields are placed by
 * position only, so both kinds of row must keep the header's column order.
 */
#include "Gradebook.h"

#include "Exam/CSV.h"
#include "Reports/ClassOrder.h"
#include "Reports/Scoring.h"
#include "Support/NumberText.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace Gradebook {

const std::vector<QString>& columns()
{
    static const std::vector<QString> titles = {
        QStringLiteral("Student ID"), QStringLiteral("Last Name"), QStringLiteral("First Name"),
        QStringLiteral("Version"),    QStringLiteral("Score"),     QStringLiteral("Possible"),
        QStringLiteral("Percent"),
    };
    return titles;
}

QString numberText(double value)
{
    if (value == std::round(value)) {
        // Points are never negative, but a sum can be −0: write it as 0.
        return value == 0 ? QStringLiteral("0") : NumberText::fixed(value, 0);
    }
    QString text = NumberText::fixed(value, 2);
    if (!text.contains(QLatin1Char('.')))
        return text;  // nan
    // 2.50 becomes 2.5, while 3.00 becomes "3." and then loses its point below.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A small negative such as -0.001 rounds to -0.00, which the stripping above would leave as
    // -0.
    if (text == QLatin1String("-0"))
        return QStringLiteral("0");
    return text;
}

QByteArray csvData(const QString& text)
{
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString gradebookCSV(const Exam& exam, const Roster& roster, const std::vector<ScannedSheet>& sheets,
                     bool includeAnswers)
{
    const int questionCount = std::max(0, exam.questionCount);
    std::vector<Row> rows;
    std::set<QString> matchedIDs;
    const RosterIndex index(roster);

    for (const ScannedSheet& sheet : sheets) {
        if (sheet.excluded)
            continue;
        const SheetScore score = Scoring::scoreSheet(sheet, exam);
        const QString id = sheet.effectiveStudentID().value_or(QString());
        std::optional<Student> student;
        if (!id.isEmpty()) {
            student = index.student(id);
            // Keeps the roster's own ID in normalized form, because the roster loop below looks it
            // up that way. Two sheets of one student give two rows but a single entry here.
            if (student)
                matchedIDs.insert(normalizedStudentID(student->id));
        }

        Row row;
        row.number = sheet.number;
        if (student) {
            row.matched = true;
            row.sortName = student->sortName();
            row.fields = {student->id, student->lastName, student->firstName};
        } else {
            row.sortName = id;
            // Without an ID, the First Name column carries a label such as "Sheet 7", so the row
            // can still be traced to its sheet.
            row.fields = {id, QString(), id.isEmpty() ? QStringLiteral("Sheet ") + QString::number(sheet.number) : QString()};
        }
        row.fields.push_back(Choices::letter(sheet.version));
        row.fields.push_back(numberText(score.earned));
        row.fields.push_back(numberText(score.possible));
        row.fields.push_back(NumberText::fixed(score.percent(), 1));
        // A blank answer still takes an empty field; skipping it would shift every later answer
        // one Q column to the left.
        if (includeAnswers)
            for (const std::optional<int>& response : score.responses)
                row.fields.push_back(response ? Choices::letter(*response) : QString());
        rows.push_back(std::move(row));
    }

    for (const Student& student : roster.students) {
        if (matchedIDs.count(normalizedStudentID(student.id)))
            continue;
        // The row's number keeps its default, the largest int, so it sorts after a sheet's row
        // with an equal sort name.
        Row row;
        row.matched = true;
        row.sortName = student.sortName();
        // Score and Percent stay empty rather than 0, which tells a student without a counted
        // sheet from one who earned nothing.
        row.fields = {student.id, student.lastName, student.firstName, QString(), QString(),
                      numberText(exam.totalPoints()), QString()};
        // Pads the row with empty answers to the header's width: 7 + 20 = 27 fields for 20
        // questions.
        if (includeAnswers)
            row.fields.resize(row.fields.size() + static_cast<std::size_t>(questionCount));
        rows.push_back(std::move(row));
    }

    sortInClassOrder(rows, [](const Row& row) { return ClassOrderKey{row.matched, row.sortName, row.number}; });

    std::vector<QString> header = columns();
    if (includeAnswers)
        for (int q = 1; q <= questionCount; ++q)
            header.push_back(QStringLiteral("Q") + QString::number(q));

    const QString lineEnd = QStringLiteral("\r\n");
    QString text = CSV::line(header) + lineEnd;
    for (const Row& row : rows)
        text += CSV::line(row.fields) + lineEnd;
    return text;
}

} // namespace Gradebook
