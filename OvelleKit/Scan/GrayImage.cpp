#include "GrayImage.h"

#include "ImageDecoding.h"
#include "ImageEncoding.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {

// A real pixel count rounded half away from zero and raised to at least 1. The upper
// bound only keeps the conversion defined for absurd reals; no caller comes near it.
std::int64_t pixelCount(double value)
{
    if (!std::isfinite(value))
        return 1;
    return static_cast<std::int64_t>(std::clamp(std::round(value), 1.0, 1e9));
}

// Copies a Format_Grayscale8 image row by row: QImage pads its rows to 4 bytes.
GrayImage fromGrayscale8(const QImage& gray)
{
    const std::int64_t width = gray.width();
    const std::int64_t height = gray.height();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
    for (std::int64_t y = 0; y < height; ++y)
        std::memcpy(pixels.data() + y * width, gray.constScanLine(static_cast<int>(y)),
                    static_cast<std::size_t>(width));
    return GrayImage(width, height, std::move(pixels));
}

} // namespace

GrayImage::GrayImage()
    : m_pixels(1, 255)
{
}

GrayImage::GrayImage(std::int64_t width, std::int64_t height, std::uint8_t fill)
    : m_width(width < 1 ? 1 : width)
    , m_height(height < 1 ? 1 : height)
    , m_pixels(static_cast<std::size_t>(m_width * m_height), fill)
{
}

GrayImage::GrayImage(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels)
    : m_width(width)
    , m_height(height)
    , m_pixels(std::move(pixels))
{
    assert(width >= 1 && height >= 1 && static_cast<std::int64_t>(m_pixels.size()) == width * height);
}

std::uint8_t GrayImage::pixel(std::int64_t x, std::int64_t y) const
{
    assert(x >= 0 && y >= 0 && x < m_width && y < m_height);
    return m_pixels[static_cast<std::size_t>(y * m_width + x)];
}

void GrayImage::setPixel(std::int64_t x, std::int64_t y, std::uint8_t value)
{
    assert(x >= 0 && y >= 0 && x < m_width && y < m_height);
    m_pixels[static_cast<std::size_t>(y * m_width + x)] = value;
}

// --- conversion from Qt images and files -------------------------------------------------

std::optional<GrayImage> GrayImage::fromImage(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    if (image.format() == QImage::Format_Grayscale8)
        return fromGrayscale8(image);

    QImage gray;
    if (image.hasAlphaChannel()) {
        // Transparent areas are paper: paint the image over opaque white first.
        QImage canvas(image.width(), image.height(), QImage::Format_RGB32);
        if (canvas.isNull())
            return std::nullopt;
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        const QRectF whole(0, 0, image.width(), image.height());
        painter.drawImage(whole, image, whole);
        painter.end();
        gray = canvas.convertToFormat(QImage::Format_Grayscale8);
    } else {
        gray = image.convertToFormat(QImage::Format_Grayscale8);
    }
    if (gray.isNull())
        return std::nullopt;
    return fromGrayscale8(gray);
}

std::optional<GrayImage> GrayImage::decode(const QByteArray& fileBytes)
{
    std::vector<GrayImage> pages = ImageDecoding::decode(fileBytes, maxDecodedSide, false);
    if (pages.empty())
        return std::nullopt;
    return std::move(pages.front());
}

std::vector<GrayImage> GrayImage::decodePages(const QByteArray& fileBytes)
{
    return ImageDecoding::decode(fileBytes, maxDecodedSide, true);
}

// --- drawing -----------------------------------------------------------------------------

GrayImage GrayImage::drawn(QSizeF sizeInPoints, double scale, std::uint8_t fill,
                           const std::function<void(QPainter&)>& draw)
{
    const std::int64_t pixelWidth = pixelCount(sizeInPoints.width() * scale);
    const std::int64_t pixelHeight = pixelCount(sizeInPoints.height() * scale);
    GrayImage result(pixelWidth, pixelHeight, fill);

    // Drawn into RGB32 and converted: the antialiasing comes out the same, level for level,
    // but Qt's raster engine has fast paths only for 32-bit targets. A 200-dpi answer
    // sheet took 275-320 ms drawn straight into 8-bit gray and 62-85 ms this way.
    QImage canvas(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight), QImage::Format_RGB32);
    if (canvas.isNull())
        return result;
    canvas.fill(QColor(fill, fill, fill));
    // 72 dots per inch, not 72 × scale: Qt turns a font's point size into user-space
    // units through the device's resolution and then applies the painter's scale on top,
    // so at 72 dpi a 12-point text is 12 units high before scaling, as a point-based
    // drawing expects. A new QImage says 96 dpi, which makes every text a third too big;
    // 72 × scale would make it scale times too big (measured: 36-point capitals came out
    // 66 pixels high at scale 2.5 with 2835, 150 with 2835 × 2.5).
    canvas.setDotsPerMeterX(2835);
    canvas.setDotsPerMeterY(2835);
    {
        QPainter painter(&canvas);
        if (!painter.isActive())
            return result;
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const double sx = sizeInPoints.width() > 0 ? double(pixelWidth) / sizeInPoints.width() : 1.0;
        const double sy = sizeInPoints.height() > 0 ? double(pixelHeight) / sizeInPoints.height() : 1.0;
        painter.scale(sx, sy);
        if (draw)
            draw(painter);
    }
    return fromGrayscale8(canvas.convertToFormat(QImage::Format_Grayscale8));
}

// --- cropping, darkness, scaling -----------------------------------------------------------

