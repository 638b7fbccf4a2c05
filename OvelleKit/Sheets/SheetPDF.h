#pragma once

#include "Exam/Exam.h"
#include "Sheets/SheetRenderer.h"

#include <QByteArray>

#include <optional>
#include <vector>

// One set of answer sheets to print: blank copies of a version, or one pre-filled
// sheet per roster student.
struct SheetJob {
    int version = 0;  // 0 = A
    int copies = 1;   // blank sheets when there are no students
    std::vector<SheetFill> students;

    // The fills of the job's sheets: the students when there are any (they win over the
    // copies); otherwise max(copies, 1) blank sheets (no fill). Never empty.
    std::vector<std::optional<SheetFill>> fills() const;

    friend bool operator==(const SheetJob&, const SheetJob&) = default;
};

size_t qHash(const SheetJob& job, size_t seed = 0);

namespace SheetPDF {

// The answer-sheet PDF of the jobs, titled with the exam's title: for each job in
// order, for each of its fills, that sheet's pages 1 … pageCount together (the order
// a scanned stack is assembled in). None when the document cannot be made or any
// page's sheet code cannot be made: a sheet is never printed without its code.
std::optional<QByteArray> pdf(const Exam& exam, const std::vector<SheetJob>& jobs);

} // namespace SheetPDF
