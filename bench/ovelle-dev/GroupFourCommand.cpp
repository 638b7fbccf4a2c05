// ovelle-dev group4: the pages of a scanned PDF as a sheet feeder's black-and-white scan,
// in the two forms it comes in: a multi-page TIFF and a PDF, both of the same bilevel
// pages in CCITT Group 4. Grading the two side by side compares the image-file path with
// the PDF path on identical pixels.
#include "Command.h"
#include "GroupFour.h"

#include "Scan/Grader.h"
#include "Scan/PdfDocument.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <QFile>
#include <QtEndian>

#include <vector>

namespace {

// Writes the low byte first on any host, as the "II" at the start of the TIFF promises its
// readers.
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

// Appends one Group 4 page (one strip, then its directory, as libtiff lays a page out) and
// links the previous directory, whose link field is at `*link`, to it.
void appendTiffPage(QByteArray& tiff, qsizetype* link, int width, int height, const QByteArray& strip, int dpi)
{
    // TIFF offsets count from the start of the file, and tiff holds the file from its first byte,
    // so its current size is where the strip will begin.
    const std::uint32_t stripOffset = std::uint32_t(tiff.size());
    tiff += strip;
    // A directory has to start at an even offset: a strip ending at 1001 gets one padding byte.
    // The strip's byte count below leaves the padding out.
    if (tiff.size() % 2)
        tiff += '\0';
    const std::uint32_t directory = std::uint32_t(tiff.size());
    // For the first page this fills in the header's field at byte 4, for later pages the zero that
    // ended the directory before.
    qToLittleEndian(directory, tiff.data() + *link);
    const std::uint16_t entries = 13;
    // The directory is 2 bytes of count, 13 × 12 = 156 of entries and 4 of link, so a directory at
    // 1002 has its resolutions at 1164 and 1172.
    const std::uint32_t resolution = directory + 2 + entries * 12 + 4;  // two rationals after the directory
    put16(tiff, entries);
    // Writes one 12-byte entry holding a single value. A type 3 value takes the first two of the
    // four value bytes and zeros fill the rest; a type 5 value is the offset of a rational stored
    // elsewhere.
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        put16(tiff, tag);
        put16(tiff, type);
        put32(tiff, 1);
        if (type == 3) {
            put16(tiff, std::uint16_t(value));
            put16(tiff, 0);
        } else {
            put32(tiff, value);
        }
    };
    // TIFF wants the entries in ascending tag order. Adding or removing one also means changing
    // entries, which the count and the resolution offset depend on.
    entry(256, 4, std::uint32_t(width));
    entry(257, 4, std::uint32_t(height));
    entry(258, 3, 1);                         // one bit a sample
    entry(259, 3, 4);                         // CCITT Group 4
    entry(262, 3, 0);                         // WhiteIsZero
    entry(273, 4, stripOffset);
    entry(277, 3, 1);
    entry(278, 4, std::uint32_t(height));     // one strip
    entry(279, 4, std::uint32_t(strip.size()));
    entry(282, 5, resolution);                // XResolution
    entry(283, 5, resolution + 8);            // YResolution
    entry(293, 4, 0);                         // T6Options
    entry(296, 3, 2);                         // inches
    *link = tiff.size();
    // Zero marks the last directory. The next call overwrites it through link.
    put32(tiff, 0);
    // The horizontal and vertical resolution, each as dpi over 1, at the offsets computed above.
    for (int i = 0; i < 2; ++i) {
        put32(tiff, std::uint32_t(dpi));
        put32(tiff, 1);
    }
}

enum Status { ok = 0, failed = 1 };

// One PDF page of width × height points drawing the Group 4 image over all of it.
// A new, empty PDF document; null when MuPDF can't make one. Made apart from run(), whose
// other locals would otherwise live across the setjmp of MuPDF's fz_try.
pdf_document* newPdf(fz_context* ctx)
{
    pdf_document* made = nullptr;
    // MuPDF reports errors by longjmp, after which a local changed inside fz_try has no reliable
    // value unless fz_var covers it.
    fz_var(made);
    fz_try(ctx)
        made = pdf_create_document(ctx);
    fz_catch(ctx)
        made = nullptr;
    return made;
}

