#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

// Image-file encoding behind GrayImage::encoded, straight through libpng: every page of a
// run keeps several PNG crops, and Qt's writer (libpng's defaults underneath) made them
// the costliest step after rendering.
namespace ImageEncoding {

// An 8-bit gray PNG of `width` × `height` pixels, rows `stride` bytes apart. Lossless:
// any PNG reader gives back exactly these pixels. None when libpng fails or a side is
// below 1.
std::optional<QByteArray> grayPng(const std::uint8_t* pixels, int width, int height, std::int64_t stride);

} // namespace ImageEncoding
