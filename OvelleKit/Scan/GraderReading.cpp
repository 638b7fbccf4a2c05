/*
 * Turns an exam and a source name into a per-page reading function, then forwards to the overload
 * of the same name that takes such a function and does the run. Each entry also hands over
 * prepareDefaultReading as the work to do beside the page readers, so the text recognizers start
 * while the first pages are being read. Results, failures and tallies pass back unchanged.
 */
#include "Scan/Grader.h"

#include "Scan/ImageDecoding.h"

// The grading entries that read with the real page reader. They sit apart from
// Grader.cpp so that the page loop, rendering and black-and-white detection build and
// link without the page reader; Grader::defaultPageReader is defined beside
// PageReader::read.

namespace Grader {

Result<std::vector<PageOutcome>, Failure> grade(const QString& pdfPath, const Exam& exam, const Progress& progress,
                                                std::stop_token stop, int workers, PageTally* tally)
{
    // The second argument is now a PageReading, not an Exam, which selects the other overload;
    // passing the exam on would make this call itself.
    return grade(pdfPath, defaultPageReader(exam, sourceName(pdfPath)), progress, std::move(stop), workers, tally,
                 prepareDefaultReading);
}

std::optional<std::vector<PageOutcome>> gradeImageFile(const QByteArray& bytes, const QString& source, const Exam& exam,
                                                       const Progress& progress, std::stop_token stop, int workers,
                                                       ImageTally* tally)
{
    return gradeImageFile(bytes, defaultPageReader(exam, source), progress, std::move(stop), workers, tally,
                          prepareDefaultReading);
}

std::optional<std::vector<PageOutcome>> gradeImageFiles(const std::vector<ImageDecoding::ImageFile>& files,
                                                        const QString& source, const Exam& exam,
                                                        const Progress& progress, std::stop_token stop, int workers,
                                                        ImageTally* tally, ImageDecoding::DecodingBudget* budget)
{
    // The budget goes last, after the alongside work; left null, the run makes its own.
    return gradeImageFiles(files, defaultPageReader(exam, source), progress, std::move(stop), workers, tally,
                           prepareDefaultReading, budget);
}

std::vector<PageOutcome> grade(std::vector<GrayImage> images, const QString& source, const Exam& exam,
                               const Progress& progress, std::stop_token stop, int workers)
{
    // Moving the images hands over their pixel buffers instead of copying every decoded page.
    return grade(std::move(images), defaultPageReader(exam, source), progress, std::move(stop), workers,
                 prepareDefaultReading);
}

} // namespace Grader