// Every handle starts null, so the cleanup can run from whatever point a MuPDF call failed. The
// status is returned rather than the error rethrown, because run() has no fz_try around this call.
Status addPdfPage(fz_context* ctx, pdf_document* doc, const QByteArray* strip, int width, int height, float points[2])
{
    fz_buffer* data = nullptr;
    fz_compressed_buffer* compressed = nullptr;
    fz_image* image = nullptr;
    pdf_obj* imageObject = nullptr;
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    pdf_obj* page = nullptr;
    Status status = ok;
    fz_var(data);
    fz_var(compressed);
    fz_var(image);
    fz_var(imageObject);
    fz_var(resources);
    fz_var(contents);
    fz_var(page);
    fz_var(status);
    fz_try(ctx) {
        data = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(strip->constData()),
                                              size_t(strip->size()));
        // The struct comes zeroed, so the black-is-1 setting stays off, which matches rows with 1
        // for white.
        compressed = fz_malloc_struct(ctx, fz_compressed_buffer);
        compressed->params.type = FZ_IMAGE_FAX;
        // A negative K selects pure two-dimensional coding, which is Group 4.
        compressed->params.u.fax.k = -1;
        compressed->params.u.fax.columns = width;
        compressed->params.u.fax.rows = height;
        compressed->params.u.fax.end_of_block = 1;
        // Takes a second reference, so the compressed buffer and data can each be dropped on their
        // own.
        compressed->buffer = fz_keep_buffer(ctx, data);
        // The image owns the compressed buffer from here on.
        image = fz_new_image_from_compressed_buffer(ctx, width, height, 1, fz_device_gray(ctx), 200, 200, 0, 0, nullptr,
                                                    nullptr, compressed, nullptr);
        // Without this the cleanup below would drop a buffer that now belongs to the image.
        compressed = nullptr;
        imageObject = pdf_add_image(ctx, doc, image);
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        // The name has to match the one the page content draws.
        pdf_dict_puts(ctx, xobjects, "Im0", imageObject);
        char drawing[128];
        // An image fills a unit square, so the matrix scales it to the page: 612 by 792 points
        // gives "q 612 0 0 792 0 0 cm".
        fz_snprintf(drawing, sizeof drawing, "q %g 0 0 %g 0 0 cm /Im0 Do Q\n", points[0], points[1]);
        contents = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(drawing), strlen(drawing));
        page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, points[0], points[1]), 0, resources, contents);
        // pdf_add_page only makes the page object; this puts it in the page tree, with -1 meaning
        // after the last page.
        pdf_insert_page(ctx, doc, -1, page);
    }
    // Runs on success and failure alike. MuPDF's drop functions accept null, and the document
    // keeps its own references to what was added.
    fz_always(ctx) {
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, imageObject);
        fz_drop_image(ctx, image);
        fz_drop_compressed_buffer(ctx, compressed);
        fz_drop_buffer(ctx, data);
    }
    fz_catch(ctx)
        status = failed;
    return status;
}

// Kept apart from run() like newPdf, so that run()'s locals don't live across a setjmp.
Status savePdf(fz_context* ctx, pdf_document* doc, const char* path)
{
    fz_try(ctx) {
        pdf_write_options options = pdf_default_write_options;
        options.do_compress = 1;
        pdf_save_document(ctx, doc, path, &options);
    }
    fz_catch(ctx)
        return failed;
    return ok;
}

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto output = args.value(QStringLiteral("-o"));
    const auto pdfOutput = args.value(QStringLiteral("--pdf"));
    const QStringList positionals = args.positionals();
    if (args.failed() || !args.unknownFlags().isEmpty() || positionals.size() != 1 || !output) {
        Command::err(args.failed() ? args.error()
                                   : QStringLiteral("usage: ovelle-dev group4 scan.pdf -o scan.tif [--pdf scan-g4.pdf]"));
        return 2;
    }
    auto document = PdfDocument::open(positionals.first());
    if (!document) {
        Command::err(QStringLiteral("%1 couldn\u2019t be opened as a PDF.").arg(positionals.first()));
        return 1;
    }
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) {
        Command::err(QStringLiteral("MuPDF couldn\u2019t start."));
        return 1;
    }
    pdf_document* pdf = pdfOutput ? newPdf(ctx) : nullptr;

    // The length is given because the fourth byte of the signature is zero and has to be kept.
    QByteArray tiff("II*\0", 4);
    // Holds the place of the first directory's offset until the first page is appended.
    put32(tiff, 0);
    qsizetype link = 4;
    const int count = document->pageCount();
    // A null pdf is a failure only if a PDF was asked for; then the loop doesn't start and nothing
    // is written.
    bool written = !pdfOutput || pdf;
    for (int index = 0; index < count && written; ++index) {
        const auto page = Grader::renderPage(*document, index);
        const QByteArray strip = page ? groupFour(ctx, *page) : QByteArray();
        // An empty strip stands for both a page that wasn't rendered and one that wasn't encoded.
        // Either ends the run.
        if (strip.isEmpty()) {
            Command::err(QStringLiteral("Page %1 couldn\u2019t be rendered or encoded.").arg(index + 1));
            written = false;
            break;
        }
        const int width = int(page->width());
        const int height = int(page->height());
        appendTiffPage(tiff, &link, width, height, strip, int(Grader::renderDPI));
        // Pixels to points, 72 to the inch: at 200 dpi, 1700 pixels would be 612 points.
        float points[2] = {float(width * 72 / Grader::renderDPI), float(height * 72 / Grader::renderDPI)};
        if (pdf && addPdfPage(ctx, pdf, &strip, width, height, points) != ok)
            written = false;
    }
    // The TIFF is written only once every page has succeeded, and the PDF only after the TIFF, so
    // a bad page leaves neither file behind.
    if (written)
        written = Command::writeFile(*output, tiff);
    if (written && pdf && savePdf(ctx, pdf, QFile::encodeName(*pdfOutput).constData()) != ok) {
        Command::err(QStringLiteral("%1 couldn\u2019t be written.").arg(*pdfOutput));
        written = false;
    }
    // The document goes first, because dropping it still needs the context.
    if (pdf)
        pdf_drop_document(ctx, pdf);
    fz_drop_context(ctx);
    if (!written)
        return 1;
    Command::out(QStringLiteral("%1: %2 in Group 4, %3 MB%4")
                     .arg(*output, Command::plural(count, QStringLiteral("page")))
                     .arg(tiff.size() / 1e6, 0, 'f', 1)
                     .arg(pdfOutput ? QStringLiteral("; the same pages as a PDF in %1").arg(*pdfOutput) : QString()));
    return 0;
}

// Registers this run, separate from other commands' functions of that name because it sits in an
// unnamed namespace.
const Command::Registration registration(QStringLiteral("group4"),
                                         QStringLiteral("group4 scan.pdf -o scan.tif [--pdf scan-g4.pdf]"), run);

} // namespace
