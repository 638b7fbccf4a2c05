#include "Scan/PageHelper.h"

#include "PdfFixture.h"
#include "Scan/Grader.h"
#include "Scan/ImageDecoding.h"
#include "Scan/PdfDocument.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Pages drawn and pictures decoded in the page helpers: what the system holds them to, what
// becomes of a question whose helper ends under it, and that no helper outlives its asker or
// holds a job past its stop.

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A Letter page drawing `content`, stored deflated.
QByteArray onePage(const QByteArray& content)
{
    PdfFixture::HandMadePdf pdf;
    const QByteArray packed = qCompress(content, 9).mid(4);
    const int stream = pdf.add("<< /Filter /FlateDecode /Length " + QByteArray::number(packed.size()) + " >>\nstream\n"
                               + packed + "\nendstream");
    const int page = pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                             + QByteArray::number(stream) + " 0 R >>");
    pdf.set(2, "<< /Type /Pages /Kids [" + QByteArray::number(page) + " 0 R] /Count 1 >>");
    return pdf.bytes();
}

// A page that takes its helper a while to draw, and then draws: as many small fills as the
// budget given lets through.
constexpr int slowFills = 600000;
constexpr PdfDocument::DrawingBudget slowBudget{6 * slowFills + 10, slowFills + 10, 1000, 60000};

QByteArray slowPage()
{
    return onePage("0 g\n" + QByteArray("10 10 9 9 re f\n").repeated(slowFills));
}

