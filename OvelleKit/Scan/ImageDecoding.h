#pragma once

#include "GrayImage.h"

#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

// Image-file decoding behind GrayImage::decode and GrayImage::decodePages: Qt's image
// readers for PNG, JPEG, TIFF and the other formats Qt reads, libheif for HEIC/HEIF.
namespace ImageDecoding {

// The largest image a file may declare, checked against its header before any pixel is
// decoded. Real inputs stay inside: a 200-megapixel phone photo is 16320 × 12240, an A4
// page scanned at 1200 dpi 9921 × 14031 (139 megapixels). Anything larger is not a page,
// and formats that can't scale while decoding (TIFF, BMP, WebP, GIF) hold the whole
// image in memory first: up to 4 bytes a pixel, so 1 GB at this cap.
constexpr std::int64_t maxSide = 30000;
constexpr std::int64_t maxPixels = 250'000'000;

// Whether a declared size may be decoded: both sides 1 … maxSide, at most maxPixels.
bool sizeAllowed(std::int64_t width, std::int64_t height);

// The size an image is decoded at: unchanged when its longer side is at most `maxSide`,
// otherwise scaled down so it is, each side rounded half away from zero, at least 1.
std::pair<std::int64_t, std::int64_t> fittedSize(std::int64_t width, std::int64_t height, int maxSide);

// Whether the bytes start with an ISO base-media "ftyp" box (HEIC, HEIF, AVIF).
bool hasFileTypeBox(const QByteArray& bytes);

// Decodes the file's images, each turned upright by its orientation tag and fitted to
// `maxDecodedSide`. With `allPages`, every page of a multi-page TIFF in order (other
// formats give their first image); otherwise the first image only. Empty when the bytes
// can't be decoded, a declared size is refused, or any page of the file fails: a page
// is never dropped silently.
std::vector<GrayImage> decode(const QByteArray& bytes, int maxDecodedSide, bool allPages);

} // namespace ImageDecoding
