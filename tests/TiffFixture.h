#pragma once

#include "Scan/GrayImage.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

// Multi-page TIFFs written by hand, for the tests of image-file reading: gray pages stored
// as they are, bilevel pages in CCITT Group 4 as a sheet feeder writes them, deflated
// pages of one repeated band (a huge page in a tiny file), and the damage such files come
// with.
namespace TiffFixture {

// One page: its strip data as stored, and what its directory says of it.
struct Page {
    int width = 0;
    int height = 0;
    int bitsPerSample = 8;    // 8 or 16: gray or RGB, 0 black; 1: bilevel, 1 black (WhiteIsZero)
    int samplesPerPixel = 1;  // 1: gray or bilevel; 3: RGB; 4: CMYK
    int compression = 1;      // 1: none; 4: CCITT Group 4; 8: deflate
    QByteArray strip;
    // Rows a strip holds, written as given (0 too); none: the whole page in one strip.
    // With several strips every strip is `strip`, stored once: a page of one band repeated.
    std::optional<int> rowsPerStrip;
    // Written in the directory instead of the strip's real offset: a damaged file.
    std::optional<std::uint32_t> stripOffset;
    // Off: the directory lists no strip offsets at all.
    bool hasStripOffsets = true;
};

// A gray page stored uncompressed.
Page grayPage(const GrayImage& image);
// A page made bilevel (below 128 black) and stored in Group 4.
Page groupFourPage(const GrayImage& image);
// A white page of width × height, gray, RGB or CMYK (1, 3 or 4 samples a pixel), 8 or 16
// bits a sample, deflated as one band of `bandRows` rows repeated down the page: its
// pixels decode like any page's, yet a 14000 × 14000 RGB page takes a few kilobytes.
Page whiteDeflatedPage(int width, int height, int samplesPerPixel, int bandRows = 100, int bitsPerSample = 8);

// How the file is laid out: its byte order, and classic TIFF or BigTIFF (8-byte offsets).
struct Form {
    bool bigEndian = false;
    bool bigTiff = false;
};

// A TIFF: a header, then each page's strip followed by its directory, as libtiff lays out
// what it writes; the last directory's link is 0. Little-endian classic TIFF unless the
// form says otherwise.
QByteArray write(const std::vector<Page>& pages, Form form = {});

} // namespace TiffFixture
