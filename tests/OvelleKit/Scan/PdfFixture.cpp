/*
 * Builds small PDF files in memory with MuPDF, reads parts of such files back, and can also
 * assemble a PDF from raw object text with no library at all. Writing goes from page descriptions
 * to drawing operators as strings, then through one guarded MuPDF block into a buffer that becomes
 * a QByteArray. The reading functions each open the bytes again, pull plain C values out inside a
 * guarded block, and turn them into Qt types only afterwards. MuPDF failures come back as empty or
 * absent results, and the caller of each inner helper owns the object or buffer it returns.
 */
#include "PdfFixture.h"

#include "MuPdf.h"

#include <cstring>
#include <string>

// Same rule as the engine's MuPDF code: inside fz_try only C, no C++ object is built,
// and every std::string the blocks read is made before them.

namespace PdfFixture {
namespace {

// 8 × 8 checkerboards: one byte a pixel for 8-bit gray, one byte a row for 1-bit.
const unsigned char gray8[64] = {
    0,   255, 0,   255, 0,   255, 0,   255, 255, 0,   255, 0,   255, 0,   255, 0,   0,   255, 0,   255, 0,   255,
    0,   255, 255, 0,   255, 0,   255, 0,   255, 0,   0,   255, 0,   255, 0,   255, 0,   255, 255, 0,   255, 0,
    255, 0,   255, 0,   0,   255, 0,   255, 0,   255, 0,   255, 255, 0,   255, 0,   255, 0,   255, 0,
};
const unsigned char bits1[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

// Returns a reference the caller must drop or hand over. It has no fz_try of its own, so a MuPDF
// error jumps straight to the block in build().
pdf_obj* addImage(fz_context* ctx, pdf_document* doc, const Image* image)
{
    const int hasBits = image->bitsPerComponent.has_value();
    const int bits = hasBits ? *image->bitsPerComponent : 8;
    // A mask counts as 1-bit data even when no depth is given and bits fell back to 8. The stream
    // length follows from this: 8 bytes for 1-bit rows, 64 for 8-bit pixels.
    const int oneBitData = image->imageMask || bits == 1;
    pdf_obj* dict = pdf_new_dict(ctx, doc, 8);
    pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
    pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
    pdf_dict_put_int(ctx, dict, PDF_NAME(Width), 8);
    pdf_dict_put_int(ctx, dict, PDF_NAME(Height), 8);
    // The key is written only when the description has a depth, so a file can be made that lacks
    // it.
    if (hasBits)
        pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), bits);
    if (image->imageMask)
        pdf_dict_put_bool(ctx, dict, PDF_NAME(ImageMask), 1);
    else
        pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
    fz_buffer* data = oneBitData ? fz_new_buffer_from_copied_data(ctx, bits1, sizeof bits1)
                                 : fz_new_buffer_from_copied_data(ctx, gray8, sizeof gray8);
    // The document keeps its own hold on the stream data and dictionary, which is why both local
    // references are dropped right after.
    pdf_obj* reference = pdf_add_stream(ctx, doc, data, dict, 0);
    fz_drop_buffer(ctx, data);
    pdf_drop_obj(ctx, dict);
    return reference;
}

// Wraps the image drawing in a form XObject with its own resources, so the /Im names resolve there
// and not on the page. The dictionary takes its own reference to resources; the caller still drops
// its one.
pdf_obj* addFormDrawing(fz_context* ctx, pdf_document* doc, pdf_obj* resources, const char* contents, const Page* page)
{
    pdf_obj* dict = pdf_new_dict(ctx, doc, 5);
    pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
    pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Form));
    // The box covers the whole page, so the form clips nothing that would have shown if drawn
    // directly on it.
    pdf_dict_put_rect(ctx, dict, PDF_NAME(BBox),
                      fz_make_rect(0, 0, float(page->size.width()), float(page->size.height())));
    pdf_dict_put(ctx, dict, PDF_NAME(Resources), resources);
    fz_buffer* data = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(contents),
                                                     std::strlen(contents));
    pdf_obj* reference = pdf_add_stream(ctx, doc, data, dict, 0);
    fz_drop_buffer(ctx, data);
    pdf_drop_obj(ctx, dict);
    return reference;
}

