#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

// Small PDFs built object by object with MuPDF, for the PDF-reading tests: pages of
// any size and rotation, with raw image XObjects of chosen depth (1-bit, image mask,
// 8-bit gray) placed where the black-and-white rule does or does not look, vector art,
// and optionally a user password; and PDFs written by hand where MuPDF won't write them.
namespace PdfFixture {

struct Image {
    // Written as /BitsPerComponent; none leaves the key out (allowed for an image mask,
    // and read as 8 otherwise).
    std::optional<int> bitsPerComponent = 8;
    bool imageMask = false;
};

enum class ImagePlace {
    own,        // in the page's own /Resources /XObject
    inherited,  // in /Resources of the page tree's root, the page having none
    insideForm, // in a form XObject that the page draws
};

struct Page {
    QSizeF size{612, 792};  // media box in points
    int rotation = 0;       // /Rotate, written as given
    std::vector<Image> images;
    ImagePlace place = ImagePlace::own;
    // A black 100 × 100 pt square at the unrotated page's top-left corner.
    bool topLeftSquare = false;
};

// The PDF bytes; an empty list gives a document with no pages. With a user password
// the file is encrypted (AES-128) so that it cannot be opened without it.
QByteArray write(const std::vector<Page>& pages, const QString& userPassword = {});

// What an image XObject of a PDF says about itself, read with MuPDF.
struct ImageInfo {
    QString filter;      // "DCTDecode", "FlateDecode" or empty
    QString colorSpace;  // a name such as "DeviceGray"
    int bitsPerComponent = 0;
    int width = 0;
    int height = 0;
    QByteArray data;     // the stream as stored (still compressed)
};
// Every image XObject in page `index`'s own resources, in dictionary order.
std::vector<ImageInfo> pageImages(const QByteArray& pdf, int index);
// The page's content stream, decompressed.
QByteArray pageContents(const QByteArray& pdf, int index);
// A text entry of the document's Info dictionary, as UTF-8 text.
std::optional<QString> infoText(const QByteArray& pdf, const char* key);

// A PDF written object by object by hand, with a correct cross-reference table, so that
// MuPDF reads it as written rather than repairing it: the damaged page trees MuPDF's own
// writer won't make. Object 1 is the catalog, object 2 the page tree's root (with no
// pages until set).
class HandMadePdf {
public:
    HandMadePdf();
    // Adds an object; its number.
    int add(const QByteArray& object = {});
    void set(int number, const QByteArray& object);
    // The cross-reference table sends object `number` a few bytes past where it is, as a
    // damaged file's does: MuPDF rebuilds the table when it first reads the object.
    void misplace(int number) { m_misplaced = number; }
    // Keys the trailer holds beside /Size and /Root (an /Info, say).
    void setTrailerKeys(const QByteArray& keys) { m_trailer = " " + keys; }
    QByteArray bytes() const;

private:
    std::vector<QByteArray> m_objects;
    int m_misplaced = 0;
    QByteArray m_trailer;
};

} // namespace PdfFixture
