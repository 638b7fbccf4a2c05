#pragma once

#include "Exam/Exam.h"
#include "Library/ExamDocument.h"
#include "Library/ScannedSheet.h"

#include <optional>
#include <set>
#include <vector>

// Small builders for tests and graded sheets, shared by the report tests.
namespace ReportsFixtures {

inline const QUuid examID = QUuid::fromString(QStringLiteral("5A1C0E2B-7D3F-4C61-9B8E-2F4A6D8C0E13"));

// A test with `questions` one-point questions, each keyed with the given answer (none
// leaves it unkeyed).
inline Exam makeExam(const std::vector<std::optional<int>>& answers, int choices = 4)
{
    Exam exam = Exam::make(examID, QStringLiteral("Cells"), Date{800000000}, static_cast<int>(answers.size()),
                           choices, 4, Paper::letter, 42);
    for (std::size_t q = 0; q < answers.size(); ++q)
        exam.setAnswer(static_cast<int>(q), answers[q]);
    return exam;
}

// A read row: a clean mark for a choice, a blank row otherwise.
inline MarkRead markRead(std::optional<int> choice, int choices = 4)
{
    MarkRead read = MarkRead::empty(choices);
    if (choice) {
        read.choice = choice;
        read.flag = std::nullopt;
        if (*choice >= 0 && *choice < choices)
            read.fills[static_cast<std::size_t>(*choice)] = 1;
        read.strongest = choice;
    }
    return read;
}

// A graded sheet with one mark per printed position, in printed order.
inline ScannedSheet makeSheet(int number, const std::vector<std::optional<int>>& marks, int version = 0,
                              const QString& readID = {})
{
    ScannedSheet sheet;
    sheet.id = QUuid::fromRfc4122(QByteArray(15, '\x11') + char(number));
    sheet.number = number;
    sheet.source = QStringLiteral("scan.pdf");
    sheet.sourcePages = {number};
    sheet.version = version;
    for (const std::optional<int>& mark : marks)
        sheet.marks.push_back(markRead(mark));
    sheet.readID = readID;
    sheet.gradedAt = Date{800000100};
    return sheet;
}

// One question flag at a printed position, open unless a resolution is given.
inline ReviewFlag questionFlag(int position, std::optional<Resolution> resolution = std::nullopt)
{
    ReviewFlag flag;
    flag.id = QUuid::fromRfc4122(QByteArray(15, '\x22') + char(position));
    flag.kind = FlagKind::double_;
    flag.position = position;
    flag.fills = {1, 1, 0, 0};
    flag.note = QStringLiteral("Two marks");
    flag.resolution = resolution;
    return flag;
}

// A student-ID flag, open unless a resolution is given.
inline ReviewFlag idFlag(std::optional<Resolution> resolution = std::nullopt)
{
    ReviewFlag flag;
    flag.id = QUuid::fromRfc4122(QByteArray(16, '\x33'));
    flag.kind = FlagKind::studentID;
    flag.note = QStringLiteral("Not on the roster");
    flag.resolution = resolution;
    return flag;
}

// Sheets from rows of right (1) and wrong (0) answers on a test keyed all A: a right
// answer marks A, a wrong one marks B.
inline std::vector<ScannedSheet> sheetsFromRows(const std::vector<std::vector<int>>& rows)
{
    std::vector<ScannedSheet> sheets;
    int number = 1;
    for (const std::vector<int>& row : rows) {
        std::vector<std::optional<int>> marks;
        for (int right : row)
            marks.push_back(right ? 0 : 1);
        sheets.push_back(makeSheet(number++, marks));
    }
    return sheets;
}

// A graded test (called "Quiz 3" unless named): four questions keyed A B C D, a roster of
// three, and three clean sheets of those students.
inline ExamDocument gradedQuiz(const QString& title = QStringLiteral("Quiz 3"), int versions = 1)
{
    ExamDocument document;
    document.exam = Exam::make(QUuid::createUuid(), title, Date::now(), 4, 4, 4, Paper::letter, 11);
    for (int q = 0; q < 4; ++q)
        document.exam.setAnswer(q, q);
    document.exam.setVersionCount(versions);
    document.roster.students = {{QStringLiteral("1001"), QStringLiteral("Ada"), QStringLiteral("Grey")},
                                {QStringLiteral("1002"), QStringLiteral("Ben"), QStringLiteral("Avery")},
                                {QStringLiteral("1003"), QStringLiteral("Cy"), QStringLiteral("Cole")}};
    document.sheets = {makeSheet(1, {0, 1, 2, 3}, 0, QStringLiteral("1001")),
                       makeSheet(2, {0, 0, 2, std::nullopt}, 0, QStringLiteral("1002")),
                       makeSheet(3, {1, 1, 2, 3}, 0, QStringLiteral("1003"))};
    document.modified = Date::now();
    return document;
}

} // namespace ReportsFixtures