// pageContents: what the page itself draws; imageContents: the image drawing, which
// goes either into the page or into its form XObject.
void addPage(fz_context* ctx, pdf_document* doc, const Page* page, const char* pageContents,
             const char* imageContents)
{
    pdf_obj* resources = pdf_new_dict(ctx, doc, 2);
    // By default this is the same dictionary as resources. Only the form case makes a second one,
    // so only that case drops it separately.
    pdf_obj* imageResources = resources;
    if (page->place == ImagePlace::insideForm)
        imageResources = pdf_new_dict(ctx, doc, 2);
    pdf_obj* xobjects = pdf_dict_put_dict(ctx, imageResources, PDF_NAME(XObject), 4);
    char name[16];
    for (std::size_t i = 0; i < page->images.size(); ++i) {
        pdf_obj* image = addImage(ctx, doc, &page->images[i]);
        // These names must match the ones contentsOf() writes into the drawing operators: index 0
        // is Im0 in both.
        fz_snprintf(name, sizeof name, "Im%d", int(i));
        // The _drop variant takes over the reference from addImage(), so it must not be dropped
        // again here.
        pdf_dict_puts_drop(ctx, xobjects, name, image);
    }
    if (page->place == ImagePlace::insideForm) {
        pdf_obj* form = addFormDrawing(ctx, doc, imageResources, imageContents, page);
        pdf_obj* pageXObjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        pdf_dict_puts_drop(ctx, pageXObjects, "Fm0", form);
        pdf_drop_obj(ctx, imageResources);
    }

    fz_buffer* contents = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(pageContents),
                                                         std::strlen(pageContents));
    // This creates the page object without linking it into the page tree. Its rotation and
    // resources can therefore still be changed before pdf_insert_page() appends it, with -1
    // meaning the end.
    pdf_obj* pageObject = pdf_add_page(ctx, doc, fz_make_rect(0, 0, float(page->size.width()), float(page->size.height())),
                                       0, resources, contents);
    // Written as given (a negative or odd rotation included).
    pdf_dict_put_int(ctx, pageObject, PDF_NAME(Rotate), page->rotation);
    // Moves the resources up to the page tree root, so the page finds its images only by
    // inheritance. The root must take its reference before the page's entry is deleted, because
    // pdf_dict_get() returns a borrowed one.
    if (page->place == ImagePlace::inherited) {
        pdf_obj* pagesRoot = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        pdf_dict_put(ctx, pagesRoot, PDF_NAME(Resources), pdf_dict_get(ctx, pageObject, PDF_NAME(Resources)));
        pdf_dict_del(ctx, pageObject, PDF_NAME(Resources));
    }
    pdf_insert_page(ctx, doc, -1, pageObject);
    pdf_drop_obj(ctx, pageObject);
    fz_drop_buffer(ctx, contents);
    pdf_drop_obj(ctx, resources);
}

// Operator strings for one page, made ahead of the guarded block, which sees them only as C
// strings.
struct PageText {
    std::string page;
    std::string images;
};

PageText contentsOf(const Page& page)
{
    PageText text;
    // Image i is drawn 100 by 100 points at x = 36 + 110 * i: 36, 146, 256, leaving gaps of 10.
    // The q and Q pair confines each matrix, so later drawing is not shifted or scaled.
    for (std::size_t i = 0; i < page.images.size(); ++i)
        text.images += "q 100 0 0 100 " + std::to_string(36 + 110 * i) + " 100 cm /Im" + std::to_string(i) + " Do Q\n";
    if (page.place == ImagePlace::insideForm)
        text.page = "/Fm0 Do\n";
    else
        text.page = text.images;
    // PDF's y axis points up, so the top square starts 100 below the page height: 692 for a height
    // of 792. It comes last and paints over whatever lies beneath.
    if (page.topLeftSquare)
        text.page += "0 g 0 " + std::to_string(int(page.size.height()) - 100) + " 100 100 re f\n";
    return text;
}

