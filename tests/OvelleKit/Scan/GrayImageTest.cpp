#include "Scan/GrayImage.h"
#include "Scan/ImageDecoding.h"
#include "PictureDecoding.h"

#include "Exam/SplitMix64.h"
#include "TestSupport.h"
#include "TiffFixture.h"

#include <QBuffer>
#include <QFont>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <set>
#include <thread>

namespace {

// --- helpers ---------------------------------------------------------------------------

// An image whose every pixel tells its position, so a wrong offset or stride shows.
GrayImage patterned(std::int64_t width, std::int64_t height)
{
    GrayImage image(width, height, 0);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            image.setPixel(x, y, static_cast<std::uint8_t>((x * 7 + y * 13) % 256));
    return image;
}

GrayImage noise(std::int64_t width, std::int64_t height, std::uint64_t seed)
{
    SplitMix64 random(seed);
    GrayImage image(width, height, 0);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            image.setPixel(x, y, static_cast<std::uint8_t>(random.nextBelow(256)));
    return image;
}

// Mean of a block of pixels, for checks that must survive lossy compression.
double mean(const GrayImage& image, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1)
{
    double sum = 0;
    for (std::int64_t y = y0; y < y1; ++y)
        for (std::int64_t x = x0; x < x1; ++x)
            sum += image.pixel(x, y);
    return sum / double((x1 - x0) * (y1 - y0));
}

QByteArray encodeWithQt(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// A landscape test card: white with a black block in its top-left corner, so the
// block's place after decoding tells how the image was turned.
QImage landscapeCard(int width, int height, QImage::Format format = QImage::Format_Grayscale8)
{
    QImage image(width, height, format);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, width / 6, height / 4), Qt::black);
    return image;
}

void appendBigEndian(QByteArray& bytes, std::uint32_t value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((value >> shift) & 0xff));
}

// Inserts an APP1 Exif segment holding only the orientation tag (0x0112) after the
// JFIF header of a JPEG file, as cameras write it.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation)
{
    QByteArray tiff("MM\0\x2a", 4);
    appendBigEndian(tiff, 8, 4);            // first IFD right after the header
    appendBigEndian(tiff, 1, 2);            // one entry
    appendBigEndian(tiff, 0x0112, 2);       // Orientation
    appendBigEndian(tiff, 3, 2);            // SHORT
    appendBigEndian(tiff, 1, 4);            // one value
    appendBigEndian(tiff, static_cast<std::uint32_t>(orientation), 2);
    appendBigEndian(tiff, 0, 2);            // padding of the 4-byte value field
    appendBigEndian(tiff, 0, 4);            // no next IFD
    QByteArray segment("\xff\xe1", 2);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    appendBigEndian(segment, static_cast<std::uint32_t>(body.size() + 2), 2);
    segment += body;

    EXPECT_TRUE(jpeg.startsWith("\xff\xd8\xff\xe0"));
    const int app0Length = (static_cast<unsigned char>(jpeg[4]) << 8) | static_cast<unsigned char>(jpeg[5]);
    const int insertAt = 4 + app0Length;
    return jpeg.left(insertAt) + segment + jpeg.mid(insertAt);
}

std::uint32_t crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    appendBigEndian(chunk, static_cast<std::uint32_t>(data.size()), 4);
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk += typed;
    appendBigEndian(chunk, crc32(typed), 4);
    return chunk;
}

// The signature and header chunk of a PNG declaring the given size, `bitDepth`-bit gray.
QByteArray grayPngHeader(std::uint32_t width, std::uint32_t height, int bitDepth)
{
    QByteArray header;
    appendBigEndian(header, width, 4);
    appendBigEndian(header, height, 4);
    header.append(static_cast<char>(bitDepth));
    header.append('\0'); // gray
    header.append('\0'); // deflate
    header.append('\0'); // standard filtering
    header.append('\0'); // not interlaced
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
}

// A valid PNG written by hand, so it may declare any size: every pixel 0, which
// compresses to almost nothing however large the image is.
QByteArray handMadeGrayPng(std::uint32_t width, std::uint32_t height, int bitDepth)
{
    const qsizetype rowBytes = 1 + (qsizetype(width) * bitDepth + 7) / 8;
    const QByteArray raw(rowBytes * qsizetype(height), '\0');
    const QByteArray compressed = qCompress(raw, 9).mid(4); // drop Qt's length prefix
    return grayPngHeader(width, height, bitDepth) + pngChunk("IDAT", compressed) + pngChunk("IEND", {});
}

// A HEIC file made with libheif's HEVC encoder, with the given orientation stored as
// the file's rotation and mirroring boxes.
QByteArray encodeHeic(const QImage& source, heif_orientation orientation)
{
    heif_init(nullptr);
    const bool alpha = source.hasAlphaChannel();
    const QImage rgb = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    EXPECT_NE(encoder, nullptr);
    if (!encoder) {
        heif_context_free(context);
        return {};
    }
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int rowBytes = rgb.width() * (alpha ? 4 : 3);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + y * stride, rgb.constScanLine(y), static_cast<std::size_t>(rowBytes));
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = orientation;
    const heif_error encoded = heif_context_encode_image(context, image, encoder, options, nullptr);
    EXPECT_EQ(encoded.code, heif_error_Ok) << encoded.message;

    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    heif_context_write(context, &writer, &bytes);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return bytes;
}

// --- construction and pixels ---------------------------------------------------------------

TEST(GrayImage, SidesBelowOneBecomeOne)
{
    const GrayImage image(0, 5, 17);
    EXPECT_EQ(image.width(), 1);
    EXPECT_EQ(image.height(), 5);
    EXPECT_EQ(image.pixels(), std::vector<std::uint8_t>(5, 17));
    EXPECT_EQ(GrayImage(-3, -3, 0).pixels().size(), 1u);
}

