#pragma once

#include "Scan/GrayImage.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>

#include <memory>
#include <optional>
#include <stop_token>

namespace PageHelper {
enum class Kind : std::uint32_t;
struct Reply;
}

// A PDF file opened for reading scanned pages (MuPDF underneath). Move-only; used by
// one thread at a time, though it may move between threads. Closing it also lets go of
// the decoded images and fonts in MuPDF's shared cache that no thread is using, so memory
// does not build up over a run of many files.
//
// The document's structure (its pages, their boxes and images listed) is read in this
// process. What runs a page's content (drawing it, looking at what it draws) is done by the
// thread's page helper (PageHelper), a process of its own that the system holds to a memory
// cap and a CPU limit and that is ended at the drawing ceiling or at the stop: whatever the
// content asks for, the call returns within the ceiling, and a page the helper couldn't
// finish, or that crashed it, reads as past the drawing budget.
class PdfDocument {
public:
    enum class OpenFailure {
        // Not a PDF (no "%PDF-" in its first 1024 bytes), damaged beyond repair, unreadable,
        // or asking MuPDF for more than its bytes could hold: object numbers far past them
        // or cross-reference fields of absurd widths (PdfObjectTable::allowed).
        unreadable,
        locked,      // encrypted with a user password (an empty one is tried)
    };

    // Opens the file at `path` (read from disk as pages are needed; looked over once
    // first, for the object numbers it names). Once `stop` is requested, the walk of the
    // page tree (on the first question about pages) stops where it is, and a page being
    // drawn or looked at ends at once and gives none.
    static Result<PdfDocument, OpenFailure> open(const QString& path, std::stop_token stop = {});
    // Opens a PDF held in memory; the bytes are kept (shared, not copied) while open.
    static Result<PdfDocument, OpenFailure> open(const QByteArray& bytes, std::stop_token stop = {});
    // Another copy of this document, for another thread: the same file or bytes, opened
    // again without looking them over a second time. Its page tree is walked anew, without
    // looking at `stop`; once it is requested, a page being drawn or looked at ends at once
    // and gives none.
    Result<PdfDocument, OpenFailure> openAgain(std::stop_token stop = {}) const;
    // The document whose bytes `descriptor` reads, handed to the page helper by the process it
    // draws for, which opened the same bytes: opened as openAgain opens a copy, without looking
    // them over again, and read at its own places in the file (pread), whoever else reads the
    // same open file. The descriptor is the document's, closed with it (or at once when the
    // document doesn't open).
    static Result<PdfDocument, OpenFailure> openHanded(int descriptor);

    PdfDocument(PdfDocument&& other) noexcept;
    PdfDocument& operator=(PdfDocument&& other) noexcept;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    ~PdfDocument();

    // The walk of the page tree stops at the first of these (why these: PdfDocument.cpp).
    static constexpr int maximumPages = 100000;
    static constexpr int maximumTreeNodes = 100000;
    static constexpr int maximumTreeEntries = 1000000;  // /Kids entries, repeats included

    // Number of pages the page tree really holds, found by walking its /Kids whatever its
    // /Count says; 0 when the tree cannot be read. The walk reads each object once (a
    // page, a node, a list of kids), so a page listed twice is one page. Page i of this
    // count is the page that every call below with index i reads: the pages found become
    // the open document's page tree.
    int pageCount() const;
    // Number of pages the document claims (its page tree's /Count), which a damaged file
    // can overstate or understate.
    int claimedPageCount() const;
    // What the walk met beside pages.
    struct PageTreeDamage {
        // Entries that are no page (not a dictionary, or one of another type), entries
        // listed again (a node listing itself or an ancestor, a repeat), page-tree nodes
        // with no list of kids, and nodes typed as pages that list kids (walked as nodes).
        int skippedEntries = 0;
        // The walk stopped at one of its bounds: pages past it were not looked for.
        bool cutShort = false;
        // The pages the entries listed again stood for: 1 for a page, the pages found under
        // it for a node or a list of kids. A count that takes the repeats for pages is
        // short by these, with nothing missing.
        int repeatedPages = 0;
        friend bool operator==(const PageTreeDamage&, const PageTreeDamage&) = default;
    };
    PageTreeDamage pageTreeDamage() const;
    // True when MuPDF had to rebuild the file's cross-reference table to open it.
    bool wasRepaired() const;

