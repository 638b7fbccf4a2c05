#include "Serving.h"

#include "MuPdf.h"
#include "PdfPages.h"
#include "PictureDecoding.h"

#include "Scan/PageWire.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// An address-space limit and the sanitizers' shadow memory (terabytes of it, reserved at
// start) don't mix: under them the helper's memory is held by MuPDF's counted allocations
// alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVELLE_PAGES_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OVELLE_PAGES_SHADOW_MEMORY 1
#endif
#endif

namespace {

using PageWire::Answer;
using PageWire::Kind;

// --- the socket -----------------------------------------------------------------------------

// The socket this helper answers on, for the handler of a crash; -1 in the zygote.
volatile sig_atomic_t questionSocket = -1;
// Set while a question is being answered, and while its reply is being sent: a crash says
// what it was only in the first, so as neither to garble a reply nor to answer a question not
// yet asked.
volatile sig_atomic_t answering = 0;
volatile sig_atomic_t replying = 0;

// Sends all of `size` bytes, with `descriptor` beside the first of them when it is not -1.
bool sendAll(int socket, const void* bytes, std::size_t size, int descriptor = -1)
{
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t sent = PageWire::sendPart(socket, at, size, descriptor, 0);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        descriptor = -1;
        at += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// Reads one question, and the descriptor that may come with it, into `question` and
// `handed` (-1 when none came). False when the asking process has closed the socket.
bool receive(int socket, PageWire::Question& question, int& handed)
{
    handed = -1;
    auto* at = reinterpret_cast<char*>(&question);
    std::size_t size = sizeof(question);
    while (size > 0) {
        iovec part{at, size};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
                int descriptor = -1;
                std::memcpy(&descriptor, CMSG_DATA(header), sizeof(int));
                if (handed >= 0)
                    ::close(handed);
                handed = descriptor;
            }
        }
        at += got;
        size -= std::size_t(got);
    }
    return true;
}

// Sends a reply, and its payload after it. False when the asking process has gone.
bool reply(int socket, PageWire::Reply header, const void* payload = nullptr, std::size_t size = 0)
{
    replying = 1;
    const bool sent = sendAll(socket, &header, sizeof(header)) && (size == 0 || sendAll(socket, payload, size));
    replying = 0;
    // Once the answer is on its way, nothing that follows is the question's.
    if (Answer(header.answer) != Answer::room)
        answering = 0;
    return sent;
}

bool answer(int socket, Answer answer)
{
    PageWire::Reply header;
    header.answer = std::int32_t(answer);
    return reply(socket, header);
}

bool answerImage(int socket, const GrayImage& image)
{
    PageWire::Reply header;
    header.answer = std::int32_t(Answer::image);
    header.width = std::int32_t(image.width());
    header.height = std::int32_t(image.height());
    return reply(socket, header, image.data(), image.pixels().size());
}

// --- the end of a helper --------------------------------------------------------------------
//
// A helper that crashes, or that the system ends at its CPU limit, says so in its last
// breath, so that the asking process tells a page that broke its helper from a helper ended
// from outside (the system's OOM killer, a kill), which says nothing: only the page is to
// blame for the first.

void sayAndEnd(int signal)
{
    const int socket = questionSocket;
    if (socket >= 0 && answering && !replying) {
        PageWire::Reply last;
        last.answer = std::int32_t(signal == SIGXCPU ? Answer::pastCeiling : Answer::crashed);
        // write is safe in a handler; the reply is small enough to go in one piece.
        (void)!::write(socket, &last, sizeof(last));
    }
    ::_exit(signal == SIGXCPU ? 0 : 3);
}

// A handler for every way a page can end its helper, on a stack of its own: a page that
// recurses until its stack runs out crashes there.
void sayHowItEnds()
{
    static std::vector<char> stack(std::size_t(64) * 1024);
    stack_t alternate{};
    alternate.ss_sp = stack.data();
    alternate.ss_size = stack.size();
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_handler = sayAndEnd;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU})
        ::sigaction(signal, &action, nullptr);
}

// --- limits ---------------------------------------------------------------------------------

// The helper's rlimits for one question: its address space a margin above what it holds now,
// and its CPU time a margin above what it has used. Both soft limits, raised again for the
// next question; past the CPU limit the system ends the helper (SIGXCPU, said as pastCeiling),
// so a page drawing on after the asking process is gone still ends.
void limitMemory(std::size_t memory)
{
#ifndef OVELLE_PAGES_SHADOW_MEMORY
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    if (pages > 0) {
        const rlimit space{rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + memory, RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &space);
    }
#else
    (void)memory;
#endif
}