// Waits until one of the helpers has spent `seconds` of CPU since it was first seen here (a
// helper drawing the page asked), and gives it; none when none has within `within`.
std::optional<int> busyHelper(double seconds, std::chrono::milliseconds within = 20s)
{
    std::map<int, double> first;
    const auto until = Clock::now() + within;
    while (Clock::now() < until) {
        for (const int helper : TestSupport::pageHelpers()) {
            const std::optional<double> used = TestSupport::cpuSeconds(helper);
            if (!used)
                continue;
            const auto [seen, added] = first.emplace(helper, *used);
            if (!added && *used - seen->second >= seconds)
                return helper;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// Holds `process` to the descriptors it has open: the lowest number it has free is the
// first past its limit, so the next descriptor it is handed is lost on the way in.
bool holdToItsDescriptors(int process)
{
    std::set<int> open;
    for (const QString& name : QDir(QStringLiteral("/proc/%1/fd").arg(process)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        open.insert(name.toInt());
    int free = 0;
    while (open.contains(free))
        ++free;
    const rlimit full{rlim_t(free), rlim_t(free)};
    return ::prlimit(pid_t(process), RLIMIT_NOFILE, &full, nullptr) == 0;
}

// Ends every helper waiting or answering, so that the next question forks a fresh one.
void endEveryHelper()
{
    for (const int helper : TestSupport::pageHelpers())
        ::kill(pid_t(helper), SIGKILL);
    const auto until = Clock::now() + 5s;
    while (!TestSupport::pageHelpers().empty() && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
}

} // namespace

// A million unbalanced "q" is 2 MB of content within the drawing budget's tokens, and took
// 688 MB to draw: MuPDF keeps every graphics state saved, and tells no device of it. In the
// helper the page runs into its memory cap, and is set aside as one that can't be drawn,
// with the memory of this process and its helpers kept under the cap.
TEST(PageHelper, APageWantingMoreMemoryThanTheCapIsSetAsideWithinIt)
{
    const QByteArray pdf = onePage(QByteArray("q\n").repeated(1000000));
    ASSERT_LT(pdf.size(), 16 * 1024);
    auto document = PdfDocument::open(pdf);
    ASSERT_TRUE(document.ok());
    TestSupport::MemoryWatch watch;
    const auto page = document->render(0, 1700, 2200);
    const double most = watch.mostMegabytes();
    EXPECT_FALSE(page.has_value());
    EXPECT_TRUE(document->overDrawingBudget(0));
    // Under AddressSanitizer the heap is the sanitizer's own, and the helpers' memory holds its
    // shadow: neither says what the page took.
    if (!TestSupport::MemoryWatch::seesTheHeap())
        GTEST_SKIP() << "the heap in use can't be looked at here";
    EXPECT_LT(most, double(PageHelper::drawingMemory) / 1e6 + 64) << "MB in use beyond what was before";
}

// A helper ended from outside in the middle of a page (the system's OOM killer, a kill) is no
// fault of the page: the page is asked again of a fresh helper, within what is left of its
// ceiling, and drawn. A page whose fresh helper is ended too is not set aside as one that
// can't be drawn: it says the system stopped its reader. Either way this process goes on, and
// the next page is drawn.
TEST(PageHelper, AHelperEndedFromOutsideIsAskedAgainOnceThenSaysSo)
{
    struct Case {
        int kills;
        bool drawn;
    };
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(std::to_string(c.kills) + " helper(s) ended");
        auto slow = PdfDocument::open(slowPage());
        ASSERT_TRUE(slow.ok());
        std::optional<GrayImage> page{GrayImage()};
        std::thread draw([&] { page = slow->renderByDrawing(0, 850, 1100, slowBudget); });
        int killed = 0;
        for (; killed < c.kills; ++killed) {
            // Mid-page, once the helper has drawn a while.
            const std::optional<int> helper = busyHelper(0.2);
            if (!helper)
                break;
            ::kill(pid_t(*helper), SIGKILL);
        }
        draw.join();
        ASSERT_EQ(killed, c.kills) << "no helper was seen drawing the page";
        EXPECT_EQ(page.has_value(), c.drawn);
        EXPECT_FALSE(slow->overDrawingBudget(0));
        if (c.drawn) {
            EXPECT_EQ(page->pixel(25, 1100 - 25), 0);
            EXPECT_FALSE(slow->troubleWith(0));
        } else {
            EXPECT_EQ(slow->troubleWith(0), PageHelper::Trouble::stopped);
        }
    }
    auto plain = PdfDocument::open(PdfFixture::write({PdfFixture::Page{.topLeftSquare = true}}));
    ASSERT_TRUE(plain.ok());
    const auto drawn = plain->render(0, 1700, 2200);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->pixel(100, 100), 0);
    EXPECT_EQ(drawn->pixel(1600, 2100), 255);
}

// A helper asked about a file whose descriptor didn't come with the question (the helper at
// its limit of open files drops it on arrival) must not answer from the file it holds: that
// would be another file's page, graded without a flag. It ends, and the question goes to a
// fresh helper, which draws the right page.
TEST(PageHelper, AHelperAskedAboutAFileItWasntHandedEndsRatherThanAnswer)
{
    auto first = PdfDocument::open(PdfFixture::write({PdfFixture::Page{.topLeftSquare = true}}));
    auto second = PdfDocument::open(onePage("0 g 562 0 50 50 re f"));
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    endEveryHelper();
    // One helper, holding the first file.
    ASSERT_TRUE(first->render(0, 612, 792));
    const std::vector<int> helpers = TestSupport::pageHelpers();
    ASSERT_EQ(helpers.size(), 1u);
    // It can open no further file: the second file's descriptor is lost on its way in.
    ASSERT_TRUE(holdToItsDescriptors(helpers.front()));

    const auto page = second->render(0, 612, 792);
    ASSERT_TRUE(page.has_value());
    // The second file's square, at the bottom right, and not the first's at the top left.
    EXPECT_EQ(page->pixel(600, 780), 0);
    EXPECT_EQ(page->pixel(10, 10), 255);
    EXPECT_TRUE(TestSupport::processGone(helpers.front()));
}

// A question is ended at its own ceiling by the process that asked, whatever the page does
// there (one fill of a mesh of 200,000 triangles never looks up), not left to run to the
// helper's CPU limit, which the system holds further off, at twice the time left and a
// second.
TEST(PageHelper, AQuestionEndsAtItsCeilingNotAtTheHelpersCpuLimit)
{
    auto endless = PdfDocument::open(TestSupport::endlessPagesPdf({TestSupport::EndlessPage::coveringMesh}));
    ASSERT_TRUE(endless.ok());
    PdfDocument::DrawingBudget budget = PdfDocument::drawingBudget;
    budget.ceilingMilliseconds = 1500;
    const auto started = Clock::now();
    EXPECT_FALSE(endless->renderByDrawing(0, 1700, 2200, budget));
    const auto took = Clock::now() - started;
    EXPECT_TRUE(endless->overDrawingBudget(0));
    EXPECT_FALSE(endless->troubleWith(0));
    // Half way between the ceiling and the CPU limit (3 × the ceiling and a second).
    const auto ceiling = std::chrono::milliseconds(budget.ceilingMilliseconds);
    EXPECT_LT(took, ceiling + (2 * ceiling + 1s) / 2);
}

// A zygote stalled before it forks a helper (stopped, or loading from a dead disk) holds no
// job: a cancel ends the wait for it within moments, and the next question starts a new one.
TEST(PageHelper, AStalledZygoteHoldsNoJobPastItsCancel)
{
    TestSupport::TemporaryFolder folder;
    const QString path = TestSupport::writeFile(folder.path(), QStringLiteral("sheet.pdf"),
                                                PdfFixture::write({PdfFixture::Page{.topLeftSquare = true}}));
    PageHelper::prepare();
    std::optional<int> zygote;
    const auto until = Clock::now() + 10s;
    while (!(zygote = TestSupport::pageZygote()) && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(zygote);
    endEveryHelper();
    ::kill(pid_t(*zygote), SIGSTOP);

    std::stop_source stop;
    std::optional<Result<std::vector<PageOutcome>, Grader::Failure>> graded;
    std::thread run([&] { graded = Grader::grade(path, [](const GrayImage&, int) { return PageOutcome{}; }, {}, stop.get_token(), 1); });
    std::this_thread::sleep_for(500ms);
    const auto stopped = Clock::now();
    stop.request_stop();
    run.join();
    const auto took = Clock::now() - stopped;
    ::kill(pid_t(*zygote), SIGKILL);
    ::kill(pid_t(*zygote), SIGCONT);
    EXPECT_LT(took, 1s);

    // A new zygote answers the next question.
    auto document = PdfDocument::open(PdfFixture::write({PdfFixture::Page{.topLeftSquare = true}}));
    ASSERT_TRUE(document.ok());
    EXPECT_TRUE(document->render(0, 612, 792));
}

namespace {

// Runs `work` in a child process of its own, which starts its own page helpers; once one of
// them is busy, the child is killed as a crash or a kill -9 would end the app. Gives the
// helpers the child had, and how long after the kill the last of them was gone (none when
// one was still there after `wait`).
struct Orphans {
    std::vector<int> helpers;
    std::optional<Clock::duration> goneAfter;
};

Orphans killedWhileBusy(const std::function<void()>& work, Clock::duration wait)
{
    Orphans orphans;
    // The child's helpers are this process's grandchildren's children: once the child is
    // gone they come here, where they can be watched (and are reaped).
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    // The child's zygote, and a helper of it busy for a tenth of a second.
    const auto until = Clock::now() + 20s;
    std::optional<int> busy;
    std::map<int, double> first;
    while (!busy && Clock::now() < until) {
        std::vector<int> all;
        const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(child);
        QFile list(children);
        if (list.open(QIODevice::ReadOnly)) {
            for (const QByteArray& zygote : list.readAll().split(' ')) {
                QFile theirs(QStringLiteral("/proc/%1/task/%1/children").arg(QString::fromLatin1(zygote.trimmed())));
                if (!zygote.trimmed().isEmpty() && theirs.open(QIODevice::ReadOnly))
                    for (const QByteArray& helper : theirs.readAll().split(' '))
                        if (!helper.trimmed().isEmpty())
                            all.push_back(helper.trimmed().toInt());
            }
        }
        for (const int helper : all) {
            const auto used = TestSupport::cpuSeconds(helper);
            if (!used)
                continue;
            const auto [seen, added] = first.emplace(helper, *used);
            if (!added && *used - seen->second >= 0.1)
                busy = helper;
        }
        orphans.helpers = all;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const auto killed = Clock::now();
    while (Clock::now() - killed < wait) {
        if (std::all_of(orphans.helpers.begin(), orphans.helpers.end(), TestSupport::processGone)) {
            orphans.goneAfter = Clock::now() - killed;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    // What came here is reaped; what outlived the wait is ended.
    for (const int helper : orphans.helpers) {
        ::kill(pid_t(helper), SIGKILL);
        ::waitpid(pid_t(helper), nullptr, WNOHANG);
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    if (!busy)
        orphans.helpers.clear();
    return orphans;
}

} // namespace

// The helpers end with the process that asked: after a kill -9 of the app, a helper in the
// middle of a page or a picture (which reads no socket until it is done) is gone within
// moments, where before it drew on to its CPU limit (10 s for a page, 113 s for a picture).
TEST(PageHelper, HelpersAreGoneSoonAfterTheirAppIsKilled)
{
    const QByteArray endless = TestSupport::endlessPagesPdf({TestSupport::EndlessPage::tinyTiles});
    const QByteArray picture = TestSupport::manyScanJpeg(4000, 2999, 20000);
    ASSERT_FALSE(picture.isEmpty());
    struct Case {
        const char* name;
        std::function<void()> work;
    };
    const std::vector<Case> cases = {
        {"a page drawing on and on",
         [&] {
             if (auto document = PdfDocument::open(endless))
                 (void)document->render(0, 1700, 2200);
         }},
        {"a picture of many scans",
         [&] {
             if (auto file = ImageDecoding::ImageFile::open(picture, GrayImage::maxDecodedSide))
                 (void)file->page(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A quarter of a page's ceiling, which is the least a helper would live on.
        const auto wait = std::chrono::milliseconds(PdfDocument::drawingBudget.ceilingMilliseconds / 4);
        const Orphans orphans = killedWhileBusy(c.work, wait);
        ASSERT_FALSE(orphans.helpers.empty()) << "no helper was seen at work";
        EXPECT_TRUE(orphans.goneAfter) << "helpers outlived their app";
    }
}

// Where no helper can be had (the zygote can't take the socket a new helper would answer
// on: it is at its limit of open descriptors, as the system's is when it runs short), a scan
// isn't called damaged and no page too complex: the file says what happened and what to do.
TEST(PageHelper, NoHelperToBeHadIsToldInItsOwnWords)
{
    TestSupport::TemporaryFolder folder;
    const QString path = TestSupport::writeFile(folder.path(), QStringLiteral("sheet.pdf"),
                                                PdfFixture::write({PdfFixture::Page{.topLeftSquare = true}}));
    // A zygote up and answering (one still loading its libraries would fail to load them).
    auto warm = PdfDocument::open(PdfFixture::write({PdfFixture::Page{.topLeftSquare = true}}));
    ASSERT_TRUE(warm.ok());
    const std::optional<int> zygote = TestSupport::pageZygote();
    ASSERT_TRUE(zygote);
    endEveryHelper();
    ASSERT_TRUE(holdToItsDescriptors(*zygote));
    int reads = 0;
    const auto graded = Grader::grade(path, [&](const GrayImage&, int) { ++reads; return PageOutcome{}; }, {}, {}, 1);
    ::kill(pid_t(*zygote), SIGKILL);
    ASSERT_FALSE(graded.ok());
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(Grader::text(graded.error()).toStdString(),
              "That PDF couldn’t be read. Ovelle couldn’t start its page reader: the system is short of memory or "
              "processes. Close other programs, then grade it again.");
}