TEST(GrayImage, PixelsAreRowByRowFromTheTop)
{
    GrayImage image(3, 2, 255);
    image.setPixel(2, 0, 10);
    image.setPixel(0, 1, 20);
    EXPECT_EQ(image.pixels(), (std::vector<std::uint8_t>{255, 255, 10, 20, 255, 255}));
    EXPECT_EQ(image.pixel(2, 0), 10);
    EXPECT_EQ(image.pixel(0, 1), 20);
}

// --- cropping ------------------------------------------------------------------------------

struct CropCase {
    QRectF rect;
    std::int64_t x, y, width, height; // the part of the source expected, or width 0 for white 1 × 1
};

TEST(GrayImage, CropsRoundOutwardAndClipToTheImage)
{
    const GrayImage source = patterned(100, 100);
    const CropCase cases[] = {
        {QRectF(-10.2, -3, 20, 20), 0, 0, 10, 17},   // outward (−11, −3, 21, 20), cut at the corner
        {QRectF(2.5, 3.5, 1, 1), 2, 3, 2, 2},        // a pixel's worth straddling four pixels
        {QRectF(10, 20, 30, 40), 10, 20, 30, 40},    // whole pixels stay as they are
        {QRectF(90.1, 95.9, 50, 50), 90, 95, 10, 5}, // past the bottom-right edge
        {QRectF(40, 40, -10, -5), 30, 35, 10, 5},    // a rectangle given from its far corner
        {QRectF(-100, -100, 1000, 1000), 0, 0, 100, 100},
        {QRectF(100, 0, 10, 10), 0, 0, 0, 0},        // touches the right edge only
        {QRectF(-20, -20, 19.5, 50), 0, 0, 0, 0},    // left of the image
        {QRectF(3, 3, 0, 0), 0, 0, 0, 0},            // empty
        {QRectF(std::nan(""), 0, 5, 5), 0, 0, 0, 0},
    };
    for (const CropCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "crop (" << c.rect.x() << ", " << c.rect.y() << ", " << c.rect.width()
                                        << ", " << c.rect.height() << ")");
        const GrayImage crop = source.cropped(c.rect);
        if (c.width == 0) {
            EXPECT_EQ(crop, GrayImage(1, 1, 255));
            continue;
        }
        ASSERT_EQ(crop.width(), c.width);
        ASSERT_EQ(crop.height(), c.height);
        for (std::int64_t y = 0; y < c.height; ++y)
            for (std::int64_t x = 0; x < c.width; ++x)
                ASSERT_EQ(crop.pixel(x, y), source.pixel(c.x + x, c.y + y)) << "at " << x << ", " << y;
    }
}

// --- darkness ------------------------------------------------------------------------------

// The measure as defined, over every pixel of the image: the fast one must agree exactly.
double slowDarkness(const GrayImage& image, double cx, double cy, double r)
{
    double sum = 0;
    double count = 0;
    for (std::int64_t j = 0; j < image.height(); ++j)
        for (std::int64_t i = 0; i < image.width(); ++i) {
            const double dx = double(i) + 0.5 - cx;
            const double dy = double(j) + 0.5 - cy;
            if (dx * dx + dy * dy <= r * r) {
                sum += 255 - image.pixel(i, j);
                count += 1;
            }
        }
    return count == 0 ? 0 : sum / (count * 255);
}

TEST(GrayImage, DarknessCountsPixelCentresInsideTheCircle)
{
    GrayImage oneDark(10, 10, 255);
    oneDark.setPixel(5, 5, 0);
    const GrayImage black(10, 10, 0);
    const GrayImage white(10, 10, 255);

    EXPECT_DOUBLE_EQ(oneDark.darkness(5.5, 5.5, 0.4), 1.0); // only that pixel's centre
    EXPECT_DOUBLE_EQ(black.darkness(5.0, 5.0, 0.4), 0.0);   // on a corner: no centre within 0.4
    EXPECT_DOUBLE_EQ(black.darkness(5.0, 5.0, 0.75), 1.0);  // 0.707 away: all four corners' pixels
    EXPECT_DOUBLE_EQ(white.darkness(5, 5, 3), 0.0);
    EXPECT_DOUBLE_EQ(black.darkness(5, 5, 3), 1.0);
    EXPECT_DOUBLE_EQ(black.darkness(-20, 5, 3), 0.0);       // wholly outside
    EXPECT_DOUBLE_EQ(black.darkness(5, 5, std::nan("")), 0.0);
    // The circle's centre pixel at full radius 1.0 reaches its four neighbours exactly.
    EXPECT_DOUBLE_EQ(oneDark.darkness(5.5, 5.5, 1.0), 1.0 / 5.0);
}

TEST(GrayImage, DarknessAgreesWithTheDefinitionEverywhere)
{
    const GrayImage image = noise(23, 17, 7);
    SplitMix64 random(99);
    for (int trial = 0; trial < 2000; ++trial) {
        const double cx = random.nextUniform(-4, 27);
        const double cy = random.nextUniform(-4, 21);
        // Half-pixel steps land centres exactly on the circle's edge often.
        const double r = trial % 2 == 0 ? random.nextUniform(0, 8) : double(random.nextBelow(16)) / 2;
        ASSERT_DOUBLE_EQ(image.darkness(cx, cy, r), slowDarkness(image, cx, cy, r))
            << "centre " << cx << ", " << cy << " radius " << r;
    }
}

// --- downscaling ---------------------------------------------------------------------------

