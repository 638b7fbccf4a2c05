#include "HostileFiles.h"

#include <QtGlobal>

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace HostileFiles {

QByteArray deflated(const QByteArray& data)
{
    return qCompress(data, 9).mid(4);  // qCompress puts the length first
}

QByteArray stream(const QByteArray& data, const QByteArray& keys, bool deflate)
{
    const QByteArray bytes = deflate ? deflated(data) : data;
    QByteArray dictionary = "<<";
    if (!keys.isEmpty())
        dictionary += ' ' + keys;
    if (deflate)
        dictionary += " /Filter /FlateDecode";
    return dictionary + " /Length " + QByteArray::number(bytes.size()) + " >>\nstream\n" + bytes + "\nendstream";
}

PdfWriter::PdfWriter(QByteArray header)
    : m_header(std::move(header))
{
}

int PdfWriter::reserve()
{
    m_objects.push_back({});
    return int(m_objects.size());
}

void PdfWriter::set(int number, const QByteArray& object)
{
    m_objects[std::size_t(number - 1)] = {object, false};
}

void PdfWriter::setPacked(int number, const QByteArray& object)
{
    m_objects[std::size_t(number - 1)] = {object, true};
}

int PdfWriter::add(const QByteArray& object)
{
    const int number = reserve();
    set(number, object);
    return number;
}

int PdfWriter::addPacked(const QByteArray& object)
{
    const int number = reserve();
    setPacked(number, object);
    return number;
}

namespace {

QByteArray header(int number)
{
    return QByteArray::number(number) + " 0 obj\n";
}

} // namespace

QByteArray PdfWriter::body(std::vector<qint64>& offsets) const
{
    QByteArray pdf = m_header;
    offsets.assign(m_objects.size() + 1, 0);
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        assert(!m_objects[i].packed);
        offsets[i + 1] = pdf.size();
        pdf += header(int(i + 1)) + m_objects[i].text + "\nendobj\n";
    }
    return pdf;
}

QByteArray tableEntry(qint64 offset, bool inUse)
{
    return inUse ? QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n"
                 : QByteArray("0000000000 65535 f \n");
}

QByteArray PdfWriter::withTable(const QByteArray& trailer) const
{
    std::vector<qint64> offsets;
    QByteArray pdf = body(offsets);
    const qint64 table = pdf.size();
    const QByteArray size = QByteArray::number(offsets.size());
    pdf += "xref\n0 " + size + "\n" + tableEntry(0, false);
    for (std::size_t i = 1; i < offsets.size(); ++i)
        pdf += tableEntry(offsets[i], true);
    pdf += "trailer\n<< /Size " + size + ' ' + trailer + " >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
    return pdf;
}

QByteArray PdfWriter::withStream(const QByteArray& trailer) const
{
    // The object stream and the cross-reference stream come after every reserved object.
    const int objectStream = count() + 1;
    const int crossReference = count() + 2;
    const int size = count() + 3;

    QByteArray packedHeader;
    QByteArray packedObjects;
    std::vector<int> packedIndex(std::size_t(size), -1);
    int packed = 0;
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        if (!m_objects[i].packed)
            continue;
        packedHeader += QByteArray::number(i + 1) + ' ' + QByteArray::number(packedObjects.size()) + ' ';
        packedObjects += m_objects[i].text + '\n';
        packedIndex[i + 1] = packed++;
    }
    packedHeader += '\n';

    QByteArray pdf = m_header;
    std::vector<qint64> offsets(std::size_t(size), 0);
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        if (m_objects[i].packed)
            continue;
        offsets[i + 1] = pdf.size();
        pdf += header(int(i + 1)) + m_objects[i].text + "\nendobj\n";
    }
    offsets[std::size_t(objectStream)] = pdf.size();
    pdf += header(objectStream)
        + stream(packedHeader + packedObjects,
                 "/Type /ObjStm /N " + QByteArray::number(packed) + " /First " + QByteArray::number(packedHeader.size()))
        + "\nendobj\n";
    offsets[std::size_t(crossReference)] = pdf.size();

    // Entries of /W [1 4 2]: type, then offset or object stream, then generation or index.
    QByteArray entries;
    const auto entry = [&entries](int type, quint32 field2, quint16 field3) {
        entries += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            entries += char((field2 >> shift) & 0xFF);
        entries += char(field3 >> 8);
        entries += char(field3 & 0xFF);
    };
    entry(0, 0, 0xFFFF);
    for (int number = 1; number < size; ++number) {
        if (packedIndex[std::size_t(number)] >= 0)
            entry(2, quint32(objectStream), quint16(packedIndex[std::size_t(number)]));
        else
            entry(1, quint32(offsets[std::size_t(number)]), 0);
    }
    pdf += header(crossReference)
        + stream(entries, "/Type /XRef /Size " + QByteArray::number(size) + " /W [1 4 2] " + trailer) + "\nendobj\n";
    pdf += "startxref\n" + QByteArray::number(offsets[std::size_t(crossReference)]) + "\n%%EOF\n";
    return pdf;
}

