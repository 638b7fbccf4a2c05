#pragma once

#include "GrayImage.h"
#include "Support/Result.h"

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
// decoded. Formats that can't scale while decoding (TIFF, BMP, WebP, GIF) hold the whole
// image in memory first, at up to 4 bytes a pixel, then its gray copies, and each worker
// of a grading run decodes a page of its own however small the file (a deflated
// 14000 × 14000 RGB page takes a few kilobytes; eight of them peaked at 4.4 GB under the
// former cap of 250 megapixels). At this cap a colour TIFF page takes about 700 MB while
// it is decoded (measured: four workers on 120-megapixel pages peaked at 2.8 GB). Real
// pages stay well inside: a Letter page scanned at 600 dpi is 34 megapixels, an A3 page
// 70, a 108-megapixel phone photo 12000 × 9000. Over the cap (an A4 page at 1200 dpi, 139
// megapixels; a 200-megapixel photo) an image is refused, a TIFF page counted as damaged.
// The side cap refuses absurd strips such as 1 × 100,000,000.
constexpr std::int64_t maxSide = 30000;
constexpr std::int64_t maxPixels = 120'000'000;
// The most bytes the image a reader decodes into may take, rows padded as QImage lays
// them out: 512 MiB, the limit Qt's readers are given, just above the pixel cap at 4 bytes
// a pixel. Most images decode at 4 bytes a pixel or fewer; a 16-bit colour TIFF decodes at
// 8 and a floating-point one at 16, so such a page is held to about a half or a quarter of
// the pixel cap (an 81-megapixel 16-bit RGB page would take 648 MB). Checked from the
// header, so that such a page is refused as too large rather than failing in the reader
// as if it were damaged.
constexpr std::int64_t maxDecodedBytes = std::int64_t(512) * 1024 * 1024;

// Whether a declared size may be decoded: both sides 1 … maxSide, at most maxPixels.
bool sizeAllowed(std::int64_t width, std::int64_t height);

// The size an image is decoded at: unchanged when its longer side is at most `maxSide`,
// otherwise scaled down so it is, each side rounded half away from zero, at least 1.
std::pair<std::int64_t, std::int64_t> fittedSize(std::int64_t width, std::int64_t height, int maxSide);

// Whether the bytes start with an ISO base-media "ftyp" box (HEIC, HEIF, AVIF).
bool hasFileTypeBox(const QByteArray& bytes);

// Where a TIFF's pages are: its byte order and form, and each page directory its chain
// lists, in order, with where that directory's link to the next one lies (none when the
// directory is cut short by the end of the file).
struct TiffChain {
    struct Directory {
        std::uint64_t offset = 0;
        std::optional<std::uint64_t> link;
    };
    bool littleEndian = true;
    bool bigTiff = false;
    std::vector<Directory> directories;
    // The chain goes on past maxTiffPages directories: those further were not looked for.
    bool cutShort = false;
};

// The chain of page directories of a TIFF (classic or BigTIFF, either byte order), at most
// maxTiffPages: each directory that lies within the file, and one more for a link that
// leads past its end or into a directory cut short (a file cut off mid-write or damaged).
// A link back to a directory already seen ends the chain. None when the bytes are no TIFF.
std::optional<TiffChain> tiffChain(const QByteArray& bytes);
constexpr int maxTiffPages = 100000;

// Why a page of an image file gave no image.
enum class PageFailure {
    unreadable,  // its directory refused, its data damaged or past the end of the file, no memory for it
    tooLarge,    // its header declares more than the caps allow (maxSide, maxPixels, maxDecodedBytes)
};

// The pages of an image file, decoded one at a time as they are asked for: each page of a
// multi-page TIFF, the one image of any other format (a GIF's further images are animation
// frames, not pages). Holds the file's bytes, shared and never copied, and nothing decoded
// between calls. A TIFF's pages are decoded each on its own, from its own directory, so a
// damaged or refused page takes no other page with it, and page n is reached at once from
// where the chain says it is. Unchanged once open: copies share it, and pages may be asked
// for from several threads at once.
class ImageFile {
public:
    // None when the bytes are no image file Ovelle reads: no signature of a format it
    // knows, a TIFF that lists no page, or another format's header its decoder refuses (a
    // TIFF's directories are judged page by page). A file that opens may still hold no
    // page that decodes.
    static std::optional<ImageFile> open(const QByteArray& bytes, int maxDecodedSide);

    // The pages the file lists: the directories of a TIFF's chain, 1 for every other
    // format.
    int pageCount() const;
    // True when the file lists more pages than pageCount: a TIFF whose chain goes on past
    // maxTiffPages.
    bool pagesCutShort() const;
    // Page `index` (0-based), turned upright by its orientation tag and fitted to the
    // maximum decoded side. Fails with tooLarge when its header declares a size over the
    // caps (checked before any pixel is decoded, against the bytes the reader would decode
    // it into), and with unreadable when it can't be decoded otherwise or there is no such
    // page. Any page may be asked for, in any order.
    Result<GrayImage, PageFailure> page(int index) const;

private:
    struct State;
    explicit ImageFile(std::shared_ptr<const State> state);
    std::shared_ptr<const State> m_state;
};

// Decodes the file's images as ImageFile does. With `allPages`, every page in order;
// otherwise the first only. Empty when the bytes can't be decoded, a declared size is
// refused, or any page of the file fails.
std::vector<GrayImage> decode(const QByteArray& bytes, int maxDecodedSide, bool allPages);

} // namespace ImageDecoding
