#include "PictureDecoding.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>

namespace PictureDecoding {

using ImageDecoding::maxDecodedBytes;
using ImageDecoding::maxSide;
using ImageDecoding::maxPixels;
using ImageDecoding::maxTiffPages;
using ImageDecoding::PageFailure;
using ImageDecoding::sizeAllowed;
using ImageDecoding::fittedSize;

std::optional<TiffChain> tiffChain(const QByteArray& bytes)
{
    const bool little = bytes.startsWith("II");
    if (!little && !bytes.startsWith("MM"))
        return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const auto size = static_cast<std::uint64_t>(bytes.size());
    // Reads `width` bytes at `at`; false when they are not all within the file.
    const auto read = [&](std::uint64_t at, int width, std::uint64_t* value) {
        if (at > size || size - at < std::uint64_t(width))
            return false;
        switch (width) {
        case 2: *value = little ? qFromLittleEndian<quint16>(data + at) : qFromBigEndian<quint16>(data + at); break;
        case 4: *value = little ? qFromLittleEndian<quint32>(data + at) : qFromBigEndian<quint32>(data + at); break;
        default: *value = little ? qFromLittleEndian<quint64>(data + at) : qFromBigEndian<quint64>(data + at); break;
        }
        return true;
    };
    std::uint64_t version = 0;
    if (!read(2, 2, &version) || (version != 42 && version != 43))
        return std::nullopt;
    TiffChain chain;
    chain.littleEndian = little;
    // Classic TIFF: 2-byte entry counts, 12-byte entries, 4-byte links; BigTIFF: 8, 20, 8.
    chain.bigTiff = version == 43;
    const int countWidth = chain.bigTiff ? 8 : 2;
    const int entryWidth = chain.bigTiff ? 20 : 12;
    const int linkWidth = chain.bigTiff ? 8 : 4;
    std::uint64_t next = 0;
    if (!read(chain.bigTiff ? 8 : 4, linkWidth, &next))
        return std::nullopt;
    std::set<std::uint64_t> seen;
    while (next != 0 && int(chain.directories.size()) < maxTiffPages && seen.insert(next).second) {
        TiffChain::Directory& directory = chain.directories.emplace_back(TiffChain::Directory{next, std::nullopt});
        std::uint64_t entries = 0;
        if (!read(next, countWidth, &entries) || entries > size)
            break;
        const std::uint64_t linkAt = next + std::uint64_t(countWidth) + entries * std::uint64_t(entryWidth);
        std::uint64_t link = 0;
        if (!read(linkAt, linkWidth, &link))
            break;
        directory.link = linkAt;
        next = link;
    }
    // Stopped by the bound, with a link on to a directory not seen yet: more pages than
    // are looked for, which the caller must say rather than lose them without a word.
    chain.cutShort = next != 0 && int(chain.directories.size()) >= maxTiffPages && !seen.contains(next);
    return chain;
}

namespace {

// The Qt reader for the bytes' format, told by its magic number. Only formats whose
// files carry a real signature are taken: letting Qt guess from content also tries
// formats without one (TGA, WBMP, ICO), which could turn arbitrary bytes into noise
// instead of refusing them.
QByteArray qtFormat(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4))
        || bytes.startsWith(QByteArray("II+\0", 4)) || bytes.startsWith(QByteArray("MM\0+", 4)))
        return "tiff";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return "webp";
    if (bytes.startsWith("BM"))
        return "bmp";
    return {};
}

// Qt refuses by default to decode any image that would take more than 128 MB counted
// at 4 bytes a pixel, whatever its real format: 33.5 megapixels. A Letter page scanned
// at 600 dpi is 33.7 (measured: such a gray TIFF was refused), so that limit, not the
// cap above, would decide which scans can be read. It is raised once to just above the
// cap (512 MB is 134 megapixels) and never lowered: an application that has set a
// larger limit, or none, keeps it.
void allowDecodingUpToTheCap()
{
    static const bool raised = [] {
        constexpr int megabytes = int(maxDecodedBytes / (1024 * 1024));
        static_assert(maxPixels * 4 <= maxDecodedBytes);
        const int current = QImageReader::allocationLimit();
        if (current != 0 && current < megabytes)
            QImageReader::setAllocationLimit(megabytes);
        return true;
    }();
    (void)raised;
}