std::optional<QByteArray> progressiveJpeg(const GrayImage& picture, int quality)
{
    // libjpeg's own error handling ends the program with its message, which is what the
    // harness would do with a picture it can't write anyway.
    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors{};
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compressor, &buffer, &size);
    compressor.image_width = JDIMENSION(picture.width());
    compressor.image_height = JDIMENSION(picture.height());
    compressor.input_components = 1;
    compressor.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, quality, TRUE);
    jpeg_simple_progression(&compressor);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(picture.data() + std::size_t(compressor.next_scanline) * std::size_t(picture.width()));
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    if (!buffer)
        return std::nullopt;
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

namespace {

// Bits into bytes, most significant first, a zero byte stuffed after each 0xFF as entropy-
// coded data wants.
class BitWriter {
public:
    void put(quint32 bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = (m_byte << 1) | ((bits >> i) & 1);
            if (++m_filled == 8)
                flushByte();
        }
    }
    // Pads the last byte with one bits.
    QByteArray finish()
    {
        while (m_filled != 0)
            put(1, 1);
        return m_bytes;
    }

private:
    void flushByte()
    {
        m_bytes += char(m_byte);
        if (m_byte == 0xFF)
            m_bytes += '\0';
        m_byte = 0;
        m_filled = 0;
    }
    QByteArray m_bytes;
    quint32 m_byte = 0;
    int m_filled = 0;
};

void put16(QByteArray& bytes, int value)
{
    bytes += char((value >> 8) & 0xFF);
    bytes += char(value & 0xFF);
}

QByteArray marker(int code, const QByteArray& payload)
{
    QByteArray segment;
    segment += char(0xFF);
    segment += char(code);
    put16(segment, int(payload.size()) + 2);
    return segment + payload;
}

// An AC table whose 15 symbols are the end-of-band runs EOB0 … EOB14 (0x00, 0x10 … 0xE0):
// EOB14, the longest, coded "0", and each other EOBn in 5 bits, "1" then n in 4.
QByteArray endOfBandTable()
{
    QByteArray payload;
    payload += char(0x10);  // AC, table 0
    for (int length = 1; length <= 16; ++length)
        payload += char(length == 1 ? 1 : length == 5 ? 14 : 0);
    payload += char(0xE0);
    for (int n = 0; n <= 13; ++n)
        payload += char(n << 4);
    return marker(0xC4, payload);
}

// An end-of-band run of `run` blocks (1 … 32767) in the table above.
void putRun(BitWriter& bits, int run)
{
    int n = 0;
    while ((2 << n) <= run)
        ++n;
    if (n == 14)
        bits.put(0, 1);
    else
        bits.put(quint32(0x10 | n), 5);
    if (n > 0)
        bits.put(quint32(run - (1 << n)), n);
}

// The header of a scan of component 1 over coefficients `first` … `last`, tables 0.
QByteArray scanHeader(int first, int last)
{
    QByteArray payload;
    payload += char(1);     // one component
    payload += char(1);     // component 1
    payload += char(0x00);  // DC table 0, AC table 0
    payload += char(first);
    payload += char(last);
    payload += char(0x00);  // successive approximation: Ah 0, Al 0
    return marker(0xDA, payload);
}

// Blocks in a single-component scan of a `width` × `height` picture.
qint64 blockCount(int width, int height)
{
    return qint64((width + 7) / 8) * qint64((height + 7) / 8);
}

} // namespace

QByteArray withRunScans(const QByteArray& jpeg, int width, int height, int scans)
{
    // Runs of 27306 blocks, EOB14 then 10101010101010: no byte of theirs is 0xFF, which
    // would take a stuffed zero after it (runs of 32767 are ones all through, and cost a
    // third more bytes), then one of what is left.
    BitWriter bits;
    constexpr int run = (1 << 14) + 0x2AAA;
    qint64 left = blockCount(width, height);
    for (; left > run; left -= run)
        putRun(bits, run);
    putRun(bits, int(left));
    const QByteArray data = bits.finish();
    QByteArray added = endOfBandTable();
    const QByteArray header = scanHeader(1, 63);
    for (int i = 0; i < scans; ++i)
        added += header + data;
    // The file ends in its EOI marker.
    QByteArray result = jpeg;
    const qsizetype end = result.endsWith("\xFF\xD9") ? result.size() - 2 : result.size();
    result.insert(end, added);
    return result;
}

QByteArray emptyScansJpeg(int width, int height, int scans)
{
    QByteArray jpeg;
    jpeg += char(0xFF);
    jpeg += char(0xD8);
    QByteArray quantization;
    quantization += char(0x00);  // 8-bit values, table 0
    quantization += QByteArray(64, char(1));
    jpeg += marker(0xDB, quantization);
    QByteArray frame;
    frame += char(8);
    put16(frame, height);
    put16(frame, width);
    frame += char(1);     // one component
    frame += char(1);     // component 1
    frame += char(0x11);  // sampled 1 × 1
    frame += char(0);     // quantization table 0
    jpeg += marker(0xC2, frame);  // progressive
    QByteArray dcTable;
    dcTable += char(0x00);  // DC, table 0: one symbol, category 0, coded "0"
    for (int length = 1; length <= 16; ++length)
        dcTable += char(length == 1 ? 1 : 0);
    dcTable += char(0);
    jpeg += marker(0xC4, dcTable);
    jpeg += endOfBandTable();
    jpeg += scanHeader(0, 0);
    const QByteArray header = scanHeader(1, 63);
    for (int i = 1; i < scans; ++i)
        jpeg += header;
    jpeg += char(0xFF);
    jpeg += char(0xD9);
    return jpeg;
}

} // namespace HostileFiles
