#include "Scan/Grader.h"

#include "Scan/ImageDecoding.h"
#include "Scan/PageHelper.h"
#include "Scan/PdfDocument.h"
#include "Scan/StageTimes.h"
#include "Support/Parallel.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

struct Job {
    int index = 0;
    std::optional<GrayImage> page;  // none: the worker renders the page itself
    double renderTime = 0;          // ms the calling thread spent obtaining `page`
};

struct Finished {
    int index = 0;
    std::optional<PageOutcome> outcome;  // none: the page could not be given and was skipped
};

// The page a worker will read next, got on a thread of its own while the worker reads the
// page before it: the page helper draws or decodes it meanwhile, and what the worker waits
// for is only what is left of that. A provider of its own, made on its thread as a worker's
// is (a PDF's copy is one thread's). Holds one page at a time.
class PageFetcher {
public:
    explicit PageFetcher(const Grader::WorkerPages& workerPages)
        : m_thread([this, &workerPages](std::stop_token stop) { fetch(workerPages, stop); })
    {
    }

    ~PageFetcher()
    {
        m_thread.request_stop();
        m_changed.notify_all();
    }

    PageFetcher(const PageFetcher&) = delete;
    PageFetcher& operator=(const PageFetcher&) = delete;

    // Starts getting page `index`; not while a page it got waits to be taken.
    void get(int index)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_wanted)
                return;
            m_wanted = index;
            m_got = false;
        }
        m_changed.notify_all();
    }

    // Page `index`, once it is got: none when it wasn't asked for (the outer none), or
    // couldn't be got (the inner).
    std::optional<std::optional<GrayImage>> take(int index)
    {
        std::unique_lock lock(m_mutex);
        if (m_wanted != index)
            return std::nullopt;
        m_changed.wait(lock, [this] { return m_got; });
        std::optional<GrayImage> page = std::move(m_page);
        m_page.reset();
        m_wanted.reset();
        return page;
    }

private:
    void fetch(const Grader::WorkerPages& workerPages, std::stop_token stop)
    {
        const Grader::PageProvider pages = workerPages();
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, stop, [this] { return m_wanted && !m_got; });
            if (stop.stop_requested())
                return;
            const int index = *m_wanted;
            lock.unlock();
            std::optional<GrayImage> page = pages(index);
            lock.lock();
            m_page = std::move(page);
            m_got = true;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::optional<int> m_wanted;  // the page asked for, until it is taken
    bool m_got = false;           // it is got
    std::optional<GrayImage> m_page;
    std::jthread m_thread;  // last: it reads the members above until it is joined
};

// A fixed crew of reading threads for one run. Threads live for the whole run rather
// than one per page: the page reader keeps per-thread engines (text recognition costs
// about 170 ms to start), which a thread per page would start again for every page.
// The calling thread hands in jobs only when a reader is free, so the job queue never
// holds more than the crew can take.
class ReadingCrew {
public:
    // `total`: the jobs the run will start in all.
    ReadingCrew(int threads, int total, const Grader::PageReading& read, const Grader::WorkerPages& workerPages,
                const Grader::Alongside& alongside, Grader::MissingPage missing, std::stop_token stop)
        : m_total(total)
        , m_read(read)
        , m_workerPages(workerPages)
        , m_missing(missing)
        , m_stop(std::move(stop))
    {
        // A system out of processes or threads gives fewer readers, or none: the pages are
        // then read on the calling thread, one at a time, rather than the run ending the app.
        try {
            for (int i = 0; i < threads; ++i)
                m_threads.emplace_back([this] { work(); });
            if (alongside)
                m_threads.emplace_back([alongside, threads] { alongside(threads); });
        } catch (const std::system_error&) {
        }
    }

    ~ReadingCrew()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_jobReady.notify_all();
        m_threads.clear();  // joins
    }

    ReadingCrew(const ReadingCrew&) = delete;
    ReadingCrew& operator=(const ReadingCrew&) = delete;

    void start(Job job)
    {
        if (m_threads.empty()) {
            if (!m_ownPages && m_workerPages)
                m_ownPages = m_workerPages();
            double renderTime = job.renderTime;
            if (!job.page && m_ownPages) {
                StageClock clock;
                job.page = m_ownPages(job.index);
                renderTime = clock.lap();
            }
            Finished finished = readJob(std::move(job), renderTime);
            std::lock_guard lock(m_mutex);
            m_finished.push_back(std::move(finished));
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            ++m_started;
        }
        m_jobReady.notify_all();
    }

    // Waits for the next read to finish, in whatever order they do.
    Finished next()
    {
        std::unique_lock lock(m_mutex);
        m_finishedReady.wait(lock, [this] { return !m_finished.empty(); });
        Finished finished = std::move(m_finished.front());
        m_finished.pop_front();
        return finished;
    }

    // Jobs started for each worker that renders its own pages beyond the one it reads: the
    // next, whose page it gets meanwhile, and one more waiting, so that a worker moving on
    // finds its next there to take (a job holds no page until a worker takes it).
    static constexpr int aheadPerWorker = 2;