void limitTime(int cpuSeconds)
{
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    const rlim_t seconds = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1 + std::max(cpuSeconds, 1));
    const rlimit cpu{seconds, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CPU, &cpu);
}

// The address space a question may take beyond MuPDF's own allocations, or beyond what a
// picture page's decoding was judged to hold: the thread that watches a run (its stack), the
// pixels sent back, and what decoders allocate outside MuPDF (the system's JPEG 2000 decoder
// keeps each sample in 4 bytes of its own: 100 MB for a 300-dpi colour page).
constexpr std::size_t memoryMargin = std::size_t(384) << 20;

// --- what a helper holds --------------------------------------------------------------------

// The bytes of a handed source, mapped read-only for as long as what is opened from them.
class Mapping {
public:
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() { unmap(); }

    // Maps the descriptor's bytes, and closes it.
    bool map(int descriptor)
    {
        unmap();
        struct stat info = {};
        if (::fstat(descriptor, &info) == 0 && info.st_size > 0 && info.st_size <= INT_MAX) {
            void* mapped = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
            if (mapped != MAP_FAILED) {
                m_data = mapped;
                m_size = std::size_t(info.st_size);
            }
        }
        ::close(descriptor);
        return m_data != nullptr;
    }

    const unsigned char* data() const { return static_cast<const unsigned char*>(m_data); }
    std::size_t size() const { return m_size; }
    // The bytes, not copied.
    QByteArray bytes() const { return QByteArray::fromRawData(static_cast<const char*>(m_data), qsizetype(m_size)); }

    void unmap()
    {
        if (m_data)
            ::munmap(m_data, m_size);
        m_data = nullptr;
        m_size = 0;
    }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

struct HeldDocument {
    std::optional<PdfPages> document;
    Mapping bytes;
    std::uint64_t key = 0;
    std::optional<PdfPages::OpenFailure> failure;  // why the bytes handed didn't open

    void reset(std::uint64_t to = 0)
    {
        document.reset();
        bytes.unmap();
        key = to;
        failure.reset();
    }
};

struct HeldPicture {
    std::optional<PictureDecoding::PictureFile> file;
    Mapping bytes;
    std::uint64_t key = 0;

