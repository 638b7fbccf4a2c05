#pragma once

// The page helper's doorway to MuPDF, for the files that read and draw PDFs inside it. No
// MuPDF type appears in a header of the engine: the engine asks a helper.

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace MuPdf {

// This thread's MuPDF context: a clone of one process-wide base context that carries
// the locks table, so every thread shares the resource store and the font cache but
// none shares a context. Made on a thread's first call and dropped when the thread
// ends. Null only when MuPDF could not allocate its context.
//
// Objects made with one thread's context (a document, a pixmap) may be handed to
// another thread, but no object may be used by two threads at once.
//
// MuPDF reports errors with fz_try/fz_catch, which are setjmp/longjmp: the code inside
// those blocks must create no C++ object with a destructor, and must not return from
// inside fz_try. The callers keep that code in small C-style functions that return
// error codes.
fz_context* context();

// Lets go of whatever the shared store holds that no thread is using. The store is
// shared by every thread's context, and emptying it outright (fz_empty_store) also
// evicts what another thread's page is drawing with at that moment: with eight workers
// drawing pages of four images each, two runs in three crashed inside MuPDF.
void releaseUnusedCache(fz_context* ctx);

// Holds what MuPDF allocates in this process to a cap, for the page helper: called before
// the process's first context is made, it puts every allocation through a counter, and one
// that would take more than the cap in use at once fails as if the memory were gone. A
// cap of 0 is no cap. MuPDF, its decoders and its fonts allocate through the context, so
// this holds whatever a page asks for, and, unlike a limit on the address space, it holds
// under AddressSanitizer too, whose shadow memory takes terabytes of it.
void countAllocations();
void setAllocationCap(std::size_t bytes);
// Whether an allocation was refused for the cap since the last clearAllocationRefusals:
// MuPDF then stops or leaves out what it was drawing, so the page is one it couldn't draw.
bool allocationRefused();
void clearAllocationRefusals();

// What one run of a page's content may cost; past any of these the run is stopped.
struct RunLimits {
    int tokens = 0;      // numbers, names and operators read from its content streams
    int calls = 0;       // drawing calls made to the device (fills, strokes, text, images, clips…)
    double areas = 0;    // what those calls cover, in areas of the page as run
    std::chrono::milliseconds ceiling{0};  // time, whatever the counts say
};

// One run of a page's content held to limits. Made before the run, outside fz_try; its
// cookie goes to fz_run_page, and the device it makes over the device that draws passes
// every call on while the run keeps within its limits. Past a limit the cookie is
// aborted, so MuPDF's interpreter stops at its next token, and no further drawing reaches
// the inner device. Tokens are counted by MuPDF itself, in the cookie; content that makes
// no drawing call at all is watched from another thread, which also holds the ceiling.
// Where no thread can be started (the system out of processes), the run goes on without
// the watch: the process that asked holds the ceiling from outside.
class BudgetedRun {
public:
    explicit BudgetedRun(const RunLimits& limits);
    ~BudgetedRun();
    BudgetedRun(const BudgetedRun&) = delete;
    BudgetedRun& operator=(const BudgetedRun&) = delete;

    fz_cookie* cookie() { return &m_cookie; }
    // A device over `inner` (which the caller keeps and drops), counting against the
    // limits what it is asked to draw within `page` (device space). Throws as MuPDF does:
    // call it inside fz_try.
    fz_device* newDevice(fz_context* ctx, fz_device* inner, fz_rect page);
    // Whether the run went past a limit: read once fz_run_page has returned.
    bool exceeded() const;
    // Whether the limit it went past was the ceiling, the time.
    bool exceededCeiling() const { return m_pastCeiling.load(); }

    // Counts one drawing call covering `pageAreas` areas of the page; false once the run is
    // past a limit, when nothing more is to be drawn. For the device.
    bool charge(double pageAreas);

private:
    void stop();

    const RunLimits m_limits;
    fz_cookie m_cookie{};
    long long m_calls = 0;
    double m_areas = 0;
    std::atomic<bool> m_exceeded{false};
    std::atomic<bool> m_pastCeiling{false};
    std::jthread m_watch;  // last: it reads the members above until it is joined
};

} // namespace MuPdf
