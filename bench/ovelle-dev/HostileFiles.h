#pragma once

#include "Scan/GrayImage.h"

#include <QByteArray>

#include <optional>
#include <vector>

// The pieces `ovelle-dev hostile` puts its files together from: PDFs written object by
// object, so that each file is exactly the shape it is meant to be, and progressive JPEGs
// with as many scans as asked for.
namespace HostileFiles {

// `data` deflated as a PDF's FlateDecode reads it (zlib, level 9).
QByteArray deflated(const QByteArray& data);
// A stream object: `keys` and its /Length in its dictionary, deflated (and so marked) when
// `deflate` is set.
QByteArray stream(const QByteArray& data, const QByteArray& keys = {}, bool deflate = true);

// A PDF put together object by object. Objects are numbered from 1 in the order they are
// reserved; each is written in the file's body, or packed into the file's one object
// stream (no stream object can be packed).
class PdfWriter {
public:
    explicit PdfWriter(QByteArray header = QByteArray("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"));

    int reserve();
    void set(int number, const QByteArray& object);
    void setPacked(int number, const QByteArray& object);
    int add(const QByteArray& object);
    int addPacked(const QByteArray& object);
    int count() const { return int(m_objects.size()); }

    // The header and every object, in number order; `offsets[n]` is where object n starts
    // (0 for object 0). Packed objects are a programming error here.
    QByteArray body(std::vector<qint64>& offsets) const;
    // The whole file, with a cross-reference table of one subsection and a trailer of
    // /Size and `trailer` (such as "/Root 1 0 R /Info 2 0 R").
    QByteArray withTable(const QByteArray& trailer) const;
    // The whole file, with the packed objects in one deflated object stream and a deflated
    // cross-reference stream whose dictionary holds `trailer`.
    QByteArray withStream(const QByteArray& trailer) const;

private:
    struct Object {
        QByteArray text;
        bool packed = false;
    };
    QByteArray m_header;
    std::vector<Object> m_objects;  // object n at n - 1
};

// The 20-byte entry of a cross-reference table: "0000012345 00000 n \n", or a free one.
QByteArray tableEntry(qint64 offset, bool inUse);

// `picture` as a progressive JPEG by libjpeg (its simple progression: 6 scans for gray) at
// `quality` 1–100. None when libjpeg can't write it.
std::optional<QByteArray> progressiveJpeg(const GrayImage& picture, int quality);

// A progressive JPEG of one gray component with `scans` more AC scans put before its end:
// each codes coefficients 1 to 63 of every block with nothing new (first scans at
// successive-approximation bit 0, end-of-band runs over every block, 24 bytes a scan for
// 4000 × 2999), so the picture is unchanged and each scan still visits every block. The
// scans use AC table 0, which a table of end-of-band runs put before them replaces.
// `width` × `height` is the picture's size.
QByteArray withRunScans(const QByteArray& jpeg, int width, int height, int scans);

// A progressive JPEG of `width` × `height` gray pixels written by hand: one DC scan, then
// `scans` − 1 AC scans, none with any coded data, so the decoder reads each scan to its
// end as if it held zeros (a uniform gray picture) in ten bytes a scan.
QByteArray emptyScansJpeg(int width, int height, int scans);

} // namespace HostileFiles
