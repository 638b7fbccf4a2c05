#pragma once

#include "Exam/Exam.h"
#include "Scan/GrayImage.h"
#include "Scan/MarkReading.h"
#include "Scan/PageHelper.h"
#include "Scan/PageOutcome.h"
#include "Support/Result.h"

#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

class PdfDocument;
namespace ImageDecoding {
class ImageFile;
class DecodingBudget;
}

// The engine's entry for reading a whole scan: a scanned PDF, or pages the caller has
// decoded, read on a few concurrent workers into one PageOutcome per page, in page
// order. Holds no state; each call is one run inside the calling thread, which alone
// renders pages, stores results and reports progress.
namespace Grader {

// Why a PDF could not be read at all. pageListTooLong: its page tree was walked up to the
// walk's bounds (PdfDocument::maximumPages and the rest) without one page found.
// tooComplexPDF: reading its structure went past the opening's ceiling or the helper's memory
// cap. reader…: no page helper answered, for a cause that isn't the file's (troubleOf).
enum class Failure {
    unreadablePDF,
    noPages,
    pageListTooLong,
    tooComplexPDF,
    readerStopped,
    readerUnavailable,
    readerBroken,
};
// The whole message shown for the file: "That PDF couldn’t be opened. It may be damaged
// or password-protected.", "That PDF has no pages.", "That PDF is damaged: its list of
// pages is too long to follow to the end; no page was found.", "That PDF couldn’t be
// opened: reading it took too long. It may be damaged.", or "That PDF couldn’t be read."
// and what happened to the page reader and what to do (PageHelper::troubleText).
QString text(Failure failure);
// The helper's trouble a failure stands for; none for the others.
std::optional<PageHelper::Trouble> troubleOf(Failure failure);

// Pages are rendered at 200 dpi, their longer side at most 4200 pixels.
constexpr double renderDPI = 200;
constexpr int maxRenderedSide = 4200;
// Stands in for a page the document cannot give; reads as "no sheet code found".
constexpr int placeholderWidth = 850;
constexpr int placeholderHeight = 1100;
GrayImage placeholderPage();
// The decision levels every grading read uses.
constexpr MarkThresholds gradingThresholds{0.5, 0.2, 0.35};

// Concurrent page reads for a processor with `cores` cores: 2 below 4 cores,
// cores / 2 from 4 to 7, 4 from 8 up.
int workerCount(int cores);
// The worker count for the cores this process may run on (Parallel::availableCores).
int workerCount();

// Called with (pages done, pages in total) after each finished page, from the calling
// thread; never with 0 done and never for a page that was not started.
using Progress = std::function<void(int done, int total)>;
// Reads one page (0-based index within its input) into its outcome. Called on worker
// threads, several at once, each with its own page image: it must share no mutable
// state.
using PageReading = std::function<PageOutcome(const GrayImage& page, int pageIndex)>;
// Gives the image of a page by 0-based index, none when it cannot. Called on the
// calling thread only, one page at a time.
using PageProvider = std::function<std::optional<GrayImage>(int pageIndex)>;
// Makes one worker's own page provider, called once on each worker thread; that
// provider is then called on that thread only, for the pages the worker reads.
using WorkerPages = std::function<PageProvider()>;
// Work done on one more thread beside the run's `readers` page readers, for as long as it
// takes (the run waits for it before it returns): the page reader starts its text
// recognizers there while the first pages are rendered and read.
using Alongside = std::function<void(int readers)>;

// The grading read of one page: the page reader with no fallback identity and the
// grading thresholds, wrapped into an outcome with `source` and sourcePage index + 1.
// (Defined beside the page reader.)
PageReading defaultPageReader(const Exam& exam, const QString& source);
// What the grading read does beside a run of `readers` page readers: it starts
// recognizerCount(readers) text recognizers, kept for the process's life. (Defined
// beside the page reader.)
void prepareDefaultReading(int readers);
// Text recognizers for `readers` page readers: half as many, at least one. A name line
// takes about a sixth of a page's read, so with 4 readers 2 recognizers are rarely all in
// use, and each one fewer saves about 150 ms of CPU once per process (on a 30-page class
// scan, 4 recognizers cost 6.2 s of CPU, 2 cost 5.5 and 1 cost 4.9).
constexpr int recognizerCount(int readers)
{
    return readers < 2 ? 1 : (readers + 1) / 2;
}

// The name outcomes of a PDF carry: the file's last path component.
QString sourceName(const QString& pdfPath);

// Page count of a PDF file; none when it cannot be opened as a PDF or is locked.
std::optional<int> pageCount(const QString& pdfPath);

// Pixel size of a page rendered at `dpi`: the media box, width and height exchanged
// when |rotation| mod 180 is 90, scaled by min(4200 / longer side, dpi / 72), each side
// rounded half away from zero and at least 1. None when a side is 1 point or less.
std::optional<QSize> renderSize(QSizeF mediaSize, int rotation, double dpi = renderDPI);

// Whether a page of `mediaSize` points is declared larger than any paper a sheet is
// printed on (Letter, A4), by more than 5 % either way: as a phone or copier writes a
// scan whose image it placed at 72 or 96 dpi.
bool isOversized(QSizeF mediaSize);

// The resolution the grading run renders a page at: 200 dpi, except for an oversized page
// whose only drawing is one image: that one at its image's own density when that is
// lower, so its pixels are drawn one for one instead of blown up (a 200-dpi scan placed
// at 96 dpi rendered at 3245 × 4200 from 1700 × 2200, which made its run 3 times slower
// and read no more). Pages at their paper's size render at 200 dpi whatever their image.
double renderResolution(const PdfDocument& document, int pageIndex);

// A page (0-based) rendered as 8-bit gray at `dpi`, turned by its own rotation, at the
// size above. None when the document has no such page, its box is too small, or the
// page cannot be loaded.
std::optional<GrayImage> renderPage(const PdfDocument& document, int pageIndex, double dpi = renderDPI);

// 0-based indexes of the pages scanned in black and white: at least one image among
// the page's own XObjects and every one of them 1-bit or an image mask.
std::set<int> blackAndWhitePages(const PdfDocument& document);

// What a PDF's page tree claims (its /Count) against the pages found in it, and what
// else went wrong on the way to the pages. All but the first two are 0 and false, and
// those two are equal, unless the file is damaged.
struct PageTally {
    int claimed = 0;
    int found = 0;
    int skippedEntries = 0;  // entries of the page tree that were no page (PdfDocument::PageTreeDamage)
    bool cutShort = false;   // the tree was walked only up to the walk's bounds
    int unrendered = 0;      // pages found that couldn't be drawn, read as the white placeholder
    int repeatedPages = 0;   // pages the tree's repeated entries stood for (PdfDocument::PageTreeDamage)
    int tooComplex = 0;      // of the unrendered, those whose content went past the drawing budget
                             // (PdfDocument::drawingBudget)
    int troubled = 0;        // of the unrendered, those no page helper drew, for a cause not the page's
    std::optional<PageHelper::Trouble> trouble;  // that cause, when there were such pages
    friend bool operator==(const PageTally&, const PageTally&) = default;
};

// Reads every page of a PDF file. Fails when the file cannot be opened as a PDF, is
// locked or damaged beyond repair, or lists pages and holds none (unreadablePDF), has no
// pages (noPages), lists pages too many to follow to its first (pageListTooLong), takes
// too long to open (tooComplexPDF), or no page helper could open it (reader…). A page whose content goes past the
// drawing budget is read as the white placeholder and counted in `tally`. When `stop` is requested no further page is started; pages in
// flight finish and the outcomes read so far come back in page order. Outcomes of
// black-and-white pages have blackAndWhite set, for the grading message; their name reads
// keep the page reader's own note, which only the pixels drawn decide. The file is read once: every page comes
// from the bytes the run opened. Every page the tree holds is read, whatever its counts
// claim; what it claims, what was found and what was damaged go to `tally`, for the
// caller to report once with pageTallyText. A page no page helper drew, for a cause that
// isn't the page's, carries PageProblem::notDrawnFor that cause. A stop requested while the
// file is opened or its images looked at ends the run there, with no outcome and no failure.
Result<std::vector<PageOutcome>, Failure> grade(const QString& pdfPath, const Exam& exam,
                                                const Progress& progress, std::stop_token stop = {},
                                                int workers = workerCount(), PageTally* tally = nullptr);
// The same with the per-page read given (tests, tools).
Result<std::vector<PageOutcome>, Failure> grade(const QString& pdfPath, const PageReading& read,
                                                const Progress& progress, std::stop_token stop = {},
                                                int workers = workerCount(), PageTally* tally = nullptr,
                                                const Alongside& alongside = {});

// The one line a damaged PDF gets; empty when nothing was wrong. Fewer found than claimed,
// beyond what the tree's repeats stood for: "That PDF is damaged: 7 of the pages it lists
// couldn’t be found." More found: "That PDF is damaged: it lists 2 pages but holds 6, and
// all 6 were read." As many, or fewer only by repeats, but entries of its page tree
// skipped: "That PDF is damaged: its list of pages is broken, though all 6 pages it lists
// were found and read." Pages that couldn't be drawn are never said to have been read.
// Pages too complex to draw say so: "That PDF is damaged: 1 of its 30 pages is too complex
// to draw and wasn’t read." when nothing else was wrong, and otherwise a sentence after
// what the damage says: "1 of them is too complex to draw."
QString pageTallyText(PageTally tally);

// What became of the pages of image files that weren't read.
struct ImageTally {
    int pages = 0;          // the pages the files list
    int unreadable = 0;     // pages that couldn't be decoded (ImageDecoding::PageFailure::unreadable)
    int tooLarge = 0;       // pages refused from their headers as too large to decode
    bool cutShort = false;  // a TIFF lists more than ImageDecoding::maxTiffPages pages: the rest were not looked for
    int troubled = 0;       // pages no page helper decoded, for a cause that isn't the page's
    std::optional<PageHelper::Trouble> trouble;  // that cause, when there were such pages
    int tooComplex = 0;     // of the unreadable, those whose decoding went past its ceiling
    friend bool operator==(const ImageTally&, const ImageTally&) = default;
};

// Reads every page of image files opened by the caller, in order, as one run under one
// name: each page of a multi-page TIFF, the one image of any other format, numbered on
// across the files (page 1 of the second file follows the last of the first),
// blackAndWhite false. Each worker decodes its own pages from the files' bytes just before
// it reads them, so only the pages being read are ever decoded, however many pages the
// files hold, and `stop` is looked at before each page. The workers decode within one
// ImageDecoding::DecodingBudget, `budget` when given (shared with whatever else the caller
// decodes meanwhile, and outliving the run), else one of the run's own: a worker whose
// page doesn't fit beside those being decoded waits for room, and `stop` ends its wait,
// the page not read and not counted in the tally as unreadable. A page that can't be decoded is
// not read; what became of such pages goes to `tally`, for the caller to report once with
// imageTallyText. None when not one page decodes (the tally still says why).
std::optional<std::vector<PageOutcome>> gradeImageFiles(const std::vector<ImageDecoding::ImageFile>& files,
                                                        const QString& source, const Exam& exam,
                                                        const Progress& progress, std::stop_token stop = {},
                                                        int workers = workerCount(), ImageTally* tally = nullptr,
                                                        ImageDecoding::DecodingBudget* budget = nullptr);
std::optional<std::vector<PageOutcome>> gradeImageFiles(const std::vector<ImageDecoding::ImageFile>& files,
                                                        const PageReading& read, const Progress& progress,
                                                        std::stop_token stop = {}, int workers = workerCount(),
                                                        ImageTally* tally = nullptr, const Alongside& alongside = {},
                                                        ImageDecoding::DecodingBudget* budget = nullptr);
// The same for one image file held in `bytes`, opened here; also none when the bytes are no
// image Ovelle reads.
std::optional<std::vector<PageOutcome>> gradeImageFile(const QByteArray& bytes, const QString& source, const Exam& exam,
                                                       const Progress& progress, std::stop_token stop = {},
                                                       int workers = workerCount(), ImageTally* tally = nullptr);
std::optional<std::vector<PageOutcome>> gradeImageFile(const QByteArray& bytes, const PageReading& read,
                                                       const Progress& progress, std::stop_token stop = {},
                                                       int workers = workerCount(), ImageTally* tally = nullptr,
                                                       const Alongside& alongside = {});

// "That image file is damaged: <unreadable> of its pages couldn’t be read."
QString unreadablePagesText(int unreadable);
// The one line image files whose pages weren't all read get; empty when all were. Pages
// that couldn't be decoded: unreadablePagesText. A TIFF listing more pages than are looked
// for: "That image file is damaged: its list of pages is too long to follow to the end;
// only the first 100000 pages found were read." Pages too large: "That image is too large
// to read; scan it at a lower resolution." for a file of one page, "2 of its pages are too
// large to read; scan them at a lower resolution." otherwise, after what the damage says.
// Pages whose decoding went past its ceiling: "That image is too complex to decode. It may be
// damaged." for a file of one page, "1 of them is too complex to decode." after the damage.
QString imageTallyText(ImageTally tally);

// Reads pages the caller has decoded, named `source`. Never fails; blackAndWhite false.
std::vector<PageOutcome> grade(std::vector<GrayImage> images, const QString& source, const Exam& exam,
                               const Progress& progress, std::stop_token stop = {}, int workers = workerCount());
std::vector<PageOutcome> grade(std::vector<GrayImage> images, const PageReading& read, const Progress& progress,
                               std::stop_token stop = {}, int workers = workerCount(), const Alongside& alongside = {});

// --- The page loop, shared by both entries ----------------------------------------------

struct PageRun {
    std::vector<PageOutcome> outcomes;  // pages read, in page order
    std::vector<int> pageIndexes;       // the 0-based page index of each outcome
    std::vector<int> skippedPages;      // 0-based indexes of pages not given and so not read, ascending
    int mostInFlight = 0;               // the most pages ever started and not yet collected
};

// What the loop does with a page its provider cannot give.
enum class MissingPage {
    placeholder,  // reads the white placeholder in its place (a PDF page that won't render)
    skipped,      // reads nothing for it and lists it in skippedPages (an image page that won't decode)
};

// Runs `read` over pages 0 … count − 1 on at most `workers` threads (at least 1). The
// calling thread obtains each page from `pageImage` just before its read starts (the
// white placeholder when none), so at most `workers` page images are alive at once;
// collects each result by its index; calls `progress` after each; looks at `stop`
// before starting each page. `alongside`, when given, runs on one more thread with the
// number of page readers started.
PageRun readPages(int count, const PageProvider& pageImage, const PageReading& read, const Progress& progress,
                  std::stop_token stop, int workers, const Alongside& alongside = {});
// The same loop with each worker rendering its own pages from `workerPages`, just before
// reading them; the calling thread only hands out page numbers, collects results and
// reports progress (a skipped page counts as done). A page its provider gives none for
// once `stop` is requested (its drawing ended by the stop) is skipped, not read as the
// placeholder.
PageRun readPagesRenderedByWorkers(int count, const WorkerPages& workerPages, const PageReading& read, const Progress& progress,
                  std::stop_token stop, int workers, const Alongside& alongside = {},
                  MissingPage missing = MissingPage::placeholder);

} // namespace Grader
