#pragma once

#include "Scan/GrayImage.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

// Multi-page TIFFs written by hand, for the tests of image-file reading: gray pages stored
// as they are, or bilevel pages in CCITT Group 4 as a sheet feeder writes them, and the
// damage such files come with.
namespace TiffFixture {

// One page: its one strip as stored, and what its directory says of it.
struct Page {
    int width = 0;
    int height = 0;
    int bitsPerSample = 8;  // 8: gray, 0 black; 1: bilevel, 1 black (WhiteIsZero)
    int compression = 1;    // 1: none; 4: CCITT Group 4
    QByteArray strip;
    // Written in the directory instead of the strip's real offset: a damaged file.
    std::optional<std::uint32_t> stripOffset;
};

// A gray page stored uncompressed.
Page grayPage(const GrayImage& image);
// A page made bilevel (below 128 black) and stored in Group 4.
Page groupFourPage(const GrayImage& image);

// A little-endian TIFF: a header, then each page's strip followed by its directory, as
// libtiff lays out what it writes; the last directory's link is 0.
QByteArray write(const std::vector<Page>& pages);

} // namespace TiffFixture