// Bytes of a `width` × `height` image at `bitsPerPixel`, rows padded to 4 bytes as QImage
// lays them out.
std::int64_t imageBytes(std::int64_t width, std::int64_t height, std::int64_t bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4 * height;
}

// No format Qt decodes into takes more than 128 bits a pixel (RGBA of 32-bit floats).
constexpr std::int64_t mostBitsPerPixel = 128;

// The most bytes held at once while an image the reader gives at `width` × `height` in
// `format` is made gray (GrayImage::fromImage): the reader's image and, beside it, its
// copy when it is 8-bit gray; a gray conversion and then that one's copy otherwise; a
// white canvas of 4 bytes a pixel and the gray conversion drawn from it when the image
// has alpha. None: the format isn't known, and the most any format takes is counted.
// Measured with one worker, a run's peak over that of a run of one tiny page, on pages
// of 120 megapixels (12000 × 10000) and at the readers' limit: CMYK (read as ARGB32, so
// through the canvas) 1.09 GB, counted 1.08; 8-bit RGB 740 MB, counted 720; 8-bit gray
// 270 MB, counted 240; 16-bit RGB of 67 megapixels 690 MB, counted 670; floating-point
// RGB of 33 megapixels 620 MB, counted 600. The rest is the read of the page once
// fitted to 4000 pixels, which is no part of decoding it.
std::int64_t grayingPeak(std::optional<QImage::Format> format, std::int64_t width, std::int64_t height)
{
    const std::int64_t pixels = width * height;
    if (!format)
        return imageBytes(width, height, mostBitsPerPixel) + 5 * pixels;
    const QPixelFormat pixelFormat = QImage::toPixelFormat(*format);
    const std::int64_t image = imageBytes(width, height, std::max(1, int(pixelFormat.bitsPerPixel())));
    if (*format == QImage::Format_Grayscale8)
        return image + pixels;
    if (pixelFormat.alphaUsage() == QPixelFormat::UsesAlpha)
        return image + 5 * pixels;
    return image + 2 * pixels;
}

// A page's room in the budget: its reader's own format is asked only when it could
// matter, since asking costs a pass over the page's header (1.7 ms of CPU a page of a
// 200-dpi Group 4 scan, measured over 300 pages). Counted at the most any format takes,
// a page of up to 12 megapixels fits four times in the budget (a 300-dpi Letter scan is
// 8.4), so a scan's pages are never asked and never wait.
struct Decoding {
    std::int64_t readerBytes = 0;  // the image the reader allocates
    std::int64_t peakBytes = 0;    // the most held at once until the gray page is made
};

Decoding decodingOf(std::optional<QImage::Format> format, QSize full, QSize decoded, bool scaledWhileDecoding)
{
    const std::int64_t bits = !format ? mostBitsPerPixel
                                      : std::max(1, int(QImage::toPixelFormat(*format).bitsPerPixel()));
    const std::int64_t readerBytes = imageBytes(decoded.width(), decoded.height(), bits);
    std::int64_t peak = grayingPeak(format, decoded.width(), decoded.height());
    if (scaledWhileDecoding) {
        // libjpeg's scaled IDCT shrinks by a power of two down to an eighth, to the
        // smallest image at least the size asked for, which Qt then scales: up to twice
        // each side first (measured: 12000 × 9000 to 4000 × 3000 held 105 MB, a 6000 ×
        // 4500 image first). PNG scales row by row and holds less.
        const std::int64_t fullBytes = imageBytes(full.width(), full.height(), bits);
        peak += std::min(fullBytes, std::max(4 * readerBytes, fullBytes / 64));
    }
    return {readerBytes, peak};
}

// The width and height a picture's own header declares, for when its reader gives none.
using DeclaredSize = std::pair<std::int64_t, std::int64_t>;
using DeclaredSizeOf = std::function<std::optional<DeclaredSize>()>;