TEST(GrayImage, DownscalesOnlyWhatIsTooLarge)
{
    const GrayImage small = patterned(700, 1000);
    EXPECT_EQ(small.downscaled(1400), small);
    EXPECT_EQ(small.downscaled(1000), small);

    const GrayImage large(2000, 3000, 90);
    const GrayImage scaled = large.downscaled(1400);
    EXPECT_EQ(scaled.width(), 933); // 2000 × 1400 / 3000 = 933.3
    EXPECT_EQ(scaled.height(), 1400);
    EXPECT_EQ(scaled, GrayImage(933, 1400, 90)); // a flat image stays flat

    // 5 × 1 to 2: 2.5 rounds away from zero to 3.
    EXPECT_EQ(GrayImage(5, 1, 0).downscaled(3).width(), 3);
    EXPECT_EQ(GrayImage(4, 10, 0).downscaled(1), GrayImage(1, 1, 0));
}

TEST(GrayImage, DownscalingAveragesRatherThanSamples)
{
    // One-pixel black lines every fourth column: point sampling at a quarter would keep
    // all or none of them; area averaging gives an even gray of about 255 × 3/4.
    GrayImage lines(400, 400, 255);
    for (std::int64_t y = 0; y < 400; ++y)
        for (std::int64_t x = 0; x < 400; x += 4)
            lines.setPixel(x, y, 0);
    const GrayImage scaled = lines.downscaled(100);
    ASSERT_EQ(scaled.width(), 100);
    for (std::uint8_t value : scaled.pixels())
        ASSERT_NEAR(value, 191, 1);
}

// --- Qt images, encoding and drawing ---------------------------------------------------------

TEST(GrayImage, QtImageRowsAreCopiedByStride)
{
    // 37 is not a multiple of 4: QImage pads each row, GrayImage does not.
    const GrayImage image = patterned(37, 5);
    const QImage qt = image.toImage();
    ASSERT_EQ(qt.format(), QImage::Format_Grayscale8);
    ASSERT_GT(qt.bytesPerLine(), 37);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(qGray(qt.pixel(x, y)), image.pixel(x, y));
    EXPECT_EQ(GrayImage::fromImage(qt), image);
}

TEST(GrayImage, FromImageDrawsOnWhite)
{
    QImage colour(4, 1, QImage::Format_ARGB32);
    colour.setPixel(0, 0, qRgba(0, 0, 0, 0));       // transparent black: paper
    colour.setPixel(1, 0, qRgba(0, 0, 0, 255));     // opaque black
    colour.setPixel(2, 0, qRgba(0, 0, 0, 128));     // half-transparent black
    colour.setPixel(3, 0, qRgba(255, 0, 0, 255));   // red
    const std::optional<GrayImage> gray = GrayImage::fromImage(colour);
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->pixel(0, 0), 255);
    EXPECT_EQ(gray->pixel(1, 0), 0);
    EXPECT_NEAR(gray->pixel(2, 0), 127, 2);
    // Colour goes through Qt's own gray conversion whether or not the image has alpha.
    QImage opaqueRed(1, 1, QImage::Format_RGB32);
    opaqueRed.setPixel(0, 0, qRgb(255, 0, 0));
    const std::uint8_t red = GrayImage::fromImage(opaqueRed)->pixel(0, 0);
    EXPECT_EQ(red, qGray(opaqueRed.convertToFormat(QImage::Format_Grayscale8).pixel(0, 0)));
    EXPECT_GT(red, 40);
    EXPECT_LT(red, 200);
    EXPECT_EQ(gray->pixel(3, 0), red);

    // 1-bit images (fax-like scans) with a 9-pixel row, less than two bytes.
    QImage mono(9, 2, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    mono.setPixel(8, 1, 1);
    const std::optional<GrayImage> fromMono = GrayImage::fromImage(mono);
    ASSERT_TRUE(fromMono);
    GrayImage expected(9, 2, 255);
    expected.setPixel(8, 1, 0);
    EXPECT_EQ(*fromMono, expected);

    EXPECT_FALSE(GrayImage::fromImage(QImage()));
}

TEST(GrayImage, PngRoundTripIsExact)
{
    const GrayImage image = noise(37, 11, 3);
    const std::optional<QByteArray> png = image.pngData();
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    EXPECT_EQ(GrayImage::decode(*png), image);
}

// The crops a teacher reviews are stored as these files and read back through Qt: every
// shape must come back as 8-bit gray with exactly its pixels, and clean paper must stay
// small (the stored test holds every crop).
TEST(GrayImage, PngIsEightBitGrayWithExactPixels)
{
    GrayImage grain(360, 240, 235);
    SplitMix64 random(11);
    for (std::int64_t y = 0; y < grain.height(); ++y)
        for (std::int64_t x = 0; x < grain.width(); ++x)
            grain.setPixel(x, y, static_cast<std::uint8_t>(225 + random.nextBelow(30) - (x / 40 == y / 40 ? 150 : 0)));
    const struct {
        const char* name;
        GrayImage image;
    } cases[] = {
        {"noise", noise(37, 11, 3)},
        {"paper grain with marks", grain},
        {"position pattern", patterned(301, 7)},
        {"one pixel", GrayImage(1, 1, 0)},
        {"one column", patterned(1, 400)},
        {"one row", patterned(400, 1)},
        {"white paper", GrayImage(900, 200, 255)},
    };
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        const std::optional<QByteArray> png = image.pngData();
        ASSERT_TRUE(png);
        // IHDR: bit depth 8, colour type 0 (gray), no interlace.
        ASSERT_GT(png->size(), 29);
        EXPECT_EQ(png->mid(24, 2), QByteArray("\x08\x00", 2));
        EXPECT_EQ(png->at(28), 0);
        QByteArray copy = *png;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        const QImage read = QImageReader(&buffer, "png").read();
        ASSERT_EQ(read.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(GrayImage::fromImage(read), image);
    }
    EXPECT_LT(GrayImage(900, 200, 255).pngData()->size(), 1000);
}

