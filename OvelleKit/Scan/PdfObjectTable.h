#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

class QIODevice;

// How long a table of objects a PDF's bytes ask MuPDF for, read off the bytes before MuPDF
// sees them. MuPDF makes one entry (about 48 bytes with its index) for every object number
// up to the highest one a file names, before it reads a single object: a few hundred bytes
// naming object 8388606 took 400–750 MB to open. Not part of the engine's API.
namespace PdfObjectTable {

// One past the highest object number the bytes name where MuPDF sizes its table from:
// - a cross-reference subsection's "first count" line (the table then reaches first + count);
// - a cross-reference stream's /Size and each pair of its /Index (the same);
// - an "N G obj" header, which a file MuPDF has to rebuild is numbered by.
// 0 when the bytes name none. Read more widely than MuPDF reads them (every line shaped
// like a subsection, every /Size and /Index, headers behind comments or not), so that
// what MuPDF would take for a claim is never missed. Saturates at 2^62.
qint64 claimedLength(QByteArrayView bytes);
// The same for the whole of `file`, read from its start a megabyte at a time, so that a
// large scan is never held whole; its length goes to `size`. A claim spread over more than
// 64 KB (an /Index array of thousands of pairs, a header's numbers that far from its
// "obj") may be read short, and is left to the check PdfDocument makes of MuPDF's own
// table once open. None when the file can't be read.
std::optional<qint64> claimedLength(QIODevice& file, qint64* size);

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

} // namespace PdfObjectTable
