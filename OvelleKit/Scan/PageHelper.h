#pragma once

#include "Scan/GrayImage.h"
#include "Scan/PageWire.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

// Every step on a scan's bytes (opening a PDF, its cross-reference and page tree, the look
// at its images, drawing its pages; opening a picture and decoding its pages) is done in a
// page helper: a process of the program ovelle-pages, installed beside Ovelle's own, whose
// code lies in PageHelper/. The system holds each helper to a cap on its memory and a limit
// on its CPU time, and this side ends it at the question's ceiling, or within a twentieth of
// a second of a stop: whatever the bytes ask for, a question returns within its ceiling and
// takes nothing else with it. This side parses nothing of the file: it hands the bytes over
// (PageWire.h) and reads back pixels, a summary or a refusal.
//
// Why a process: MuPDF looks at its cookie only between operations, and a decoder not at
// all, so one fill of a mesh of 200,000 triangles, or one progressive JPEG of 20,000 scans,
// runs as long as it likes, and a thread can't be stopped from outside. A process bounds the
// time and the memory both, and its death frees all it held.
//
// Helpers are forked from one zygote started once (its libraries loaded, MuPDF's context
// made), and wait for questions in a pool the whole process shares: a question takes one
// (one that has its source open when there is one) and gives it back once answered, so a
// grading run's four workers ask four helpers, and the next run finds them there. A helper
// keeps the last document and the last picture it was handed open until their bytes go on
// this side. Helpers end when this process does: the zygote at the end of its socket, the
// helpers with the zygote.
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
    // The bytes' length.
    std::int64_t size() const;
    // A descriptor a helper can map the bytes from; -1 when the memory file can't be made.
    int descriptor() const;

private:
    Source();
    std::uint64_t m_key;
    std::int64_t m_size = 0;
    mutable QByteArray m_bytes;  // until the memory file holds them
    mutable std::once_flag m_made;
    mutable int m_descriptor = -1;
};

// Why no helper answered, for a cause that isn't the question's: the words the teacher gets
// for it come from troubleText.
enum class Trouble {
    stopped,      // the helper was ended from outside twice (the system's OOM killer, a kill)
    unavailable,  // no helper could be had: the system out of processes, descriptors or memory
    broken,       // the helper program is missing from the installation, or won't start
};
// What happened and what to do, as a sentence: "The system stopped Ovelle’s page reader,
// perhaps for lack of memory." and so on, followed by `then`, what to do once the cause is
// gone ("Close other programs, then …").
QString troubleText(Trouble trouble, const QString& then);

struct Question {
    PageWire::Kind kind = PageWire::Kind::render;
    int index = 0;
    // Pages drawn: the size in pixels. Pictures: the largest decoded side, in width.
    int width = 0;
    int height = 0;
    // What running a page's content may cost (PdfDocument::DrawingBudget).
    int contentTokens = 0;
    int drawingCalls = 0;
    double paintedPages = 0;
    // The wall-clock time the question's own work may take: a page's drawing ceiling, a
    // document's opening. Past it the helper is ended and the answer is pastCeiling.
    int ceilingMilliseconds = 0;
    // Beside it, what opening the source again may take when the helper asked doesn't hold
    // it (the opening's own ceiling is asked by openPdf and openPicture themselves).
    int reopeningMilliseconds = 0;
};

enum class Answer {
    image,        // the pixels are in the reply
    nothing,      // no image, and not for the budget (a page that can't be loaded, no sole image…)
    drawnImage,   // soleImage's answer: the image's pixels and the points it is drawn over
    overBudget,   // past the drawing budget's counts or the memory cap
    pastCeiling,  // past the question's ceiling or its CPU time
    unreadable,   // a document or picture that can't be opened, a picture page that can't be decoded
    tooLarge,     // a picture page whose header declares more than the caps
    locked,       // a PDF encrypted with a user password
    opened,       // openPdf, openPicture: the summary is in `payload`
    pages,        // oneBitPages: a byte a page in `payload`
    crashed,      // the question crashed its helper, and a fresh helper's too
    cancelled,    // the stop was requested first: the helper was ended
    trouble,      // no helper answered, for `trouble`
};

struct Reply {
    Answer answer = Answer::trouble;
    std::optional<GrayImage> image;  // image
    QSize pixels;                    // drawnImage
    QSizeF points;                   // drawnImage
    QByteArray payload;              // opened, pages
    Trouble trouble = Trouble::unavailable;
};

// Called for a picture page once the helper has read its header: the memory decoding it will
// hold at its peak and the pixels it declares. It takes the room (waiting for it as it must)
// and says the wall-clock ceiling its decoding is given, in milliseconds; none when the page
// is not to be decoded after all (the stop came first). Called again, with the same figures,
// when the question is asked again of a fresh helper.
using TakeRoom = std::function<std::optional<int>(std::int64_t peakBytes, std::int64_t pixels)>;

// Asks a helper of the pool, starting one when none waits, and waits for the answer until
// the question's ceiling (with the reopening beside it when the helper must open the source
// again), or until `stop` is requested: both end the helper. A helper that ends under a
// question without a word (ended from outside) or crashes is not blamed on it at once: the
// question is asked again, once, of a fresh helper, within what is left of the same ceiling.
// Every wait here, for the zygote too, looks at `stop` and has a deadline.
Reply ask(const Source& source, const Question& question, std::stop_token stop, const TakeRoom& room = {});

// Starts the zygote when it isn't running, without waiting for it: a run about to ask for
// its pages calls it first, so that the zygote loads its libraries while the run opens its
// file.
void prepare();

// The memory a helper's MuPDF may hold while it runs a question (PageWire::drawingMemory).
constexpr std::size_t drawingMemory = PageWire::drawingMemory;

// The wall-clock ceiling for opening `bytes` of a file (a PDF's cross-reference and page
// tree, a picture's signature and a TIFF's chain of pages) and for a look over the whole of
// it: what it costs grows with its bytes. A 300-page class scan opens in a few milliseconds.
int openingCeilingMilliseconds(std::int64_t bytes);
// The wall-clock ceiling for decoding a picture page of `pixels` pixels: a CMYK page at the
// caps (120 megapixels) takes 7–10 s here.
int pictureCeilingMilliseconds(std::int64_t pixels);

} // namespace PageHelper
