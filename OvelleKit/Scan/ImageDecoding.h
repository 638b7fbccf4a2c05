#pragma once

#include "GrayImage.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Image-file decoding behind GrayImage::decode, GrayImage::decodePages and the grading run
// of an image file (page by page): Qt's image readers for PNG, JPEG, TIFF and the other
// formats Qt reads, libheif for HEIC/HEIF.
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

// The pages a TIFF's chain of page directories lists (classic or BigTIFF, either byte
// order), at most maxTiffPages: each directory that lies within the file, and one more for
// a link that leads past its end or into a directory cut short (a file cut off mid-write
// or damaged). A link back to a directory already seen ends the chain. 0 when the bytes
// are no TIFF.
int tiffPageCount(const QByteArray& bytes);
constexpr int maxTiffPages = 100000;

// The pages of an image file, decoded one at a time as they are asked for: each page of a
// multi-page TIFF, the one image of any other format (a GIF's further images are animation
// frames, not pages). Holds the file's bytes, shared and never copied, and nothing decoded
// between calls. Move-only; used by one thread at a time: each thread that decodes pages
// opens its own.
class ImageFile {
public:
    // None when the bytes are no image file Ovelle reads: no signature of a format it
    // knows, or a header its decoder refuses. A file that opens may still hold no page
    // that decodes.
    static std::optional<ImageFile> open(const QByteArray& bytes, int maxDecodedSide);

    ImageFile(ImageFile&& other) noexcept;
    ImageFile& operator=(ImageFile&& other) noexcept;
    ~ImageFile();

    // The pages the file lists: tiffPageCount for a TIFF (at least 1), 1 for every other
    // format.
    int pageCount() const;
    // Page `index` (0-based), turned upright by its orientation tag and fitted to the
    // maximum decoded side; none when the page can't be decoded (its data damaged or past
    // the end of the file, a size over the cap, not enough memory) or there is no such
    // page. Any page may be asked for, in any order.
    std::optional<GrayImage> page(int index);

private:
    struct State;
    explicit ImageFile(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Decodes the file's images as ImageFile does. With `allPages`, every page in order;
// otherwise the first only. Empty when the bytes can't be decoded, a declared size is
// refused, or any page of the file fails.
std::vector<GrayImage> decode(const QByteArray& bytes, int maxDecodedSide, bool allPages);

} // namespace ImageDecoding
