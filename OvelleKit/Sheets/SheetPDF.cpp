/*
 * Flattens the print jobs into one list of pages and has them drawn by index into a single PDF.
 * The list is complete before PDFMaker is called, because the page count is passed up front. The
 * drawing callback hands on drawPage()'s result, which is false when a sheet code cannot be made.
 */
#include "SheetPDF.h"

#include "Sheets/PDFMaker.h"
#include "Sheets/SheetLayout.h"

#include <QHashFunctions>

#include <algorithm>

std::vector<std::optional<SheetFill>> SheetJob::fills() const
{
    if (!students.empty())
        return {students.begin(), students.end()};
    // The optionals start out empty, which is what marks a sheet as blank.
    return std::vector<std::optional<SheetFill>>(static_cast<std::size_t>(std::max(copies, 1)));
}

size_t qHash(const SheetJob& job, size_t seed)
{
    seed = qHashMulti(seed, job.version, job.copies);
    // Each hash seeds the next, so the order of students counts, as it does in the comparison.
    for (const SheetFill& fill : job.students)
        seed = qHash(fill, seed);
    return seed;
}

namespace SheetPDF {

namespace {

struct SheetPage {
    int version = 0;
    int page = 1;
    std::optional<SheetFill> fill;
};

} // namespace

std::optional<QByteArray> pdf(const Exam& exam, const std::vector<SheetJob>& jobs)
{
    const SheetLayout layout(exam);
    // A stored test with no questions would otherwise give sheets of no pages, and an
    // empty document would pass for a printed one.
    if (layout.pageCount() < 1)
        return std::nullopt;
    std::vector<SheetPage> pages;
    for (const SheetJob& job : jobs)
        for (const std::optional<SheetFill>& fill : job.fills())
            for (int page = 1; page <= layout.pageCount(); ++page)
                pages.push_back({job.version, page, fill});

    const QSizeF size = layout.pageSize();
    // The callback borrows exam and pages by reference, so it is valid only while this function
    // runs.
    return PDFMaker::makePDF(static_cast<int>(pages.size()), exam.title, size.width(), size.height(),
                             [&](int index, QPainter& painter) {
                                 const SheetPage& p = pages[static_cast<std::size_t>(index)];
                                 return SheetRenderer::drawPage(exam, p.version, p.page, p.fill, painter);
                             });
}

} // namespace SheetPDF
