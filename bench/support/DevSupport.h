#pragma once

#include "Exam/Exam.h"
#include "Exam/Roster.h"
#include "Library/ExamDocument.h"
#include "Scan/GrayImage.h"
#include "Scan/PageOutcome.h"
#include "Sheets/ScanSimulator.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QString>
#include <optional>
#include <vector>

// Shared by the developer harness and the benchmarks.
namespace DevSupport {

// A stored test file: a whole test document, or a bare test (as older harness runs
// wrote), which then gets an empty roster and no sheets.
Result<ExamDocument, QString> loadTest(const QString& path);
// A test from a stored test file, or from a library folder: the test whose code (or
// identifier) starts with `code`, or the most recently changed one without a code.
Result<ExamDocument, QString> loadTestFrom(const QString& fileOrLibrary, const QString& code = QString());
// Writes a test document as the library stores it.
bool saveTest(const QString& path, const ExamDocument& document);

// What the simulator drew on one sheet, for checking a grading run against it.
struct TruthSheet {
    int version = 0;
    QString studentID;
    QString name;
    std::vector<std::optional<int>> answers;  // printed choice per printed position
    // Rows drawn unclear on purpose: position → "faint", "double", "blank", "check",
    // "erased".
    std::vector<std::pair<int, QString>> unclear;
    bool idFaint = false;
    std::vector<int> sourcePages;             // this sheet's pages in the scan, from 1
};

struct SimulatedClass {
    std::vector<SimulatedSheet> sheets;
    std::vector<TruthSheet> truth;
    std::vector<GrayImage> pages;  // scan order: each sheet's pages together
};

struct ClassOptions {
    int students = 30;
    std::uint64_t seed = 1;
    bool distort = true;     // the copier's mild turn, shear, tone, grain and specks
    double dpi = 200;
    double unclearRate = 0.02;  // share of rows drawn unclear on purpose
    // The class that fills the sheets in: these students' IDs and names, in this order,
    // while they last (made-up students after them, and for an ID too long to bubble).
    std::vector<Student> roster;
    // The share of questions a student answers as the version's key says, spread by up
    // to 0.2 either way from student to student; none answers every question at random.
    std::optional<double> rightRate;
    // Each student writes their name in a hand of their own: 12 to 16 points, turned up
    // to 4 degrees either way, in the light or the regular face. Off: every name alike.
    bool variedHandwriting = false;
};

// A made-up class filled in and scanned. Most rows are answered with clean solid marks;
// a small share is drawn unclear on purpose (light, doubled, blank, checked, erased
// beside the answer). Pages are rendered concurrently.
SimulatedClass simulateClass(const Exam& exam, const ClassOptions& options);

// The truth of a simulated class as JSON.
QByteArray truthJson(const Exam& exam, const SimulatedClass& simulated);

// A picture's pixels, not its encoding: "<width>x<height> <SHA-1 of the decoded gray
// pixels>", or "undecodable". Two encodings of the same pixels (another zlib level, say)
// give the same digest.
QString pictureDigest(const QByteArray& encoded);

// Everything a page's reading produced, as JSON: identity, problem, every row's fills and
// decision, the ID columns, the corner method, the name read, the black-and-white note and
// a digest of each picture's pixels. Fills and confidences are written to the last bit,
// so two outcomes with the same JSON read the same.
Json::Value outcomeJson(const PageOutcome& page);

// ---- A whole school's roster ----------------------------------------------------------

// `count` made-up students with unique six-digit IDs from 200000 up and names drawn from
// lists that mix plain ASCII with accented and non-Latin names. Seeded: the same count and
// seed give the same students.
std::vector<Student> schoolStudents(int count, std::uint64_t seed = 1);

// A school's student export as a gradebook writes it (UTF-8 with its byte-order mark, CR
// LF, a heading row, then one student a row: ID, last and first name, grade, homeroom,
// e-mail, birth date, counselor, guardian's phone), about 106 bytes a row, grown until it
// holds at least `bytes` bytes. A 1 MB file holds about 9,900 students.
QByteArray schoolRosterCsv(qint64 bytes, std::uint64_t seed = 1);

} // namespace DevSupport
