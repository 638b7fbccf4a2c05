// ovelle-dev hostile: writes files whose bytes cost the reader far more than their size, and
// valid files of real producers that a guess at a PDF's bytes could take for hostile ones,
// to time grading them before and after a change. Each is the same bytes every time (fixed
// seeds), but for those QPdfWriter writes, which it stamps with the time and a new document
// ID. The valid ones hold the pages of a real test's filled-in sheets, so they can be graded.
#include "Command.h"
#include "DevSupport.h"
#include "GroupFour.h"
#include "HostileFiles.h"

#include "Exam/SplitMix64.h"
#include "Sheets/ScanSimulator.h"
#include "Sheets/SheetLayout.h"
#include "Sheets/SheetRenderer.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using HostileFiles::PdfWriter;
using HostileFiles::stream;

namespace {

// The title the valid files carry: a title may say anything, this one looks like the
// header of object 100,000.
const QByteArray objectTitle = "Unit 7 quiz 100000 0 obj";

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray reference(int object)
{
    return number(object) + " 0 R";
}

struct Options {
    int students = 1;
    std::uint64_t seed = 1;
    bool bilevel = false;
    bool vector = false;
    std::optional<ExamDocument> test;
};

// ---- Costs outside the drawing ----------------------------------------------------------

// `pages` pages whose resources all name one XObject dictionary of `names` entries, each
// the same one-bit image: the dictionary and the pages packed in an object stream, so the
// file stays small.
QByteArray sharedXObjects(int pages, int names)
{
    PdfWriter pdf("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int resources = pdf.reserve();
    const int dictionary = pdf.reserve();
    const int image = pdf.add(stream(QByteArray(8, char(0xFF)),
                                     "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                                     "/BitsPerComponent 1", false));
    const int content = pdf.add(stream("q 612 0 0 792 0 0 cm /X000000 Do Q\n"));
    // Names in the order a sorted dictionary keeps them, so reading the dictionary costs
    // no more than its length.
    QByteArray entries = "<<";
    const QByteArray target = ' ' + reference(image) + ' ';
    for (int i = 0; i < names; ++i)
        entries += "/X" + number(i).rightJustified(6, '0') + target;
    pdf.setPacked(dictionary, entries + ">>");
    pdf.setPacked(resources, "<< /XObject " + reference(dictionary) + " >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        const int page = pdf.addPacked("<< /Type /Page /Parent " + reference(tree) + " /Resources " + reference(resources)
                                       + " /Contents " + reference(content) + " >>");
        kids += reference(page) + ' ';
    }
    pdf.setPacked(catalog, "<< /Type /Catalog /Pages " + reference(tree) + " >>");
    pdf.setPacked(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + number(pages) + " /MediaBox [0 0 612 792] >>");
    return pdf.withStream("/Root " + reference(catalog));
}

// A one-page file's objects, numbered as given: catalog, page tree, page. Returns the body
// and where each object starts.
QByteArray onePageBody(int catalog, int tree, int page, std::map<int, qint64>& offsets)
{
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    const std::vector<std::pair<int, QByteArray>> objects{
        {catalog, "<< /Type /Catalog /Pages " + reference(tree) + " >>"},
        {tree, "<< /Type /Pages /Kids [" + reference(page) + "] /Count 1 >>"},
        {page, "<< /Type /Page /Parent " + reference(tree) + " /MediaBox [0 0 612 792] >>"},
    };
    for (const auto& [object, text] : objects) {
        offsets[object] = pdf.size();
        pdf += number(object) + " 0 obj\n" + text + "\nendobj\n";
    }
    return pdf;
}

QByteArray tableEnd(qint64 table, qint64 size, int catalog)
{
    return "trailer\n<< /Size " + number(size) + " /Root " + reference(catalog) + " >>\nstartxref\n" + number(table)
        + "\n%%EOF\n";
}

QByteArray entryFor(const std::map<int, qint64>& offsets, qint64 object)
{
    const auto found = offsets.find(int(object));
    return found == offsets.end() ? HostileFiles::tableEntry(0, false) : HostileFiles::tableEntry(found->second, true);
}

// One page, its cross-reference table written as `subsections` subsections of two entries,
// each starting one object past the one before: every one overlaps the one before it and
// reaches one object further, so a reader that merges overlapping subsections into one
// table makes that table again for each.
QByteArray overlappingSubsections(int subsections)
{
    std::map<int, qint64> offsets;
    QByteArray pdf = onePageBody(1, 2, 3, offsets);
    const qint64 table = pdf.size();
    pdf += "xref\n";
    for (int first = 0; first < subsections; ++first)
        pdf += number(first) + " 2\n" + entryFor(offsets, first) + entryFor(offsets, first + 1);
    return pdf + tableEnd(table, subsections + 1, 1);
}

// One page, its cross-reference table written as `subsections` subsections of one entry,
// for objects 0, 2, 4…: none touches another, so a reader that keeps its subsections in a
// list and looks through them for each new one looks through all of them each time.
QByteArray sparseSubsections(int subsections)
{
    std::map<int, qint64> offsets;
    QByteArray pdf = onePageBody(2, 4, 6, offsets);
    const qint64 table = pdf.size();
    pdf += "xref\n";
    for (qint64 i = 0; i < subsections; ++i)
        pdf += number(2 * i) + " 1\n" + entryFor(offsets, 2 * i);
    return pdf + tableEnd(table, 2 * qint64(subsections) - 1, 2);
}

// A gray picture as a phone or camera gives one: light falling off across a page, dark
// strokes on it, no grain (grain would only make the file larger).
GrayImage photoLike(int width, int height, std::uint64_t seed)
{
    SplitMix64 random(seed);
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height));
    const double reach = std::hypot(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::uint8_t(235 - 80 * std::hypot(x, y) / reach);
    for (int stroke = 0; stroke < 220; ++stroke) {
        const int w = 20 + int(random.nextBelow(220));
        const int h = 6 + int(random.nextBelow(24));
        const int x0 = int(random.nextBelow(std::uint64_t(width - w)));
        const int y0 = int(random.nextBelow(std::uint64_t(height - h)));
        const auto ink = std::uint8_t(25 + random.nextBelow(50));
        for (int y = y0; y < y0 + h; ++y)
            std::fill_n(pixels.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(width) + std::size_t(x0)), w, ink);
    }
    return GrayImage(width, height, std::move(pixels));
}

std::optional<QByteArray> manyScanJpeg(int scans)
{
    constexpr int width = 4000;
    constexpr int height = 2999;
    const auto jpeg = HostileFiles::progressiveJpeg(photoLike(width, height, 7), 40);
    if (!jpeg)
        return std::nullopt;
    return HostileFiles::withRunScans(*jpeg, width, height, scans);
}

// ---- Costs that multiply the ceiling ----------------------------------------------------

// `pages` pages sharing one content stream that fills the page with a tiling pattern
// stepping a thousandth of a point: drawing it never ends within any ceiling. Pages and
// resources packed in an object stream, inherited from the page tree.
QByteArray endlessPages(int pages)
{
    PdfWriter pdf("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int content = pdf.add(stream("/Pattern cs /P0 scn 0 0 612 792 re f"));
    const int pattern = pdf.add("<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
                                "/XStep 0.001 /YStep 0.001 /Resources << >> /Length 12 >>\nstream\n0 0 1 1 re f\nendstream");
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += reference(pdf.addPacked("<</Type/Page/Parent " + reference(tree) + "/Contents " + reference(content) + ">>"))
            + ' ';
    pdf.setPacked(catalog, "<< /Type /Catalog /Pages " + reference(tree) + " >>");
    pdf.setPacked(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + number(pages)
                            + " /MediaBox [0 0 612 792] /Resources << /Pattern << /P0 " + reference(pattern) + " >> >> >>");
    return pdf.withStream("/Root " + reference(catalog));
}

// ---- Valid files of real producers ------------------------------------------------------

// The filled-in sheets of `students` made-up students of the test, scanned as a copier does
// (200 dpi, its mild turn, grain and specks), each sheet's pages together.
std::vector<GrayImage> scannedSheets(const Options& options)
{
    DevSupport::ClassOptions simulated;
    simulated.students = options.students;
    simulated.roster = options.test->roster.students;
    simulated.rightRate = 0.75;
    simulated.seed = options.seed;
    simulated.distort = true;
    simulated.dpi = 200;
    return DevSupport::simulateClass(options.test->exam, simulated).pages;
}

constexpr double scanDpi = 200;

// A page picture as an image XObject: a gray JPEG as a copier stores it, or, bilevel, CCITT
// Group 4 as a sheet feeder's black-and-white mode and Ghostscript store it.
struct PagePicture {
    QByteArray object;
    double width = 0;   // points
    double height = 0;
};

std::optional<PagePicture> pagePicture(fz_context* ctx, const GrayImage& page, bool bilevel)
{
    const QByteArray size = "/Width " + number(page.width()) + " /Height " + number(page.height());
    PagePicture picture;
    picture.width = double(page.width()) * 72 / scanDpi;
    picture.height = double(page.height()) * 72 / scanDpi;
    if (bilevel) {
        const QByteArray coded = groupFour(ctx, page);
        if (coded.isEmpty())
            return std::nullopt;
        picture.object = stream(coded,
                                "/Type /XObject /Subtype /Image " + size
                                    + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                                      "/DecodeParms << /K -1 /Columns " + number(page.width()) + " /Rows "
                                    + number(page.height()) + " >>",
                                false);
    } else {
        const auto jpeg = page.jpegData(0.85);
        if (!jpeg)
            return std::nullopt;
        picture.object = stream(*jpeg,
                                "/Type /XObject /Subtype /Image " + size
                                    + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                                false);
    }
    return picture;
}

QByteArray pointsText(double value)
{
    return QByteArray::number(value, 'f', 2);
}

// The page objects of scanned pictures, added to `pdf` under `tree`: each page draws its
// picture over all of it, then `moreContent`, with `moreResources` beside its picture.
// Returns the page objects, or none when a picture can't be made.
std::optional<std::vector<int>> addScannedPages(PdfWriter& pdf, int tree, const std::vector<GrayImage>& pages,
                                                bool bilevel, bool compressContent, const QByteArray& moreContent = {},
                                                const QByteArray& moreResources = {})
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return std::nullopt;
    std::vector<int> objects;
    for (const GrayImage& page : pages) {
        const auto picture = pagePicture(ctx, page, bilevel);
        if (!picture) {
            fz_drop_context(ctx);
            return std::nullopt;
        }
        const int image = pdf.add(picture->object);
        const QByteArray w = pointsText(picture->width);
        const QByteArray h = pointsText(picture->height);
        const int content = pdf.add(stream("q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n" + moreContent, {}, compressContent));
        objects.push_back(pdf.add("<< /Type /Page /Parent " + reference(tree) + " /MediaBox [0 0 " + w + ' ' + h
                                  + "] /Resources << /XObject << /Im0 " + reference(image) + " >> " + moreResources
                                  + " >> /Contents " + reference(content) + " >>"));
    }
    fz_drop_context(ctx);
    return objects;
}

QByteArray kidsOf(const std::vector<int>& pages)
{
    QByteArray kids;
    for (const int page : pages)
        kids += reference(page) + ' ';
    return "<< /Type /Pages /Kids [" + kids + "] /Count " + number(qsizetype(pages.size())) + " >>";
}

// The metadata stream Ghostscript writes beside its Info dictionary: uncompressed XMP that
// repeats the title.
QByteArray ghostscriptXmp()
{
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<?adobe-xap-filters esc=\"CRLF\"?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='XMP toolkit 2.9.1-13, framework 1.6'>\n"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:iX='http://ns.adobe.com/iX/1.0/'>\n"
           "<rdf:Description rdf:about='' xmlns:pdf='http://ns.adobe.com/pdf/1.3/' pdf:Producer='GPL Ghostscript 10.00.0'/>\n"
           "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
           "<xmp:ModifyDate>2024-09-17T10:15:00+02:00</xmp:ModifyDate>\n"
           "<xmp:CreateDate>2024-09-17T10:15:00+02:00</xmp:CreateDate>\n"
           "<xmp:CreatorTool>UnknownApplication</xmp:CreatorTool></rdf:Description>\n"
           "<rdf:Description rdf:about='' xmlns:xapMM='http://ns.adobe.com/xap/1.0/mm/' "
           "xapMM:DocumentID='uuid:5c1e7a44-8f1b-11ef-0000-3a2b4c6d8e9f'/>\n"
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='application/pdf'>"
           "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>" + objectTitle + "</rdf:li></rdf:Alt></dc:title>"
           "</rdf:Description>\n"
           "</rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end='w'?>";
}

// The scanned sheets as Ghostscript writes a scan: the title in the Info dictionary and in
// the XMP metadata, page content compressed.
std::optional<QByteArray> ghostscriptTitle(const Options& options)
{
    PdfWriter pdf("%PDF-1.7\n%\xC7\xEC\x8F\xA2\n");
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int metadata = pdf.add(stream(ghostscriptXmp(), "/Type /Metadata /Subtype /XML", false));
    const int info = pdf.add("<< /Producer (GPL Ghostscript 10.00.0) /CreationDate (D:20240917101500+02'00') "
                             "/ModDate (D:20240917101500+02'00') /Title (" + objectTitle + ") >>");
    const auto pages = addScannedPages(pdf, tree, scannedSheets(options), options.bilevel, true);
    if (!pages)
        return std::nullopt;
    pdf.set(catalog, "<< /Type /Catalog /Pages " + reference(tree) + " /Metadata " + reference(metadata) + " >>");
    pdf.set(tree, kidsOf(*pages));
    return pdf.withTable("/Root " + reference(catalog) + " /Info " + reference(info)
                         + " /ID [<5C1E7A448F1B11EF00003A2B4C6D8E9F><5C1E7A448F1B11EF00003A2B4C6D8E9F>]");
}

// The scanned sheets drawn by QPdfWriter, as a program built on Qt saves them, titled;
// PDF/A-1b when asked, which writes the title into XMP metadata too. With `vector`, the
// filled-in sheets are drawn as the printed sheet and its pencil marks in vectors, as a
// program that fills sheets in would save them, with no scan: a file of a few kilobytes.
std::optional<QByteArray> qtWriterTitle(const Options& options, bool pdfA)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QPdfWriter writer(&buffer);
    if (pdfA)
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setTitle(QString::fromLatin1(objectTitle));
    writer.setCreator(QStringLiteral("Scan Studio"));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (options.vector) {
        DevSupport::ClassOptions simulated;
        simulated.students = options.students;
        simulated.roster = options.test->roster.students;
        simulated.rightRate = 0.75;
        simulated.seed = options.seed;
        simulated.distort = false;
        const Exam& exam = options.test->exam;
        const SheetLayout layout(exam);
        const DevSupport::SimulatedClass filled = DevSupport::simulateClass(exam, simulated);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(layout.pageSize(), QPageSize::Point));
        if (!painter.begin(&writer))
            return std::nullopt;
        bool first = true;
        for (const SimulatedSheet& sheet : filled.sheets) {
            for (int page = 1; page <= exam.pageCount(); ++page) {
                if (!first)
                    writer.newPage();
                first = false;
                // The marks' own randomness as the scan simulator seeds it.
                SplitMix64 random(options.seed * 31 + std::uint64_t(page));
                if (!SheetRenderer::drawPage(exam, sheet.version, page, std::nullopt, painter))
                    return std::nullopt;
                ScanSimulator::drawMarks(sheet, layout, page, random, painter);
            }
        }
        painter.end();
        return bytes;
    }
    const std::vector<GrayImage> pages = scannedSheets(options);
    if (pages.empty())
        return std::nullopt;
    writer.setResolution(int(scanDpi));
    writer.setPageSize(QPageSize(QSizeF(double(pages.front().width()) * 72 / scanDpi,
                                        double(pages.front().height()) * 72 / scanDpi),
                                 QPageSize::Point));
    if (!painter.begin(&writer))
        return std::nullopt;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        QImage picture = pages[i].toImage();
        if (options.bilevel)
            picture = picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        painter.drawImage(QRect(0, 0, int(pages[i].width()), int(pages[i].height())), picture);
    }
    painter.end();
    return bytes;
}

