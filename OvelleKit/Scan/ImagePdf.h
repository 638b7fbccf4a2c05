#pragma once

#include "Scan/GrayImage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// PDFs whose pages are scanned pictures, as a copier writes them: every image stored as
// an 8-bit DeviceGray JPEG (DCTDecode, quality 85), or in black and white as 1-bit
// DeviceGray (FlateDecode). Vector documents (sheets, reports) are written with
// QPdfWriter instead, which would store these pages as colour JPEGs.
namespace ImagePdf {

constexpr double jpegQuality = 0.85;

// One page per image. Every page has the first image's size at `dpi`
// (width × 72 / dpi by height × 72 / dpi points); each image is placed at its own size
// at that resolution, centred on its page (a larger one runs off the edges). The
// document's Title is `title` and its Creator "Ovelle". None when there are no images,
// `dpi` is not a positive number, the page would be over 14400 points (the PDF limit)
// a side, or an image cannot be encoded or written.
std::optional<QByteArray> write(const std::vector<GrayImage>& pages, double dpi, const QString& title);

// The same with every image stored 1-bit, as a copier's black-and-white "text" mode
// gives it: a hard threshold, no dithering; pixels of `threshold` or more are white.
std::optional<QByteArray> writeBlackAndWhite(const std::vector<GrayImage>& pages, double dpi, const QString& title,
                                             std::uint8_t threshold = 128);

} // namespace ImagePdf