TEST(GrayImage, JpegKeepsTheImageAndHonoursQuality)
{
    const GrayImage image = *GrayImage::fromImage(landscapeCard(300, 200));
    const std::optional<QByteArray> good = image.jpegData(0.9);
    const std::optional<QByteArray> poor = image.jpegData(0.1);
    ASSERT_TRUE(good && poor);
    EXPECT_TRUE(good->startsWith("\xff\xd8\xff"));
    EXPECT_LT(poor->size(), good->size());
    const std::optional<GrayImage> back = GrayImage::decode(*good);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width(), 300);
    ASSERT_EQ(back->height(), 200);
    EXPECT_LT(mean(*back, 5, 5, 45, 45), 5);       // inside the black block
    EXPECT_GT(mean(*back, 100, 100, 290, 190), 250);
    // A single-channel JPEG: no colour components were written for a gray image.
    QByteArray copy = *good;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(QImageReader(&buffer).imageFormat(), QImage::Format_Grayscale8);
}

TEST(GrayImage, DrawnImagesArePointSizedAndAntialiased)
{
    // US Letter at 200 dpi.
    EXPECT_EQ(GrayImage::drawn(QSizeF(612, 792), 200.0 / 72.0, 255, {}).width(), 1700);
    // Sides round half away from zero and are at least one pixel.
    const GrayImage tiny = GrayImage::drawn(QSizeF(2.5, 0.2), 1, 200, {});
    EXPECT_EQ(tiny, GrayImage(3, 1, 200));

    // Drawing happens in points: a 20-point square at 20 points lands on pixels 50…99
    // at scale 2.5, and the painter's y grows downward.
    const GrayImage square = GrayImage::drawn(QSizeF(100, 100), 2.5, 255, [](QPainter& painter) {
        painter.fillRect(QRectF(20, 20, 20, 20), Qt::black);
    });
    EXPECT_EQ(square.width(), 250);
    EXPECT_EQ(square.pixel(50, 50), 0);
    EXPECT_EQ(square.pixel(99, 99), 0);
    EXPECT_EQ(square.pixel(49, 75), 255);
    EXPECT_EQ(square.pixel(100, 75), 255);

    // Edges of a turned shape come out in many shades, not in black and white.
    const GrayImage turned = GrayImage::drawn(QSizeF(100, 100), 2.5, 255, [](QPainter& painter) {
        painter.translate(50, 50);
        painter.rotate(7);
        painter.fillRect(QRectF(-20, -20, 40, 40), Qt::black);
    });
    const std::set<std::uint8_t> shades(turned.pixels().begin(), turned.pixels().end());
    EXPECT_GT(shades.size(), 50u);

    // A 12-point capital H is about 0.72 × 12 points high: 21.5 pixels at scale 2.5.
    // (Qt's default 96 dpi would make it a third taller.)
    const GrayImage text = GrayImage::drawn(QSizeF(100, 50), 2.5, 255, [](QPainter& painter) {
        QFont font(QStringLiteral("Nimbus Sans"));
        font.setPointSizeF(12);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(10, 30), QStringLiteral("HHH"));
    });
    std::int64_t top = text.height();
    std::int64_t bottom = -1;
    std::set<std::uint8_t> textShades;
    for (std::int64_t y = 0; y < text.height(); ++y)
        for (std::int64_t x = 0; x < text.width(); ++x) {
            textShades.insert(text.pixel(x, y));
            if (text.pixel(x, y) < 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    EXPECT_NEAR(double(bottom - top + 1), 0.72 * 12 * 2.5, 2.0);
    EXPECT_NEAR(double(bottom), 74, 1); // baseline at 30 points = 75 pixels
    EXPECT_GT(textShades.size(), 10u);
}

// --- decoding ------------------------------------------------------------------------------

TEST(GrayImage, DecodingAppliesTheExifOrientation)
{
    const QByteArray plain = encodeWithQt(landscapeCard(600, 400), "jpeg", 90);
    // 6: the camera was turned a quarter clockwise; the picture must be turned back.
    const std::optional<GrayImage> upright = GrayImage::decode(withExifOrientation(plain, 6));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->width(), 400);
    EXPECT_EQ(upright->height(), 600);
    // The stored top-left block now sits at the top right.
    EXPECT_LT(mean(*upright, 400 - 90, 10, 400 - 10, 90), 10);
    EXPECT_GT(mean(*upright, 10, 10, 90, 90), 245);

    const std::optional<GrayImage> unturned = GrayImage::decode(plain);
    ASSERT_TRUE(unturned);
    EXPECT_EQ(unturned->width(), 600);
    EXPECT_LT(mean(*unturned, 10, 10, 90, 90), 10);
}

TEST(GrayImage, LargePhotosDecodeUprightAndFitted)
{
    const QByteArray photo = withExifOrientation(encodeWithQt(landscapeCard(6000, 4000), "jpeg", 80), 6);
    const std::optional<GrayImage> image = GrayImage::decode(photo);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 2667); // 4000 × 4000 / 6000 = 2666.7
    EXPECT_EQ(image->height(), 4000);
    EXPECT_LT(mean(*image, 2667 - 400, 50, 2667 - 100, 500), 10);
    EXPECT_GT(mean(*image, 100, 100, 1500, 3900), 245);
}

TEST(GrayImage, TransparentPngDecodesWhite)
{
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 0)); // transparent black everywhere
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 20, 20), QColor(0, 0, 0, 255));
    painter.end();
    const std::optional<GrayImage> gray = GrayImage::decode(encodeWithQt(image, "png"));
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->pixel(5, 5), 0);
    EXPECT_EQ(gray->pixel(30, 30), 255);
    EXPECT_EQ(gray->pixel(59, 39), 255);
}

