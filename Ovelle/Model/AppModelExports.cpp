// The Results step's analysis and exports, and the Print step's sheets: what is printed
// or saved, under which suggested name, and what the saved file holds.
#include "Model/AppModel.h"

#include "Model/Files.h"
#include "Reports/AnswerKeysPDF.h"
#include "Reports/Gradebook.h"
#include "Reports/ItemAnalysisPDF.h"
#include "Reports/ResultSlipsPDF.h"
#include "Sheets/PDFMaker.h"
#include "Sheets/QuestionSheet.h"

#include <QDateTime>

namespace {

// The answer-sheet PDF of a list of pages, titled with the test's title. None when the
// writer fails or any page's code can't be made: the file is then abandoned.
std::optional<QByteArray> sheetsPDF(const Exam& exam, const std::vector<AppModel::SheetPage>& pages)
{
    const QSizeF size = pageSize(exam.paper);
    // The page count is fixed here and the callback draws one page per index. Its result goes back
    // to the writer, which is how a page that can't be drawn ends the whole file.
    return PDFMaker::makePDF(static_cast<int>(pages.size()), exam.title, size.width(), size.height(),
                             [&](int index, QPainter& painter) {
                                 // `index` counts from 0 through the list, while `page.page` is
                                 // the page within one sheet and counts from 1, so the two differ
                                 // as soon as the list holds a second sheet.
                                 const AppModel::SheetPage& page = pages[static_cast<std::size_t>(index)];
                                 return SheetRenderer::drawPage(exam, page.version, page.page, page.fill, painter);
                             });
}

// The save panel for sheet pages as a PDF: the test and the pages are taken now, so edits
// made while the panel is up don't reach the file. `saved` runs once the file is written.
void offerSheetsPDF(AppModel& model, const Exam& exam, const QString& name, const QString& message,
                    std::vector<AppModel::SheetPage> pages, std::function<void()> saved = {})
{
    Files::presentSavePanel(
        model, name, Files::ContentType::pdf, message, [exam, pages = std::move(pages)] { return sheetsPDF(exam, pages); },
        std::move(saved));
}

// Gives one entry per page, not per sheet, so versions repeat: three copies of a two-page sheet in
// version 1 give six entries of 1.
std::vector<int> versionsOf(const std::vector<AppModel::SheetPage>& pages)
{
    std::vector<int> versions;
    for (const AppModel::SheetPage& page : pages)
        versions.push_back(page.version);
    return versions;
}

// `one` is returned as it stands, so it spells out its own number, while `many` must hold a %1 for
// the count. A count of 0 takes `many`.
QString plural(qsizetype count, const QString& one, const QString& many)
{
    return count == 1 ? one : many.arg(count);
}

} // namespace

// ---- Results and exports ----------------------------------------------------------------

std::optional<ItemAnalysis> AppModel::itemAnalysis()
{
    const ExamDocument* document = selectedDocument();
    if (!document)
        return std::nullopt;
    // The cached analysis holds only while the test, its revision and its number of sheets all
    // match. A change to any of them, choosing another test included, leads to a new computation
    // that replaces the single cached entry.
    const std::uint64_t current = revision(document->id());
    if (m_analysisCache && m_analysisCache->id == document->id() && m_analysisCache->revision == current
        && m_analysisCache->sheets == document->sheets.size())
        return m_analysisCache->analysis;
    ItemAnalysis analysis = ItemAnalysis::analyzeItems(document->exam, document->sheets);
    // Counts real computations only; an answer from the cache returns above without reaching this.
    ++m_analysisComputations;
    m_analysisCache = AnalysisCache{document->id(), current, document->sheets.size(), analysis};
    return analysis;
}

// Gives the first reason the selected test can't be exported, or none when it is ready. The checks
// run from the broadest to the narrowest, so the teacher sees one message at a time: no test, no
// graded sheets, gaps in the key, then items left to review.
std::optional<QString> AppModel::exportBlocker() const
{
    const ExamDocument* document = selectedDocument();
    if (!document)
        return QStringLiteral("Choose a test.");
    // `all_of` is true for an empty list, so a test without sheets stops here just like one whose
    // sheets are all excluded. A single sheet that isn't excluded is enough to pass.
    if (std::all_of(document->sheets.begin(), document->sheets.end(),
                    [](const ScannedSheet& sheet) { return sheet.excluded; }))
        return QStringLiteral("Grade some sheets first.");
    if (const qsizetype unkeyed = static_cast<qsizetype>(document->exam.unkeyedQuestions().size()); unkeyed > 0)
        return plural(unkeyed, QStringLiteral("1 question has no answer in the key."),
                      QStringLiteral("%1 questions have no answer in the key."));
    if (const int open = document->openItemCount(); open > 0)
        return plural(open, QStringLiteral("1 item still needs a look in Review."),
                      QStringLiteral("%1 items still need a look in Review."));
    return std::nullopt;
}

