#pragma once

#include "ModelTestSupport.h"

#include "OvelleKit/Library/LibraryFixtures.h"

#include "Sheets/ScanSimulator.h"
#include "Sheets/SheetLayout.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <set>

// Small scans and page readers for the reading-job tests: a 10-question test, students'
// sheets drawn by the simulator, and a page reader that can be held.
namespace JobFixtures {

using namespace std::chrono_literals;

constexpr double dpi = 150;

// A 10-question, 4-choice test with 4-digit IDs, keyed A B C D A B C D A B, in the
// library, with a roster of 1001 Ada Grey, 1002 Ben Hale, 1003 Cy Moss, 1004 Di Lund.
inline ExamDocument addTest(const ModelTest::Library& library, const QString& title, Date modified = Date::now())
{
    ExamDocument document;
    document.exam = Exam::make(QUuid::createUuid(), title, modified, 10, 4, 4, Paper::letter, 11);
    for (int q = 0; q < 10; ++q)
        document.exam.setAnswer(q, q % 4);
    document.roster.students = {{"1001", "Ada", "Grey"}, {"1002", "Ben", "Hale"}, {"1003", "Cy", "Moss"},
                                {"1004", "Di", "Lund"}};
    document.modified = modified;
    EXPECT_TRUE(library.library().save(document).ok());
    return document;
}

// A student's sheet answered with the key except where `answers` says otherwise.
inline SimulatedSheet student(const Exam& exam, const QString& id, std::map<int, std::optional<int>> answers = {})
{
    SimulatedSheet sheet;
    sheet.studentID = id;
    for (const std::set<int>& accepted : exam.keyForVersion(0))
        sheet.answers.push_back(*accepted.begin());
    for (const auto& [position, choice] : answers)
        sheet.answers[static_cast<std::size_t>(position)] = choice;
    return sheet;
}

// The bubbled answer-key sheet of version A.
inline SimulatedSheet keySheet(const Exam& exam)
{
    SimulatedSheet sheet = student(exam, QString());
    sheet.studentID.reset();
    sheet.isKey = true;
    return sheet;
}

// A sheet's page scanned cleanly (no turn, grain or specks).
inline GrayImage scanned(const Exam& exam, const SimulatedSheet& sheet)
{
    return ScanSimulator::renderPage(exam, sheet, 1, ScanDistortion{0, 0, 1, {}, 0, 0, 255, 1}, dpi);
}

inline GrayImage blankPage()
{
    return GrayImage(static_cast<std::int64_t>(8.5 * dpi), static_cast<std::int64_t>(11 * dpi), 255);
}

inline QString write(const std::filesystem::path& folder, const QString& name, const QByteArray& bytes)
{
    return TestSupport::writeFile(folder, name, bytes);
}

inline QString writePDF(const std::filesystem::path& folder, const QString& name, const std::vector<GrayImage>& pages)
{
    return TestSupport::writeScanPdf(folder, name, pages, dpi);
}

// Page 1 of a filled sheet of `exam` (version A, ID 1234) as a stored JPEG picture, its
// sheet code blacked out as on a page whose code couldn't be read, with a name when one
// is given; or, without marks, a blank page with nothing on it to find.
inline QByteArray codelessPagePicture(const Exam& exam, bool printed = true, std::optional<QString> name = std::nullopt)
{
    if (!printed)
        return *GrayImage(1275, 1650, 250).jpegData(0.8);
    SimulatedSheet sheet;
    for (int p = 0; p < exam.questionCount; ++p)
        sheet.answers.push_back(p % exam.choiceCount);
    sheet.studentID = QStringLiteral("1234");
    sheet.name = name;
    GrayImage page = ScanSimulator::renderPage(exam, sheet, 1, ScanDistortion{}, dpi);
    const QRectF box = SheetLayout(exam).codeBox();
    const double scale = dpi / 72;
    for (auto y = std::int64_t(box.top() * scale) - 4; y < std::int64_t(box.bottom() * scale) + 4; ++y)
        for (auto x = std::int64_t(box.left() * scale) - 4; x < std::int64_t(box.right() * scale) + 4; ++x)
            page.data()[y * page.width() + x] = 0;
    return *page.jpegData(0.8);
}

// What a reader makes of page `index` (0-based) of `source` when it is no answer sheet.
inline PageOutcome noCodePage(const QString& source, int index)
{
    PageOutcome outcome;
    outcome.source = source;
    outcome.sourcePage = index + 1;
    outcome.problem = PageProblem::noCode();
    return outcome;
}

// A page reader standing in for the engine's: each page reads as a clean first page of
// a sheet of `exam`. It can be held until released (every source's pages, or only those
// of `heldSource`), and counts the pages it has started by source.
class Reader {
public:
    explicit Reader(Exam exam) : m_exam(std::move(exam)) {}

    AppModel::PageReaderFactory factory()
    {
        return [this](const Exam&, const QString& source) -> Grader::PageReading {
            return [this, source](const GrayImage&, int index) {
                {
                    const std::lock_guard lock(m_mutex);
                    ++m_pages[source];
                }
                if (!heldSource || *heldSource == source)
                    m_gate.pass();
                PageOutcome outcome = Fixtures::page(m_exam, 0, 1, index + 1);
                outcome.source = source;
                return outcome;
            };
        };
    }

    void hold() { m_gate.hold(); }
    void release() { m_gate.release(); }
    int pages(const QString& source) const
    {
        const std::lock_guard lock(m_mutex);
        return m_pages.count(source) ? m_pages.at(source) : 0;
    }
    // Runs the event loop until a page of `source` has started.
    bool waitForPage(const QString& source) const
    {
        return QTest::qWaitFor([&] { return pages(source) > 0; }, 10000);
    }

    std::optional<QString> heldSource;  // set before the job starts

private:
    Exam m_exam;
    ModelTest::Gate m_gate;
    mutable std::mutex m_mutex;
    std::map<QString, int> m_pages;
};

// Runs the event loop until the running job has ended.
inline bool waitForJob(const AppModel& model)
{
    return QTest::qWaitFor([&] { return !model.progress(); }, 60000);
}

inline QStringList lines(const QString& detail)
{
    return detail.split(QLatin1Char('\n'));
}

// The pictures stored for a test in the library at `root`, by name.
inline std::set<QUuid> picturesOnDisk(const QString& root, const QUuid& examID)
{
    std::set<QUuid> found;
    const QDir folder(root + QStringLiteral("/Images/") + Json::uuidText(examID));
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        found.insert(QUuid::fromString(QStringView(name).chopped(4)));
    return found;
}

inline std::set<QUuid> picturesOnDisk(const ModelTest::Library& library, const QUuid& examID)
{
    return picturesOnDisk(library.path(), examID);
}

// The pictures a test's sheets and issues name.
inline std::set<QUuid> picturesNamed(const ExamDocument& document)
{
    std::set<QUuid> named;
    for (const ScannedSheet& sheet : document.sheets)
        named.insert(sheet.pageImages.begin(), sheet.pageImages.end());
    for (const ScanIssue& issue : document.issues)
        if (issue.image)
            named.insert(*issue.image);
    return named;
}

} // namespace JobFixtures
