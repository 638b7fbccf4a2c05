// One page's road through the reader, stage by stage, single-threaded, on simulated
// 200-dpi US Letter scans (the grading run's resolution): 100 questions of 5 choices, an
// 8-digit ID, a class's mix of pencil marks, a copier's turn, grain and specks.
#include "Exam/Exam.h"
#include "Exam/SplitMix64.h"
#include "Scan/CornerFinder.h"
#include "Scan/PageOutcome.h"
#include "Scan/PageReader.h"
#include "Sheets/ScanSimulator.h"
#include "Sheets/SheetLayout.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// At 200 pixels per inch a US Letter page, 8.5 by 11 inches, comes to about 1700 by 2200 pixels.
// The renderer is given this figure, while squareSide works from the picture's own size instead.
constexpr double dpi = 200;

Exam benchExam()
{
    return Exam::make(QUuid::fromString(QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA")),
                      QStringLiteral("Cells and Tissues"), Date{700000000}, 100, 5, 8, Paper::letter, 42);
}

// Builds one student's sheet from its seed alone, so a given seed gives the same marks on each run
// and timings can be compared between builds.
SimulatedSheet benchSheet(const Exam& exam, std::uint64_t seed)
{
    SplitMix64 random(seed);
    SimulatedSheet sheet;
    for (int position = 0; position < exam.questionCount; ++position) {
        // A roll of 0 to 19 picks the question's case: 0 leaves it blank, 1 makes its mark light,
        // 2 adds a second, solid mark on choice 0, and 3 to 19 leave one ordinary mark. When the
        // answer drawn is itself choice 0, the extra falls on the same bubble.
        const std::uint64_t roll = random.nextBelow(20);
        // The answer is drawn only when the question isn't blank, so a blank uses one random
        // number and the rest use two. Adding or reordering draws changes the questions after it,
        // and with them the work being timed.
        sheet.answers.push_back(roll == 0 ? std::nullopt : std::optional<int>(int(random.nextBelow(5))));
        if (roll == 1)
            sheet.styles[position] = PencilMark::light;
        else if (roll == 2)
            sheet.extras.push_back({position, 0, PencilMark::solid});
    }
    // Seeds 1 to 8 give 20000001 to 20000008, which fill the exam's 8 ID digits.
    sheet.studentID = QString::number(20000000 + seed);
    sheet.name = QStringLiteral("Ada Lovelace");
    return sheet;
}

// Eight pages, half of them upright and half upside down, made once.
const std::vector<GrayImage>& pages()
{
    // A function-local static is initialized once even when several threads arrive together, so
    // the four-worker run shares one set of pages and only reads it.
    static const std::vector<GrayImage> made = [] {
        const Exam exam = benchExam();
        std::vector<GrayImage> list;
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            ScanDistortion distortion = ScanDistortion::random(seed);
            // The half turn is added to the copier's random turn rather than replacing it, so
            // seeds 2, 4, 6 and 8 are upside down and still slightly askew.
            if (seed % 2 == 0)
                distortion.rotation += 180;
            list.push_back(ScanSimulator::renderPage(exam, benchSheet(exam, seed), 1, distortion, dpi));
        }
        return list;
    }();
    return made;
}

// The finished reads of pages(), in the same order: reads()[k] belongs to pages()[k], which
// Outcome relies on when it pairs them. The later stages start from these, so they don't time the
// reading again.
const std::vector<PageRead>& reads()
{
    static const std::vector<PageRead> made = [] {
        std::vector<PageRead> list;
        for (const GrayImage& page : pages())
            list.push_back(PageReader::read(page, benchExam(), std::nullopt, MarkThresholds::grading()));
        return list;
    }();
    return made;
}

double squareSide(const GrayImage& page)
{
    // A Letter page is 792 points long (11 inches of 72), and the square's side is taken as 18
    // points. A picture 2200 pixels long gives 2200 / 792 * 18 = 50 pixels. Using the longer side
    // gives the same answer for a page lying sideways.
    return double(std::max(page.width(), page.height())) / 792 * 18;
}

void ReadAndOutcome(benchmark::State& state)
{
    const Exam exam = benchExam();
    std::size_t i = 0;
    for (auto _ : state) {
        // Cycling through the eight pages averages upright and upside-down ones. The counter is
        // local, so each worker thread starts at the first page and keeps its own place.
        const GrayImage& page = pages()[i++ % pages().size()];
        const PageRead read = PageReader::read(page, exam, std::nullopt, MarkThresholds::grading());
        benchmark::DoNotOptimize(PageOutcome::make(QStringLiteral("bench.pdf"), 1, read, page));
    }
    // One iteration is one page, so the items per second reported are pages per second, added up
    // over the threads.
    state.SetItemsProcessed(state.iterations());
}