    // A page's media box (inherited from the page tree when the page has none) and its
    // /Rotate value as written (inherited likewise; 0 when absent).
    struct PageBox {
        QSizeF mediaSize;  // width and height in points, before rotation
        int rotation = 0;  // degrees, not normalized
        friend bool operator==(const PageBox&, const PageBox&) = default;
    };
    // None when the document has no such page or the page object cannot be read.
    std::optional<PageBox> pageBox(int index) const;
    // The turn a page is drawn with: /Rotate snapped to 0, 90, 180 or 270 (to the nearest
    // quarter turn, as MuPDF lays pages out). Only multiples of 90 are valid PDF.
    static int drawnRotation(int rotation);

    // What running one page's content may cost, however it is run (to draw it, or to see
    // what it draws). Past any of these the run stops and the page reads as one that
    // can't be drawn (why these: PdfDocument.cpp).
    struct DrawingBudget {
        int contentTokens = 0;       // numbers, names and operators read from its content
        int drawingCalls = 0;        // fills, strokes, text runs, images, clips, groups…
        double paintedPages = 0;     // the area those cover, in areas of the page as drawn
        int ceilingMilliseconds = 0; // wall-clock time, whatever the counts say
        friend bool operator==(const DrawingBudget&, const DrawingBudget&) = default;
    };
    static constexpr DrawingBudget drawingBudget{2000000, 50000, 32, 10000};
    // True once a run of page `index`'s content went past a drawing budget (or its page
    // helper's memory cap, or crashed it): every later call below for that page then gives
    // none at once.
    bool overDrawingBudget(int index) const;

    // Draws the page's media box, turned by the page's drawnRotation, on white,
    // stretched to exactly `width` by `height` pixels of 8-bit gray (rows from the top
    // of the turned page). None when the page cannot be loaded or its content goes past
    // the drawing budget; an all-white image when the pixel buffer cannot be
    // made; what was drawn when the page's content fails part-way. A page that
    // soleJpegDecoded takes is decoded by it.
    std::optional<GrayImage> render(int index, int width, int height) const;
    // As render, always drawn by MuPDF, held to `budget`.
    std::optional<GrayImage> renderByDrawing(int index, int width, int height,
                                             const DrawingBudget& budget = drawingBudget) const;
    // The page decoded straight from its JPEG, with the pixels MuPDF's drawing gives, when
    // it is a copier's scan at the size asked for: it draws nothing but one opaque 8-bit
    // DeviceGray JPEG of exactly width × height pixels, upright over the whole page, and
    // libjpeg reads that JPEG without a warning. None otherwise.
    std::optional<GrayImage> soleJpegDecoded(int index, int width, int height) const;

    // Image XObjects listed directly in the page's own /Resources /XObject: resources
    // inherited from the page tree and images inside form XObjects are not looked at.
    // An image counts as one-bit when /BitsPerComponent is 1 (8 when absent) or
    // /ImageMask is true. None when the page lacks /Resources or /XObject; an entry that
    // cannot be read is skipped.
    struct ImageCounts {
        int images = 0;
        int oneBit = 0;
        friend bool operator==(const ImageCounts&, const ImageCounts&) = default;
    };
    std::optional<ImageCounts> ownImageCounts(int index) const;

    // The one image a page draws, as a scanned page is: its pixels and the size it is drawn
    // at, in points (the lengths its two sides are drawn at, whatever the turn). None when
    // the page draws no image, more than one, or anything else that shows (vector paths,
    // visible text, shadings); clipping and invisible text (a phone scanner's searchable
    // layer) do not count. None too when the page cannot be loaded or run, or its content
    // goes past the drawing budget.
    struct DrawnImage {
        QSize pixels;
        QSizeF points;
        friend bool operator==(const DrawnImage&, const DrawnImage&) = default;
    };
    std::optional<DrawnImage> soleImage(int index) const;

private:
    void countPagesOnce() const;
    // Whether page `index` may be run at all: a page of the document, not yet past a budget,
    // drawn at a size of at least 1 × 1 (0 × 0: not drawn).
    bool runnable(int index, int width, int height) const;
    // The page helper's answer about page `index`, or none when it is to be answered in this
    // process (in the helper itself, or where no helper could be started).
    std::optional<PageHelper::Reply> askHelper(PageHelper::Kind kind, int index, int width, int height,
                                               const DrawingBudget& budget) const;
    // The runs themselves, in this process.
    std::optional<GrayImage> drawnHere(int index, int width, int height, const DrawingBudget& budget) const;
    std::optional<GrayImage> soleJpegHere(int index, int width, int height) const;

    struct Handle;
    explicit PdfDocument(std::unique_ptr<Handle> handle);
    // Opens the file or bytes `handle` names with MuPDF.
    static Result<PdfDocument, OpenFailure> openHandle(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};