// The scanned sheets with `items` bookmarks: a flat outline whose every item names the one
// before and after it, as "/Prev N 0 R" and "/Next N 0 R", and goes to a page.
std::optional<QByteArray> bookmarks(const Options& options, int items)
{
    PdfWriter pdf("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int outline = pdf.reserve();
    const auto pages = addScannedPages(pdf, tree, scannedSheets(options), options.bilevel, true);
    if (!pages || items < 1)
        return std::nullopt;
    const int first = pdf.count() + 1;
    const int last = first + items - 1;
    for (int item = first; item <= last; ++item) {
        QByteArray text = "<< /Title (Q" + number(item - first + 1) + ") /Parent " + reference(outline);
        if (item > first)
            text += " /Prev " + reference(item - 1);
        if (item < last)
            text += " /Next " + reference(item + 1);
        text += " /Dest [" + reference((*pages)[std::size_t(item - first) % pages->size()]) + " /Fit] >>";
        pdf.add(text);
    }
    pdf.set(outline, "<< /Type /Outlines /First " + reference(first) + " /Last " + reference(last) + " /Count "
                         + number(items) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + reference(tree) + " /Outlines " + reference(outline)
                         + " /PageMode /UseOutlines >>");
    pdf.set(tree, kidsOf(*pages));
    return pdf.withTable("/Root " + reference(catalog));
}

// The scanned sheets, each page also showing the text "100000 0 obj" in its bottom margin,
// in an uncompressed content stream.
std::optional<QByteArray> objectText(const Options& options)
{
    PdfWriter pdf("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto pages = addScannedPages(pdf, tree, scannedSheets(options), options.bilevel, false,
                                       "BT /F1 6 Tf 280 6 Td (100000 0 obj) Tj ET\n",
                                       "/Font << /F1 " + reference(font) + " >>");
    if (!pages)
        return std::nullopt;
    pdf.set(catalog, "<< /Type /Catalog /Pages " + reference(tree) + " >>");
    pdf.set(tree, kidsOf(*pages));
    return pdf.withTable("/Root " + reference(catalog));
}

// ---- The kinds ------------------------------------------------------------------------------

struct Kind {
    QString name;
    QString what;         // what the file is, with its default count
    long long count = 0;  // what --count changes (pages, scans, subsections, bookmarks), 0: nothing
    bool needsTest = false;
    std::function<std::optional<QByteArray>(const Options&, long long count)> make;
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all{
        {QStringLiteral("shared-xobjects"),
         QStringLiteral("2,000 pages sharing one XObject dictionary of N names (200,000), one 1-bit image"), 200000, false,
         [](const Options&, long long names) { return sharedXObjects(2000, int(names)); }},
        {QStringLiteral("xref-overlapping"),
         QStringLiteral("one blank page; a cross-reference table of N subsections (60,000), each overlapping the one before"),
         60000, false, [](const Options&, long long count) { return overlappingSubsections(int(count)); }},
        {QStringLiteral("xref-sparse"),
         QStringLiteral("one blank page; a cross-reference table of N one-entry subsections (100,000), none touching"), 100000,
         false, [](const Options&, long long count) { return sparseSubsections(int(count)); }},
        {QStringLiteral("jpeg-scans"),
         QStringLiteral("a progressive JPEG of 4000 × 2999 with N more scans (20,000), each an end-of-band run over every block"),
         20000, false, [](const Options&, long long scans) { return manyScanJpeg(int(scans)); }},
        {QStringLiteral("endless-pages"),
         QStringLiteral("N pages (40) sharing one content stream that draws a thousandth-of-a-point tiling for ever"), 40,
         false, [](const Options&, long long pages) { return endlessPages(int(pages)); }},
        {QStringLiteral("jpeg-empty-scans"),
         QStringLiteral("a progressive JPEG of 8000 × 8000 with N scans (30,000), none holding any data"), 30000, false,
         [](const Options&, long long scans) { return HostileFiles::emptyScansJpeg(8000, 8000, int(scans)); }},
        {QStringLiteral("gs-title"),
         QStringLiteral("scanned sheets as Ghostscript writes them, titled \u201CUnit 7 quiz 100000 0 obj\u201D in Info and XMP"),
         0, true, [](const Options& options, long long) { return ghostscriptTitle(options); }},
        {QStringLiteral("pdfa-title"),
         QStringLiteral("scanned sheets drawn by QPdfWriter as PDF/A-1b, so titled in Info and XMP"), 0, true,
         [](const Options& options, long long) { return qtWriterTitle(options, true); }},
        {QStringLiteral("qt-title"), QStringLiteral("the same drawn by QPdfWriter without PDF/A (no XMP)"), 0, true,
         [](const Options& options, long long) { return qtWriterTitle(options, false); }},
        {QStringLiteral("bookmarks"),
         QStringLiteral("scanned sheets with N bookmarks (70,000), each naming the one before and after"), 70000, true,
         [](const Options& options, long long items) { return bookmarks(options, int(items)); }},
        {QStringLiteral("text-obj"),
         QStringLiteral("scanned sheets whose uncompressed content shows \u201C(100000 0 obj) Tj\u201D"), 0, true,
         [](const Options& options, long long) { return objectText(options); }},
    };
    return all;
}

QString usage()
{
    QStringList lines{QStringLiteral("hostile KIND -o FILE [--count N] [--exam test.json [--students N] [--seed S] [--bilevel | --vector]]")};
    for (const Kind& kind : kinds())
        lines << QStringLiteral("      %1: %2%3")
                     .arg(kind.name, -17)
                     .arg(kind.what, kind.needsTest ? QStringLiteral(" (needs --exam)") : QString());
    lines << QStringLiteral("      Sheets are made as `simulate` makes them (1 student unless --students), stored as gray "
                            "JPEG, or CCITT Group 4 with --bilevel;\n"
                            "      pdfa-title and qt-title with --vector draw the filled-in sheets in vectors, no scan.");
    return lines.join(QLatin1Char('\n'));
}

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto output = args.value(QStringLiteral("-o"));
    const auto count = args.integer(QStringLiteral("--count"));
    const auto examPath = args.value(QStringLiteral("--exam"));
    const auto students = args.integer(QStringLiteral("--students"));
    const auto seed = args.integer(QStringLiteral("--seed"));
    Options options;
    options.bilevel = args.flag(QStringLiteral("--bilevel"));
    options.vector = args.flag(QStringLiteral("--vector"));
    const QStringList positionals = args.positionals();
    if (args.failed() || !args.unknownFlags().isEmpty() || positionals.size() != 1 || !output) {
        Command::err(args.failed() ? args.error() : QStringLiteral("usage: ovelle-dev ") + usage());
        return 2;
    }
    const auto kind = std::find_if(kinds().begin(), kinds().end(),
                                   [&](const Kind& k) { return k.name == positionals.first(); });
    if (kind == kinds().end()) {
        Command::err(QStringLiteral("No kind \u201C%1\u201D. usage: ovelle-dev %2").arg(positionals.first(), usage()));
        return 2;
    }
    if (kind->needsTest && !examPath) {
        Command::err(QStringLiteral("%1 needs --exam test.json: its pages are that test\u2019s sheets.").arg(kind->name));
        return 2;
    }
    if (count && (*count < 1 || *count > 10'000'000)) {
        Command::err(QStringLiteral("--count is 1 to 10,000,000"));
        return 2;
    }
    options.students = int(std::clamp<long long>(students.value_or(1), 1, 300));
    options.seed = std::uint64_t(seed.value_or(1));
    if (examPath) {
        const auto test = DevSupport::loadTest(*examPath);
        if (!test.ok()) {
            Command::err(test.error());
            return 1;
        }
        options.test = *test;
    }
    const auto bytes = kind->make(options, count.value_or(kind->count));
    if (!bytes) {
        Command::err(QStringLiteral("The file couldn\u2019t be made."));
        return 1;
    }
    if (!Command::writeFile(*output, *bytes))
        return 1;
    Command::out(QStringLiteral("%1: %2 bytes (%3 KB), %4").arg(*output).arg(bytes->size()).arg(bytes->size() / 1000.0, 0, 'f', 1).arg(kind->name));
    return 0;
}

const Command::Registration registration(QStringLiteral("hostile"), usage(), run);

} // namespace
