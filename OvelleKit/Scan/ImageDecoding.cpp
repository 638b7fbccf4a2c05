#include "ImageDecoding.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>

namespace ImageDecoding {

bool sizeAllowed(std::int64_t width, std::int64_t height)
{
    return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

std::pair<std::int64_t, std::int64_t> fittedSize(std::int64_t width, std::int64_t height, int maxSide)
{
    const std::int64_t longer = std::max(width, height);
    if (longer <= maxSide)
        return {width, height};
    const double factor = double(std::max(maxSide, 1)) / double(longer);
    const auto fit = [&](std::int64_t side) {
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(double(side) * factor)));
    };
    return {fit(width), fit(height)};
}

bool hasFileTypeBox(const QByteArray& bytes)
{
    return bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp";
}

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

// Bytes of the image the reader decodes into, `width` × `height` pixels in its own format
// (told by its header; 32 bits a pixel when the reader doesn't say, as for most colour
// images), rows padded to 4 bytes as QImage lays them out.
std::int64_t decodedBytes(QImageReader& reader, std::int64_t width, std::int64_t height)
{
    const auto bytes = [&](std::int64_t bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4 * height; };
    // No format Qt decodes into takes more than 128 bits a pixel (RGBA of 32-bit floats),
    // so a page that fits at that depth needs no question to its reader, which costs a
    // pass over its header: 1.7 ms of CPU a page of a 200-dpi Group 4 scan (measured over
    // 300 pages).
    if (bytes(128) <= maxDecodedBytes)
        return bytes(128);
    const QImage::Format format = reader.imageFormat();
    if (format == QImage::Format_Invalid)
        return bytes(32);
    return bytes(std::max(1, int(QImage::toPixelFormat(format).bitsPerPixel())));
}

// One image of the reader: its header size checked against the caps, then decoded at
// most `maxDecodedSide` on the longer side. Readers that can scale while decoding (JPEG
// through libjpeg's scaled IDCT, PNG row by row) do so and never hold a large photo at
// full size; the others decode at full size in their own format (1 bit a pixel for a
// black-and-white TIFF), and the gray result is scaled by area averaging, which is
// also cheaper than Qt scaling the full-size colour image.
Result<GrayImage, PageFailure> readCurrent(QImageReader& reader, int maxDecodedSide)
{
    const QSize size = reader.size();
    if (!size.isValid())
        return PageFailure::unreadable;
    if (!sizeAllowed(size.width(), size.height()))
        return PageFailure::tooLarge;
    // The scaled size is in the stored orientation: Qt scales before it applies the
    // orientation tag, and fitting the longer side is the same either way round.
    const auto [width, height] = fittedSize(size.width(), size.height(), maxDecodedSide);
    const bool shrink = width != size.width() || height != size.height();
    const bool scaledWhileDecoding = shrink && reader.supportsOption(QImageIOHandler::ScaledSize);
    // What the reader allocates: a page within the pixel cap may still be over the
    // reader's allocation limit when it decodes at more than 4 bytes a pixel, and the
    // reader's refusal would read as a damaged file.
    if (scaledWhileDecoding ? decodedBytes(reader, width, height) > maxDecodedBytes
                            : decodedBytes(reader, size.width(), size.height()) > maxDecodedBytes)
        return PageFailure::tooLarge;
    if (scaledWhileDecoding)
        reader.setScaledSize(QSize(static_cast<int>(width), static_cast<int>(height)));
    else
        reader.setScaledSize(QSize());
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

// The primary image of a HEIF file, decoded with its rotation and mirroring applied
// (libheif's default), drawn on white and converted to gray like any other image.
Result<GrayImage, PageFailure> decodeHeif(const QByteArray& bytes, int maxDecodedSide)
{
    constexpr PageFailure unreadable = PageFailure::unreadable;
    initialiseHeif();
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context)
        return unreadable;
    heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(maxSide));
    // libheif reads from the buffer without copying it; `bytes` outlives the context.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                   static_cast<size_t>(bytes.size()), nullptr).code
        != heif_error_Ok)
        return unreadable;

    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        return unreadable;
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);

    if (!sizeAllowed(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())))
        return PageFailure::tooLarge;

    const bool hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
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
Result<GrayImage, PageFailure> readWithQt(QIODevice& device, const QByteArray& format, int maxDecodedSide)
{
    if (!device.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return PageFailure::unreadable;
    QImageReader reader(&device, format);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return PageFailure::unreadable;
    return readCurrent(reader, maxDecodedSide);
}

} // namespace

// What a file's pages are decoded from: its bytes and format, and for a TIFF where each
// page's directory is. Never changed once open.
struct ImageFile::State {
    QByteArray bytes;
    QByteArray format;  // Qt's format name; empty for HEIF
    int maxDecodedSide = 0;
    std::optional<TiffChain> tiff;
};

ImageFile::ImageFile(std::shared_ptr<const State> state)
    : m_state(std::move(state))
{
}

std::optional<ImageFile> ImageFile::open(const QByteArray& bytes, int maxDecodedSide)
{
    try {
        auto state = std::make_shared<State>();
        state->bytes = bytes;
        state->maxDecodedSide = maxDecodedSide;
        if (hasFileTypeBox(bytes))
            return ImageFile(std::move(state));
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
            return ImageFile(std::move(state));
        }
        QBuffer buffer;
        buffer.setData(bytes);  // shared, not copied
        if (!buffer.open(QIODevice::ReadOnly) || !QImageReader(&buffer, state->format).canRead())
            return std::nullopt;
        return ImageFile(std::move(state));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

int ImageFile::pageCount() const
{
    return m_state->tiff ? static_cast<int>(m_state->tiff->directories.size()) : 1;
}

bool ImageFile::pagesCutShort() const
{
    return m_state->tiff && m_state->tiff->cutShort;
}

Result<GrayImage, PageFailure> ImageFile::page(int index) const
{
    const State& state = *m_state;
    if (index < 0 || index >= pageCount())
        return PageFailure::unreadable;
    try {
        if (state.format.isEmpty())
            return decodeHeif(state.bytes, state.maxDecodedSide);
        if (state.tiff) {
            TiffPageDevice device(state.bytes, *state.tiff, state.tiff->directories[std::size_t(index)]);
            return readWithQt(device, state.format, state.maxDecodedSide);
        }
        QBuffer buffer;
        buffer.setData(state.bytes);  // shared, not copied
        return readWithQt(buffer, state.format, state.maxDecodedSide);
    } catch (const std::bad_alloc&) {
        // A file within the caps can still be too big for the memory at hand.
        return PageFailure::unreadable;
    } catch (const std::length_error&) {
        return PageFailure::unreadable;
    }
}

std::vector<GrayImage> decode(const QByteArray& bytes, int maxDecodedSide, bool allPages)
{
    std::optional<ImageFile> file = ImageFile::open(bytes, maxDecodedSide);
    if (!file)
        return {};
    const int count = allPages ? file->pageCount() : 1;
    std::vector<GrayImage> pages;
    for (int index = 0; index < count; ++index) {
        Result<GrayImage, PageFailure> page = file->page(index);
        if (!page)
            return {};
        pages.push_back(std::move(page).value());
    }
    return pages;
}

} // namespace ImageDecoding
