/*
 * Makes up a class and its scan: an exam, a roster, one filled-in sheet for each student, and the
 * pages as a PDF. sampleScan() calls samplePages(), which builds the exam and the roster, passes
 * both to simulatedSheets() and renders the result. The random numbers start from fixed seeds, so
 * the same exam and roster give the same answers each time. They are drawn from one sequence, so
 * adding, removing or reordering a draw changes the answers that follow.
 */
#include "SampleClass.h"

#include "Exam/SplitMix64.h"

#include <algorithm>
#include <thread>

namespace SampleClass {

namespace {

// Made-up names: plain ASCII, so the display order does not depend on the locale.
const char* const names[26][2] = {
    {"Maya", "Thornton"},  {"Elias", "Brandt"},   {"Priya", "Kessler"},  {"Jonah", "Whitfield"},
    {"Lena", "Okafor"},    {"Mateo", "Galloway"}, {"Ruby", "Sandoval"},  {"Felix", "Ainsworth"},
    {"Nora", "Delacroix"}, {"Owen", "Marsh"},     {"Isla", "Penrose"},   {"Theo", "Vasquez"},
    {"Clara", "Lindqvist"}, {"Samir", "Holloway"}, {"Hazel", "Quinlan"}, {"Arlo", "Ferreira"},
    {"Zoe", "Castellan"},  {"Luca", "Brightwater"}, {"Ivy", "Nakamura"}, {"Miles", "Everett"},
    {"Ada", "Rosewood"},   {"Kai", "Underhill"},  {"June", "Albright"},  {"Rowan", "Ellery"},
    {"Tess", "Yardley"},   {"Otto", "Carrow"},
};

// Positions counted from 0, so these are questions 4, 12, 18 and 25.
constexpr int hardQuestions[] = {3, 11, 17, 24};

// Gives no value both for a position past the sheet and for a row left blank, so callers pick a
// fallback with value_or().
std::optional<int> answerAt(const SimulatedSheet& sheet, int position)
{
    if (position < 0 || position >= static_cast<int>(sheet.answers.size()))
        return std::nullopt;
    return sheet.answers[static_cast<std::size_t>(position)];
}

} // namespace

QUuid sampleExamID()
{
    return QUuid::fromString(QStringLiteral("3C9E51A0-7B42-4D1E-9A6F-2B8D4E7C1A05"));
}

Exam sampleExam()
{
    // The date is three days (259200 seconds) before the call, so it moves with the clock while
    // the exam's id stays fixed.
    Exam exam = Exam::make(sampleExamID(), QStringLiteral("Sample Class: Cells & Organelles"),
                           Date::now().addingSeconds(-259200), 30, 4, 6, Paper::letter, 20261001);
    exam.pasteKey(QStringLiteral("BCADA DBCAB CADBC ABDCA DCBAB CDABD"), 0);
    exam.setVersionCount(2);
    return exam;
}

Roster sampleRoster()
{
    Roster roster;
    // The IDs run from 204501 to 204526 in the order of the name table.
    for (int k = 0; k < 26; ++k)
        roster.students.push_back(Student{QString::number(204501 + k), QString::fromLatin1(names[k][0]),
                                          QString::fromLatin1(names[k][1])});
    roster.sourceName = QStringLiteral("Period 3 Biology.csv");
    return roster;
}

std::vector<SimulatedSheet> simulatedSheets(const Exam& exam, const Roster& roster)
{
    SplitMix64 random(7);
    const int n = exam.questionCount;
    const int c = exam.choiceCount;

    std::vector<double> difficulty(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const bool hard = std::find(std::begin(hardQuestions), std::end(hardQuestions), i) != std::end(hardQuestions);
        // A hard question takes no draw. For the others, a draw between 0 and 1 gives a difficulty
        // between 0.05 and 0.30.
        difficulty[static_cast<std::size_t>(i)] = hard ? 0.45 : 0.05 + 0.25 * random.nextUniform();
    }
    std::vector<int> keyed(static_cast<std::size_t>(n), 0);
    std::vector<int> distractor(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto& correct = exam.key[static_cast<std::size_t>(i)].correct;
        // A question with several correct choices uses the first one, and a question without a key
        // counts as choice 0.
        keyed[static_cast<std::size_t>(i)] = correct.empty() ? 0 : *correct.begin();
        // Moves 1 to 3 places on from the keyed choice and wraps around. With four choices this
        // can't land on the key: from 2 it reaches 3, 0 or 1.
        distractor[static_cast<std::size_t>(i)] =
            static_cast<int>((static_cast<std::uint64_t>(keyed[static_cast<std::size_t>(i)]) + 1 + random.next() % 3)
                             % static_cast<std::uint64_t>(c));
    }

    std::vector<SimulatedSheet> sheets;
    const std::vector<Student> students = roster.sortedStudents();
    for (std::size_t m = 0; m < students.size(); ++m) {
        const double ability = 0.5 + 0.48 * random.nextUniform();
        const int versionIndex = static_cast<int>(m % 2);
        std::vector<std::optional<int>> master(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            // The chance of a right answer. Ability 0.7 gives 0.50 on a hard question (0.7 - 0.45
            // + 0.25) and 0.90 at difficulty 0.05. The cap of 0.98 leaves even the strongest
            // student a small chance to miss.
            const double p = std::min(ability - difficulty[static_cast<std::size_t>(i)] + 0.25, 0.98);
            if (random.nextUniform() < p)
                master[static_cast<std::size_t>(i)] = keyed[static_cast<std::size_t>(i)];
            else if (random.nextUniform() < 0.7)
                master[static_cast<std::size_t>(i)] = distractor[static_cast<std::size_t>(i)];
            else
                master[static_cast<std::size_t>(i)] = static_cast<int>(random.next() % static_cast<std::uint64_t>(c));
        }
        // Strong students share one misconception on question 18.
        if (ability > 0.75 && n > 17)
            master[17] = 1;

        SimulatedSheet sheet;
        sheet.version = versionIndex;
        const std::optional<ExamVersion> version = exam.version(versionIndex);
        sheet.answers.resize(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) {
            // `master` is in the exam's own question order, while the sheet is in printed order.
            // version->question(j) gives the question printed at row j, and printedChoice() turns
            // its answer into the choice as printed there. Without a version the two orders are
            // the same. A row that maps to no question stays blank.
            const std::optional<int> q = version ? version->question(j) : std::optional<int>(j);
            if (!q || *q < 0 || *q >= n || !master[static_cast<std::size_t>(*q)])
                continue;
            sheet.answers[static_cast<std::size_t>(j)] =
                version ? version->printedChoice(*master[static_cast<std::size_t>(*q)], j) : *master[static_cast<std::size_t>(*q)];
        }
        sheet.studentID = students[m].id;
        sheet.idStyle = PencilMark::solid;
        sheet.name = students[m].displayName();
        sheet.nameFont = QStringLiteral("Noteworthy-Light");
        sheet.nameSize = 14;
        sheet.nameSlant = 0;
        sheet.isKey = false;

        // The cases are places in the sorted student list, so each oddity falls on one student,
        // and a shorter roster leaves out those past its end.
        switch (static_cast<int>(m)) {
        case Irregular::faintMark:
            sheet.styles[5] = PencilMark::light;
            break;
        case Irregular::doubleMark:
            // A second solid mark two choices on, so it differs from the answer among four
            // choices: 3 gives 1. A blank row counts as choice 0.
            sheet.extras.push_back({12, (answerAt(sheet, 12).value_or(0) + 2) % 4, PencilMark::solid});
            break;
        case Irregular::blankRow:
            if (sheet.answers.size() > 20)
                sheet.answers[20] = std::nullopt;
            break;
        case Irregular::checkStroke:
            sheet.styles[8] = PencilMark::check;
            break;
        case Irregular::erasure:
            sheet.extras.push_back({3, (answerAt(sheet, 3).value_or(0) + 1) % 4, PencilMark::erased});
            break;
        case Irregular::idNotOnRoster:
            // Outside the range 204501 to 204526 that sampleRoster() gives out.
            sheet.studentID = QStringLiteral("204599");
            break;
        case Irregular::faintID:
            sheet.idStyle = PencilMark::light;
            break;
        default:
            break;
        }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

std::vector<GrayImage> samplePages()
{
    const Exam exam = sampleExam();
    const Roster roster = sampleRoster();
    const std::vector<SimulatedSheet> sheets = simulatedSheets(exam, roster);
    const std::size_t count = sheets.size() + 1;
    // Sized before the threads start, with one more slot than there are sheets for the blank page.
    // Each worker writes only its own element, and the vector doesn't grow while they run.
    std::vector<GrayImage> slots(count);
    {
        // Every page at once, each on its own copies; results land in their slots by
        // index, so the order of completion does not matter.
        std::vector<std::jthread> workers;
        workers.reserve(count);
        // k is captured by value because the loop changes it while workers run. The rest is
        // captured by reference and outlives them, since the jthreads join when `workers` is
        // destroyed at the end of the block.
        for (std::size_t k = 0; k < sheets.size(); ++k)
            workers.emplace_back([&, k] {
                slots[k] = ScanSimulator::renderPage(exam, sheets[k], 1,
                                                     ScanDistortion::random(static_cast<std::uint64_t>(k) + 3), 150);
            });
        // A letter page at 150 dots per inch: 8.5 × 150 = 1275 and 11 × 150 = 1650.
        workers.emplace_back([&] { slots[sheets.size()] = GrayImage(1275, 1650, 246); });
    }
    // The blank page goes to index 17: 17 sheets before it, the rest after.
    if (slots.size() > blankPageIndex) {
        // Moved out before pop_back() destroys the last slot. The insert then shifts the later
        // sheets back by one, so a page's index from there on is its sheet's index plus 1.
        GrayImage blank = std::move(slots.back());
        slots.pop_back();
        slots.insert(slots.begin() + blankPageIndex, std::move(blank));
    }
    return slots;
}

std::optional<QByteArray> sampleScan()
{
    // The same 150 that samplePages() renders with; change both together, along with the blank
    // page's size.
    return ScanSimulator::scanPDF(samplePages(), 150);
}

} // namespace SampleClass
