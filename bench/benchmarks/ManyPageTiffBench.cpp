// A multi-page TIFF of many tiny pages, graded the way the app grades a dropped image file
// (Grader::gradeImageFile with the grading read, the engine's own worker count): 8 × 8
// gray pages, 10,000 to 100,000 of them (the most a TIFF may list; 17.8 MB). Each page is
// found and decoded on its own, so the run's time grows with its pages, not their square:
// compare the time per page (s_per_page) across the sizes.
#include "Exam/Exam.h"
#include "Scan/Grader.h"

#include <QByteArray>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

Exam benchExam()
{
    return Exam::make(QUuid::fromString(QStringLiteral("0E3B5C8F-4A44-4C3E-9F59-2D1A7A0C51B2")),
                      QStringLiteral("Many pages"), Date{700000000}, 20, 4, 0, Paper::letter, 7);
}

void put16(QByteArray& bytes, std::uint16_t value)
{
    char le[2];
    qToLittleEndian(value, le);
    bytes.append(le, 2);
}

void put32(QByteArray& bytes, std::uint32_t value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

// `pages` gray 8 × 8 pages, each stored uncompressed as one strip followed by its
// directory, as libtiff lays out what it writes.
QByteArray tinyPagesTiff(int pages)
{
    constexpr std::uint32_t side = 8;
    QByteArray bytes("II*\0", 4);
    put32(bytes, 0);
    qsizetype link = 4;
    for (int page = 0; page < pages; ++page) {
        const std::uint32_t strip = std::uint32_t(bytes.size());
        bytes += QByteArray(side * side, char(255 - page % 200));
        qToLittleEndian(std::uint32_t(bytes.size()), bytes.data() + link);
        const std::uint16_t entries[][3] = {
            {256, 4, side}, {257, 4, side}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
            {273, 4, 0},    {277, 3, 1},    {278, 4, side}, {279, 4, side * side},
        };
        put16(bytes, std::uint16_t(std::size(entries)));
        for (const auto& entry : entries) {
            put16(bytes, entry[0]);
            put16(bytes, entry[1]);
            put32(bytes, 1);
            const std::uint32_t value = entry[0] == 273 ? strip : entry[2];
            if (entry[1] == 3) {
                put16(bytes, std::uint16_t(value));
                put16(bytes, 0);
            } else {
                put32(bytes, value);
            }
        }
        link = bytes.size();
        put32(bytes, 0);
    }
    return bytes;
}

void BM_GradeManyPageTiff(benchmark::State& state)
{
    const int pages = static_cast<int>(state.range(0));
    const QByteArray tiff = tinyPagesTiff(pages);
    const Exam exam = benchExam();
    std::size_t graded = 0;
    int unreadable = 0;
    for (auto _ : state) {
        const auto outcomes = Grader::gradeImageFile(tiff, QStringLiteral("pages.tif"), exam, {}, {},
                                                     Grader::workerCount(), &unreadable);
        graded = outcomes ? outcomes->size() : 0;
        benchmark::DoNotOptimize(graded);
    }
    if (graded != std::size_t(pages) || unreadable != 0)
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
