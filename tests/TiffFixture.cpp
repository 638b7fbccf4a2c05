#include "TiffFixture.h"

extern "C" {
#include <mupdf/fitz.h>
}

#include <QtEndian>

#include <cassert>
#include <tuple>
#include <utility>

namespace TiffFixture {

namespace {

void put16(QByteArray& bytes, std::uint16_t value)
{
    char le[2];
    qToLittleEndian(value, le);
    bytes.append(le, 2);
}

void put32(QByteArray& bytes, std::uint32_t value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

// MuPDF's Group 4 encoder, as the PDF fixtures use MuPDF: rows of packed bits, a 1 bit
// white (its PDF default, BlackIs1 false). The code stream itself says white and black
// runs, which TIFF's WhiteIsZero reads back the same.
QByteArray encodeGroupFour(const std::vector<unsigned char>& rows, int width, int height)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
    assert(ctx);
    fz_buffer* buffer = nullptr;
    fz_try(ctx)
        buffer = fz_compress_ccitt_fax_g4(ctx, rows.data(), width, height);
    fz_catch(ctx)
        buffer = nullptr;
    QByteArray encoded;
    if (buffer) {
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(ctx, buffer, &data);
        encoded = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
        fz_drop_buffer(ctx, buffer);
    }
    fz_drop_context(ctx);
    return encoded;
}

} // namespace

Page grayPage(const GrayImage& image)
{
    Page page;
    page.width = int(image.width());
    page.height = int(image.height());
    page.strip = QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.pixels().size()));
    return page;
}

Page groupFourPage(const GrayImage& image)
{
    const int width = int(image.width());
    const int height = int(image.height());
    const int stride = (width + 7) / 8;
    std::vector<unsigned char> rows(std::size_t(stride) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (image.pixel(x, y) >= 128)
                rows[std::size_t(y) * stride + std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
    return Page{width, height, 1, 4, encodeGroupFour(rows, width, height), std::nullopt};
}

QByteArray write(const std::vector<Page>& pages)
{
    QByteArray bytes("II*\0", 4);
    put32(bytes, 0);  // the first directory's offset, set below
    qsizetype link = 4;
    for (const Page& page : pages) {
        const std::uint32_t stripOffset = std::uint32_t(bytes.size());
        bytes += page.strip;
        if (bytes.size() % 2)
            bytes += '\0';  // directories start on a word boundary
        const std::uint32_t directory = std::uint32_t(bytes.size());
        qToLittleEndian(directory, bytes.data() + link);

        const bool bilevel = page.bitsPerSample == 1;
        // Tag, type (3 short, 4 long), value; sorted by tag as TIFF requires.
        std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries = {
            {256, 4, std::uint32_t(page.width)},
            {257, 4, std::uint32_t(page.height)},
            {258, 3, std::uint32_t(page.bitsPerSample)},
            {259, 3, std::uint32_t(page.compression)},
            {262, 3, bilevel ? 0u : 1u},
            {273, 4, page.stripOffset.value_or(stripOffset)},
            {277, 3, 1},
            {278, 4, std::uint32_t(page.height)},
            {279, 4, std::uint32_t(page.strip.size())},
        };
        if (page.compression == 4)
            entries.emplace_back(293, 4, 0);  // T6Options: no uncompressed mode
        put16(bytes, std::uint16_t(entries.size()));
        for (const auto& [tag, type, value] : entries) {
            put16(bytes, tag);
            put16(bytes, type);
            put32(bytes, 1);
            if (type == 3) {
                put16(bytes, std::uint16_t(value));
                put16(bytes, 0);
            } else {
                put32(bytes, value);
            }
        }
        link = bytes.size();
        put32(bytes, 0);
    }
    return bytes;
}

} // namespace TiffFixture
