#include "OvelleKit/Scan/SpoiledPages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <mutex>

using namespace Reading;
using Spoiled::Spoil;

namespace {

// Every combination of binder holes, a staple and a pencil stroke with Letter and A4,
// one and two pages, two to five choices and four ways up: not one row may be read as a
// choice that was not drawn. Prints how many pages were read, flagged and set aside.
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
    std::vector<Job> jobs;
    std::uint64_t seed = 100;
    for (const Paper paper : {Paper::letter, Paper::a4})
        for (const int questions : {45, 150})
            for (int choices = 2; choices <= 5; ++choices)
                for (const Spoil spoil : {Spoil::holesAndStaple, Spoil::holeAndStroke, Spoil::stapleOnly})
                    for (const double rotation : {0.0, 90.0, 180.0, 270.0}) {
                        const Exam e = exam(questions, choices, 6, paper);
                        const SimulatedSheet sheet = mixedSheet(e, ++seed, QStringLiteral("102938"));
                        for (int page = 1; page <= SheetLayout(e).pageCount(); ++page)
                            jobs.push_back({Spoiled::name(spoil) + (paper == Paper::a4 ? " A4 " : " Letter ")
                                                + std::to_string(questions) + "q " + std::to_string(choices)
                                                + " choices page " + std::to_string(page) + " turned "
                                                + std::to_string(int(rotation)),
                                            e, sheet, page, spoil, rotation, seed});
                    }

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