// Returns 1 and hands over a buffer in out, or returns 0 and sets out to null. The strings behind
// texts and password must outlive the call.
bool build(fz_context* ctx, const std::vector<Page>* pages, const std::vector<PageText>* texts,
           const char* password, fz_buffer** out)
{
    pdf_document* doc = nullptr;
    fz_buffer* buffer = nullptr;
    fz_output* output = nullptr;
    int ok = 1;
    // An error leaves fz_try by longjmp; fz_var keeps these locals' latest values readable in the
    // cleanup blocks.
    fz_var(doc);
    fz_var(buffer);
    fz_var(output);
    fz_var(ok);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        for (std::size_t i = 0; i < pages->size(); ++i)
            addPage(ctx, doc, &(*pages)[i], (*texts)[i].page.c_str(), (*texts)[i].images.c_str());
        pdf_write_options options = pdf_default_write_options;
        // An empty password leaves the file unencrypted. Otherwise permissions of -1 sets every
        // permission bit, and fz_strlcpy cuts a password too long for its field.
        if (password[0]) {
            options.do_encrypt = PDF_ENCRYPT_AES_128;
            options.permissions = -1;
            fz_strlcpy(options.upwd_utf8, password, sizeof options.upwd_utf8);
            fz_strlcpy(options.opwd_utf8, "owner-secret", sizeof options.opwd_utf8);
        }
        buffer = fz_new_buffer(ctx, 4096);
        output = fz_new_output_with_buffer(ctx, buffer);
        pdf_write_document(ctx, doc, output, &options);
        // Closing flushes what is still pending into the buffer, so it must come before the output
        // is dropped.
        fz_close_output(ctx, output);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, output);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, buffer);
        buffer = nullptr;
        ok = 0;
    }
    *out = buffer;
    return ok;
}

// Consumes the buffer: the bytes are copied into the QByteArray first, then the reference is
// dropped. Null gives an empty array, which lets callers pass on a failed read unchecked.
QByteArray take(fz_context* ctx, fz_buffer* buffer)
{
    if (!buffer)
        return {};
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, buffer, &data);
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    fz_drop_buffer(ctx, buffer);
    return bytes;
}

// The memory stream reads the array's bytes in place, so pdf must stay alive and unchanged until
// the returned document is dropped. Returns null on failure.
pdf_document* openBytes(fz_context* ctx, const QByteArray* pdf)
{
    pdf_document* doc = nullptr;
    fz_stream* stream = nullptr;
    fz_var(doc);
    fz_var(stream);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf->constData()), size_t(pdf->size()));
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    // An opened document holds its own reference to the stream, so this one can go on success as
    // well as on failure.
    fz_always(ctx)
        fz_drop_stream(ctx, stream);
    fz_catch(ctx)
        doc = nullptr;
    return doc;
}

// Plain C fields, so that it can be filled inside fz_try without running any constructor. A
// non-null data belongs to whoever receives the struct.
struct RawImage {
    char filter[64];
    char colorSpace[64];
    int bits;
    int width;
    int height;
    fz_buffer* data;
};

// Returns the number of XObjects on the page (-1 on failure); fills `image` when entry
// `i` exists and is an image.
int readImage(fz_context* ctx, pdf_document* doc, int index, int i, RawImage* image)
{
    int count = -1;
    fz_var(count);
    image->data = nullptr;
    fz_try(ctx) {
        // Looks only at the page object itself, so resources inherited from the page tree are not
        // found and the count is 0.
        pdf_obj* xobjects = pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, index), "Resources/XObject");
        count = pdf_dict_len(ctx, xobjects);
        if (i < count) {
            pdf_obj* entry = pdf_dict_get_val(ctx, xobjects, i);
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Subtype)), PDF_NAME(Image))) {
                // A missing entry, or one that is not a name, such as an array of filters, yields
                // an empty string.
                fz_strlcpy(image->filter, pdf_to_name(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Filter))),
                           sizeof image->filter);
                fz_strlcpy(image->colorSpace, pdf_to_name(ctx, pdf_dict_get(ctx, entry, PDF_NAME(ColorSpace))),
                           sizeof image->colorSpace);
                image->bits = pdf_dict_get_int(ctx, entry, PDF_NAME(BitsPerComponent));
                image->width = pdf_dict_get_int(ctx, entry, PDF_NAME(Width));
                image->height = pdf_dict_get_int(ctx, entry, PDF_NAME(Height));
                // Loads the stream as stored, with its filters still applied, unlike
                // readContents(), which decodes.
                image->data = pdf_load_raw_stream(ctx, entry);
            }
        }
    }
    // Also discards a count already read, so a failure on one image ends the loop in pageImages().
    fz_catch(ctx)
        count = -1;
    return count;
}

fz_buffer* readContents(fz_context* ctx, pdf_document* doc, int index)
{
    fz_buffer* data = nullptr;
    fz_var(data);
    fz_try(ctx)
        data = pdf_load_stream(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, index), PDF_NAME(Contents)));
    fz_catch(ctx)
        data = nullptr;
    return data;
}

// Returns 1 only if the key holds a string. Otherwise out may be untouched, so callers must check
// the result before reading it.
int readInfo(fz_context* ctx, pdf_document* doc, const char* key, char* out, size_t size)
{
    int found = 0;
    fz_var(found);
    fz_try(ctx) {
        pdf_obj* value = pdf_dict_gets(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info)), key);
        if (pdf_is_string(ctx, value)) {
            fz_strlcpy(out, pdf_to_text_string(ctx, value), size);
            found = 1;
        }
    }
    fz_catch(ctx)
        found = 0;
    return found;
}

} // namespace