private:
    void work()
    {
        // A worker that renders its own pages gets its own provider (with a PDF: its own
        // document, which MuPDF lets one thread use at a time), and a fetcher for the page
        // after (none where no thread can be had: the pages are then got one by one).
        const Grader::PageProvider ownPages = m_workerPages ? m_workerPages() : Grader::PageProvider{};
        std::unique_ptr<PageFetcher> fetcher;
        if (m_workerPages) {
            try {
                fetcher = std::make_unique<PageFetcher>(m_workerPages);
            } catch (const std::system_error&) {
            }
        }
        std::optional<Job> job = takeJob();
        while (job) {
            double renderTime = job->renderTime;
            if (!job->page) {
                StageClock clock;
                if (std::optional<std::optional<GrayImage>> fetched = fetcher ? fetcher->take(job->index) : std::nullopt)
                    job->page = std::move(*fetched);
                else
                    job->page = ownPages ? ownPages(job->index) : std::nullopt;
                renderTime = clock.lap();
            }
            // The next job's page is got while this one is read.
            std::optional<Job> next = fetcher ? takeNextJob() : std::nullopt;
            if (next && !next->page)
                fetcher->get(next->index);
            Finished finished = readJob(std::move(*job), renderTime);
            job.reset();
            {
                std::lock_guard lock(m_mutex);
                m_finished.push_back(std::move(finished));
            }
            m_finishedReady.notify_one();
            job = next ? std::move(next) : takeJob();
        }
    }

    // The next job, waiting for one (none once the crew closes).
    std::optional<Job> takeJob()
    {
        std::unique_lock lock(m_mutex);
        m_jobReady.wait(lock, [this] { return m_closing || !m_jobs.empty(); });
        return popJob();
    }

    // The job after the one a worker holds, for its page to be got meanwhile: one that waits,
    // or one about to be started (the run tops the jobs up as each page is read, and there are
    // always more started than the workers hold); none once the run starts no more, or stops.
    std::optional<Job> takeNextJob()
    {
        std::unique_lock lock(m_mutex);
        m_jobReady.wait(lock, m_stop, [this] { return m_closing || !m_jobs.empty() || m_started >= m_total; });
        return popJob();
    }

    std::optional<Job> popJob()
    {
        if (m_jobs.empty())
            return std::nullopt;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        return job;
    }

    // One page given or rendered, read; the full page image goes as soon as its outcome exists.
    Finished readJob(Job job, double renderTime)
    {
        // A page whose drawing the stop ended is no page that couldn't be drawn.
        if (!job.page && m_missing == Grader::MissingPage::placeholder && !m_stop.stop_requested())
            job.page = Grader::placeholderPage();
        Finished finished{job.index, std::nullopt};
        if (job.page) {
            finished.outcome = m_read(*job.page, job.index);
            finished.outcome->timings.render = renderTime;
        }
        return finished;
    }

    const int m_total;
    int m_started = 0;  // the jobs started so far
    const Grader::PageReading& m_read;
    const Grader::WorkerPages& m_workerPages;
    const Grader::MissingPage m_missing;
    const std::stop_token m_stop;
    std::mutex m_mutex;
    std::condition_variable_any m_jobReady;
    std::condition_variable m_finishedReady;
    std::deque<Job> m_jobs;
    std::deque<Finished> m_finished;
    bool m_closing = false;
    Grader::PageProvider m_ownPages;  // the calling thread's, when no reader could be started
    std::vector<std::jthread> m_threads;  // last, so the threads end before the rest goes
};

// Every page allocates and frees the same few large buffers (the page, 3.7 MB at 200 dpi;
// the straightened sheet; OpenCV's working images). glibc maps each of those afresh and
// unmaps it when freed, or trims its heap back, so every page faulted all of them in again,
// page by page: on this machine a fifth of a run's CPU went to the kernel. Kept in the
// heap, the buffers are reused: measured on the 30-page class scan, 85 → 68 ms of CPU a
// page; at 300 pages 78 → 57, peak memory 390 → 394 MB. Set once, before the first run's
// workers start; what a run leaves free is handed back when it ends (releaseFreedMemory).
void keepLargeBuffersInTheHeap()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    });
}

// Pages are read side by side, one per worker, which keeps the cores busy; OpenCV's own
// threads inside each page's resampling and thresholding then only take turns with the
// workers and spin while they wait. Measured on the 30-page class scan with 4 workers:
// 83 → 77 ms of CPU a page. Every OpenCV call the reader makes gives the same pixels
// however many threads run it. Set for the process once a run has several workers (the
// engine is OpenCV's only user); a lone worker keeps OpenCV's threads.
void oneOpenCvThreadBesidePageWorkers(int workers)
{
    static std::once_flag once;
    if (workers > 1)
        std::call_once(once, [] { cv::setNumThreads(1); });
}

