#include "ImageDecoding.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <memory>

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
// cap (1024 MB is 268 megapixels) and never lowered: an application that has set a
// larger limit, or none, keeps it.
void allowDecodingUpToTheCap()
{
    static const bool raised = [] {
        constexpr int megabytes = 1024;
        static_assert(maxPixels * 4 <= std::int64_t(megabytes) * 1024 * 1024);
        const int current = QImageReader::allocationLimit();
        if (current != 0 && current < megabytes)
            QImageReader::setAllocationLimit(megabytes);
        return true;
    }();
    (void)raised;
}

// One image of the reader: its header size checked against the cap, then decoded at
// most `maxDecodedSide` on the longer side. Readers that can scale while decoding (JPEG
// through libjpeg's scaled IDCT, PNG row by row) do so and never hold a large photo at
// full size; the others decode at full size in their own format (1 bit a pixel for a
// black-and-white TIFF), and the gray result is scaled by area averaging, which is
// also cheaper than Qt scaling the full-size colour image.
std::optional<GrayImage> readCurrent(QImageReader& reader, int maxDecodedSide)
{
    const QSize size = reader.size();
    if (!size.isValid() || !sizeAllowed(size.width(), size.height()))
        return std::nullopt;
    // The scaled size is in the stored orientation: Qt scales before it applies the
    // orientation tag, and fitting the longer side is the same either way round.
    const auto [width, height] = fittedSize(size.width(), size.height(), maxDecodedSide);
    const bool shrink = width != size.width() || height != size.height();
    if (shrink && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(QSize(static_cast<int>(width), static_cast<int>(height)));
    else
        reader.setScaledSize(QSize());
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    std::optional<GrayImage> gray = GrayImage::fromImage(image);
    if (!gray)
        return std::nullopt;
    return gray->downscaled(maxDecodedSide);
}

std::vector<GrayImage> decodeWithQt(const QByteArray& bytes, int maxDecodedSide, bool allPages)
{
    const QByteArray format = qtFormat(bytes);
    if (format.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    allowDecodingUpToTheCap();
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};

    // Only TIFF holds pages; the several images of a GIF are animation frames.
    const int count = allPages && format == "tiff" ? std::max(reader.imageCount(), 1) : 1;
    std::vector<GrayImage> pages;
    for (int index = 0; index < count; ++index) {
        if (index > 0 && !reader.jumpToNextImage())
            return {};
        std::optional<GrayImage> page = readCurrent(reader, maxDecodedSide);
        if (!page)
            return {};
        pages.push_back(std::move(*page));
    }
    return pages;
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
std::optional<GrayImage> decodeHeif(const QByteArray& bytes, int maxDecodedSide)
{
    initialiseHeif();
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(maxSide));
    // libheif reads from the buffer without copying it; `bytes` outlives the context.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                   static_cast<size_t>(bytes.size()), nullptr).code
        != heif_error_Ok)
        return std::nullopt;

    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);

    if (!sizeAllowed(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())))
        return std::nullopt;

    const bool hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr).code
            != heif_error_Ok
        || !rawImage)
        return std::nullopt;
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);

    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || width < 1 || height < 1 || !sizeAllowed(width, height))
        return std::nullopt;

    QImage::Format format = QImage::Format_RGB888;
    if (hasAlpha)
        format = heif_image_handle_is_premultiplied_alpha(handle.get()) ? QImage::Format_RGBA8888_Premultiplied
                                                                         : QImage::Format_RGBA8888;
    // A view over libheif's plane; fromImage copies it before the plane is released.
    const QImage view(plane, width, height, stride, format);
    std::optional<GrayImage> gray = GrayImage::fromImage(view);
    if (!gray)
        return std::nullopt;
    return gray->downscaled(maxDecodedSide);
}

} // namespace

std::vector<GrayImage> decode(const QByteArray& bytes, int maxDecodedSide, bool allPages)
{
    try {
        if (hasFileTypeBox(bytes)) {
            std::optional<GrayImage> image = decodeHeif(bytes, maxDecodedSide);
            if (!image)
                return {};
            return {std::move(*image)};
        }
        return decodeWithQt(bytes, maxDecodedSide, allPages);
    } catch (const std::bad_alloc&) {
        // A file within the caps can still be too big for the memory at hand.
        return {};
    } catch (const std::length_error&) {
        return {};
    }
}

} // namespace ImageDecoding
