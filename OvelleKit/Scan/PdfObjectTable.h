#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <functional>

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
//
// `passed`, when given, is told after each stretch of bytes how far the scan has come:
// the bytes before that point are not looked at again (but for a rare look back), so a
// caller reading through a file mapping can let them go.
qint64 claimedLength(QByteArrayView bytes, const std::function<void(qint64 offset)>& passed = {});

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