GrayImage GrayImage::cropped(const QRectF& rect) const
{
    const QRectF normal = rect.normalized();
    const double left = std::floor(normal.left());
    const double top = std::floor(normal.top());
    const double right = std::ceil(normal.right());
    const double bottom = std::ceil(normal.bottom());
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return GrayImage();

    // Clip in reals first so that the conversions below never see a value out of range.
    const std::int64_t x0 = static_cast<std::int64_t>(std::max(left, 0.0));
    const std::int64_t y0 = static_cast<std::int64_t>(std::max(top, 0.0));
    const std::int64_t x1 = static_cast<std::int64_t>(std::min(right, double(m_width)));
    const std::int64_t y1 = static_cast<std::int64_t>(std::min(bottom, double(m_height)));
    if (x1 - x0 < 1 || y1 - y0 < 1)
        return GrayImage();

    const std::int64_t width = x1 - x0;
    const std::int64_t height = y1 - y0;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
    for (std::int64_t y = 0; y < height; ++y)
        std::memcpy(pixels.data() + y * width, m_pixels.data() + (y0 + y) * m_width + x0,
                    static_cast<std::size_t>(width));
    return GrayImage(width, height, std::move(pixels));
}

double GrayImage::darkness(double x, double y, double radius) const
{
    // Runs for every bubble of every page: only the circle's bounding square is visited,
    // and the per-row part of the distance is hoisted out of the inner loop.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius))
        return 0;
    const double firstColumn = std::max(0.0, std::floor(x - radius));
    const double lastColumn = std::min(double(m_width - 1), std::ceil(x + radius));
    const double firstRow = std::max(0.0, std::floor(y - radius));
    const double lastRow = std::min(double(m_height - 1), std::ceil(y + radius));
    if (firstColumn > lastColumn || firstRow > lastRow)
        return 0;

    const std::int64_t i0 = static_cast<std::int64_t>(firstColumn);
    const std::int64_t i1 = static_cast<std::int64_t>(lastColumn);
    const std::int64_t j0 = static_cast<std::int64_t>(firstRow);
    const std::int64_t j1 = static_cast<std::int64_t>(lastRow);
    const double r2 = radius * radius;
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    for (std::int64_t j = j0; j <= j1; ++j) {
        const double dy = double(j) + 0.5 - y;
        const double dy2 = dy * dy;
        if (dy2 > r2)
            continue;
        const std::uint8_t* row = m_pixels.data() + j * m_width;
        for (std::int64_t i = i0; i <= i1; ++i) {
            const double dx = double(i) + 0.5 - x;
            if (dx * dx + dy2 <= r2) {
                sum += 255u - row[i];
                ++count;
            }
        }
    }
    if (count == 0)
        return 0;
    return double(sum) / (double(count) * 255.0);
}

GrayImage GrayImage::downscaled(int maxSide) const
{
    const std::int64_t longer = std::max(m_width, m_height);
    if (maxSide >= longer)
        return *this;

    const double factor = double(std::max(maxSide, 0)) / double(longer);
    const std::int64_t width = pixelCount(double(m_width) * factor);
    const std::int64_t height = pixelCount(double(m_height) * factor);

    // Area averaging: every source pixel contributes to the one target pixel it falls in,
    // so thin pencil marks fade instead of vanishing as they can with point sampling.
    const cv::Mat source(static_cast<int>(m_height), static_cast<int>(m_width), CV_8UC1,
                         const_cast<std::uint8_t*>(m_pixels.data()), static_cast<std::size_t>(m_width));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 255);
    cv::Mat target(static_cast<int>(height), static_cast<int>(width), CV_8UC1, pixels.data(),
                   static_cast<std::size_t>(width));
    try {
        cv::resize(source, target, target.size(), 0, 0, cv::INTER_AREA);
    } catch (const cv::Exception&) {
        return GrayImage(width, height, 255);
    }
    // resize writes into the given buffer when size and type already match.
    assert(target.data == pixels.data());
    return GrayImage(width, height, std::move(pixels));
}

// --- Qt images and encoding ----------------------------------------------------------------

QImage GrayImage::toImage() const
{
    QImage image(static_cast<int>(m_width), static_cast<int>(m_height), QImage::Format_Grayscale8);
    if (image.isNull())
        return image;
    for (std::int64_t y = 0; y < m_height; ++y)
        std::memcpy(image.scanLine(static_cast<int>(y)), m_pixels.data() + y * m_width,
                    static_cast<std::size_t>(m_width));
    return image;
}

std::optional<QByteArray> GrayImage::encoded(FileType type, std::optional<double> quality) const
{
    if (type == FileType::png)
        return ImageEncoding::grayPng(m_pixels.data(), static_cast<int>(m_width), static_cast<int>(m_height), m_width);

    const QImage image = toImage();
    if (image.isNull())
        return std::nullopt;

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, type == FileType::jpeg ? QByteArrayLiteral("jpeg") : QByteArrayLiteral("png"));
    // Quality is a lossy setting: for PNG, Qt would read it as a compression level, which
    // changes nothing a reader sees, so it is left at Qt's default there.
    if (quality && type == FileType::jpeg && std::isfinite(*quality))
        writer.setQuality(static_cast<int>(std::lround(std::clamp(*quality, 0.0, 1.0) * 100.0)));
    if (!writer.write(image))
        return std::nullopt;
    buffer.close();
    // The buffer grew in steps while the writer wrote; a grading run keeps one preview a
    // page for the whole run, so without its spare capacity.
    bytes.squeeze();
    return bytes;
}