void AppModel::exportGradebookCSV()
{
    const ExamDocument* document = selectedDocument();
    if (!document)
        return;
    if (const std::optional<QString> blocker = exportBlocker()) {
        showMessage(QStringLiteral("Scores aren’t ready to export"), *blocker);
        return;
    }
    // The text is built before the panel opens and the closure holds only that text, so later
    // edits to scores or roster don't change what is saved.
    const QString text = Gradebook::gradebookCSV(document->exam, document->roster, document->sheets, true);
    Files::presentSavePanel(*this, document->exam.title + QStringLiteral(" Scores"),
                            Files::ContentType::commaSeparatedText,
                            QStringLiteral("Save the scores for your gradebook."),
                            [text] { return std::optional<QByteArray>(Gradebook::csvData(text)); });
}

void AppModel::exportResultSlips(Reports::SlipLayout layout)
{
    const ExamDocument* document = selectedDocument();
    if (!document)
        return;
    if (const std::optional<QString> blocker = exportBlocker()) {
        showMessage(QStringLiteral("The slips aren’t ready"), *blocker);
        return;
    }
    // The test is copied because the closure outlives this call, and the slips are worked out from
    // the same state. Only the date is left to the closure, so it is the day the slips are made
    // into a PDF.
    const Exam exam = document->exam;
    std::vector<ResultSlip> slips = Reports::makeResultSlips(exam, document->roster, document->sheets);
    Files::presentSavePanel(*this, exam.title + QStringLiteral(" Result Slips"), Files::ContentType::pdf,
                            QStringLiteral("Save a result slip for each student."),
                            [exam, slips = std::move(slips), layout] {
                                return Reports::resultSlipsPDF(
                                    exam, slips, layout,
                                    Files::dateText(Files::DateStyle::medium, QDateTime::currentDateTime()));
                            });
}

void AppModel::exportItemAnalysis()
{
    // None here means only that no test is selected. A test that isn't ready still gets an
    // analysis, so the blocker has to be checked separately below.
    std::optional<ItemAnalysis> analysis = itemAnalysis();
    if (!analysis)
        return;
    if (const std::optional<QString> blocker = exportBlocker()) {
        showMessage(QStringLiteral("The report isn’t ready"), *blocker);
        return;
    }
    // Safe to dereference without a check: `itemAnalysis()` gave a value, which it does only for a
    // selected test.
    const Exam exam = selectedDocument()->exam;
    // The move empties this function's own copy of the analysis; the cache keeps its own for the
    // next call.
    Files::presentSavePanel(*this, exam.title + QStringLiteral(" Item Analysis"), Files::ContentType::pdf,
                            QStringLiteral("Save the item-analysis report."),
                            [exam, analysis = std::move(*analysis)] {
                                return Reports::itemAnalysisPDF(
                                    exam, analysis,
                                    Files::dateText(Files::DateStyle::long_, QDateTime::currentDateTime()));
                            });
}

// ---- Printing and saving sheets -----------------------------------------------------------

std::vector<AppModel::SheetPage> AppModel::sheetPages() const
{
    const ExamDocument* document = selectedDocument();
    if (!document)
        return {};
    // One entry per sheet to print, not per page. An empty entry stands for a sheet with no
    // student filled in.
    std::vector<std::optional<SheetFill>> fills;
    // With a roster in use, each student gets one sheet and the number of copies is ignored. An
    // empty roster falls back to plain copies, so the list of sheets is never empty.
    if (m_printForRoster && !document->roster.students.empty()) {
        for (const Student& student : document->roster.sortedStudents())
            fills.push_back(SheetFill{student.displayName(), student.id, false});
    } else {
        // A copy count of zero or less still gives one sheet.
        fills.assign(static_cast<std::size_t>(std::max(1, m_printCopies)), std::nullopt);
    }
    const int pagesPerSheet = document->exam.pageCount();
    std::vector<SheetPage> pages;
    // The clamp matters because a negative page count cast to `size_t` would ask for an enormous
    // reservation. The loop below simply adds nothing in that case.
    pages.reserve(fills.size() * static_cast<std::size_t>(std::max(0, pagesPerSheet)));
    // Sheets go outside and pages inside, so each student's pages stay together: two students with
    // two pages each come out as first student 1, 2, then second student 1, 2.
    for (const std::optional<SheetFill>& fill : fills)
        for (int page = 1; page <= pagesPerSheet; ++page)
            pages.push_back(SheetPage{m_printVersion, page, fill});
    return pages;
}

std::vector<AppModel::SheetPage> AppModel::keySheetPages() const
{
    const ExamDocument* document = selectedDocument();
    if (!document)
        return {};
    std::vector<SheetPage> pages;
    // The key sheet uses version 0 whatever version is chosen for printing, and it is a single
    // copy with the answer-key fill on each page.
    for (int page = 1; page <= document->exam.pageCount(); ++page)
        pages.push_back(SheetPage{0, page, SheetFill::answerKey()});
    return pages;
}

