/*
 * Builds exams, mark reads, page outcomes, flags and graded sheets in memory, so a test needs no
 * scanned image. Fill levels go through MarkReading::read with the grading thresholds, so the
 * reader itself decides what a row built here means. Those reads then make up the ID columns and
 * the pages, while a sheet can also be made directly without any page. The builders share no
 * state, but exams, flags and sheets get a fresh random id on each call, so keep the returned
 * object when its id matters later.
 */
#pragma once

#include "Exam/Exam.h"
#include "Library/ScannedSheet.h"
#include "Scan/MarkReading.h"
#include "Scan/PageOutcome.h"

#include <QUuid>
#include <optional>
#include <string>
#include <vector>

// Small builders shared by the graded-sheet and library tests.
namespace Fixtures {

inline Exam exam(int questions, int choices = 4, int idDigits = 4, int versions = 1)
{
    Exam e = Exam::make(QUuid::createUuid(), QStringLiteral("Quiz"), Date{700000000}, questions, choices, idDigits,
                        Paper::letter, 42);
    e.setVersionCount(versions);
    return e;
}

// A row read as the mark reader decides it.
inline MarkRead row(std::vector<double> fills)
{
    return MarkReading::read(fills, MarkThresholds::grading());
}

inline MarkRead cleanRow(int choice, int choices = 4)
{
    std::vector<double> fills(static_cast<std::size_t>(choices), 0.0);
    // The choice counts from zero and must be below choices: 2 of 4 gives fills 0, 0, 0.9, 0.
    fills[static_cast<std::size_t>(choice)] = 0.9;
    return row(fills);
}

// ID columns bubbling the given digits; ' ' leaves a column blank, '?' marks two bubbles.
inline std::vector<MarkRead> idColumns(const std::string& digits)
{
    std::vector<MarkRead> columns;
    for (char c : digits) {
        std::vector<double> fills(10, 0.0);
        if (c == '?') {
            // Two strong fills, on digits 1 and 2, compete within one column.
            fills[1] = 0.9;
            fills[2] = 0.8;
        } else if (c != ' ') {
            // Only '0' to '9' may reach this line, since the character is the index: '7' fills
            // entry 7 of the ten.
            fills[static_cast<std::size_t>(c - '0')] = 0.9;
        }
        columns.push_back(row(fills));
    }
    return columns;
}

// A read page of a sheet: every position printed on that page answered A, except the
// rows given in `rows`; the preview's bytes name the page.
inline PageOutcome page(const Exam& exam, int version, int sheetPage, int sourcePage,
                        std::vector<QuestionRead> rows = {}, const std::string& id = "")
{
    PageOutcome outcome;
    outcome.source = QStringLiteral("scan.pdf");
    outcome.sourcePage = sourcePage;
    outcome.identity = SheetIdentity::of(exam, version, sheetPage, false);
    // Sheet pages count from 1 but positions from 0 across the whole exam, so page 2 starts at
    // position questionsPerPage. The last page stops at the question count.
    const int first = (sheetPage - 1) * Exam::questionsPerPage;
    const int last = std::min(exam.questionCount, first + Exam::questionsPerPage);
    for (int p = first; p < last; ++p) {
        QuestionRead read{p, cleanRow(0, exam.choiceCount)};
        // The scan doesn't stop at a match, so the last of several rows given for one position
        // wins.
        for (const QuestionRead& given : rows)
            if (given.position == p)
                read = given;
        outcome.questions.push_back(read);
        // Only flagged rows get a crop, keyed by position so a test can tell which row it came
        // from.
        if (read.mark.flag)
            outcome.crops[p] = QByteArray("crop-") + QByteArray::number(p);
    }
    // Rows for positions not printed on this page are still added, after the printed ones and
    // without a crop, so a test can supply a stray read.
    for (const QuestionRead& given : rows)
        if (given.position < first || given.position >= last)
            outcome.questions.push_back(given);
    outcome.preview = QByteArray("jpeg-page-") + QByteArray::number(sourcePage);
    if (sheetPage == 1) {
        // Without an id, each of the exam's digit columns is blank. A given id is used as is, so
        // its length sets the number of columns.
        outcome.idColumns = idColumns(id.empty() ? std::string(static_cast<std::size_t>(exam.idDigits), ' ') : id);
        outcome.idCrop = QByteArray("id-crop");
        outcome.nameCrop = QByteArray("name-crop");
        outcome.name = NameRead{QStringLiteral("Ada Grey"), {}, 0.8};
    }
    return outcome;
}

inline PageOutcome problemPage(int sourcePage, PageProblem problem, bool withPreview = true)
{
    PageOutcome outcome;
    outcome.source = QStringLiteral("scan.pdf");
    outcome.sourcePage = sourcePage;
    outcome.problem = problem;
    // Without a preview the field keeps its default, as do the identity and questions in either
    // case.
    if (withPreview)
        outcome.preview = QByteArray("jpeg-page-") + QByteArray::number(sourcePage);
    return outcome;
}

inline ReviewFlag flag(FlagKind kind, std::optional<int> position = std::nullopt,
                       std::optional<Resolution> resolution = std::nullopt, const QString& note = {})
{
    ReviewFlag f;
    f.id = QUuid::createUuid();
    f.kind = kind;
    f.position = position;
    f.note = note;
    f.resolution = resolution;
    return f;
}

// A graded sheet as assembly would leave it, before any student-ID flag.
inline ScannedSheet sheet(int number, const QString& readID, std::vector<ReviewFlag> flags = {}, bool excluded = false)
{
    ScannedSheet s;
    s.id = QUuid::createUuid();
    s.number = number;
    s.source = QStringLiteral("scan.pdf");
    s.sourcePages = {number};
    // Two rows, answered with choices 0 and 1, whatever exam the test pairs the sheet with.
    s.marks = {cleanRow(0), cleanRow(1)};
    s.readID = readID;
    s.flags = std::move(flags);
    s.excluded = excluded;
    s.gradedAt = Date{700000000};
    return s;
}

} // namespace Fixtures
