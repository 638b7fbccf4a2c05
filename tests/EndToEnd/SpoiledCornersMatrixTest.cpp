#include "OvelleKit/Scan/SpoiledPages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <set>

using namespace Reading;
using Spoiled::Spoil;

namespace {

// Binder holes, a staple and a pencil stroke, each with Letter and A4, one and two
// pages and four ways up, and with two to five choices: not one row may be read as a
// choice that was not drawn. Every spoil meets every paper, length and turn together;
// the choice count goes round so that each of those pairs, and each spoil, sees all four
// counts, at a quarter of the pages of the whole product. Prints how many pages were
// read, flagged and set aside.
TEST(SpoiledCornersMatrix, NoSilentMisreadAnywhere)
{
    struct Job {
        std::string label;
        Exam exam;
        SimulatedSheet sheet;
        int page;
        Spoil spoil;
        double rotation;
        std::uint64_t seed;
    };
    const Spoil spoils[] = {Spoil::holesAndStaple, Spoil::holeAndStroke, Spoil::stapleOnly};
    const Paper papers[] = {Paper::letter, Paper::a4};
    const int lengths[] = {45, 150};
    const double rotations[] = {0.0, 90.0, 180.0, 270.0};
    std::vector<Job> jobs;
    std::map<Spoil, std::set<int>> choicesSeen;
    std::uint64_t seed = 100;
    for (int s = 0; s < 3; ++s)
        for (int p = 0; p < 2; ++p)
            for (int q = 0; q < 2; ++q)
                for (int r = 0; r < 4; ++r) {
                    const Spoil spoil = spoils[s];
                    const Paper paper = papers[p];
                    const int questions = lengths[q];
                    const double rotation = rotations[r];
                    const int choices = 2 + (r + p + 2 * q + s) % 4;
                    choicesSeen[spoil].insert(choices);
                    const Exam e = exam(questions, choices, 6, paper);
                    const SimulatedSheet sheet = mixedSheet(e, ++seed, QStringLiteral("102938"));
                    for (int page = 1; page <= SheetLayout(e).pageCount(); ++page)
                        jobs.push_back({Spoiled::name(spoil) + (paper == Paper::a4 ? " A4 " : " Letter ")
                                            + std::to_string(questions) + "q " + std::to_string(choices)
                                            + " choices page " + std::to_string(page) + " turned "
                                            + std::to_string(int(rotation)),
                                        e, sheet, page, spoil, rotation, seed});
                }
    for (const Spoil spoil : spoils)
        EXPECT_EQ(choicesSeen[spoil], (std::set<int>{2, 3, 4, 5})) << Spoiled::name(spoil);

    std::map<Spoil, Spoiled::Count> counts;
    std::mutex lock;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            const Job& job = jobs[i];
            const GrayImage image =
                Spoiled::scan(job.exam, job.sheet, job.page, job.spoil, job.rotation, job.seed, gradingDpi);
            const PageRead read = PageReader::read(image, job.exam, std::nullopt, MarkThresholds::grading());
            const Tally tally = judgeRead(job.label, job.exam, job.sheet, job.page, read);
            const std::lock_guard<std::mutex> guard(lock);
            counts[job.spoil].add(read, tally, job.label);
        }
    };
    std::vector<std::future<void>> workers;
    for (int w = 0; w < 4; ++w)
        workers.push_back(std::async(std::launch::async, work));
    for (auto& worker : workers)
        worker.get();

    for (const auto& [spoil, count] : counts) {
        std::printf("%-17s pages %3d: read %3d, read with a clean row flagged %3d, set aside %3d, misread rows %d\n",
                    Spoiled::name(spoil).c_str(), count.pages, count.readClean, count.readFlagged, count.setAside,
                    count.misreadRows);
        EXPECT_EQ(count.misreadRows, 0) << count.dump;
        // Three squares and the code are intact on every page: none need be set aside.
        EXPECT_EQ(count.setAside, 0) << count.asideLabels;
    }
}

} // namespace