// From a PNG's header chunk, which the signature is followed by.
std::optional<DeclaredSize> declaredPngSize(const QByteArray& bytes)
{
    if (bytes.size() < 24 || bytes.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    return DeclaredSize{qFromBigEndian<quint32>(data + 16), qFromBigEndian<quint32>(data + 20)};
}

// From a JPEG's frame header (SOF0 … SOF15), found by walking its markers from the start.
std::optional<DeclaredSize> declaredJpegSize(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xff)
            return std::nullopt;
        const uchar marker = data[at + 1];
        if (marker == 0xff) {  // fill bytes before a marker
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // markers without a length
            at += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda)  // the end, or the scan: no frame header before it
            return std::nullopt;
        const qsizetype length = qFromBigEndian<quint16>(data + at + 2);
        // Every SOFn but DHT (C4), JPG (C8) and DAC (CC): precision, then height and width.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            if (length < 7 || at + 9 > size)
                return std::nullopt;
            return DeclaredSize{qFromBigEndian<quint16>(data + at + 7), qFromBigEndian<quint16>(data + at + 5)};
        }
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

// From the ImageWidth and ImageLength entries of a TIFF page's directory.
std::optional<DeclaredSize> declaredTiffSize(const QByteArray& bytes, const TiffChain& chain, std::uint64_t directory)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const auto size = static_cast<std::uint64_t>(bytes.size());
    const auto read = [&](std::uint64_t at, int width) -> std::optional<std::uint64_t> {
        if (at > size || size - at < std::uint64_t(width))
            return std::nullopt;
        const bool little = chain.littleEndian;
        switch (width) {
        case 2: return little ? qFromLittleEndian<quint16>(data + at) : qFromBigEndian<quint16>(data + at);
        case 4: return little ? qFromLittleEndian<quint32>(data + at) : qFromBigEndian<quint32>(data + at);
        default: return little ? qFromLittleEndian<quint64>(data + at) : qFromBigEndian<quint64>(data + at);
        }
    };
    const int countWidth = chain.bigTiff ? 8 : 2;
    const int entryWidth = chain.bigTiff ? 20 : 12;
    const int valueAt = chain.bigTiff ? 12 : 8;
    const std::optional<std::uint64_t> entries = read(directory, countWidth);
    if (!entries || *entries > size)
        return std::nullopt;
    std::optional<std::uint64_t> width;
    std::optional<std::uint64_t> height;
    for (std::uint64_t i = 0; i < *entries && !(width && height); ++i) {
        const std::uint64_t entry = directory + std::uint64_t(countWidth) + i * std::uint64_t(entryWidth);
        const auto tag = read(entry, 2);
        const auto type = read(entry + 2, 2);
        if (!tag || !type)
            return std::nullopt;
        if (*tag != 256 && *tag != 257)
            continue;
        // SHORT, LONG, or in a BigTIFF LONG8, each in its value's place.
        const int valueWidth = *type == 3 ? 2 : *type == 4 ? 4 : *type == 16 && chain.bigTiff ? 8 : 0;
        if (valueWidth == 0)
            return std::nullopt;
        const auto value = read(entry + std::uint64_t(valueAt), valueWidth);
        if (!value)
            return std::nullopt;
        (*tag == 256 ? width : height) = std::min<std::uint64_t>(*value, std::uint64_t(INT64_MAX));
    }
    if (!width || !height)
        return std::nullopt;
    return DeclaredSize{std::int64_t(*width), std::int64_t(*height)};
}

// Why a picture whose reader gives it no size, or one without pixels, can't be read: too
// large when its own header declares a size past the caps (the readers refuse such a size
// before they tell it: libpng a side past a million, libjpeg one past 65500, Qt's TIFF
// reader one past what an int holds), damaged otherwise, a side of 0 among them.
PageFailure failureWithoutSize(const DeclaredSizeOf& declaredSize)
{
    const std::optional<DeclaredSize> declared = declaredSize ? declaredSize() : std::nullopt;
    if (declared && declared->first >= 1 && declared->second >= 1 && !sizeAllowed(declared->first, declared->second))
        return PageFailure::tooLarge;
    return PageFailure::unreadable;
}

