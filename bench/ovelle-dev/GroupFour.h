#pragma once

#include "Scan/GrayImage.h"

#include <QByteArray>

extern "C" {
#include <mupdf/fitz.h>
}

// One page made bilevel (below 128 black) and encoded in CCITT Group 4 by MuPDF: its rows
// of packed bits have 1 for white, the PDF default (BlackIs1 false); the code stream itself
// says white and black runs, which a TIFF's WhiteIsZero reads back the same. Empty when
// MuPDF fails.
QByteArray groupFour(fz_context* ctx, const GrayImage& page);
