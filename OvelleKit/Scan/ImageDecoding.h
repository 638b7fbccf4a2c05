#pragma once

#include "Scan/GrayImage.h"
#include "Scan/PageHelper.h"
#include "Support/Result.h"

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

// Image files behind GrayImage::decode, GrayImage::decodePages and the grading run of an
// image file (page by page). Nothing of a file is parsed or decoded in this process: a page
// helper (PageHelper.h) opens it (its signature, a TIFF's chain of pages) and decodes each
// page (PageHelper/PictureDecoding.h: Qt's image readers for PNG, JPEG, TIFF and the other
// formats Qt reads, libheif for HEIC/HEIF), under a memory cap and a CPU limit, ended at its
// ceiling or at the stop.
namespace ImageDecoding {

// The largest image a file may declare, checked against its header before any pixel is
// decoded. Formats that can't scale while decoding (TIFF, BMP, WebP, GIF) hold the whole
// image in memory first, then its gray copies, however small the file (a deflated
// 14000 × 14000 RGB page takes a few kilobytes; eight of them peaked at 4.4 GB under the
// former cap of 250 megapixels). At this cap a page takes up to 1.1 GB while it is
// decoded (a CMYK TIFF page, which Qt reads as ARGB32 and which is drawn on white), an
// RGB page 0.74 GB, a gray one 0.27 GB. The workers of a grading run decode within one
// DecodingBudget: measured with four workers on eight such pages, CMYK peaked at 1.3 GB
// and RGB, 16-bit RGB and floating-point RGB pages at the readers' limit at 0.86–0.92 GB,
// where side by side they took 4.1 GB and 2.2–2.8 GB. Real pages stay well inside: a
// Letter page scanned at 600 dpi is 34 megapixels, an A3 page 70, a 108-megapixel phone
// photo 12000 × 9000. Over the cap (an A4 page at 1200 dpi, 139 megapixels; a
// 200-megapixel photo) an image is refused as too large. The side cap refuses absurd
// strips such as 1 × 100,000,000.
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

// The most pages of a TIFF that are looked for: a chain of page directories that goes on
// past them is cut short, and says so.
constexpr int maxTiffPages = 100000;

// Why a page of an image file gave no image.
enum class PageFailure {
    // Its directory refused, its data damaged or past the end of the file, no memory for it.
    unreadable,
    tooLarge,    // its header declares more than the caps allow (maxSide, maxPixels, maxDecodedBytes)
    tooComplex,  // its decoding went on past its ceiling (PageHelper::pictureCeilingMilliseconds)
    cancelled,   // the run was stopped while the page waited for room, or was decoded
    // No page helper answered, for a cause that isn't the page's (PageHelper::Trouble).
    readerStopped,
    readerUnavailable,
    readerBroken,
};
// The helper's trouble a failure stands for; none for the others.
std::optional<PageHelper::Trouble> troubleOf(PageFailure failure);

// The memory pages decoded at once may take together: about what one page at the caps
// takes on its own (a CMYK page of 120 megapixels, 1.1 GB), so a run's workers together
// hold no more while decoding than one of them may.
constexpr std::int64_t decodingBudgetBytes = std::int64_t(1024) * 1024 * 1024;

// Room for the pages that threads decode at once, shared by those threads (the workers of
// one grading run). A page takes what its decoding will hold at its peak, judged from its
// header, for as long as it is decoded; a thread whose page doesn't fit waits until pages
// decoded beside it are done, in the order the threads came. A page that needs more than
// the whole budget waits until nothing else is decoded and takes all of it. Pages of a few
// megapixels take so little that four of them never wait.
class DecodingBudget {
public:
    explicit DecodingBudget(std::int64_t bytes = decodingBudgetBytes);
    DecodingBudget(const DecodingBudget&) = delete;
    DecodingBudget& operator=(const DecodingBudget&) = delete;

    // Room taken, given back when it goes.
    class Room {
    public:
        Room(Room&& other) noexcept;
        Room& operator=(Room&& other) noexcept;
        ~Room();
        std::int64_t bytes() const { return m_bytes; }

    private:
        friend class DecodingBudget;
        Room(DecodingBudget* budget, std::int64_t bytes);
        DecodingBudget* m_budget;
        std::int64_t m_bytes;
    };

    // Waits for `bytes` (at most the whole budget) and takes them. None when `stop` is
    // requested before there was room: the waiting thread is woken at once.
    std::optional<Room> take(std::int64_t bytes, std::stop_token stop);

    std::int64_t capacity() const { return m_capacity; }
    // What is taken now, and the most ever taken at once.
    std::int64_t inUse() const;
    std::int64_t mostInUse() const;
    // Threads waiting for room now.
    int waiting() const;

private:
    void giveBack(std::int64_t bytes);

    const std::int64_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::list<std::int64_t> m_queue;  // what each waiting thread wants, first come first
    std::int64_t m_inUse = 0;
    std::int64_t m_mostInUse = 0;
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
    enum class OpenFailure {
        // No image file Ovelle reads: no signature of a format it knows, a TIFF that lists no
        // page, another format's header its decoder refuses (a TIFF's directories are judged
        // page by page), or an opening past its ceiling.
        notAnImage,
        readerStopped,  // no page helper answered (PageHelper::Trouble)
        readerUnavailable,
        readerBroken,
        cancelled,  // the stop was requested while it was opened
    };
    // A file that opens may still hold no page that decodes.
    static Result<ImageFile, OpenFailure> open(const QByteArray& bytes, int maxDecodedSide, std::stop_token stop = {});
    // The helper's trouble a failure stands for; none for the others.
    static std::optional<PageHelper::Trouble> troubleOf(OpenFailure failure);

    // The pages the file lists: the directories of a TIFF's chain, 1 for every other
    // format.
    int pageCount() const;
    // True when the file lists more pages than pageCount: a TIFF whose chain goes on past
    // maxTiffPages.
    bool pagesCutShort() const;
    // Page `index` (0-based), turned upright by its orientation tag and fitted to the
    // maximum decoded side. Fails with tooLarge when its header declares a size over the
    // caps (checked before any pixel is decoded, against the bytes the reader would decode
    // it into), and with unreadable when it can't be decoded otherwise, within its ceiling,
    // or there is no such page. Any page may be asked for, in any order.
    Result<GrayImage, PageFailure> page(int index) const;
    // The same, with the page's decoding held to `budget`: it waits for room once its
    // header is read; and fails with cancelled when `stop` is requested while it waits or
    // is decoded.
    Result<GrayImage, PageFailure> page(int index, DecodingBudget& budget, std::stop_token stop) const;

private:
    struct State;
    explicit ImageFile(std::shared_ptr<const State> state);
    Result<GrayImage, PageFailure> decodePage(int index, DecodingBudget* budget, const std::stop_token& stop) const;
    std::shared_ptr<const State> m_state;
};

// Decodes the file's images as ImageFile does. With `allPages`, every page in order;
// otherwise the first only. Empty when the bytes can't be decoded, a declared size is
// refused, or any page of the file fails.
std::vector<GrayImage> decode(const QByteArray& bytes, int maxDecodedSide, bool allPages);

} // namespace ImageDecoding
