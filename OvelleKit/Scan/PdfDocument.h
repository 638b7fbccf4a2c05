#pragma once

#include "Scan/GrayImage.h"
#include "Scan/PageHelper.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>

#include <memory>
#include <optional>
#include <set>
#include <stop_token>

// A PDF file opened for reading scanned pages. Move-only; used by one thread at a time,
// though it may move between threads.
//
// Nothing of the file is parsed in this process: a page helper (PageHelper.h) opens it (its
// cross-reference, its page tree), looks at its images and draws its pages, under a memory
// cap and a CPU limit, and is ended at each question's ceiling or at the stop. Whatever the
// bytes ask for, a call returns within its ceiling (a cancel within a twentieth of a second);
// a page the helper couldn't finish, or that crashed it, reads as past the drawing budget.
// What opening found (the pages, their boxes) is kept here and shared by every copy.
//
// What a file costs grows with its bytes, not with its pages times the ceiling: a page whose
// content and resources are those of a page already past the ceiling is set aside at once,
// and once a few pages of a file have gone past it, the rest is set aside without drawing.
class PdfDocument {
public:
    enum class OpenFailure {
        // Not a PDF (no "%PDF-" in its first 1024 bytes), or damaged beyond repair.
        unreadable,
        locked,       // encrypted with a user password (an empty one is tried)
        // Reading its structure went past the opening's ceiling
        // (PageHelper::openingCeilingMilliseconds) or the helper's memory cap.
        tooComplex,
        // No page helper answered, for a cause that isn't the file's (troubleOf).
        readerStopped,
        readerUnavailable,
        readerBroken,
        cancelled,    // the stop was requested while it was opened
    };
    // The helper's trouble a failure stands for; none for the others.
    static std::optional<PageHelper::Trouble> troubleOf(OpenFailure failure);

    // Opens the file at `path` (held open from now on, and read by the helpers as they need
    // it). Once `stop` is requested, the opening, and later a page being drawn or looked at,
    // ends at once and gives none.
    static Result<PdfDocument, OpenFailure> open(const QString& path, std::stop_token stop = {});
    // Opens a PDF held in memory; the bytes are kept (shared, not copied) while open.
    static Result<PdfDocument, OpenFailure> open(const QByteArray& bytes, std::stop_token stop = {});
    // Another copy of this document, for another thread: what opening found is shared, and
    // nothing is read again. Once `stop` is requested, a page being drawn or looked at ends at
    // once and gives none.
    Result<PdfDocument, OpenFailure> openAgain(std::stop_token stop = {}) const;

    PdfDocument(PdfDocument&& other) noexcept;
    PdfDocument& operator=(PdfDocument&& other) noexcept;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    ~PdfDocument();

    // The walk of the page tree stops at the first of these (why these: PageHelper/PdfPages.cpp).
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
    // /Rotate value as written (inherited likewise; 0 when absent), as opening read them.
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
    // can't be drawn (why these: PageHelper/PdfPages.cpp).
    struct DrawingBudget {
        int contentTokens = 0;       // numbers, names and operators read from its content
        int drawingCalls = 0;        // fills, strokes, text runs, images, clips, groups…
        double paintedPages = 0;     // the area those cover, in areas of the page as drawn
        int ceilingMilliseconds = 0; // wall-clock time, whatever the counts say
        friend bool operator==(const DrawingBudget&, const DrawingBudget&) = default;
    };
    static constexpr DrawingBudget drawingBudget{2000000, 50000, 32, 10000};
    // True once a run of page `index`'s content went past a drawing budget (or its page
    // helper's memory cap, or crashed it twice), or the page was set aside for its content
    // or its file's (above): every later call below for that page, in any copy, then gives
    // none at once.
    bool overDrawingBudget(int index) const;
    // Why page `index` couldn't be drawn or looked at for a cause that isn't the page's (no
    // helper could be had, or the system ended it twice); none otherwise.
    std::optional<PageHelper::Trouble> troubleWith(int index) const;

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

    // The pages scanned in black and white: those whose own /Resources /XObject (resources
    // inherited from the page tree and images inside form XObjects are not looked at) holds
    // at least one image, every one of them one-bit (/BitsPerComponent 1, 8 when absent, or
    // /ImageMask true). An entry that cannot be read is skipped. None when the look went past
    // its ceiling (PageHelper::openingCeilingMilliseconds), couldn't be done or was stopped:
    // no page is then said to be black and white.
    std::optional<std::set<int>> blackAndWhitePages() const;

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
    // Whether page `index` may be run at all: a page of the document, not yet set aside,
    // drawn at a size of at least 1 × 1 (0 × 0: not drawn).
    bool runnable(int index, int width, int height) const;
    // The page helper's answer about page `index`, with what it says kept: a page past a
    // budget or the ceiling, or troubled.
    std::optional<PageHelper::Reply> askAboutPage(PageWire::Kind kind, int index, int width, int height,
                                                  const DrawingBudget& budget) const;

    struct Shared;
    struct Handle;
    explicit PdfDocument(std::unique_ptr<Handle> handle);
    static Result<PdfDocument, OpenFailure> openSource(std::shared_ptr<PageHelper::Source> source, std::stop_token stop);
    std::unique_ptr<Handle> m_handle;
};
