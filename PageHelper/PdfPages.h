#pragma once

#include "Scan/GrayImage.h"
#include "Scan/PageWire.h"
#include "Scan/PdfDocument.h"
#include "Support/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A PDF opened inside the page helper, from bytes the helper maps: everything that parses,
// walks or runs the file's bytes (MuPDF underneath) is here, held to the limits the system
// puts on the helper. The asking side (PdfDocument) sees only what this answers.
//
// Opening reads the cross-reference and walks the page tree once (the rule of the walk:
// PdfPages.cpp), and puts the pages found in as the open document's page tree, so that page
// i of every call below is page i of the walk.
class PdfPages {
public:
    enum class OpenFailure {
        unreadable,  // not a PDF MuPDF can open, even repaired
        locked,      // encrypted with a user password (an empty one is tried)
    };
    // Opens the PDF of `size` bytes at `data`, which must outlive it.
    static Result<PdfPages, OpenFailure> open(const unsigned char* data, std::size_t size);

    PdfPages(PdfPages&& other) noexcept;
    PdfPages& operator=(PdfPages&& other) noexcept;
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;
    ~PdfPages();

    // What the opening found, and each page found: its box, turn and what its content is
    // made of.
    PageWire::PdfSummary summary() const;
    std::vector<PageWire::PdfPage> pages() const;

    // Which limit a run of a page's content went past.
    enum class Past { nothing, budget, ceiling };

    // As PdfDocument's calls of the same names, held to `budget`; `past` says which limit
    // the run went past, and a page past one gives none at once from then on.
    std::optional<GrayImage> render(int index, int width, int height, const PdfDocument::DrawingBudget& budget,
                                    Past* past) const;
    std::optional<GrayImage> renderByDrawing(int index, int width, int height,
                                             const PdfDocument::DrawingBudget& budget, Past* past) const;
    std::optional<GrayImage> soleJpegDecoded(int index, int width, int height,
                                             const PdfDocument::DrawingBudget& budget, Past* past) const;
    std::optional<PdfDocument::DrawnImage> soleImage(int index, const PdfDocument::DrawingBudget& budget,
                                                     Past* past) const;
    // One byte a page: 1 when the page's own /Resources /XObject holds at least one image and
    // every one of them is one-bit (/BitsPerComponent 1, or an /ImageMask). Pages that share
    // a dictionary or an image cost one look at it.
    std::vector<std::uint8_t> oneBitPages() const;

private:
    bool runnable(int index, int width, int height) const;

    struct Handle;
    explicit PdfPages(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};
