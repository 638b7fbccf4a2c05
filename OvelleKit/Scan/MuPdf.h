#pragma once

// The engine's one doorway to MuPDF, for the .cpp files that talk to it (PDF reading,
// rendering and scan-image writing). Not part of the engine's API: no MuPDF type
// appears in a public header.

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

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

} // namespace MuPdf
