#include "TiffFixture.h"

extern "C" {
#include <mupdf/fitz.h>
}

#include <QtEndian>

#include <cassert>
#include <utility>

namespace TiffFixture {

namespace {

// Appends numbers in the file's byte order.
struct Writer {
    QByteArray& bytes;
    bool bigEndian;

    void put(std::uint64_t value, int width)
    {
        char field[8];
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            field[i] = char((value >> shift) & 0xff);
        }
        bytes.append(field, width);
    }
    void set(qsizetype at, std::uint64_t value, int width)
    {
        QByteArray field;
        Writer(field, bigEndian).put(value, width);
        bytes.replace(at, width, field);
    }
};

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
    Page page;
    page.width = width;
    page.height = height;
    page.bitsPerSample = 1;
    page.compression = 4;
    page.strip = encodeGroupFour(rows, width, height);
    return page;
}

Page whiteDeflatedPage(int width, int height, int samplesPerPixel, int bandRows, int bitsPerSample)
{
    Page page;
    page.width = width;
    page.height = height;
    page.bitsPerSample = bitsPerSample;
    page.samplesPerPixel = samplesPerPixel;
    page.compression = 8;
    page.rowsPerStrip = bandRows;
    // qCompress writes the length first (4 bytes), then the zlib stream TIFF stores.
    // White is all ink off in CMYK, all light on otherwise.
    const QByteArray band(qsizetype(width) * samplesPerPixel * (bitsPerSample / 8) * bandRows,
                          samplesPerPixel == 4 ? char(0) : char(255));
    page.strip = qCompress(band, 9).mid(4);
    return page;
}

QByteArray write(const std::vector<Page>& pages, Form form)
{
    QByteArray bytes;
    Writer out{bytes, form.bigEndian};
    bytes += form.bigEndian ? "MM" : "II";
    // Classic TIFF: 2-byte entry counts, 4-byte values and links; BigTIFF: 8 and 8.
    const int countWidth = form.bigTiff ? 8 : 2;
    const int valueWidth = form.bigTiff ? 8 : 4;
    out.put(form.bigTiff ? 43 : 42, 2);
    if (form.bigTiff) {
        out.put(8, 2);  // bytes an offset takes
        out.put(0, 2);
    }
    qsizetype link = bytes.size();
    out.put(0, valueWidth);  // the first directory's offset, set below
    for (const Page& page : pages) {
        const std::uint32_t stripOffset = std::uint32_t(bytes.size());
        bytes += page.strip;
        if (bytes.size() % 2)
            bytes += '\0';  // TIFF places its tables on a word boundary

        const int rows = page.rowsPerStrip.value_or(page.height);
        const std::uint32_t strips = rows > 0 && page.height > rows ? std::uint32_t((page.height + rows - 1) / rows) : 1;
        // Several strips' offsets and lengths (4 bytes each) are tables outside the
        // directory unless they fit in a value's place.
        const bool inTables = strips * 4 > std::uint32_t(valueWidth);
        std::uint64_t offsets = page.stripOffset.value_or(stripOffset);
        std::uint64_t lengths = std::uint32_t(page.strip.size());
        QByteArray offsetsInPlace, lengthsInPlace;
        if (strips > 1) {
            QByteArray offsetTable, lengthTable;
            for (std::uint32_t i = 0; i < strips; ++i) {
                Writer(offsetTable, form.bigEndian).put(page.stripOffset.value_or(stripOffset), 4);
                Writer(lengthTable, form.bigEndian).put(std::uint32_t(page.strip.size()), 4);
            }
            if (inTables) {
                offsets = std::uint64_t(bytes.size());
                bytes += offsetTable;
                lengths = std::uint64_t(bytes.size());
                bytes += lengthTable;
            } else {
                offsetsInPlace = offsetTable;
                lengthsInPlace = lengthTable;
            }
        }

        out.set(link, std::uint64_t(bytes.size()), valueWidth);
        const bool bilevel = page.bitsPerSample == 1;
        // RGB, CMYK (separated), bilevel WhiteIsZero, gray BlackIsZero.
        const std::uint32_t photometric = page.samplesPerPixel == 3 ? 2u
                                        : page.samplesPerPixel == 4 ? 5u
                                        : bilevel                   ? 0u
                                                                    : 1u;
        struct Entry {
            std::uint16_t tag;
            std::uint16_t type;  // 3 short, 4 long
            std::uint32_t count;
            std::uint64_t value;
            QByteArray inPlace;  // a short table written where the value goes
        };
        // Sorted by tag, as TIFF requires.
        std::vector<Entry> entries = {
            {256, 4, 1, std::uint32_t(page.width), {}},
            {257, 4, 1, std::uint32_t(page.height), {}},
            {258, 3, 1, std::uint32_t(page.bitsPerSample), {}},
            {259, 3, 1, std::uint32_t(page.compression), {}},
            {262, 3, 1, photometric, {}},
        };
        if (page.hasStripOffsets)
            entries.push_back({273, 4, strips, offsets, offsetsInPlace});
        entries.push_back({277, 3, 1, std::uint32_t(page.samplesPerPixel), {}});
        entries.push_back({278, 4, 1, std::uint32_t(rows), {}});
        entries.push_back({279, 4, strips, lengths, lengthsInPlace});
        if (page.compression == 4)
            entries.push_back({293, 4, 1, 0, {}});  // T6Options: no uncompressed mode
        out.put(entries.size(), countWidth);
        for (const Entry& entry : entries) {
            out.put(entry.tag, 2);
            out.put(entry.type, 2);
            out.put(entry.count, valueWidth);
            // A value that fits sits at the start of its place, the rest of it zero.
            QByteArray place = entry.inPlace;
            if (place.isEmpty())
                Writer(place, form.bigEndian).put(entry.value, entry.type == 3 ? 2 : entry.count == 1 ? 4 : valueWidth);
            place.append(QByteArray(valueWidth - place.size(), '\0'));
            bytes += place;
        }
        link = bytes.size();
        out.put(0, valueWidth);
    }
    return bytes;
}

} // namespace TiffFixture
