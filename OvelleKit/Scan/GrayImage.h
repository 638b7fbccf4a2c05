#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

// The one raster type of the engine: an 8-bit gray image held in memory, 0 black to
// 255 white, rows from the top, each row left to right. A value: copies are
// independent. Pixel (i, j) covers the square (i, j)–(i + 1, j + 1), its centre at
// (i + 0.5, j + 0.5); real-valued positions (crops, darkness, corner points) use that.
class GrayImage {
public:
    // Image-file types for encoding.
    enum class FileType { jpeg, png };

    // A 1 × 1 white image.
    GrayImage();
    // Every pixel set to `fill`; a width or height below 1 becomes 1.
    GrayImage(std::int64_t width, std::int64_t height, std::uint8_t fill);
    // Over the given bytes, which must hold exactly width × height pixels (asserted).
    GrayImage(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels);

    // A Qt image drawn on white and converted to gray: transparency comes out white,
    // colour through Qt's gray conversion. None for an empty image.
    static std::optional<GrayImage> fromImage(const QImage& image);

    // Decodes an image file (PNG, JPEG, TIFF, HEIC/HEIF, BMP, GIF, WebP; told by its
    // signature, never its name): the first image, turned upright by its orientation tag,
    // transparency drawn on white, scaled so its longer side is at most `maxDecodedSide`.
    // The size is read from the header and refused before any pixel is decoded when a
    // side exceeds 30000 pixels or the area 120 megapixels. None when the bytes can't be
    // decoded.
    static std::optional<GrayImage> decode(const QByteArray& fileBytes);
    // Every image of a file (the pages of a multi-page TIFF, in order; other formats give
    // their first image), each as `decode` makes it. Empty when the bytes can't be
    // decoded or any one page can't: a file never loses pages silently.
    static std::vector<GrayImage> decodePages(const QByteArray& fileBytes);
    static constexpr int maxDecodedSide = 4000;

    // A white-filled (or `fill`) image of size × scale pixels (each side rounded half
    // away from zero, at least 1), drawn by `draw` with a painter whose user space is
    // the size in points, origin top left, y down, with smooth (high-quality) drawing.
    static GrayImage drawn(QSizeF sizeInPoints, double scale, std::uint8_t fill,
                           const std::function<void(QPainter&)>& draw);

    std::int64_t width() const { return m_width; }
    std::int64_t height() const { return m_height; }
    const std::vector<std::uint8_t>& pixels() const { return m_pixels; }
    std::uint8_t* data() { return m_pixels.data(); }
    const std::uint8_t* data() const { return m_pixels.data(); }

    // One pixel; a position outside the image is a programming error (asserted).
    std::uint8_t pixel(std::int64_t x, std::int64_t y) const;
    void setPixel(std::int64_t x, std::int64_t y, std::uint8_t value);

    // The pixels inside a rectangle widened outward to whole pixels and clipped to the
    // image; a 1 × 1 image of 255 when nothing is left.
    GrayImage cropped(const QRectF& rect) const;

    // Mean darkness (0 white … 1 black) of the pixels whose centres lie within the
    // circle; 0 when none does.
    double darkness(double x, double y, double radius) const;

    // Scaled with high-quality resampling so that its longer side is `maxSide` (each side
    // rounded half away from zero, at least 1); unchanged when already that small.
    GrayImage downscaled(int maxSide) const;

    // A Format_Grayscale8 copy for Qt (rows copied by stride).
    QImage toImage() const;

    // Encoded bytes; quality 0…1 for JPEG. None when encoding fails.
    std::optional<QByteArray> encoded(FileType type, std::optional<double> quality = std::nullopt) const;
    std::optional<QByteArray> jpegData(double quality) const { return encoded(FileType::jpeg, quality); }
    std::optional<QByteArray> pngData() const { return encoded(FileType::png); }

    friend bool operator==(const GrayImage&, const GrayImage&) = default;

private:
    std::int64_t m_width = 1;
    std::int64_t m_height = 1;
    std::vector<std::uint8_t> m_pixels;
};