// One image of the reader: its header size checked against the caps, then decoded at
// most `maxDecodedSide` on the longer side, once `room` (when given) has taken the room its
// decoding takes. Readers that can scale while decoding (JPEG through libjpeg's scaled
// IDCT, PNG row by row) do so and never hold a large photo at full size; the others
// decode at full size in their own format (1 bit a pixel for a black-and-white TIFF),
// and the gray result is scaled by area averaging, which is also cheaper than Qt scaling
// the full-size colour image.
Result<GrayImage, PageFailure> readCurrent(QImageReader& reader, int maxDecodedSide, const TakeRoom& room,
                                           const DeclaredSizeOf& declaredSize)
{
    const QSize size = reader.size();
    if (size.isEmpty())
        return failureWithoutSize(declaredSize);
    if (!sizeAllowed(size.width(), size.height()))
        return PageFailure::tooLarge;
    // The scaled size is in the stored orientation: Qt scales before it applies the
    // orientation tag, and fitting the longer side is the same either way round.
    const auto [width, height] = fittedSize(size.width(), size.height(), maxDecodedSide);
    const bool shrink = width != size.width() || height != size.height();
    const bool scaledWhileDecoding = shrink && reader.supportsOption(QImageIOHandler::ScaledSize);
    const QSize decoded = scaledWhileDecoding ? QSize(static_cast<int>(width), static_cast<int>(height)) : size;
    Decoding decoding = decodingOf(std::nullopt, size, decoded, scaledWhileDecoding);
    if (decoding.readerBytes > maxDecodedBytes || (room && decoding.peakBytes > ImageDecoding::decodingBudgetBytes / 4)) {
        // 32 bits a pixel, with alpha, when the reader doesn't say, as for most colour images.
        const QImage::Format format = reader.imageFormat();
        decoding = decodingOf(format == QImage::Format_Invalid ? QImage::Format_ARGB32 : format, size, decoded,
                              scaledWhileDecoding);
    }
    // What the reader allocates: a page within the pixel cap may still be over the
    // reader's allocation limit when it decodes at more than 4 bytes a pixel, and the
    // reader's refusal would read as a damaged file.
    if (decoding.readerBytes > maxDecodedBytes)
        return PageFailure::tooLarge;
    if (room && !room(decoding.peakBytes, std::int64_t(size.width()) * size.height()))
        return PageFailure::cancelled;
    reader.setScaledSize(scaledWhileDecoding ? decoded : QSize());
    const QImage image = reader.read();
    if (image.isNull())
        return PageFailure::unreadable;
    std::optional<GrayImage> gray = GrayImage::fromImage(image);
    if (!gray)
        return PageFailure::unreadable;
    return gray->downscaled(maxDecodedSide);
}

// libheif keeps a registry of its codec plugins; initialising it once is safe from any
// thread (it counts and locks) and the registry then lives as long as the process.
void initialiseHeif()
{
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialised;
}

struct HeifContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// A HEIF file read with its images' sides limited to `sideLimit`, and its primary image's
// handle. The context reads `bytes` without copying them: they must outlive it. `read` is
// libheif's answer to the reading; the handle is null where either step failed.
struct HeifPrimary {
    std::unique_ptr<heif_context, HeifContextDeleter> context;
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle;
    heif_error read{heif_error_Ok, heif_suberror_Unspecified, nullptr};
};

HeifPrimary openHeif(const QByteArray& bytes, int sideLimit)
{
    HeifPrimary opened;
    opened.context.reset(heif_context_alloc());
    if (!opened.context) {
        opened.read = {heif_error_Memory_allocation_error, heif_suberror_Unspecified, nullptr};
        return opened;
    }
    heif_context_set_maximum_image_size_limit(opened.context.get(), sideLimit);
    opened.read = heif_context_read_from_memory_without_copy(opened.context.get(), bytes.constData(),
                                                             static_cast<size_t>(bytes.size()), nullptr);
    if (opened.read.code != heif_error_Ok)
        return opened;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(opened.context.get(), &rawHandle).code == heif_error_Ok)
        opened.handle.reset(rawHandle);
    return opened;
}

// Whether a HEIF file libheif refused for one of its limits declares a primary image past
// the caps: libheif refuses an image past its size limit while it reads the file, in the
// same words as any other of its limits (too many boxes, items, properties), so the file
// is read again with the size limit as high as libheif takes it (a side of 2^31 - 1), only
// to look at that size. Nothing is decoded from this reading.
bool declaredPastTheCaps(const QByteArray& bytes)
{
    const HeifPrimary opened = openHeif(bytes, std::numeric_limits<int>::max());
    if (!opened.handle)
        return false;
    const auto& handle = opened.handle;
    const std::int64_t width = heif_image_handle_get_width(handle.get());
    const std::int64_t height = heif_image_handle_get_height(handle.get());
    return width >= 1 && height >= 1 && !sizeAllowed(width, height);
}

