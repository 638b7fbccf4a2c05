#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

class QIODevice;

// What a PDF's bytes ask of MuPDF as it reads where their objects lie, read off the bytes
// before MuPDF sees them. MuPDF makes one entry (about 48 bytes with its index) for every
// object number up to the highest one a file names, before it reads a single object: a
// few hundred bytes naming object 8388606 took 400–750 MB to open. Not part of the
// engine's API.
namespace PdfObjectTable {

struct Claims {
    // One past the highest object number the bytes name where MuPDF sizes its table from;
    // 0 when they name none:
    // - a subsection's "first count" line in a cross-reference section, which starts at an
    //   "xref" keyword and runs subsection by subsection as MuPDF reads it (the table then
    //   reaches first + count);
    // - a cross-reference stream's /Size and each pair of its /Index (the same);
    // - an "N G obj" header, which a file MuPDF has to rebuild is numbered by.
    // Read more widely than MuPDF reads them (every /Size and /Index, every "xref", headers
    // behind comments or not), so that what MuPDF would take for a claim is never missed.
    // Saturates at 2^62.
    qint64 length = 0;
    // The widest field in bytes that the first three numbers of a /W array give a
    // cross-reference stream's entries. MuPDF reads each field a byte at a time, past the
    // end of the stream's data too: a /W of [1 2147483647 2] took 8.5 s to open.
    qint64 fieldBytes = 0;
    friend bool operator==(const Claims&, const Claims&) = default;
};

Claims claims(QByteArrayView bytes);
// The same for the whole of `file`, read from its start a megabyte at a time, so that a
// large scan is never held whole; its length goes to `size`. What a claim spreads over,
// however far (a header's numbers with a megabyte of white space between them, a
// section's subsections), is carried from one stretch to the next. None when the file
// can't be read.
std::optional<Claims> claims(QIODevice& file, qint64* size);

// The longest table a file of `fileBytes` bytes may ask for: one object for each of its
// bytes, past a floor that no scan or sheet comes near. Real files hold 200 to 600 bytes
// an object (documents) and far more (a copier's scan: 180 KB), so only a damaged or
// hostile file asks for more; at this limit the table costs at most about 50 bytes a
// byte of file.
constexpr qint64 lengthLimit(qint64 fileBytes)
{
    constexpr qint64 floor = 65536;
    return floor + (fileBytes > 0 ? fileBytes : 0);
}

// The widest field a cross-reference stream may give its entries: a megabyte, read a byte
// at a time in a few milliseconds. Writers use 1 to 4 bytes (8 for offsets past 4 GB); the
// /W of a CID font, which the bytes can't tell from a stream's, gives character codes up to
// 65535 and widths in thousandths of an em.
constexpr qint64 maximumFieldBytes = qint64(1) << 20;

// Whether MuPDF may open a file of `fileBytes` bytes that claims `claims`.
constexpr bool allowed(const Claims& claims, qint64 fileBytes)
{
    return claims.length <= lengthLimit(fileBytes) && claims.fieldBytes <= maximumFieldBytes;
}

} // namespace PdfObjectTable
