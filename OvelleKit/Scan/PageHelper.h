#pragma once

#include "Scan/GrayImage.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

// PDF pages are drawn, and large pictures decoded, in a helper process (the program
// ovelle-pages, installed beside Ovelle's own), so that what a page's content or a picture's
// bytes ask for is bounded by the system, whatever the library underneath is doing: the
// helper runs under a cap on its memory and a limit on its CPU time (setrlimit), and the
// process that asked kills it at the drawing ceiling, or at once when its run is cancelled.
// A page that never finishes, that wants more memory than the cap or that crashes its
// drawing ends there and takes nothing else with it; the asking process reads the page as
// one that couldn't be drawn (or decoded).
//
// Why a process: MuPDF looks at its cookie only between operations, so one fill of a mesh of
// 200,000 triangles, or one tile step of a thousandth of a point, runs as long as it likes,
// and a thread can't be stopped from outside. A capped allocator bounds the memory but not
// the time; a process bounds both, and its death frees all it held.
//
// Helpers are forked from one helper program started once (its libraries loaded, MuPDF's
// context made), and wait for questions in a pool the whole process shares: a question takes
// one (one that has its document open when there is one), and gives it back once answered,
// so a grading run's four workers draw through four helpers, and the next run finds them
// there. A helper keeps the last document and the last picture it was handed open until
// their bytes go on the asking side, so a run's pages cost a question and the pixels back,
// not an opening each. A helper whose asker is gone ends at the end of its socket, or, in
// the middle of a page, at its CPU limit. Where the program is missing from the installation,
// questions are answered in the asking process, as they were before there was a helper, and
// a warning says so; where it is there but no helper can be had (the system out of processes
// or memory), the page is one that can't be drawn or decoded, never one drawn here without
// bounds.
namespace PageHelper {

// The bytes a helper reads a document or a picture from: a file, held open from the moment
// it is named, or bytes held in memory, put into a sealed memory file the first time a
// helper needs them. Shared by the copies of one document or picture; its key tells a
// helper whether it already has those bytes open.
class Source {
public:
    // Opens `path` now; none when it can't be.
    static std::shared_ptr<Source> ofFile(const QString& path);
    // Shares `bytes` (no copy until a helper needs them).
    static std::shared_ptr<Source> ofBytes(const QByteArray& bytes);
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source();

    std::uint64_t key() const { return m_key; }
    // A descriptor a helper can map the bytes from; -1 when the memory file can't be made.
    int descriptor() const;

private:
    Source();
    std::uint64_t m_key;
    mutable QByteArray m_bytes;  // until the memory file holds them
    mutable std::once_flag m_made;
    mutable int m_descriptor = -1;
};

enum class Kind : std::uint32_t {
    render,     // PdfDocument::render: a copier's sole JPEG decoded, or the page drawn
    drawing,    // PdfDocument::renderByDrawing, held to the budget given
    soleJpeg,   // PdfDocument::soleJpegDecoded
    soleImage,  // PdfDocument::soleImage
    imagePage,  // ImageDecoding::ImageFile::page
};

struct Question {
    Kind kind = Kind::render;
    int index = 0;
    // Pages drawn: the size in pixels. Image pages: the file's largest decoded side, in width.
    int width = 0;
    int height = 0;
    // What running the page's content may cost (PdfDocument::DrawingBudget); the ceiling is
    // also the time the helper is given for the whole question. Image pages have none.
    int contentTokens = 0;
    int drawingCalls = 0;
    double paintedPages = 0;
    int ceilingMilliseconds = 0;
    // Image pages: what decoding the page holds at its peak, as its budget judged it from
    // the header; the helper's memory is capped a margin above it.
    std::int64_t peakBytes = 0;
};

enum class Answer {
    image,        // the pixels are in the reply
    nothing,      // no image, and not for the budget (a page that can't be loaded, no sole image…)
    drawnImage,   // soleImage's answer: the image's pixels and the points it is drawn over
    overBudget,   // past the drawing budget, the memory cap or the ceiling
    unreadable,   // image pages: ImageDecoding::PageFailure::unreadable
    tooLarge,     // image pages: ImageDecoding::PageFailure::tooLarge
    ended,        // the helper ended without an answer: it crashed, or the system ended it for its
                  // memory or CPU time
    cancelled,    // the stop was requested first: the helper was ended
    unavailable,  // the helper program is missing from the installation: ask this process
};

struct Reply {
    Answer answer = Answer::unavailable;
    std::optional<GrayImage> image;  // image
    QSize pixels;                    // drawnImage
    QSizeF points;                   // drawnImage
};

// Asks a helper of the pool, starting one when none waits. Waits for the answer until the
// question's ceiling (none for image pages), or until `stop` is requested: both end the
// helper (a new one starts at the next question).
Reply ask(const Source& source, const Question& question, std::stop_token stop);

// Starts the program the helpers are forked from, when it isn't running, without waiting for
// it: a run about to draw its pages calls it first, so that the program loads its libraries
// while the run opens its file.
void prepare();

// The memory the helper's MuPDF may hold while it runs a page (MuPdf::setAllocationCap):
// measured at the most it held, a copier's page drawn at 200 dpi takes 1.2 MB, a Letter
// page scanned at 600 dpi and stored deflated 13 MB in gray and 38 MB in colour, an image at
// the picture caps (120 megapixels of RGB) 26 MB, as MuPDF thins an image out while it
// decodes it. What goes past this is content, not a scan: 2 million unbalanced "q" on one
// page, or an inline image of 20,000 × 20,000, which took 1.2 GB before.
constexpr std::size_t drawingMemory = std::size_t(256) << 20;

// True in the helper itself, which answers every question in its own process.
bool inHelper();
// The helper's side: answers the questions that come on `socket` until it closes. The
// program's whole work; it returns the process's exit status.
int serve(int socket);

} // namespace PageHelper