TEST(GrayImage, DecodesHeicWithItsOrientationAndTransparency)
{
    ASSERT_TRUE(heif_have_encoder_for_format(heif_compression_HEVC)) << "libheif has no HEVC encoder here";
    const QByteArray plain = encodeHeic(landscapeCard(96, 64, QImage::Format_RGB32), heif_orientation_normal);
    ASSERT_TRUE(ImageDecoding::hasFileTypeBox(plain));
    const std::optional<GrayImage> image = GrayImage::decode(plain);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 96);
    EXPECT_EQ(image->height(), 64);
    EXPECT_LT(mean(*image, 2, 2, 14, 14), 30);
    EXPECT_GT(mean(*image, 40, 30, 90, 60), 225);

    const std::optional<GrayImage> turned =
        GrayImage::decode(encodeHeic(landscapeCard(96, 64, QImage::Format_RGB32), heif_orientation_rotate_90_cw));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 64);
    EXPECT_EQ(turned->height(), 96);
    EXPECT_LT(mean(*turned, 64 - 14, 2, 64 - 2, 14), 30); // top-left block now top right
    EXPECT_GT(mean(*turned, 2, 40, 30, 90), 225);

    QImage transparent(64, 64, QImage::Format_ARGB32);
    transparent.fill(qRgba(0, 0, 0, 0));
    QPainter painter(&transparent);
    painter.fillRect(QRect(0, 0, 32, 32), QColor(0, 0, 0, 255));
    painter.end();
    const std::optional<GrayImage> withAlpha = GrayImage::decode(encodeHeic(transparent, heif_orientation_normal));
    ASSERT_TRUE(withAlpha);
    EXPECT_LT(mean(*withAlpha, 4, 4, 28, 28), 30);
    EXPECT_GT(mean(*withAlpha, 36, 36, 60, 60), 225);

    // A damaged HEIC is refused, not half read.
    EXPECT_FALSE(GrayImage::decode(plain.left(plain.size() / 2)));
}

TEST(GrayImage, DecodesEveryPageOfATiff)
{
    const QByteArray tiff = TestSupport::readFile(TestSupport::dataPath("images/two-pages.tif"));
    ASSERT_FALSE(tiff.isEmpty());
    const std::vector<GrayImage> pages = GrayImage::decodePages(tiff);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].width(), 40);
    EXPECT_EQ(pages[0].height(), 30);
    EXPECT_EQ(pages[0].pixel(2, 2), 0);
    EXPECT_EQ(pages[0].pixel(11, 11), 0);
    EXPECT_EQ(pages[0].pixel(12, 12), 255);
    EXPECT_EQ(pages[1].width(), 30);
    EXPECT_EQ(pages[1].height(), 50);
    EXPECT_LT(pages[1].pixel(15, 30), 40); // dark blue
    EXPECT_EQ(pages[1].pixel(5, 5), 255);

    // decode takes the first page only.
    EXPECT_EQ(GrayImage::decode(tiff), pages[0]);
    // Files of one image give one page.
    EXPECT_EQ(GrayImage::decodePages(*GrayImage(5, 5, 9).pngData()), std::vector<GrayImage>{GrayImage(5, 5, 9)});
}

// Page `index` of a small scan: white, with a black bar whose place tells the page.
GrayImage numberedPage(int index)
{
    GrayImage page(240, 120, std::uint8_t(255));
    for (int y = 40; y < 80; ++y)
        for (int x = 10 + 30 * index; x < 30 + 30 * index; ++x)
            page.setPixel(x, y, 0);
    return page;
}

std::vector<TiffFixture::Page> groupFourPages(int count)
{
    std::vector<TiffFixture::Page> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back(TiffFixture::groupFourPage(numberedPage(i)));
    return pages;
}

// Where the directory of page `index` (0-based) of a TiffFixture file starts, and where its
// link to the next one is.
qsizetype directoryOffset(const QByteArray& tiff, int index)
{
    qsizetype at = qFromLittleEndian<quint32>(tiff.constData() + 4);
    for (int i = 0; i < index; ++i)
        at = qFromLittleEndian<quint32>(tiff.constData() + at + 2 + 12 * qFromLittleEndian<quint16>(tiff.constData() + at));
    return at;
}

qsizetype linkOffset(const QByteArray& tiff, int index)
{
    const qsizetype at = directoryOffset(tiff, index);
    return at + 2 + 12 * qFromLittleEndian<quint16>(tiff.constData() + at);
}

TEST(ImageFile, DecodesAnyPageOfAGroupFourTiffOnItsOwn)
{
    const std::pair<const char*, TiffFixture::Form> forms[] = {
        {"little-endian", {}},
        {"big-endian", {.bigEndian = true}},
        {"BigTIFF", {.bigTiff = true}},
        {"big-endian BigTIFF", {.bigEndian = true, .bigTiff = true}},
    };
    for (const auto& [name, form] : forms) {
        SCOPED_TRACE(name);
        std::vector<TiffFixture::Page> pages = groupFourPages(6);
        // A gray page of two strips among them (strip tables in the value's place in a
        // BigTIFF, apart in a classic TIFF): its top half stored once, read twice.
        pages[4] = TiffFixture::grayPage(numberedPage(4));
        pages[4].rowsPerStrip = 60;
        pages[4].strip = pages[4].strip.left(240 * 60);
        const GrayImage fifth = numberedPage(4);
        GrayImage twoStrips(240, 120, std::uint8_t(255));
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 240; ++x)
                twoStrips.setPixel(x, y, fifth.pixel(x, y % 60));
        const QByteArray tiff = TiffFixture::write(pages, form);
        auto file = ImageDecoding::ImageFile::open(tiff, GrayImage::maxDecodedSide);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->pageCount(), 6);
        // In any order, and again: each page is its own.
        for (const int index : {5, 0, 3, 3, 1, 4, 2}) {
            SCOPED_TRACE(index);
            const auto page = file->page(index);
            ASSERT_TRUE(page);
            EXPECT_EQ(*page, index == 4 ? twoStrips : numberedPage(index));
        }
        EXPECT_FALSE(file->page(6));
        EXPECT_FALSE(file->page(-1));
    }
    // A file of one image is one page.
    auto png = ImageDecoding::ImageFile::open(*numberedPage(2).pngData(), GrayImage::maxDecodedSide);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->pageCount(), 1);
    ASSERT_TRUE(png->page(0));
    EXPECT_EQ(*png->page(0), numberedPage(2));
}