// The primary image of a HEIF file, decoded with its rotation and mirroring applied
// (libheif's default), drawn on white and converted to gray like any other image, once
// `room` (when given) has taken the room its decoding takes.
Result<GrayImage, PageFailure> decodeHeif(const QByteArray& bytes, int maxDecodedSide, const TakeRoom& room)
{
    constexpr PageFailure unreadable = PageFailure::unreadable;
    initialiseHeif();
    // libheif reads from the buffer without copying it; `bytes` outlives the context.
    const HeifPrimary opened = openHeif(bytes, static_cast<int>(maxSide));
    if (opened.read.code != heif_error_Ok)
        return opened.read.subcode == heif_suberror_Security_limit_exceeded && declaredPastTheCaps(bytes)
                   ? PageFailure::tooLarge
                   : unreadable;
    if (!opened.handle)
        return unreadable;
    const auto& handle = opened.handle;

    const std::int64_t declaredWidth = heif_image_handle_get_width(handle.get());
    const std::int64_t declaredHeight = heif_image_handle_get_height(handle.get());
    if (declaredWidth < 1 || declaredHeight < 1)
        return unreadable;
    if (!sizeAllowed(declaredWidth, declaredHeight))
        return PageFailure::tooLarge;

    const bool hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    if (room) {
        // libheif holds the decoded planes (at most three samples a pixel at the file's
        // depth, and the alpha plane) while it fills the interleaved image (3 or 4 bytes a
        // pixel), which is then made gray as any other image.
        const std::int64_t pixels = declaredWidth * declaredHeight;
        const std::int64_t sampleBytes = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8 ? 2 : 1;
        const std::int64_t planes = pixels * sampleBytes * (hasAlpha ? 4 : 3);
        const std::int64_t peak = planes + grayingPeak(hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888,
                                                        declaredWidth, declaredHeight);
        if (!room(peak, pixels))
            return PageFailure::cancelled;
    }
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr).code
            != heif_error_Ok
        || !rawImage)
        return unreadable;
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);

    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || width < 1 || height < 1 || !sizeAllowed(width, height))
        return unreadable;

    QImage::Format format = QImage::Format_RGB888;
    if (hasAlpha)
        format = heif_image_handle_is_premultiplied_alpha(handle.get()) ? QImage::Format_RGBA8888_Premultiplied
                                                                         : QImage::Format_RGBA8888;
    // A view over libheif's plane; fromImage copies it before the plane is released.
    const QImage view(plane, width, height, stride, format);
    std::optional<GrayImage> gray = GrayImage::fromImage(view);
    if (!gray)
        return unreadable;
    return gray->downscaled(maxDecodedSide);
}

} // namespace

