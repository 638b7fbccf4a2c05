#include "Scan/ImagePdf.h"

#include "Support/NumberText.h"

#include <QByteArray>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

// Writing a PDF of page images Ovelle made itself is the only use of MuPDF in this process:
// nothing here reads a PDF (the page helper does, PageHelper.h). Everything inside
// fz_try/fz_catch below is plain C, as those blocks are setjmp/longjmp.

namespace {

// A context of the write's own, dropped with it: writes are few, and a context costs a
// fraction of a millisecond to make.
struct ContextDeleter {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};

void silent(void*, const char*)
{
}

std::unique_ptr<fz_context, ContextDeleter> newContext()
{
    std::unique_ptr<fz_context, ContextDeleter> ctx(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    if (ctx) {
        fz_set_error_callback(ctx.get(), silent, nullptr);
        fz_set_warning_callback(ctx.get(), silent, nullptr);
    }
    return ctx;
}

enum Status { ok = 0, failed = 1 };

// One page ready for MuPDF: plain data only, read inside fz_try. The image is either a
// JPEG or 1-bit rows (0 black, 1 white) already deflated.
struct PageData {
    const unsigned char* jpeg = nullptr;
    size_t jpegSize = 0;
    const unsigned char* deflatedBits = nullptr;
    size_t deflatedBitsSize = 0;
    int width = 0;
    int height = 0;
    const char* contents = nullptr;  // the page's content stream, drawing /Im0
};

// A 1-bit DeviceGray image XObject over deflated rows.
pdf_obj* addOneBitImage(fz_context* ctx, pdf_document* doc, const PageData* data)
{
    pdf_obj* dict = nullptr;
    fz_buffer* bits = nullptr;
    pdf_obj* reference = nullptr;
    fz_var(dict);
    fz_var(bits);
    fz_var(reference);
    fz_try(ctx) {
        dict = pdf_new_dict(ctx, doc, 7);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
        pdf_dict_put_int(ctx, dict, PDF_NAME(Width), data->width);
        pdf_dict_put_int(ctx, dict, PDF_NAME(Height), data->height);
        pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
        pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 1);
        pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        bits = fz_new_buffer_from_copied_data(ctx, data->deflatedBits, data->deflatedBitsSize);
        reference = pdf_add_stream(ctx, doc, bits, dict, 1);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, bits);
        pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return reference;
}

Status addImagePage(fz_context* ctx, pdf_document* doc, fz_rect mediaBox, const PageData* data)
{
    fz_buffer* jpeg = nullptr;
    fz_image* image = nullptr;
    pdf_obj* imageObject = nullptr;
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    pdf_obj* page = nullptr;
    Status status = ok;
    fz_var(jpeg);
    fz_var(image);
    fz_var(imageObject);
    fz_var(resources);
    fz_var(contents);
    fz_var(page);
    fz_var(status);
    fz_try(ctx) {
        if (data->jpeg) {
            jpeg = fz_new_buffer_from_copied_data(ctx, data->jpeg, data->jpegSize);
            // Recognised as a JPEG and kept compressed: pdf_add_image stores the bytes as
            // they are under DCTDecode rather than decoding and deflating them.
            image = fz_new_image_from_buffer(ctx, jpeg);
            imageObject = pdf_add_image(ctx, doc, image);
        } else {
            imageObject = addOneBitImage(ctx, doc, data);
        }
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        pdf_dict_puts(ctx, xobjects, "Im0", imageObject);
        contents = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(data->contents),
                                                  std::strlen(data->contents));
        page = pdf_add_page(ctx, doc, mediaBox, 0, resources, contents);
        pdf_insert_page(ctx, doc, -1, page);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, imageObject);
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, jpeg);
    }
    fz_catch(ctx)
        status = failed;
    return status;
}

Status setInfo(fz_context* ctx, pdf_document* doc, const char* title)
{
    pdf_obj* info = nullptr;
    Status status = ok;
    fz_var(info);
    fz_var(status);
    fz_try(ctx) {
        info = pdf_add_new_dict(ctx, doc, 2);
        pdf_dict_put_text_string(ctx, info, PDF_NAME(Title), title);
        pdf_dict_put_text_string(ctx, info, PDF_NAME(Creator), "Ovelle");
        pdf_dict_put(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info), info);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, info);
    fz_catch(ctx)
        status = failed;
    return status;
}

// The saved file in a MuPDF buffer the caller drops.
Status save(fz_context* ctx, pdf_document* doc, fz_buffer** out)
{
    fz_buffer* buffer = nullptr;
    fz_output* output = nullptr;
    Status status = ok;
    fz_var(buffer);
    fz_var(output);
    fz_var(status);
    fz_try(ctx) {
        buffer = fz_new_buffer(ctx, 64 * 1024);
        output = fz_new_output_with_buffer(ctx, buffer);
        pdf_write_options options = pdf_default_write_options;
        options.do_compress = 1;  // content streams; the JPEGs stay as they are
        pdf_write_document(ctx, doc, output, &options);
        fz_close_output(ctx, output);
    }
    fz_always(ctx)
        fz_drop_output(ctx, output);
    fz_catch(ctx) {
        fz_drop_buffer(ctx, buffer);
        buffer = nullptr;
        status = failed;
    }
    *out = buffer;
    return status;
}