QByteArray write(const std::vector<Page>& pages, const QString& userPassword)
{
    fz_context* ctx = MuPdf::context();
    std::vector<PageText> texts;
    // All texts are complete before build() takes pointers into them; growing the vector later
    // could invalidate those.
    for (const Page& page : pages)
        texts.push_back(contentsOf(page));
    const std::string password = userPassword.toStdString();
    fz_buffer* buffer = nullptr;
    if (!ctx || !build(ctx, &pages, &texts, password.c_str(), &buffer))
        return {};
    return take(ctx, buffer);
}

std::vector<ImageInfo> pageImages(const QByteArray& pdf, int index)
{
    std::vector<ImageInfo> images;
    fz_context* ctx = MuPdf::context();
    pdf_document* doc = ctx ? openBytes(ctx, &pdf) : nullptr;
    if (!doc)
        return images;
    // The count is known only after a read, so the loop has no bound of its own. With two entries
    // it stops at i = 2; a failure gives -1 and stops it at once, keeping images already gathered.
    for (int i = 0;; ++i) {
        RawImage raw{};
        const int count = readImage(ctx, doc, index, i, &raw);
        if (i >= count)
            break;
        // Entries that are not images, such as a form, leave data null and are skipped.
        if (raw.data)
            images.push_back({QString::fromUtf8(raw.filter), QString::fromUtf8(raw.colorSpace), raw.bits, raw.width,
                              raw.height, take(ctx, raw.data)});
    }
    pdf_drop_document(ctx, doc);
    return images;
}

QByteArray pageContents(const QByteArray& pdf, int index)
{
    fz_context* ctx = MuPdf::context();
    pdf_document* doc = ctx ? openBytes(ctx, &pdf) : nullptr;
    if (!doc)
        return {};
    QByteArray contents = take(ctx, readContents(ctx, doc, index));
    pdf_drop_document(ctx, doc);
    return contents;
}

std::optional<QString> infoText(const QByteArray& pdf, const char* key)
{
    fz_context* ctx = MuPdf::context();
    pdf_document* doc = ctx ? openBytes(ctx, &pdf) : nullptr;
    if (!doc)
        return std::nullopt;
    // Holds at most 1023 bytes of UTF-8 plus the terminator; longer text is cut.
    char text[1024];
    const int found = readInfo(ctx, doc, key, text, sizeof text);
    pdf_drop_document(ctx, doc);
    if (!found)
        return std::nullopt;
    return QString::fromUtf8(text);
}

// Object n sits at index n - 1. The catalog is object 1, which the trailer names as root, and the
// empty page tree is object 2, so the first add() returns 3.
HandMadePdf::HandMadePdf()
    : m_objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}
{
}

int HandMadePdf::add(const QByteArray& object)
{
    m_objects.push_back(object);
    return int(m_objects.size());
}

// The number must already exist, from 1 up to the last one add() returned; the index is not
// checked. Replacing object 2 is how added pages get into the tree.
void HandMadePdf::set(int number, const QByteArray& object)
{
    m_objects[std::size_t(number - 1)] = object;
}

QByteArray HandMadePdf::bytes() const
{
    QByteArray pdf("%PDF-1.4\n");
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        // Taken before the object is appended, so it marks its first byte. The header is 9 bytes
        // long, which puts object 1 at offset 9.
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qsizetype(i) + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // One more than the object count, because the table also lists the free entry 0: two objects
    // give 3.
    const QByteArray size = QByteArray::number(qsizetype(m_objects.size()) + 1);
    pdf += "xref\n0 " + size + "\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Shifts the table entry of one chosen object by 7 bytes, from 9 to 16 for object 1, so it
        // no longer points at the object's start. Numbers begin at 1, so a value of 0 shifts none.
        const qsizetype offset = offsets[i] + (int(i) + 1 == m_misplaced ? 7 : 0);
        // Each entry must be exactly 20 bytes, hence the zero padding to ten digits and the space
        // before the newline: offset 9 becomes 0000000009.
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    // The extra trailer text goes in verbatim, so it must be valid dictionary entries.
    pdf += "trailer\n<< /Size " + size + " /Root 1 0 R" + m_trailer + " >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
    return pdf;
}

} // namespace PdfFixture