    void reset(std::uint64_t to = 0)
    {
        file.reset();
        bytes.unmap();
        key = to;
    }
};

bool isDocumentKind(Kind kind)
{
    return !PageWire::isAboutPicture(kind);
}

// --- answering ------------------------------------------------------------------------------

Answer answerOf(PdfPages::Past past)
{
    return past == PdfPages::Past::ceiling ? Answer::pastCeiling : Answer::overBudget;
}

bool answerDocument(int socket, const PageWire::Question& question, int handed, HeldDocument& held)
{
    MuPdf::setAllocationCap(PageWire::drawingMemory);
    MuPdf::clearAllocationRefusals();
    limitMemory(PageWire::drawingMemory + memoryMargin);
    limitTime(question.cpuSeconds);
    if (handed >= 0) {
        held.reset(question.source);
        if (!held.bytes.map(handed)) {
            held.failure = PdfPages::OpenFailure::unreadable;
        } else {
            auto opened = PdfPages::open(held.bytes.data(), held.bytes.size());
            if (opened)
                held.document.emplace(std::move(opened).value());
            else
                held.failure = opened.error();
        }
    }
    if (!held.document) {
        if (MuPdf::allocationRefused())
            return answer(socket, Answer::overBudget);
        return answer(socket, held.failure == PdfPages::OpenFailure::locked ? Answer::locked : Answer::unreadable);
    }
    if (Kind(question.kind) == Kind::holdPdf)
        return answer(socket, Answer::nothing);
    const PdfPages& document = *held.document;
    const PdfDocument::DrawingBudget budget{question.contentTokens, question.drawingCalls, question.paintedPages,
                                            question.ceilingMilliseconds};
    PdfPages::Past past = PdfPages::Past::nothing;
    std::optional<GrayImage> image;
    std::optional<PdfDocument::DrawnImage> drawn;
    QByteArray payload;
    switch (Kind(question.kind)) {
    case Kind::openPdf: {
        const PageWire::PdfSummary summary = document.summary();
        const std::vector<PageWire::PdfPage> pages = document.pages();
        payload.append(reinterpret_cast<const char*>(&summary), sizeof(summary));
        payload.append(reinterpret_cast<const char*>(pages.data()), qsizetype(pages.size() * sizeof(PageWire::PdfPage)));
        break;
    }
    case Kind::render: image = document.render(question.index, question.width, question.height, budget, &past); break;
    case Kind::drawing:
        image = document.renderByDrawing(question.index, question.width, question.height, budget, &past);
        break;
    case Kind::soleJpeg:
        image = document.soleJpegDecoded(question.index, question.width, question.height, budget, &past);
        break;
    case Kind::soleImage: drawn = document.soleImage(question.index, budget, &past); break;
    case Kind::oneBitPages: {
        const std::vector<std::uint8_t> pages = document.oneBitPages();
        payload = QByteArray(reinterpret_cast<const char*>(pages.data()), qsizetype(pages.size()));
        break;
    }
    default: return false;
    }
    // A page MuPDF went on with after an allocation was refused is drawn only in part.
    if (past != PdfPages::Past::nothing || MuPdf::allocationRefused()) {
        // What such a page took goes back to the system before the next question.
        malloc_trim(0);
        return answer(socket, past == PdfPages::Past::nothing ? Answer::overBudget : answerOf(past));
    }
    PageWire::Reply header;
    if (Kind(question.kind) == Kind::openPdf || Kind(question.kind) == Kind::oneBitPages) {
        header.answer = std::int32_t(Kind(question.kind) == Kind::openPdf ? Answer::opened : Answer::pages);
        header.payload = payload.size();
        return reply(socket, header, payload.constData(), std::size_t(payload.size()));
    }
    if (image)
        return answerImage(socket, *image);
    if (drawn) {
        header.answer = std::int32_t(Answer::drawnImage);
        header.pixelsWidth = drawn->pixels.width();
        header.pixelsHeight = drawn->pixels.height();
        header.pointsWidth = drawn->points.width();
        header.pointsHeight = drawn->points.height();
        return reply(socket, header);
    }
    return answer(socket, Answer::nothing);
}

// The pixels a picture page may have and still leave its buffers in the heap for the next
// page: a Letter page scanned at 300 dpi is 8.4 megapixels, at 400 dpi 15.
constexpr std::int64_t trimmedPast = 16'000'000;

bool answerPicture(int socket, const PageWire::Question& question, int handed, HeldPicture& held)
{
    // Reading a picture's header holds little; decoding it is given room once its peak is known.
    limitMemory(memoryMargin);
    limitTime(question.cpuSeconds);
    if (handed >= 0) {
        held.reset(question.source);
        if (held.bytes.map(handed))
            held.file = PictureDecoding::PictureFile::open(held.bytes.bytes(), question.width);
    }
    if (!held.file)
        return answer(socket, Answer::unreadable);
    if (Kind(question.kind) == Kind::holdPicture)
        return answer(socket, Answer::nothing);
    if (Kind(question.kind) == Kind::openPicture) {
        const PageWire::PictureSummary summary{held.file->pageCount(), held.file->pagesCutShort() ? 1 : 0};
        PageWire::Reply header;
        header.answer = std::int32_t(Answer::opened);
        header.payload = sizeof(summary);
        return reply(socket, header, &summary, sizeof(summary));
    }
    bool gone = false;
    std::int64_t declared = 0;
    const auto room = [&](std::int64_t peakBytes, std::int64_t pixels) {
        declared = pixels;
        PageWire::Reply header;
        header.answer = std::int32_t(Answer::room);
        header.peakBytes = peakBytes;
        header.pixels = pixels;
        PageWire::Question go;
        int descriptor = -1;
        if (!reply(socket, header) || !receive(socket, go, descriptor) || Kind(go.kind) != Kind::go) {
            if (descriptor >= 0)
                ::close(descriptor);
            gone = true;
            return false;
        }
        limitMemory(std::size_t(std::max<std::int64_t>(peakBytes, 0)) + memoryMargin);
        limitTime(go.cpuSeconds);
        return true;
    };
    Result<GrayImage, ImageDecoding::PageFailure> page = held.file->page(question.index, room);
    // What a large page's decoding held goes back to the system before the next question. A
    // scan's pages, a few megabytes each, keep their buffers for the next page instead:
    // trimmed after each, a 300-page Group 4 TIFF took twice as long, faulting its buffers in
    // page after page.
    if (declared > trimmedPast)
        malloc_trim(0);
    if (gone)
        return false;
    if (page)
        return answerImage(socket, page.value());
    return answer(socket, page.error() == ImageDecoding::PageFailure::tooLarge ? Answer::tooLarge : Answer::unreadable);
}

int answerQuestions(int socket);

// Forks a helper answering on `socket`, and says its process id on `control`. Only a
// process of one thread forks: it then holds no lock another thread could have been holding.
// False when the asking process has gone.
bool forkHelper(int control, int socket)
{
    pid_t pid = -1;
    const pid_t zygote = ::getpid();
    // (Where the threads can't be listed, none was started here: nothing in the program starts
    // one before it answers a page.)
    const bool alone = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <= 1;
    if (socket >= 0 && alone)
        pid = ::fork();
    if (pid == 0) {
        // The helper ends with the zygote, which ends with the process that asks: a helper
        // in the middle of a page reads no socket, and would draw on for its whole CPU limit
        // after Ovelle was killed. A zygote gone before this was set is looked for after.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != zygote)
            ::_exit(0);
        ::close(control);
        ::signal(SIGCHLD, SIG_DFL);
        ::_exit(answerQuestions(socket));
    }
    if (socket >= 0)
        ::close(socket);
    PageWire::Reply header;
    header.process = pid > 0 ? std::int32_t(pid) : -1;
    return reply(control, header);
}

// The questions that come on `socket`, answered until it closes; the exit status.
int answerQuestions(int socket)
{
    questionSocket = socket;
    HeldDocument document;
    HeldPicture picture;
    for (;;) {
        PageWire::Question question{};
        int handed = -1;
        if (!receive(socket, question, handed))
            return 0;
        if (Kind(question.kind) == Kind::forget) {
            // No answer: the asking side has let go already.
            if (handed >= 0)
                ::close(handed);
            if (document.key == question.source)
                document.reset();
            if (picture.key == question.source)
                picture.reset();
            continue;
        }
        const Kind kind = Kind(question.kind);
        if (kind == Kind::fork || kind == Kind::go || (kind > Kind::holdPicture && kind != Kind::forget)) {
            if (handed >= 0)
                ::close(handed);
            return 2;
        }
        const bool aboutDocument = isDocumentKind(kind);
        const std::uint64_t held = aboutDocument ? document.key : picture.key;
        if ((question.handed != 0) != (handed >= 0) || (handed < 0 && held != question.source)) {
            // The source's descriptor lost on the way (this process at its limit of open
            // files), or a question about a source it doesn't hold: answered from what it
            // holds, it would be another file's page. Ending has the asker hand the bytes
            // to a new helper.
            if (handed >= 0)
                ::close(handed);
            return 0;
        }
        answering = 1;
        const bool sent = aboutDocument ? answerDocument(socket, question, handed, document)
                                        : answerPicture(socket, question, handed, picture);
        answering = 0;
        if (!sent)
            return 0;
    }
}

} // namespace

