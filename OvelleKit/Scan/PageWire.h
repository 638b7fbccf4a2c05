#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/socket.h>
#include <sys/types.h>

// What crosses the socket between Ovelle and a page helper (the program ovelle-pages, whose
// code lies in PageHelper/): the one header both sides include. A question goes one way,
// with the descriptor of a document's or a picture's bytes beside it when the helper
// doesn't hold them yet; a reply comes back, followed by its payload (an image's pixels,
// the summary of a document opened). Both ends are this machine and the same build: the
// structs cross as they lie in memory.
namespace PageWire {

// The descriptor a zygote is started with its end of the socket on.
constexpr int zygoteSocket = 3;

// The memory a helper's MuPDF may hold while it runs a question (its allocation cap):
// measured at the most it held, a copier's page drawn at 200 dpi takes 1.2 MB, a Letter page
// scanned at 600 dpi and stored deflated 13 MB in gray and 38 MB in colour, an image at the
// picture caps (120 megapixels of RGB) 26 MB, as MuPDF thins an image out while it decodes
// it. What goes past this is content, not a scan: 2 million unbalanced "q" on one page, or an
// inline image of 20,000 × 20,000, which took 1.2 GB before.
constexpr std::size_t drawingMemory = std::size_t(256) << 20;

enum class Kind : std::uint32_t {
    // A PDF, held by the helper from then on: its structure read (cross-reference, page
    // tree), answered with a summary (PdfSummary, then a PdfPage per page).
    openPdf = 1,
    render,       // a page drawn at width × height: a copier's sole JPEG decoded, or drawn
    drawing,      // a page always drawn, held to the budget given
    soleJpeg,     // a page decoded straight from its one JPEG, or nothing
    soleImage,    // the one image a page draws: its pixels and the points it covers
    oneBitPages,  // which pages' own images are all one-bit: a byte per page
    // A picture, held by the helper from then on: its format and pages found (PictureSummary).
    openPicture,
    // Page `index` of the picture: a `room` reply first, with what decoding it will hold;
    // then, once the asker sends `go`, the page.
    picturePage,
    go,
    // Open the handed document or picture and hold it, before a question about one of its
    // pages: a helper that doesn't hold the source yet is given the time that takes apart
    // from the page's ceiling. Answered `nothing` once it holds it.
    holdPdf,
    holdPicture,
    forget = 100,  // no reply: let go of the source `source`
    fork = 101,    // to a zygote: fork a helper answering on the socket handed beside it
};

struct Question {
    std::uint32_t kind = 0;
    std::uint32_t handed = 0;  // 1: a descriptor of the source's bytes comes beside it
    std::uint64_t source = 0;
    std::int32_t index = 0;
    std::int32_t width = 0;   // pages drawn: pixels; pictures: the largest side decoded
    std::int32_t height = 0;
    std::int32_t contentTokens = 0;  // what running a page's content may cost
    std::int32_t drawingCalls = 0;
    std::int32_t ceilingMilliseconds = 0;  // the page's drawing ceiling, held by the helper too
    double paintedPages = 0;
    // What the whole question may take of the helper's CPU, opening a handed source
    // included: past it the system ends the helper.
    std::int32_t cpuSeconds = 0;
    std::int32_t reserved = 0;
};

enum class Answer : std::int32_t {
    image = 0,     // width × height bytes of gray follow
    nothing,       // no image, and not for a budget (no such page, no sole image…)
    drawnImage,    // soleImage's answer: pixelsWidth × pixelsHeight drawn over pointsWidth × pointsHeight
    overBudget,    // past the drawing budget's counts or the memory cap
    pastCeiling,   // past the drawing ceiling, or the CPU limit (said by the helper as it ends)
    unreadable,    // a document or picture that can't be opened, a page that can't be decoded
    tooLarge,      // a picture page whose header declares more than the caps
    locked,        // a PDF encrypted with a user password
    opened,        // a summary of `payload` bytes follows
    pages,         // oneBitPages: `payload` bytes follow, one a page
    room,          // picturePage: decoding will hold `peakBytes` at its peak, for `pixels` pixels
    crashed,       // the helper crashed under the question (said by the helper as it ends)
};

struct Reply {
    std::int32_t answer = 0;
    std::int32_t width = 0;   // image: the pixels that follow
    std::int32_t height = 0;
    std::int32_t pixelsWidth = 0;  // drawnImage
    std::int32_t pixelsHeight = 0;
    std::int32_t process = 0;  // a zygote's answer to fork: the new helper's process id, or -1
    double pointsWidth = 0;    // drawnImage
    double pointsHeight = 0;
    std::int64_t payload = 0;  // opened, pages: the bytes that follow
    std::int64_t peakBytes = 0;  // room
    std::int64_t pixels = 0;     // room
};

// What opening a PDF found, followed by `pages` PdfPage.
struct PdfSummary {
    std::int32_t claimed = 0;   // the page tree's /Count
    std::int32_t pages = 0;     // the pages the walk found
    std::int32_t skippedEntries = 0;
    std::int32_t repeatedPages = 0;
    std::int32_t cutShort = 0;
    std::int32_t repaired = 0;
    std::int32_t openMilliseconds = 0;  // what opening took the helper, to allow a helper that opens it again
    std::int32_t reserved = 0;
};

struct PdfPage {
    double mediaWidth = 0;
    double mediaHeight = 0;
    std::int32_t rotation = 0;
    std::int32_t boxRead = 0;  // 0: the page object or its box couldn't be read
    // What running the page draws is made of: its content streams and resources, as numbered
    // objects. Pages that share it draw the same thing (0: none to tell, nothing shared).
    std::uint64_t content = 0;
};

// Whether a question is about a picture (rather than a PDF).
constexpr bool isAboutPicture(Kind kind)
{
    return kind == Kind::openPicture || kind == Kind::picturePage || kind == Kind::holdPicture;
}

struct PictureSummary {
    std::int32_t pages = 0;
    std::int32_t cutShort = 0;
};

// Sends what it can of `size` bytes on `socket` in one sendmsg, with `descriptor` beside them
// when it is not -1 (SCM_RIGHTS); what sendmsg gives, -1 with errno set on failure.
inline ssize_t sendPart(int socket, const void* bytes, std::size_t size, int descriptor, int flags)
{
    iovec part{const_cast<void*>(bytes), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (descriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    }
    return ::sendmsg(socket, &message, flags | MSG_NOSIGNAL);
}

} // namespace PageWire