void Read(benchmark::State& state)
{
    const Exam exam = benchExam();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(PageReader::read(pages()[i++ % pages().size()], exam, std::nullopt,
                                                  MarkThresholds::grading()));
}

void Code(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(PageReader::readCode(pages()[i++ % pages().size()]));
}

void Corners(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        const GrayImage& page = pages()[i++ % pages().size()];
        const double side = squareSide(page);
        const auto corners = CornerFinder::findWithVision(page, CornerFinder::threshold(page), side);
        // The check against the squares runs only when corners were found, and its time counts
        // toward this stage, as does the threshold's.
        benchmark::DoNotOptimize(corners && PageReader::cornersOnSquares(page, *corners, side));
    }
}

void Straighten(benchmark::State& state)
{
    const SheetLayout layout(benchExam());
    std::vector<CornerFinder::Corners> ordered;
    // Codes and corners are found before the timed loop, leaving only the straightening in the
    // measurement. The code's position tells orderCorners which way the page lies, and ordered
    // keeps the order of pages() so that index k matches in both.
    for (const GrayImage& page : pages()) {
        const auto code = PageReader::readCode(page);
        const auto found = CornerFinder::findWithVision(page, CornerFinder::threshold(page), squareSide(page));
        ordered.push_back(*PageReader::orderCorners({found->begin(), found->end()}, code->position));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % pages().size();
        benchmark::DoNotOptimize(PageReader::straighten(pages()[k], ordered[k], layout));
    }
}

void Sample(benchmark::State& state)
{
    const SheetLayout layout(benchExam());
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(PageReader::sampleBubbles(*reads()[i++ % reads().size()].straightened, layout, 1,
                                                           MarkThresholds::grading()));
}

void Outcome(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % reads().size();
        benchmark::DoNotOptimize(PageOutcome::make(QStringLiteral("bench.pdf"), 1, reads()[k], pages()[k]));
    }
}

void OutcomePreview(benchmark::State& state)
{
    std::size_t i = 0;
    // Scaling down and JPEG encoding are timed together, from a straightened picture that is
    // already made.
    for (auto _ : state)
        benchmark::DoNotOptimize(reads()[i++ % reads().size()].straightened->downscaled(1080).jpegData(0.72));
}

void OutcomeCrops(benchmark::State& state)
{
    // Everything but the preview: the flagged rows, the ID box and the name line.
    const SheetLayout layout(benchExam());
    std::size_t i = 0;
    for (auto _ : state) {
        const PageRead& read = reads()[i++ % reads().size()];
        // Only flagged rows are cropped and encoded, so the cost of an iteration depends on how
        // many marks on that page were flagged.
        for (const QuestionRead& row : read.questions)
            if (row.mark.flag)
                benchmark::DoNotOptimize(
                    read.straightened->cropped(SheetLayout::straightenedRect(layout.rowRect(row.position).adjusted(-4, -3, 4, 3), 2.5))
                        .pngData());
        // The box is widened by 3 layout units on each side before it is turned into picture
        // coordinates, and the crop is scaled down before encoding, so the PNG encoder sees the
        // smaller picture.
        benchmark::DoNotOptimize(
            read.straightened->cropped(SheetLayout::straightenedRect(layout.idBox()->adjusted(-3, -3, 3, 3), 2.5))
                .downscaled(360)
                .pngData());
        benchmark::DoNotOptimize(
            read.straightened->cropped(SheetLayout::straightenedRect(layout.nameRect().adjusted(-2, -2, 2, 2), 2.5))
                .downscaled(900)
                .pngData());
    }
}

// Each benchmark is repeated five times and only the aggregates, such as mean, median and standard
// deviation, are printed.
constexpr int repetitions = 5;

} // namespace

BENCHMARK(ReadAndOutcome)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly();
// Four page workers at once, as the grading run keeps them: items per second is pages per
// second (rendering the PDF pages not included).
BENCHMARK(ReadAndOutcome)
    ->Name("ReadAndOutcome4Workers")
    ->Threads(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(repetitions)
    ->ReportAggregatesOnly();
BENCHMARK(Read)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly();
BENCHMARK(Code)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly();
BENCHMARK(Corners)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly();
BENCHMARK(Straighten)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly();
BENCHMARK(Sample)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly();
BENCHMARK(Outcome)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly();
BENCHMARK(OutcomePreview)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly();
BENCHMARK(OutcomeCrops)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly();