Status createDocument(fz_context* ctx, pdf_document** out)
{
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx)
        doc = pdf_create_document(ctx);
    fz_catch(ctx)
        return failed;
    *out = doc;
    return ok;
}

QString number(double value)
{
    return NumberText::fixed(value, 4);
}

} // namespace

namespace ImagePdf {

namespace {

// The page's pixels as 1-bit rows, each padded to a whole byte, deflated (zlib).
QByteArray deflatedBits(const GrayImage& page, std::uint8_t threshold)
{
    const std::int64_t width = page.width();
    const std::int64_t rowBytes = (width + 7) / 8;
    QByteArray bits(static_cast<qsizetype>(rowBytes * page.height()), '\0');
    auto* out = reinterpret_cast<unsigned char*>(bits.data());
    const std::uint8_t* pixels = page.data();
    for (std::int64_t y = 0; y < page.height(); ++y)
        for (std::int64_t x = 0; x < width; ++x)
            if (pixels[y * width + x] >= threshold)
                out[y * rowBytes + x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
    // qCompress puts the length in 4 bytes before the zlib stream.
    return qCompress(bits, 6).mid(4);
}

std::optional<QByteArray> writePages(const std::vector<GrayImage>& pages, double dpi, const QString& title,
                                     std::optional<std::uint8_t> oneBitThreshold)
{
    if (pages.empty() || !(dpi > 0) || !std::isfinite(dpi))
        return std::nullopt;
    const std::unique_ptr<fz_context, ContextDeleter> context = newContext();
    fz_context* ctx = context.get();
    if (!ctx)
        return std::nullopt;

    const double pointsPerPixel = 72 / dpi;
    const double pageWidth = pages.front().width() * pointsPerPixel;
    const double pageHeight = pages.front().height() * pointsPerPixel;
    // PDF readers refuse pages beyond 14400 points (200 inches) a side.
    if (!(pageWidth <= 14400) || !(pageHeight <= 14400))
        return std::nullopt;
    const fz_rect mediaBox = fz_make_rect(0, 0, float(pageWidth), float(pageHeight));

    pdf_document* doc = nullptr;
    if (createDocument(ctx, &doc) != ok)
        return std::nullopt;

    bool written = true;
    for (const GrayImage& page : pages) {
        // Qt writes a Grayscale8 image as a one-component JPEG.
        const auto jpeg = oneBitThreshold ? std::optional<QByteArray>(QByteArray()) : page.jpegData(jpegQuality);
        const QByteArray bits = oneBitThreshold ? deflatedBits(page, *oneBitThreshold) : QByteArray();
        if (!jpeg || page.width() > INT32_MAX || page.height() > INT32_MAX) {
            written = false;
            break;
        }
        const double width = page.width() * pointsPerPixel;
        const double height = page.height() * pointsPerPixel;
        // PDF space is y-up, but centring is symmetric, so the offsets are the same.
        const QByteArray contents = QStringLiteral("q %1 0 0 %2 %3 %4 cm /Im0 Do Q\n")
                                        .arg(number(width), number(height), number((pageWidth - width) / 2),
                                             number((pageHeight - height) / 2))
                                        .toLatin1();
        PageData data;
        if (oneBitThreshold) {
            data.deflatedBits = reinterpret_cast<const unsigned char*>(bits.constData());
            data.deflatedBitsSize = static_cast<size_t>(bits.size());
        } else {
            data.jpeg = reinterpret_cast<const unsigned char*>(jpeg->constData());
            data.jpegSize = static_cast<size_t>(jpeg->size());
        }
        data.width = static_cast<int>(page.width());
        data.height = static_cast<int>(page.height());
        data.contents = contents.constData();
        if (addImagePage(ctx, doc, mediaBox, &data) != ok) {
            written = false;
            break;
        }
    }

    fz_buffer* saved = nullptr;
    if (written && setInfo(ctx, doc, title.toUtf8().constData()) != ok)
        written = false;
    if (written && save(ctx, doc, &saved) != ok)
        written = false;
    // The document holds every page's JPEG: let it go before the saved file is copied
    // out, so a long scan is not held three times over.
    pdf_drop_document(ctx, doc);
    if (!written)
        return std::nullopt;
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, saved, &data);
    QByteArray result(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fz_drop_buffer(ctx, saved);
    return result;
}

} // namespace

std::optional<QByteArray> write(const std::vector<GrayImage>& pages, double dpi, const QString& title)
{
    return writePages(pages, dpi, title, std::nullopt);
}

std::optional<QByteArray> writeBlackAndWhite(const std::vector<GrayImage>& pages, double dpi, const QString& title,
                                             std::uint8_t threshold)
{
    return writePages(pages, dpi, title, threshold);
}

} // namespace ImagePdf