namespace PageServing {

int serve(int socket)
{
    ::signal(SIGPIPE, SIG_IGN);
    // Every page allocates and frees the same few buffers (the page, 3.7 MB at 200 dpi, and
    // what MuPDF draws it with): kept in the heap rather than mapped afresh each time, they are
    // reused without faulting in again, as the grading run's workers keep theirs.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    // One heap for every thread: Qt converts a large picture on several threads, each of
    // which would otherwise reserve a heap of its own, and the address space, which the
    // helper's limit is set on, ran to 1.4 GB for a 60-megapixel CMYK page that held 550 MB
    // (760 MB with one heap).
    mallopt(M_ARENA_MAX, 1);
    // A page that crashes its drawing leaves no core of its gigabytes behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    sayHowItEnds();
    MuPdf::countAllocations();
    // Made here, once: the helpers forked from this process find it made.
    MuPdf::context();
    // The helpers forked from this process are ended by the process that asked for them;
    // the system takes them off the process table, as nothing here waits for them.
    ::signal(SIGCHLD, SIG_IGN);
    // The zygote answers nothing but forks; questions come to the helpers it forks.
    for (;;) {
        PageWire::Question question{};
        int handed = -1;
        if (!receive(socket, question, handed))
            return 0;
        if (Kind(question.kind) != Kind::fork) {
            if (handed >= 0)
                ::close(handed);
            return 2;
        }
        if (!forkHelper(socket, handed))
            return 0;
    }
}

} // namespace PageServing