void AppModel::printAnswerSheets()
{
    const ExamDocument* document = selectedDocument();
    if (!document)
        return;
    // Taken before the print dialog: the test may change while it is up.
    const QUuid id = document->id();
    const std::vector<SheetPage> pages = sheetPages();
    // The versions are recorded only when printing reports success, and under the id taken
    // earlier, so they go to the right test even if the selection has moved.
    if (Files::printSheets(*this, document->exam, pages))
        rememberPrintedSheets(id, versionsOf(pages));
}

void AppModel::printAnswerKeySheet()
{
    // Unlike the students' sheets, a printed key sheet is not recorded, so the result is not used.
    if (const ExamDocument* document = selectedDocument())
        Files::printSheets(*this, document->exam, keySheetPages());
}

void AppModel::saveSheetsPDF()
{
    const ExamDocument* document = selectedDocument();
    if (!document)
        return;
    const std::vector<SheetPage> pages = sheetPages();
    // `pages` is copied rather than moved, since `versionsOf(pages)` reads it in the same call and
    // the order in which arguments are evaluated isn't fixed. The callback carries the id and
    // versions, so it doesn't depend on the selection at the time of saving.
    offerSheetsPDF(*this, document->exam,
                   document->exam.title + QStringLiteral(" Version ") + Choices::letter(m_printVersion)
                       + QStringLiteral(" Sheets"),
                   QStringLiteral("Save the answer sheets as a PDF."), pages,
                   [id = document->id(), versions = versionsOf(pages)] { rememberPrintedSheets(id, versions); });
}

void AppModel::saveAnswerKeySheetPDF()
{
    const ExamDocument* document = selectedDocument();
    if (!document)
        return;
    // No callback is passed, so saving the key sheet records no printed version.
    offerSheetsPDF(*this, document->exam, document->exam.title + QStringLiteral(" Answer Key Sheet"),
                   QStringLiteral("Save a sheet to bubble as the answer key."), keySheetPages());
}

void AppModel::saveAnswerKeysPDF()
{
    const ExamDocument* document = selectedDocument();
    if (!document)
        return;
    const Exam exam = document->exam;
    Files::presentSavePanel(*this, exam.title + QStringLiteral(" Answer Keys"), Files::ContentType::pdf,
                            QStringLiteral("Save each version's answer key and question order."),
                            [exam] { return Reports::answerKeysPDF(exam); });
}

void AppModel::printQuestionSheet(bool teacherCopy)
{
    const ExamDocument* document = selectedDocument();
    if (!document)
        return;
    const Exam exam = document->exam;
    // Copied before the dialog opens, so the version recorded afterwards is the one that was
    // printed, even if the choice changes meanwhile.
    const int version = m_printVersion;
    if (Files::printBooklet(*this, exam, version, teacherCopy, exam.title + QStringLiteral(" Questions")))
        rememberPrintedSheets(exam.id, {version});
}

void AppModel::saveQuestionSheetPDF(bool teacherCopy)
{
    const ExamDocument* document = selectedDocument();
    // Without matching questions this returns silently, with no panel and no message.
    if (!document || !document->exam.hasMatchingQuestions())
        return;
    const Exam exam = document->exam;
    const int version = m_printVersion;
    QString name = exam.title + QStringLiteral(" Questions");
    // The version is named only when there are at least two, so files of different versions get
    // different suggested names and a single-version test keeps the short one.
    if (exam.versionCount() >= 2)
        name += QStringLiteral(" Version ") + Choices::letter(version);
    Files::presentSavePanel(
        *this, name, Files::ContentType::pdf, QStringLiteral("Save the question sheet as a PDF."),
        [exam, version, teacherCopy] { return QuestionSheet::pdf(exam, version, teacherCopy); },
        [id = exam.id, version] { rememberPrintedSheets(id, {version}); });
}

void AppModel::saveStarterQuestionSheet(const StarterQuiz& quiz)
{
    // The test is built just for this file and isn't added to the library here, so there is no
    // printed version to record. When the quiz can't be made into a test, nothing opens.
    const std::optional<Exam> exam = makeExamFromQuiz(quiz, 6, Paper::letter);
    if (!exam)
        return;
    Files::presentSavePanel(*this, exam->title + QStringLiteral(" Questions"), Files::ContentType::pdf,
                            QStringLiteral("Save the question sheet, with the answer key page at the end."),
                            [exam = *exam] { return QuestionSheet::pdf(exam, 0, true); });
}

void AppModel::printStarterQuestionSheet(const StarterQuiz& quiz)
{
    // Passes false for the teacher copy, where saving the same quiz passes true, so the two don't
    // produce the same booklet.
    if (const std::optional<Exam> exam = makeExamFromQuiz(quiz, 6, Paper::letter))
        Files::printBooklet(*this, *exam, 0, false, exam->title + QStringLiteral(" Questions"));
}