// The heap kept its freed buffers for the next page; after a run nothing will reuse them
// soon, so the free memory goes back to the system.
void releaseFreedMemory()
{
    malloc_trim(0);
}

// Keeps the filled slots in page order; pages never started stay out.
void compactOutcomes(std::vector<std::optional<PageOutcome>>& slots, Grader::PageRun& run)
{
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]) {
            run.outcomes.push_back(std::move(*slots[i]));
            run.pageIndexes.push_back(static_cast<int>(i));
        }
    }
}

// Marks by the page index each outcome was read from (which is its sourcePage − 1).
void markBlackAndWhite(Grader::PageRun& run, const std::set<int>& pages)
{
    for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
        if (pages.count(run.pageIndexes[i]))
            run.outcomes[i].blackAndWhite = true;
    }
}

} // namespace

namespace Grader {

QString text(Failure failure)
{
    switch (failure) {
    case Failure::unreadablePDF:
        return QStringLiteral("That PDF couldn’t be opened. It may be damaged or password-protected.");
    case Failure::noPages:
        return QStringLiteral("That PDF has no pages.");
    case Failure::pageListTooLong:
        return QStringLiteral("That PDF is damaged: its list of pages is too long to follow to the end; no page was "
                              "found.");
    case Failure::tooComplexPDF:
        return QStringLiteral("That PDF is too complex to open. It may be damaged.");
    case Failure::readerStopped:
    case Failure::readerUnavailable:
    case Failure::readerBroken:
        return QStringLiteral("That PDF couldn’t be read. ")
            + PageHelper::troubleText(*troubleOf(failure), QStringLiteral("grade it again"));
    }
    return {};
}

std::optional<PageHelper::Trouble> troubleOf(Failure failure)
{
    switch (failure) {
    case Failure::readerStopped: return PageHelper::Trouble::stopped;
    case Failure::readerUnavailable: return PageHelper::Trouble::unavailable;
    case Failure::readerBroken: return PageHelper::Trouble::broken;
    default: return std::nullopt;
    }
}

GrayImage placeholderPage()
{
    return GrayImage(placeholderWidth, placeholderHeight, std::uint8_t(255));
}

int workerCount(int cores)
{
    if (cores < 4)
        return 2;
    if (cores < 8)
        return cores / 2;
    return 4;
}

int workerCount()
{
    return workerCount(Parallel::availableCores());
}

QString sourceName(const QString& pdfPath)
{
    return QFileInfo(pdfPath).fileName();
}

namespace {

// The opening rules of a scanned PDF, shared by the page count and the run.
Result<PdfDocument, Failure> checkedScan(Result<PdfDocument, PdfDocument::OpenFailure> opened)
{
    if (!opened) {
        switch (opened.error()) {
        case PdfDocument::OpenFailure::tooComplex: return Failure::tooComplexPDF;
        case PdfDocument::OpenFailure::readerStopped: return Failure::readerStopped;
        case PdfDocument::OpenFailure::readerUnavailable: return Failure::readerUnavailable;
        case PdfDocument::OpenFailure::readerBroken: return Failure::readerBroken;
        default: return Failure::unreadablePDF;
        }
    }
    if (opened->pageCount() < 1) {
        // A walk that stopped at its bounds before it met a page says nothing of the pages
        // past them.
        if (opened->pageTreeDamage().cutShort)
            return Failure::pageListTooLong;
        // A file MuPDF had to rebuild and still found no page in, or one that lists pages
        // it doesn't hold, is damaged, not an empty document.
        return opened->wasRepaired() || opened->claimedPageCount() > 0 ? Failure::unreadablePDF : Failure::noPages;
    }
    return std::move(opened).value();
}

// The whole file, read once: every page of a run comes from these bytes, so a copier or
// a sync folder writing the next scan under the same name mid-run cannot mix two files.
std::optional<QByteArray> readScan(const QString& pdfPath)
{
    QFile file(pdfPath);
    if (!QFileInfo(pdfPath).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The same snapshot as readScan, kept in a private temporary file (owner-only) instead of
// in memory: a 300-page class scan is over 200 MB, which held for the whole run made the
// memory grow with the page count. The file's name is removed as soon as it is open, and
// the run reopens it through its descriptor (/proc/self/fd), so no kill or crash can
// leave a student's scan behind in the temporary folder: the system frees it with the
// last descriptor. Where /proc is missing the name stays until the run ends.
class Snapshot {
public:
    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        if (!m_name.isEmpty())
            ::unlink(QFile::encodeName(m_name).constData());
    }

    // None when the copy can't be made (a full disk), and the run then reads from memory.
    static std::shared_ptr<Snapshot> copy(const QString& pdfPath)
    {
        QFile source(pdfPath);
        if (!QFileInfo(pdfPath).isFile() || !source.open(QIODevice::ReadOnly))
            return nullptr;
        auto snapshot = std::make_shared<Snapshot>();
        QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/ovelle-scan-XXXXXX.pdf"));
        snapshot->m_descriptor = ::mkostemps(name.data(), 4, O_CLOEXEC);
        if (snapshot->m_descriptor < 0)
            return nullptr;
        snapshot->m_name = QFile::decodeName(name);
        const QByteArray reopened = "/proc/self/fd/" + QByteArray::number(snapshot->m_descriptor);
        if (const int probe = ::open(reopened.constData(), O_RDONLY | O_CLOEXEC); probe >= 0) {
            ::close(probe);
            ::unlink(name.constData());
            snapshot->m_name.clear();
            snapshot->m_path = QFile::decodeName(reopened);
        } else {
            snapshot->m_path = snapshot->m_name;
        }
        constexpr qint64 chunk = 1 << 20;
        QByteArray buffer(chunk, Qt::Uninitialized);
        for (;;) {
            const qint64 got = source.read(buffer.data(), chunk);
            if (got < 0 || source.error() != QFileDevice::NoError)
                return nullptr;
            if (got == 0)
                break;
            for (qint64 written = 0; written < got;) {
                const ssize_t now = ::write(snapshot->m_descriptor, buffer.constData() + written,
                                            static_cast<std::size_t>(got - written));
                if (now < 0 && errno == EINTR)
                    continue;
                if (now <= 0)
                    return nullptr;
                written += now;
            }
        }
        return snapshot;
    }

    // Where the run opens the copy; valid while the snapshot lives.
    const QString& path() const { return m_path; }

private:
    int m_descriptor = -1;
    QString m_name;  // still to remove (only where /proc is missing)
    QString m_path;
};

} // namespace

QString pageTallyText(PageTally tally)
{
    const int found = std::max(0, tally.found);
    // Pages no helper drew, for a cause that isn't the file's: the file is not to be called
    // damaged for them, and what it holds beside them is told once it is graded again.
    if (const int troubled = std::clamp(tally.troubled, 0, found); troubled > 0 && tally.trouble) {
        if (troubled == found)
            return (found == 1 ? QStringLiteral("That PDF wasn’t read: its page wasn’t drawn. ")
                               : QStringLiteral("That PDF wasn’t read: none of its %1 pages was drawn. ").arg(found))
                + PageHelper::troubleText(*tally.trouble, QStringLiteral("grade it again"));
        return QStringLiteral("That PDF wasn’t read in full: %1 of its %2 pages %3 drawn. ")
                   .arg(troubled)
                   .arg(found)
                   .arg(troubled == 1 ? QStringLiteral("wasn’t") : QStringLiteral("weren’t"))
            + PageHelper::troubleText(*tally.trouble, QStringLiteral("grade those pages again"));
    }
    const int unrendered = std::clamp(tally.unrendered, 0, found);
    const int tooComplex = std::clamp(tally.tooComplex, 0, unrendered);
    const auto pages = [](int count) {
        return count == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(count);
    };
    // What became of the pages found: never "read" for one that couldn't be drawn.
    const auto readOf = [&]() -> QString {
        if (unrendered == 0)
            return found == 1 ? QStringLiteral("which was read") : QStringLiteral("and all %1 were read").arg(found);
        return found == 1 ? QStringLiteral("which couldn’t be read")
                          : QStringLiteral("and %1 of them couldn’t be read").arg(unrendered);
    };
    // A count that took the tree's repeats for pages of their own is short by them, with
    // nothing missing.
    const long long missing = static_cast<long long>(tally.claimed) - found - std::max(0, tally.repeatedPages);
    QString line;
    if (tally.cutShort) {
        line = QStringLiteral("its list of pages is too long to follow to the end; ");
        if (unrendered == 0)
            line += found == 1 ? QStringLiteral("only the first page found was read")
                               : QStringLiteral("only the first %1 found were read").arg(pages(found));
        else
            line += found == 1 ? QStringLiteral("the first page found couldn’t be read")
                               : QStringLiteral("of the first %1 found, %2 couldn’t be read").arg(pages(found)).arg(unrendered);
    } else if (missing > 0) {
        line = QStringLiteral("%1 of the pages it lists couldn’t be found").arg(missing);
        if (unrendered > 0)
            line += QStringLiteral(", and %1 of the %2 it holds couldn’t be read").arg(unrendered).arg(found);
    } else if (found > tally.claimed) {
        const QString listed = tally.claimed == 0 ? QStringLiteral("no pages") : pages(tally.claimed);
        line = QStringLiteral("it lists %1 but holds %2, %3").arg(listed, QString::number(found), readOf());
    } else if (tally.skippedEntries > 0) {
        line = QStringLiteral("its list of pages is broken, ");
        if (found == 1)
            line += unrendered == 0 ? QStringLiteral("though the 1 page it lists was found and read")
                                    : QStringLiteral("and the 1 page it lists couldn’t be read");
        else
            line += unrendered == 0
                ? QStringLiteral("though all %1 pages it lists were found and read").arg(found)
                : QStringLiteral("and %1 of the %2 pages it lists couldn’t be read").arg(unrendered).arg(found);
    } else if (unrendered > tooComplex) {
        line = found == 1 ? QStringLiteral("its 1 page couldn’t be read")
                          : QStringLiteral("%1 of its %2 pages couldn’t be read").arg(unrendered).arg(found);
    } else if (tooComplex > 0) {
        // Nothing else wrong: the pages set aside for their drawing say so in one line.
        line = found == 1 ? QStringLiteral("its 1 page is too complex to draw and wasn’t read")
             : tooComplex == 1
                 ? QStringLiteral("1 of its %1 pages is too complex to draw and wasn’t read").arg(found)
                 : QStringLiteral("%1 of its %2 pages are too complex to draw and weren’t read").arg(tooComplex).arg(found);
        return QStringLiteral("That PDF is damaged: ") + line + QLatin1Char('.');
    }
    if (line.isEmpty())
        return QString();
    QString said = QStringLiteral("That PDF is damaged: ") + line + QLatin1Char('.');
    // Beside other damage: which of the pages that couldn't be read were set aside for it.
    if (tooComplex > 0) {
        said += QLatin1Char(' ');
        if (tooComplex == unrendered)
            said += unrendered == 1 ? QStringLiteral("It is too complex to draw.") : QStringLiteral("They are too complex to draw.");
        else
            said += tooComplex == 1 ? QStringLiteral("1 of them is too complex to draw.")
                                    : QStringLiteral("%1 of them are too complex to draw.").arg(tooComplex);
    }
    return said;
}

QString unreadablePagesText(int unreadable)
{
    return QStringLiteral("That image file is damaged: %1 of its pages couldn’t be read.").arg(unreadable);
}

QString imageTallyText(ImageTally tally)
{
    // Pages no helper decoded, for a cause that isn't the file's, as pageTallyText says them.
    if (const int troubled = std::clamp(tally.troubled, 0, std::max(0, tally.pages)); troubled > 0 && tally.trouble) {
        if (troubled == tally.pages)
            return (tally.pages == 1 ? QStringLiteral("That image wasn’t read. ")
                                     : QStringLiteral("That image file wasn’t read: none of its %1 pages was decoded. ")
                                           .arg(tally.pages))
                + PageHelper::troubleText(*tally.trouble, QStringLiteral("grade it again"));
        return QStringLiteral("That image file wasn’t read in full: %1 of its %2 pages %3 decoded. ")
                   .arg(troubled)
                   .arg(tally.pages)
                   .arg(troubled == 1 ? QStringLiteral("wasn’t") : QStringLiteral("weren’t"))
            + PageHelper::troubleText(*tally.trouble, QStringLiteral("grade those pages again"));
    }
    const int unreadable = std::max(0, tally.unreadable);
    const int tooLarge = std::max(0, tally.tooLarge);
    const int tooComplex = std::clamp(tally.tooComplex, 0, unreadable);
    if (tally.pages == 1 && tooComplex == 1)
        return QStringLiteral("That image is too complex to decode. It may be damaged.");
    QStringList said;
    if (tally.cutShort) {
        const int found = std::max(0, tally.pages);
        QString line = QStringLiteral("That image file is damaged: its list of pages is too long to follow to the end; ");
        if (unreadable + tooLarge == 0)
            line += QStringLiteral("only the first %1 pages found were read.").arg(found);
        else
            line += QStringLiteral("of the first %1 pages found, %2 couldn’t be read.").arg(found).arg(unreadable + tooLarge);
        said << line;
    } else if (unreadable > 0) {
        said << unreadablePagesText(unreadable);
    }
    if (tooComplex > 0)
        said << (tooComplex == 1 ? QStringLiteral("1 of them is too complex to decode.")
                                 : QStringLiteral("%1 of them are too complex to decode.").arg(tooComplex));
    if (tooLarge > 0 && tally.pages == 1)
        said << QStringLiteral("That image is too large to read; scan it at a lower resolution.");
    else if (tooLarge == 1)
        said << QStringLiteral("1 of its pages is too large to read; scan it at a lower resolution.");
    else if (tooLarge > 1)
        said << QStringLiteral("%1 of its pages are too large to read; scan them at a lower resolution.").arg(tooLarge);
    return said.join(QLatin1Char(' '));
}

std::optional<int> pageCount(const QString& pdfPath)
{
    const auto document = checkedScan(PdfDocument::open(pdfPath));
    if (!document)
        return document.error() == Failure::noPages ? std::optional<int>(0) : std::nullopt;
    return document->pageCount();
}

std::optional<QSize> renderSize(QSizeF mediaSize, int rotation, double dpi)
{
    double width = mediaSize.width();
    double height = mediaSize.height();
    if (std::llabs(static_cast<long long>(rotation)) % 180 == 90)
        std::swap(width, height);
    if (!(width > 1) || !(height > 1) || !std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    const double scale = std::min(maxRenderedSide / std::max(width, height), dpi / 72);
    // llround rounds halves away from zero.
    const auto pixels = [scale](double side) {
        const double scaled = side * scale;
        return std::isfinite(scaled) ? static_cast<int>(std::max(1LL, std::llround(scaled))) : 1;
    };
    return QSize(pixels(width), pixels(height));
}

bool isOversized(QSizeF mediaSize)
{
    // A4's long side and Letter's short side are the largest a sheet has.
    constexpr double tolerance = 1.05;
    const double shorter = std::min(mediaSize.width(), mediaSize.height());
    const double longer = std::max(mediaSize.width(), mediaSize.height());
    return shorter > pageSize(Paper::letter).width() * tolerance || longer > pageSize(Paper::a4).height() * tolerance;
}

double renderResolution(const PdfDocument& document, int pageIndex)
{
    const auto box = document.pageBox(pageIndex);
    if (!box || !isOversized(box->mediaSize))
        return renderDPI;
    const auto image = document.soleImage(pageIndex);
    if (!image || !(image->points.width() > 0) || !(image->points.height() > 0))
        return renderDPI;
    // Dots per inch along each side of the image as drawn; the denser side keeps its detail.
    const double density = std::max(image->pixels.width() / (image->points.width() / 72),
                                    image->pixels.height() / (image->points.height() / 72));
    return std::isfinite(density) && density > 0 ? std::min(renderDPI, density) : renderDPI;
}

std::optional<GrayImage> renderPage(const PdfDocument& document, int pageIndex, double dpi)
{
    const auto box = document.pageBox(pageIndex);
    if (!box)
        return std::nullopt;
    // The same turn as the drawing, so that a page whose /Rotate is not a quarter turn
    // (invalid, but seen) is not squeezed into the other orientation's size.
    const auto size = renderSize(box->mediaSize, PdfDocument::drawnRotation(box->rotation), dpi);
    if (!size)
        return std::nullopt;
    return document.render(pageIndex, size->width(), size->height());
}

std::set<int> blackAndWhitePages(const PdfDocument& document)
{
    return document.blackAndWhitePages().value_or(std::set<int>{});
}

namespace {

// The page loop. Pages come from `pageImage` on the calling thread, or, when
// `workerPages` is given, each worker renders its own.
PageRun runPages(int count, const PageProvider& pageImage, const WorkerPages& workerPages, const PageReading& read,
                 const Progress& progress, std::stop_token stop, int workers, const Alongside& alongside,
                 MissingPage missing)
{
    PageRun run;
    if (count <= 0)
        return run;
    workers = std::max(1, workers);
    keepLargeBuffersInTheHeap();
    oneOpenCvThreadBesidePageWorkers(workers);

    std::vector<std::optional<PageOutcome>> slots(static_cast<std::size_t>(count));
    int next = 0;
    int done = 0;
    int inFlight = 0;
    ReadingCrew crew(std::min(workers, count), count, read, workerPages, alongside, missing, stop);

    const auto startNext = [&] {
        Job job{next, std::nullopt, 0};
        if (!workerPages) {
            StageClock clock;
            job.page = pageImage ? pageImage(next) : std::nullopt;
            if (!job.page && missing == MissingPage::placeholder)
                job.page = placeholderPage();
            job.renderTime = clock.lap();
        }
        crew.start(std::move(job));
        ++next;
        ++inFlight;
        run.mostInFlight = std::max(run.mostInFlight, inFlight);
    };

    // Workers that render their own pages each hold the job after the one they read, and get
    // its page meanwhile: at most two pages a worker exist at once.
    const int started = workerPages ? workers * (1 + ReadingCrew::aheadPerWorker) : workers;
    for (int pass = 0; pass < started; ++pass) {
        if (next < count && !stop.stop_requested())
            startNext();
    }
    while (inFlight > 0) {
        Finished finished = crew.next();
        --inFlight;
        if (!finished.outcome)
            run.skippedPages.push_back(finished.index);
        slots[static_cast<std::size_t>(finished.index)] = std::move(finished.outcome);
        ++done;
        if (progress)
            progress(done, count);
        if (next < count && !stop.stop_requested())
            startNext();
    }

    compactOutcomes(slots, run);
    std::sort(run.skippedPages.begin(), run.skippedPages.end());
    return run;
}

} // namespace

PageRun readPages(int count, const PageProvider& pageImage, const PageReading& read, const Progress& progress,
                  std::stop_token stop, int workers, const Alongside& alongside)
{
    PageRun run = runPages(count, pageImage, {}, read, progress, stop, workers, alongside, MissingPage::placeholder);
    releaseFreedMemory();
    return run;
}

PageRun readPagesRenderedByWorkers(int count, const WorkerPages& workerPages, const PageReading& read, const Progress& progress,
                  std::stop_token stop, int workers, const Alongside& alongside, MissingPage missing)
{
    PageRun run = runPages(count, {}, workerPages, read, progress, stop, workers, alongside, missing);
    releaseFreedMemory();
    return run;
}

Result<std::vector<PageOutcome>, Failure> grade(const QString& pdfPath, const PageReading& read,
                                                const Progress& progress, std::stop_token stop, int workers,
                                                PageTally* tally, const Alongside& alongside)
{
    // The workers' page helpers start while the file is copied and opened.
    PageHelper::prepare();
    // Every page of a run comes from one snapshot of the file, so a copier or a sync
    // folder writing the next scan under the same name mid-run cannot mix two files.
    const std::shared_ptr<Snapshot> snapshot = Snapshot::copy(pdfPath);
    std::optional<QByteArray> bytes;
    if (!snapshot) {
        bytes = readScan(pdfPath);
        if (!bytes)
            return Failure::unreadablePDF;
    }
    const QString snapshotPath = snapshot ? snapshot->path() : QString();
    const auto openSnapshot = [snapshotPath, bytes](std::stop_token walkStop) {
        return bytes ? PdfDocument::open(*bytes, walkStop) : PdfDocument::open(snapshotPath, walkStop);
    };
    auto first = openSnapshot(stop);
    // The page tree is walked here, looking at `stop` as it goes: a run cancelled in a
    // long walk ends at once, and what the walk found is no verdict on the file. The
    // workers' copies walk it again without looking: that walk has been seen to end
    // within the bounds, and a page already started must find its page.
    if (first)
        first->pageCount();
    if (stop.stop_requested())
        return std::vector<PageOutcome>{};
    const auto opened = checkedScan(std::move(first));
    if (!opened)
        return opened.error();
    const PdfDocument& document = *opened;
    const int count = document.pageCount();
    const PdfDocument::PageTreeDamage damage = document.pageTreeDamage();
    const std::set<int> blackAndWhite = blackAndWhitePages(document);
    if (stop.stop_requested())
        return std::vector<PageOutcome>{};
    // Pages the workers couldn't draw: the placeholder read in their place is no page read.
    const auto unrendered = std::make_shared<std::atomic<int>>(0);
    const auto tooComplex = std::make_shared<std::atomic<int>>(0);
    // Each worker renders its own pages from its own copy of the document, just before it
    // reads them: at most one page image per worker is alive, so memory stays flat
    // however long the scan, and rendering (30-60 ms a page) no longer queues behind one
    // thread. Measured with 4 workers: a 60-page 200-dpi class scan went from 30-38 to
    // 45-49 pages/s, the 27-page sample scan from 16-18 to 27-31. The copies open the
    // snapshot this run took, never the path again, and without looking it over again.
    // A cancel ends the page a worker's helper is drawing (PdfDocument::openAgain), so the run
    // ends within moments, whatever that page's content asks for.
    const WorkerPages workerPages = [&document, snapshot, unrendered, tooComplex, stop]() -> PageProvider {
        auto own = std::make_shared<std::optional<PdfDocument>>();
        if (auto opened = document.openAgain(stop))
            own->emplace(std::move(opened).value());
        return [own, unrendered, tooComplex, stop](int index) -> std::optional<GrayImage> {
            std::optional<GrayImage> page = *own ? renderPage(**own, index, renderResolution(**own, index))
                                                 : std::nullopt;
            if (!page && !stop.stop_requested()) {
                ++*unrendered;
                if (*own && (**own).overDrawingBudget(index))
                    ++*tooComplex;
            }
            return page;
        };
    };
    PageRun run = readPagesRenderedByWorkers(count, workerPages, read, progress, stop, workers, alongside);
    markBlackAndWhite(run, blackAndWhite);
    // A page no helper could draw, for a cause that isn't the page's, says so in Review
    // rather than as a page without a code.
    int troubled = 0;
    std::optional<PageHelper::Trouble> trouble;
    for (std::size_t i = 0; i < run.outcomes.size(); ++i) {
        if (const auto with = document.troubleWith(run.pageIndexes[i])) {
            ++troubled;
            trouble = trouble.value_or(*with);
            run.outcomes[i].problem = PageProblem::notDrawnFor(*with);
        }
    }
    if (tally)
        *tally = PageTally{document.claimedPageCount(), count, damage.skippedEntries, damage.cutShort, unrendered->load(),
                           damage.repeatedPages, tooComplex->load(), troubled, trouble};
    return std::move(run.outcomes);
}

std::vector<PageOutcome> grade(std::vector<GrayImage> images, const PageReading& read, const Progress& progress,
                               std::stop_token stop, int workers, const Alongside& alongside)
{
    // Each image moves to its worker, so the list empties as the run goes.
    const auto image = [&images](int index) -> std::optional<GrayImage> {
        return std::move(images[static_cast<std::size_t>(index)]);
    };
    return readPages(static_cast<int>(images.size()), image, read, progress, stop, workers, alongside).outcomes;
}

std::optional<std::vector<PageOutcome>> gradeImageFiles(const std::vector<ImageDecoding::ImageFile>& files,
                                                        const PageReading& read, const Progress& progress,
                                                        std::stop_token stop, int workers, ImageTally* tally,
                                                        const Alongside& alongside, ImageDecoding::DecodingBudget* budget)
{
    // Where each file's pages start in the run's numbering, and the whole run's count.
    std::vector<int> firstPages;
    int count = 0;
    bool cutShort = false;
    for (const ImageDecoding::ImageFile& file : files) {
        firstPages.push_back(count);
        count += file.pageCount();
        cutShort = cutShort || file.pagesCutShort();
    }
    const auto tooLarge = std::make_shared<std::atomic<int>>(0);
    const auto tooComplex = std::make_shared<std::atomic<int>>(0);
    const auto cancelled = std::make_shared<std::atomic<int>>(0);
    // Pages no helper decoded, and why (the first cause met).
    const auto troubled = std::make_shared<std::atomic<int>>(0);
    const auto trouble = std::make_shared<std::atomic<int>>(-1);
    // The workers decode within one budget: four pages of 120 megapixels decoded side by
    // side took 1 GB each (eight CMYK pages peaked at 4.1 GB with four workers); within
    // the budget a worker whose page doesn't fit waits for the others' pages to be
    // decoded, and a cancel wakes it.
    const auto ownBudget = budget ? nullptr : std::make_shared<ImageDecoding::DecodingBudget>();
    ImageDecoding::DecodingBudget* const shared = budget ? budget : ownBudget.get();
    // Each worker decodes its own pages from the shared bytes, just before it reads them,
    // as a PDF's pages are rendered: the whole file decoded first held every page at once
    // (a 300-page G4 TIFF at 300 dpi peaked at 2.7 GB; 300 pasted pages of 4000 × 4000
    // in a TIFF of 49 KB took 4.8 GB) and let no cancel in until all were decoded. The
    // files, once open, are shared: each page is found from the chain walked once.
    const WorkerPages workerPages = [files, firstPages, tooLarge, tooComplex, cancelled, troubled, trouble, ownBudget,
                                     shared, stop]() -> PageProvider {
        return [files, firstPages, tooLarge, tooComplex, cancelled, troubled, trouble, ownBudget, shared,
                stop](int index) -> std::optional<GrayImage> {
            const auto file = std::upper_bound(firstPages.begin(), firstPages.end(), index) - 1;
            const auto at = std::size_t(file - firstPages.begin());
            Result<GrayImage, ImageDecoding::PageFailure> page = files[at].page(index - *file, *shared, stop);
            if (page)
                return std::move(page).value();
            if (page.error() == ImageDecoding::PageFailure::tooLarge)
                ++*tooLarge;
            else if (page.error() == ImageDecoding::PageFailure::tooComplex)
                ++*tooComplex;
            else if (page.error() == ImageDecoding::PageFailure::cancelled || stop.stop_requested())
                ++*cancelled;
            else if (const auto why = ImageDecoding::troubleOf(page.error())) {
                ++*troubled;
                int none = -1;
                trouble->compare_exchange_strong(none, int(*why));
            }
            return std::nullopt;
        };
    };
    PageRun run = readPagesRenderedByWorkers(count, workerPages, read, progress, stop, workers, alongside,
                                             MissingPage::skipped);
    // A page given up for the cancel while it waited for room is no damaged page.
    const int skipped = static_cast<int>(run.skippedPages.size()) - cancelled->load();
    if (tally) {
        *tally = ImageTally{count, skipped - tooLarge->load() - troubled->load(), tooLarge->load(), cutShort,
                            troubled->load()};
        if (trouble->load() >= 0)
            tally->trouble = PageHelper::Trouble(trouble->load());
        tally->tooComplex = tooComplex->load();
    }
    if (run.outcomes.empty() && skipped == count)
        return std::nullopt;
    return std::move(run.outcomes);
}

std::optional<std::vector<PageOutcome>> gradeImageFile(const QByteArray& bytes, const PageReading& read,
                                                       const Progress& progress, std::stop_token stop, int workers,
                                                       ImageTally* tally, const Alongside& alongside)
{
    if (tally)
        *tally = ImageTally{};
    Result<ImageDecoding::ImageFile, ImageDecoding::ImageFile::OpenFailure> opened =
        ImageDecoding::ImageFile::open(bytes, GrayImage::maxDecodedSide, stop);
    if (!opened) {
        if (const auto trouble = ImageDecoding::ImageFile::troubleOf(opened.error()); trouble && tally) {
            tally->pages = 1;
            tally->troubled = 1;
            tally->trouble = trouble;
        }
        return std::nullopt;
    }
    return gradeImageFiles({std::move(*opened)}, read, progress, std::move(stop), workers, tally, alongside);
}

} // namespace Grader