TEST(ImageFile, PagesThatDecodeAreKeptFromADamagedTiff)
{
    const QByteArray whole = TiffFixture::write(groupFourPages(6));
    std::vector<TiffFixture::Page> pastTheEnd = groupFourPages(6);
    pastTheEnd[5].stripOffset = std::uint32_t(whole.size() + 5000);
    std::vector<TiffFixture::Page> garbled = groupFourPages(6);
    garbled[2].strip.fill('\0');
    // Each page's strip starts where the directory before it ends.
    const qsizetype sixth = linkOffset(whole, 4) + 4;
    const qsizetype fifth = linkOffset(whole, 3) + 4;
    std::vector<TiffFixture::Page> withoutStrips = groupFourPages(6);
    withoutStrips[1].hasStripOffsets = false;
    std::vector<TiffFixture::Page> zeroBits = groupFourPages(6);
    zeroBits[0].bitsPerSample = 0;
    QByteArray looped = whole;
    qToLittleEndian<quint32>(quint32(directoryOffset(whole, 0)), looped.data() + linkOffset(whole, 3));

    struct Case {
        const char* name;
        QByteArray bytes;
        int listed;
        std::vector<int> decoded;
    };
    const Case cases[] = {
        {"the sixth page's strip past the end", TiffFixture::write(pastTheEnd), 6, {0, 1, 2, 3, 4}},
        {"cut short in the sixth page's strip", whole.left(sixth + 3), 6, {0, 1, 2, 3, 4}},
        {"cut short in the fifth page's strip", whole.left(fifth + 3), 5, {0, 1, 2, 3}},
        {"the third page's data garbled", TiffFixture::write(garbled), 6, {0, 1, 3, 4, 5}},
        {"the fourth page linking back to the first", looped, 4, {0, 1, 2, 3}},
        {"the second page without strip offsets", TiffFixture::write(withoutStrips), 6, {0, 2, 3, 4, 5}},
        {"a first directory with 0 bits per sample", TiffFixture::write(zeroBits), 6, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = ImageDecoding::ImageFile::open(c.bytes, GrayImage::maxDecodedSide);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->pageCount(), c.listed);
        std::vector<int> decoded;
        for (int index = 0; index < c.listed; ++index) {
            if (const auto page = file->page(index)) {
                EXPECT_EQ(*page, numberedPage(index)) << "page " << index + 1;
                decoded.push_back(index);
            }
        }
        EXPECT_EQ(decoded, c.decoded);
    }
    EXPECT_FALSE(PictureDecoding::tiffChain(*numberedPage(0).pngData()));
    EXPECT_FALSE(PictureDecoding::tiffChain(QByteArray("II*\0", 4)));
}

TEST(GrayImage, PagesScannedAt600DpiDecode)
{
    // A Letter page at 600 dpi, 5100 × 6600: more than Qt decodes by default (33.5
    // megapixels counted at 4 bytes each), though far inside the cap.
    QImage gray(5100, 6600, QImage::Format_Grayscale8);
    gray.fill(230);
    QPainter painter(&gray);
    painter.fillRect(QRect(0, 0, 600, 600), Qt::black);
    painter.end();
    const QImage blackAndWhite = gray.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);

    for (const QImage& page : {gray, blackAndWhite}) {
        SCOPED_TRACE(page.format() == QImage::Format_Mono ? "1-bit" : "8-bit gray");
        const std::vector<GrayImage> decoded = GrayImage::decodePages(encodeWithQt(page, "tiff"));
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(decoded[0].width(), 3091); // 5100 × 4000 / 6600 = 3090.9
        EXPECT_EQ(decoded[0].height(), 4000);
        EXPECT_LT(mean(decoded[0], 10, 10, 350, 350), 5);
        EXPECT_GT(mean(decoded[0], 1000, 1000, 3000, 3900), 225);
    }
}

