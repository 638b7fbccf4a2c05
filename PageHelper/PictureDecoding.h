#pragma once

#include "Scan/GrayImage.h"
#include "Scan/ImageDecoding.h"
#include "Support/Result.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Picture files decoded inside the page helper: Qt's image readers for PNG, JPEG, TIFF and
// the other formats Qt reads, libheif for HEIC/HEIF. Everything that parses a picture's
// bytes is here, held to the limits the system puts on the helper; the asking side
// (ImageDecoding::ImageFile) sees only what this answers.
namespace PictureDecoding {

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
    // The chain goes on past ImageDecoding::maxTiffPages directories: those further were
    // not looked for.
    bool cutShort = false;
};

// The chain of page directories of a TIFF (classic or BigTIFF, either byte order), at most
// ImageDecoding::maxTiffPages: each directory that lies within the file, and one more for a
// link that leads past its end or into a directory cut short (a file cut off mid-write or
// damaged). A link back to a directory already seen ends the chain. None when the bytes are
// no TIFF.
std::optional<TiffChain> tiffChain(const QByteArray& bytes);

// Called once a page's header is read, before its pixels are decoded, with what decoding
// it will hold at its peak and the pixels its header declares; false when the page is not
// to be decoded after all (the asker cancelled).
using TakeRoom = std::function<bool(std::int64_t peakBytes, std::int64_t pixels)>;

// The pages of a picture file, decoded one at a time as they are asked for: each page of a
// multi-page TIFF, the one image of any other format (a GIF's further images are animation
// frames, not pages). A TIFF's pages are decoded each on its own, from its own directory, so
// a damaged or refused page takes no other page with it, and page n is reached at once from
// where the chain says it is.
class PictureFile {
public:
    // None when the bytes are no picture Ovelle reads: no signature of a format it knows, a
    // TIFF that lists no page, or another format's header its decoder refuses.
    static std::optional<PictureFile> open(const QByteArray& bytes, int maxDecodedSide);

    int pageCount() const;
    bool pagesCutShort() const;
    // Page `index`, turned upright by its orientation tag and fitted to the maximum decoded
    // side, as ImageDecoding::ImageFile::page says; `room` is called between its header and
    // its pixels.
    Result<GrayImage, ImageDecoding::PageFailure> page(int index, const TakeRoom& room = {}) const;

private:
    struct State;
    explicit PictureFile(std::shared_ptr<const State> state);
    std::shared_ptr<const State> m_state;
};

} // namespace PictureDecoding
