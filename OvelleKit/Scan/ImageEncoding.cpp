#include "ImageEncoding.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

namespace ImageEncoding {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
}

void flushNothing(png_structp) {}

// libpng reports errors by longjmp back to the setjmp below, so nothing between the two
// may own anything with a destructor: the output buffer belongs to the caller and the
// libpng structures are freed on both paths.
bool writeGrayPng(const std::uint8_t* pixels, int width, int height, std::int64_t stride, QByteArray* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Measured on a class scan's crops (ID boxes, name lines, flagged rows: paper grain
    // everywhere): libpng's defaults (every filter tried on every row, zlib level 6 with
    // its filtered strategy) took 14 ms a page. The Paeth filter alone with run-length
    // matching took 3.5 ms for files 0.7 % larger; the scanner's grain leaves long
    // matches little to find, and runs still shrink clean white paper.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + std::int64_t(y) * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<QByteArray> grayPng(const std::uint8_t* pixels, int width, int height, std::int64_t stride)
{
    if (!pixels || width < 1 || height < 1 || stride < width)
        return std::nullopt;
    QByteArray bytes;
    // Room for the usual crop so the appends rarely grow the buffer.
    bytes.reserve(qsizetype(width) * height / 2 + 1024);
    if (!writeGrayPng(pixels, width, height, stride, &bytes))
        return std::nullopt;
    bytes.squeeze();
    return bytes;
}

} // namespace ImageEncoding