TEST(GrayImage, UndecodableBytesGiveNothing)
{
    SplitMix64 random(2024);
    QByteArray cat(3 * 1024 * 1024, '\0');
    for (char& c : cat)
        c = static_cast<char>(random.nextBelow(256));
    const QByteArray png = *noise(200, 200, 5).pngData();
    const QByteArray jpegMagicOnly("\xff\xd8\xff", 3);

    const std::pair<const char*, QByteArray> cases[] = {
        {"random bytes", cat},
        {"empty", QByteArray()},
        {"truncated PNG", png.left(png.size() / 2)},
        {"PNG signature only", png.left(8)},
        {"JPEG signature only", jpegMagicOnly},
        {"random bytes behind a PNG signature", png.left(8) + cat.left(5000)},
        {"random bytes behind a TIFF header", QByteArray("II*\0", 4) + cat.left(5000)},
        {"random bytes behind an ftyp box", QByteArray("\0\0\0\x18" "ftypheic", 12) + cat.left(5000)},
        {"text", QByteArray("This is not an image at all, just words.")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(GrayImage::decode(bytes));
        EXPECT_TRUE(GrayImage::decodePages(bytes).empty());
    }
}

TEST(GrayImage, AbsurdSizesAreRefusedFromTheHeader)
{
    // The limits themselves.
    EXPECT_TRUE(ImageDecoding::sizeAllowed(30000, 1));
    EXPECT_FALSE(ImageDecoding::sizeAllowed(30001, 1));
    EXPECT_FALSE(ImageDecoding::sizeAllowed(1, 30001));
    EXPECT_TRUE(ImageDecoding::sizeAllowed(10000, 12000));
    EXPECT_FALSE(ImageDecoding::sizeAllowed(10001, 12000));
    EXPECT_FALSE(ImageDecoding::sizeAllowed(0, 10));

    // Valid, tiny files: the one at the limit decodes (fitted to 4000 × 1), the one a
    // pixel past it is refused though it would decode just as easily.
    const std::optional<GrayImage> atLimit = GrayImage::decode(handMadeGrayPng(30000, 10, 8));
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->width(), 4000);
    EXPECT_EQ(atLimit->height(), 1);
    EXPECT_FALSE(GrayImage::decode(handMadeGrayPng(30001, 10, 8)));
    // A page just past the pixel cap, though PNG could decode it row by row.
    EXPECT_FALSE(GrayImage::decode(handMadeGrayPng(10001, 12000, 1)));
    // 250 016 000 pixels in a file of about 30 kilobytes.
    EXPECT_FALSE(GrayImage::decode(handMadeGrayPng(16000, 15626, 1)));
    // A header claiming the largest size PNG allows, with nothing behind it.
    EXPECT_FALSE(GrayImage::decode(grayPngHeader(0x7fffffff, 0x7fffffff, 1)));
}

// What a page is refused for: too large, judged from its header against the bytes its
// reader would decode it into, or unreadable. A 16-bit colour page decodes at 8 bytes a
// pixel, so one within the pixel cap can still be too large to decode.
TEST(ImageFile, PagesTooLargeToDecodeAreToldFromTheirHeaders)
{
    using ImageDecoding::PageFailure;
    TiffFixture::Page pastTheEnd = TiffFixture::groupFourPage(numberedPage(0));
    pastTheEnd.stripOffset = 50'000'000;
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<PageFailure> failure;  // none: decodes to a white page of `size`
        QSize size;
    };
    const Case cases[] = {
        {"a 16-bit RGB page of 81 megapixels, 648 MB decoded",
         TiffFixture::write({TiffFixture::whiteDeflatedPage(10392, 7800, 3, 100, 16)}), PageFailure::tooLarge, {}},
        {"an 8-bit RGB page over the pixel cap", TiffFixture::write({TiffFixture::whiteDeflatedPage(14000, 14000, 3)}),
         PageFailure::tooLarge, {}},
        {"a PNG a pixel wider than the side cap", handMadeGrayPng(30001, 10, 8), PageFailure::tooLarge, {}},
        {"a small 16-bit RGB page", TiffFixture::write({TiffFixture::whiteDeflatedPage(1200, 900, 3, 100, 16)}),
         std::nullopt, QSize(1200, 900)},
        {"a small 16-bit gray page", TiffFixture::write({TiffFixture::whiteDeflatedPage(1000, 800, 1, 100, 16)}),
         std::nullopt, QSize(1000, 800)},
        {"a page whose strip lies past the end", TiffFixture::write({pastTheEnd}), PageFailure::unreadable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = ImageDecoding::ImageFile::open(c.bytes, GrayImage::maxDecodedSide);
        ASSERT_TRUE(file);
        const auto page = file->page(0);
        if (c.failure) {
            ASSERT_FALSE(page);
            EXPECT_EQ(page.error(), *c.failure);
        } else {
            ASSERT_TRUE(page);
            EXPECT_EQ(*page, GrayImage(c.size.width(), c.size.height(), 255));
        }
    }
}

// A copy of `bytes` with a big-endian field of `size` bytes at `at` set to `value`.
QByteArray patchedBigEndian(QByteArray bytes, qsizetype at, std::uint32_t value, int size)
{
    QByteArray field;
    appendBigEndian(field, value, size);
    return bytes.replace(at, size, field);
}

// A JPEG whose frame header (SOF0) declares `width` × `height`, the rest a real 16 × 8 image.
QByteArray jpegDeclaring(std::uint32_t width, std::uint32_t height)
{
    const QByteArray jpeg = encodeWithQt(landscapeCard(16, 8), "jpeg", 90);
    const qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    EXPECT_GT(frame, 0);
    // Marker, length, precision, then the height and the width.
    return patchedBigEndian(patchedBigEndian(jpeg, frame + 5, height, 2), frame + 7, width, 2);
}

// A HEIC whose image spatial extents (its "ispe" property) declare `width` × `height`.
QByteArray heicDeclaring(std::uint32_t width, std::uint32_t height)
{
    const QByteArray heic = encodeHeic(landscapeCard(64, 64, QImage::Format_RGB32), heif_orientation_normal);
    const qsizetype box = heic.indexOf("ispe");
    EXPECT_GT(box, 0);
    // The box type, its version and flags, then the width and the height.
    return patchedBigEndian(patchedBigEndian(heic, box + 8, width, 4), box + 12, height, 4);
}

// A one-page TIFF whose directory declares `width` × `height`, with a small strip.
QByteArray tiffDeclaring(std::uint32_t width, std::uint32_t height)
{
    TiffFixture::Page page = TiffFixture::grayPage(GrayImage(8, 8, 255));
    QByteArray tiff = TiffFixture::write({page});
    const qsizetype directory = qFromLittleEndian<quint32>(tiff.constData() + 4);
    // The first two entries are the width and the height, each a long in its value's place.
    qToLittleEndian<quint32>(width, tiff.data() + directory + 2 + 8);
    qToLittleEndian<quint32>(height, tiff.data() + directory + 2 + 12 + 8);
    return tiff;
}