namespace {

// A TIFF's bytes as a file of one page: the header's pointer to the first directory reads
// as page n's directory, and that directory's link to the next reads as 0. Qt's TIFF
// reader (libtiff underneath) then sees page n as the only page: it reaches it without
// walking the chain from the start (libtiff's TIFFSetDirectory, which made a run quadratic
// in its pages), and a directory libtiff refuses elsewhere in the chain can't stop it
// (libtiff counts and reaches pages only up to the first directory it refuses, and opens
// no file whose first directory it refuses). Reads straight from the shared bytes, never
// copying the file.
class TiffPageDevice : public QIODevice {
public:
    TiffPageDevice(const QByteArray& bytes, const TiffChain& chain, const TiffChain::Directory& directory)
        : m_bytes(bytes)
    {
        const int width = chain.bigTiff ? 8 : 4;
        const auto patch = [&](std::uint64_t at, std::uint64_t value) {
            QByteArray field(width, '\0');
            if (width == 8)
                chain.littleEndian ? qToLittleEndian<quint64>(value, field.data()) : qToBigEndian<quint64>(value, field.data());
            else
                chain.littleEndian ? qToLittleEndian<quint32>(quint32(value), field.data())
                                   : qToBigEndian<quint32>(quint32(value), field.data());
            m_patches.push_back({qint64(at), field});
        };
        patch(chain.bigTiff ? 8 : 4, directory.offset);
        if (directory.link)
            patch(*directory.link, 0);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 at = pos();
        const qint64 count = std::clamp<qint64>(m_bytes.size() - at, 0, maxSize);
        if (count == 0)
            return 0;
        std::memcpy(data, m_bytes.constData() + at, std::size_t(count));
        for (const auto& [patchAt, field] : m_patches) {
            const qint64 from = std::max(at, patchAt);
            const qint64 to = std::min(at + count, patchAt + field.size());
            if (from < to)
                std::memcpy(data + (from - at), field.constData() + (from - patchAt), std::size_t(to - from));
        }
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    std::vector<std::pair<qint64, QByteArray>> m_patches;
};

// Decodes the one image a Qt reader over `device` gives.
Result<GrayImage, PageFailure> readWithQt(QIODevice& device, const QByteArray& format, int maxDecodedSide,
                                          const TakeRoom& room, const DeclaredSizeOf& declaredSize)
{
    if (!device.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return PageFailure::unreadable;
    QImageReader reader(&device, format);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return failureWithoutSize(declaredSize);
    return readCurrent(reader, maxDecodedSide, room, declaredSize);
}

} // namespace

// What a file's pages are decoded from: its bytes and format, and for a TIFF where each
// page's directory is. Never changed once open.
struct PictureFile::State {
    QByteArray bytes;
    QByteArray format;  // Qt's format name; empty for HEIF
    int maxDecodedSide = 0;
    std::optional<TiffChain> tiff;
};

PictureFile::PictureFile(std::shared_ptr<const State> state)
    : m_state(std::move(state))
{
}

std::optional<PictureFile> PictureFile::open(const QByteArray& bytes, int maxDecodedSide)
{
    try {
        auto state = std::make_shared<State>();
        state->bytes = bytes;
        state->maxDecodedSide = maxDecodedSide;
        if (ImageDecoding::hasFileTypeBox(bytes))
            return PictureFile(std::move(state));
        state->format = qtFormat(bytes);
        if (state->format.isEmpty())
            return std::nullopt;
        allowDecodingUpToTheCap();
        // Only TIFF holds pages; the several images of a GIF are animation frames. The
        // chain is walked here rather than counted by Qt, which stops at the first
        // directory libtiff refuses and short of a link that leads nowhere: the pages past
        // it would go missing without a word.
        if (state->format == "tiff") {
            state->tiff = tiffChain(bytes);
            if (!state->tiff || state->tiff->directories.empty())
                return std::nullopt;
            return PictureFile(std::move(state));
        }
        QBuffer buffer;
        buffer.setData(bytes);  // shared, not copied
        if (!buffer.open(QIODevice::ReadOnly) || !QImageReader(&buffer, state->format).canRead())
            return std::nullopt;
        return PictureFile(std::move(state));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

int PictureFile::pageCount() const
{
    return m_state->tiff ? static_cast<int>(m_state->tiff->directories.size()) : 1;
}

bool PictureFile::pagesCutShort() const
{
    return m_state->tiff && m_state->tiff->cutShort;
}

Result<GrayImage, PageFailure> PictureFile::page(int index, const TakeRoom& room) const
{
    const State& state = *m_state;
    if (index < 0 || index >= pageCount())
        return PageFailure::unreadable;
    try {
        if (state.format.isEmpty())
            return decodeHeif(state.bytes, state.maxDecodedSide, room);
        if (state.tiff) {
            const TiffChain::Directory& directory = state.tiff->directories[std::size_t(index)];
            TiffPageDevice device(state.bytes, *state.tiff, directory);
            return readWithQt(device, state.format, state.maxDecodedSide, room,
                              [&] { return declaredTiffSize(state.bytes, *state.tiff, directory.offset); });
        }
        QBuffer buffer;
        buffer.setData(state.bytes);  // shared, not copied
        DeclaredSizeOf declaredSize;
        if (state.format == "png")
            declaredSize = [&] { return declaredPngSize(state.bytes); };
        else if (state.format == "jpeg")
            declaredSize = [&] { return declaredJpegSize(state.bytes); };
        return readWithQt(buffer, state.format, state.maxDecodedSide, room, declaredSize);
    } catch (const std::bad_alloc&) {
        // A file within the caps can still be too big for the memory at hand.
        return PageFailure::unreadable;
    } catch (const std::length_error&) {
        return PageFailure::unreadable;
    }
}

} // namespace PictureDecoding
