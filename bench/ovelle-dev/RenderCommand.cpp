/*
 * Measures and checks how scan pages are rendered to gray images. One mode renders a single page,
 * repeatedly if wanted, and can save it as a PNG; another sends a whole scan through the grading
 * loop to measure time and memory; the third compares two ways of rendering, page by page. The run
 * function parses the options and hands over to the compare or whole-scan mode before it looks at
 * the single-page settings. Wall time comes from QElapsedTimer and CPU time from the thread clock.
 * Wrong arguments return 2, and an unreadable document or failed rendering returns 1.
 */
#include "Command.h"

#include "Scan/Grader.h"
#include "Scan/PdfDocument.h"

#include <QElapsedTimer>

#include <ctime>
#include <unistd.h>

namespace {

// CPU time of this thread, which a busy machine does not inflate the way it does the
// wall clock.
double threadMilliseconds()
{
    // The clock gives whole seconds and the remaining nanoseconds separately. 2 s and 500,000,000
    // ns become 2000 + 500 = 2500 ms. Only differences between two calls made on the same thread
    // are meaningful.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Every page through the grading loop with a reader that does nothing: what rendering
// alone costs in time and memory over a whole scan.
int runAll(const QString& path, int workers)
{
    const auto count = Grader::pageCount(path);
    if (!count) {
        Command::err(path + QStringLiteral(": ") + Grader::text(Grader::Failure::unreadablePDF));
        return 1;
    }
    Command::out(QStringLiteral("%1 pages, %2 workers; resident memory at start %3 MB")
                     .arg(*count)
                     .arg(workers)
                     .arg(Command::residentMegabytes(), 0, 'f', 1));
    QElapsedTimer timer;
    timer.start();
    double highest = 0;
    // Gives about ten progress lines for a long scan: 45 pages print at every 4th page. Below ten
    // pages the division yields 0, which is raised to 1 because the value is used as a divisor in
    // the callback.
    const int every = std::max(1, *count / 10);
    const auto result = Grader::grade(
        path, [](const GrayImage&, int index) { PageOutcome outcome; outcome.sourcePage = index + 1; return outcome; },
        [&](int done, int total) {
            // Memory is sampled at every progress call, although few of them print. The reported
            // highest value is therefore the highest sample, and a short peak between two calls
            // doesn't show up in it.
            const double resident = Command::residentMegabytes();
            highest = std::max(highest, resident);
            if (done % every == 0 || done == total)
                Command::out(QStringLiteral("  page %1/%2: %3 MB resident").arg(done).arg(total).arg(resident, 0, 'f', 1));
        },
        {}, workers);
    if (!result) {
        Command::err(path + QStringLiteral(": ") + Grader::text(result.error()));
        return 1;
    }
    // Wall time over the whole run, with all workers together. The time per page derived from it
    // thus falls as more workers share the load, and is not the cost of rendering one page. The
    // divisor is kept at 1 or more for an empty result.
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    Command::out(QStringLiteral("%1 pages in %2 ms: %3 ms a page; highest resident memory %4 MB")
                     .arg(result->size())
                     .arg(ms, 0, 'f', 0)
                     .arg(ms / double(std::max<std::size_t>(1, result->size())), 0, 'f', 1)
                     .arg(highest, 0, 'f', 1));
    return 0;
}

// Every page rendered as the grading run renders it and again always drawn by MuPDF, to
// show on a real scan that the one-JPEG shortcut gives the same pixels, and what it saves.
int compareWithDrawing(const QString& path)
{
    auto document = PdfDocument::open(path);
    if (!document) {
        Command::err(path + QStringLiteral(": ") + Grader::text(Grader::Failure::unreadablePDF));
        return 1;
    }
    int differing = 0;
    double renderCpu = 0, drawCpu = 0;
    for (int index = 0; index < document->pageCount(); ++index) {
        // The pixel size is worked out for each page from its media size, drawn rotation and
        // resolution, so both renderings below get identical dimensions. A page without a size is
        // reported and skipped, and it doesn't count as differing.
        const auto box = document->pageBox(index);
        const auto size = box ? Grader::renderSize(box->mediaSize, PdfDocument::drawnRotation(box->rotation),
                                                   Grader::renderResolution(*document, index))
                              : std::nullopt;
        if (!size) {
            Command::out(QStringLiteral("page %1: no size").arg(index + 1));
            continue;
        }
        // The thread clock is read around each call separately, so the two costs don't mix. Work
        // done on other threads would not be included.
        double start = threadMilliseconds();
        const auto rendered = document->render(index, size->width(), size->height());
        const double renderMs = threadMilliseconds() - start;
        start = threadMilliseconds();
        const auto drawn = document->renderByDrawing(index, size->width(), size->height());
        const double drawMs = threadMilliseconds() - start;
        renderCpu += renderMs;
        drawCpu += drawMs;
        const bool same = rendered == drawn;
        // The negated bool adds 1 for a differing page and 0 for a matching one.
        differing += !same;
        Command::out(QStringLiteral("page %1: %2 × %3 px, %4 (%5 ms rendered, %6 ms drawn)")
                         .arg(index + 1)
                         .arg(size->width())
                         .arg(size->height())
                         .arg(same ? QStringLiteral("same pixels") : QStringLiteral("DIFFERENT PIXELS"))
                         .arg(renderMs, 0, 'f', 1)
                         .arg(drawMs, 0, 'f', 1));
    }
    Command::out(QStringLiteral("%1 of %2 pages differ; %3 ms of CPU rendered, %4 ms drawn")
                     .arg(differing)
                     .arg(document->pageCount())
                     .arg(renderCpu, 0, 'f', 0)
                     .arg(drawCpu, 0, 'f', 0));
    // A single differing page makes the exit status 1, so a script can use the comparison as a
    // test without reading the output.
    return differing == 0 ? 0 : 1;
}

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto page = args.integer(QStringLiteral("--page"));
    const auto dpiText = args.value(QStringLiteral("--dpi"));
    const auto repeat = args.integer(QStringLiteral("--repeat"));
    const auto workers = args.integer(QStringLiteral("--workers"));
    const bool all = args.flag(QStringLiteral("--all"));
    const bool compare = args.flag(QStringLiteral("--compare"));
    const auto output = args.value(QStringLiteral("-o"));
    if (args.failed()) {
        Command::err(args.error());
        return 2;
    }
    const QStringList files = args.positionals();
    if (!args.unknownFlags().isEmpty() || files.size() != 1) {
        Command::err(QStringLiteral("render: one PDF file expected"));
        return 2;
    }
    // The comparison is tried first, so it wins if --all is given as well. Both modes leave here
    // before --page, --dpi, --repeat and -o are used, and those options have no effect on them.
    if (compare)
        return compareWithDrawing(files.first());
    if (all)
        return runAll(files.first(), int(workers.value_or(Grader::workerCount())));

    double dpi = Grader::renderDPI;
    if (dpiText) {
        bool ok = false;
        // The ok flag catches text that isn't a number. Zero and negative values parse well but
        // give no usable image size, so they are refused too.
        dpi = dpiText->toDouble(&ok);
        if (!ok || dpi <= 0) {
            Command::err(QStringLiteral("--dpi needs a positive number"));
            return 2;
        }
    }
    auto document = PdfDocument::open(files.first());
    if (!document) {
        Command::err(files.first() + QStringLiteral(": ") + Grader::text(Grader::Failure::unreadablePDF));
        return 1;
    }
    // Pages count from one on the command line and from zero in the document: --page 3 is index 2,
    // and no --page means index 0.
    const int index = int(page.value_or(1)) - 1;
    // Zero or a negative --repeat becomes 1. At least one rendering is needed to have an image,
    // and the count divides both timings below.
    const int times = int(std::max(1LL, repeat.value_or(1)));
    std::optional<GrayImage> image;
    QElapsedTimer timer;
    // The document is already open at this point, so the cost of opening it stays out of the
    // figures.
    timer.start();
    const double cpuStart = threadMilliseconds();
    // Each round replaces the image of the one before, and just the last is reported and saved.
    // The timings are averages: 5 rounds in 250 ms give 50 ms a page.
    for (int i = 0; i < times; ++i)
        image = Grader::renderPage(*document, index, dpi);
    const double ms = double(timer.nsecsElapsed()) / 1e6 / times;
    const double cpu = (threadMilliseconds() - cpuStart) / times;
    if (!image) {
        Command::err(QStringLiteral("Page %1 cannot be rendered (the document has %2 pages).")
                         .arg(index + 1)
                         .arg(document->pageCount()));
        return 1;
    }
    const auto box = document->pageBox(index);
    Command::out(QStringLiteral("page %1: %2 × %3 pt, rotation %4 → %5 × %6 px in %7 ms (%8 ms of CPU)")
                     .arg(index + 1)
                     .arg(box->mediaSize.width())
                     .arg(box->mediaSize.height())
                     .arg(box->rotation)
                     .arg(image->width())
                     .arg(image->height())
                     .arg(ms, 0, 'f', 1)
                     .arg(cpu, 0, 'f', 1));
    if (output) {
        // Encoding happens after both timings were taken, and only with -o, so it never counts as
        // rendering time.
        const auto png = image->pngData();
        if (!png) {
            Command::err(QStringLiteral("Couldn't encode the page as PNG"));
            return 1;
        }
        if (!Command::writeFile(*output, *png))
            return 1;
    }
    return 0;
}

const Command::Registration registration(
    QStringLiteral("render"),
    QStringLiteral("render scan.pdf [--page N] [--dpi D] [--repeat R] [-o page.png]   |   "
                   "render scan.pdf --all [--workers W]   |   render scan.pdf --compare"),
    run);

} // namespace