// What a picture whose header declares no pixels, or far more than the caps, is refused
// for: damaged when a side is 0, too large when it is past the caps, whichever reader
// gives up on it first.
TEST(ImageFile, AHeaderOfNoSizeIsDamagedAndOneFarPastTheCapsIsTooLarge)
{
    ASSERT_TRUE(heif_have_encoder_for_format(heif_compression_HEVC)) << "libheif has no HEVC encoder here";
    using ImageDecoding::PageFailure;
    const QByteArray noData = pngChunk("IDAT", qCompress(QByteArray(), 9).mid(4)) + pngChunk("IEND", {});
    const struct {
        const char* name;
        QByteArray bytes;
        PageFailure failure;
    } cases[] = {
        {"a PNG of 0 × 0", grayPngHeader(0, 0, 8) + noData, PageFailure::unreadable},
        {"a PNG of 0 × 100", grayPngHeader(0, 100, 8) + noData, PageFailure::unreadable},
        {"a PNG of 65535 × 65535", grayPngHeader(65535, 65535, 8) + noData, PageFailure::tooLarge},
        {"a PNG of 1000001 × 10", grayPngHeader(1'000'001, 10, 8) + noData, PageFailure::tooLarge},
        {"a PNG of the largest size PNG allows", grayPngHeader(0x7fffffff, 0x7fffffff, 8) + noData,
         PageFailure::tooLarge},
        {"a JPEG of 0 × 0", jpegDeclaring(0, 0), PageFailure::unreadable},
        {"a JPEG of 16 × 0", jpegDeclaring(16, 0), PageFailure::unreadable},
        {"a JPEG of 40000 × 8", jpegDeclaring(40000, 8), PageFailure::tooLarge},
        {"a JPEG of 65535 × 65535", jpegDeclaring(65535, 65535), PageFailure::tooLarge},
        {"a TIFF of 0 × 0", tiffDeclaring(0, 0), PageFailure::unreadable},
        {"a TIFF of 100000 × 100000", tiffDeclaring(100000, 100000), PageFailure::tooLarge},
        {"a TIFF of 4000000000 × 4000000000", tiffDeclaring(4'000'000'000u, 4'000'000'000u), PageFailure::tooLarge},
        {"a HEIC of 0 × 0", heicDeclaring(0, 0), PageFailure::unreadable},
        {"a HEIC of 0 × 64", heicDeclaring(0, 64), PageFailure::unreadable},
        {"a HEIC of 65535 × 65535", heicDeclaring(65535, 65535), PageFailure::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = ImageDecoding::ImageFile::open(c.bytes, GrayImage::maxDecodedSide);
        ASSERT_TRUE(file) << "not opened as a picture at all";
        const auto page = file->page(0);
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error(), c.failure) << (page.error() == PageFailure::tooLarge ? "too large" : "unreadable");
    }
}

// --- the decoding budget --------------------------------------------------------------------

// Waits, bounded, for what other threads do: a loop that never lets it happen fails the
// test instead of hanging it.
template <typename Condition>
bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(DecodingBudget, PagesTakeRoomInTurnAndOneLargerThanTheBudgetTakesItAlone)
{
    ImageDecoding::DecodingBudget budget(100);
    std::optional<ImageDecoding::DecodingBudget::Room> first = budget.take(60, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes(), 60);

    // 50 doesn't fit beside 60 and waits; 10 would fit, but comes after it and waits too.
    std::atomic<int> taken = 0;
    std::promise<void> done;
    std::jthread fifty([&] {
        auto room = budget.take(50, {});
        ++taken;
        done.get_future().wait();
    });
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    std::jthread ten([&] {
        auto room = budget.take(10, {});
        ++taken;
    });
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 2; }));
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(budget.inUse(), 60) << "the 10 behind the 50 was let in beside the 60";
    first.reset();
    ASSERT_TRUE(eventually([&] { return taken == 2; }));
    EXPECT_EQ(budget.mostInUse(), 60);
    ten.join();

    // More than the whole budget: it waits until nothing else is taken, then takes all.
    std::atomic<bool> hugeTaken = false;
    std::jthread huge([&] {
        auto room = budget.take(5000, {});
        EXPECT_EQ(room->bytes(), 100);
        EXPECT_EQ(budget.inUse(), 100);
        hugeTaken = true;
    });
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    EXPECT_FALSE(hugeTaken);
    done.set_value();
    ASSERT_TRUE(eventually([&] { return hugeTaken.load(); }));
    huge.join();
    EXPECT_EQ(budget.inUse(), 0);
}

TEST(DecodingBudget, APageWaitingForRoomIsGivenUpAtOnceWhenTheRunStops)
{
    const QByteArray tiff = TiffFixture::write({TiffFixture::grayPage(numberedPage(1))});
    const auto file = ImageDecoding::ImageFile::open(tiff, GrayImage::maxDecodedSide);
    ASSERT_TRUE(file);
    ImageDecoding::DecodingBudget budget(1000);
    std::optional<ImageDecoding::DecodingBudget::Room> all = budget.take(1000, {});
    ASSERT_TRUE(all);

    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] { return file->page(0, budget, stop.get_token()); });
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    stop.request_stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "still waiting for room";
    const auto page = waiting.get();
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), ImageDecoding::PageFailure::cancelled);
    EXPECT_EQ(budget.waiting(), 0);

    // Not stopped, it decodes once the room is given back, and gives its own back.
    auto later = std::async(std::launch::async, [&] { return file->page(0, budget, {}); });
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    all.reset();
    ASSERT_EQ(later.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto decoded = later.get();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, numberedPage(1));
    EXPECT_EQ(budget.inUse(), 0);
}

} // namespace
