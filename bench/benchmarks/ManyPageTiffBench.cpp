// A multi-page TIFF of many tiny pages, graded the way the app grades a dropped image file
// (Grader::gradeImageFile with the grading read, the engine's own worker count): 8 × 8
// gray pages, 10,000 to 100,000 of them (the most a TIFF may list; 17.8 MB). Each page is
// found and decoded on its own, so the run's time grows with its pages, not their square:
// compare the time per page (s_per_page) across the sizes.
#include "Exam/Exam.h"
#include "Scan/Grader.h"
#include "TiffFixture.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

Exam benchExam()
{
    return Exam::make(QUuid::fromString(QStringLiteral("0E3B5C8F-4A44-4C3E-9F59-2D1A7A0C51B2")),
                      QStringLiteral("Many pages"), Date{700000000}, 20, 4, 0, Paper::letter, 7);
}

// `pages` gray 8 × 8 pages, each stored uncompressed as one strip followed by its
// directory, as libtiff lays out what it writes.
QByteArray tinyPagesTiff(int pages)
{
    std::vector<TiffFixture::Page> tiffPages;
    tiffPages.reserve(std::size_t(pages));
    for (int page = 0; page < pages; ++page)
        tiffPages.push_back(TiffFixture::grayPage(GrayImage(8, 8, std::uint8_t(255 - page % 200))));
    return TiffFixture::write(tiffPages);
}

void BM_GradeManyPageTiff(benchmark::State& state)
{
    const int pages = static_cast<int>(state.range(0));
    const QByteArray tiff = tinyPagesTiff(pages);
    const Exam exam = benchExam();
    std::size_t graded = 0;
    Grader::ImageTally tally;
    for (auto _ : state) {
        const auto outcomes = Grader::gradeImageFile(tiff, QStringLiteral("pages.tif"), exam, {}, {},
                                                     Grader::workerCount(), &tally);
        graded = outcomes ? outcomes->size() : 0;
        benchmark::DoNotOptimize(graded);
    }
    if (graded != std::size_t(pages) || tally.unreadable != 0)
        state.SkipWithError("not every page was graded");
    state.counters["file_MB"] = double(tiff.size()) / 1e6;
    const double read = double(pages) * double(state.iterations());
    state.counters["pages_per_s"] = benchmark::Counter(read, benchmark::Counter::kIsRate);
    state.counters["s_per_page"] =
        benchmark::Counter(read, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_GradeManyPageTiff)
    ->ArgName("pages")
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
