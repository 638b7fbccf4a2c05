#include "Scan/PageHelper.h"

#include "Scan/ImageDecoding.h"
#include "Scan/MuPdf.h"
#include "Scan/PdfDocument.h"
#include "Support/FileWriting.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Where the helper program lies from the directory of the program that starts it: set by
// the build from the install layout (bin/ to libexec/ovelle/), which the build tree mirrors.
#ifndef OVELLE_PAGES_FROM_BIN
#define OVELLE_PAGES_FROM_BIN "../libexec/ovelle"
#endif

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

Q_LOGGING_CATEGORY(lcPageHelper, "ovelle.pagehelper", QtWarningMsg)

// The descriptor the helper is given its end of the socket on.
constexpr int helperSocket = 3;

// How often a wait for an answer looks at the stop token.
constexpr auto stopInterval = std::chrono::milliseconds(50);

// What crosses the socket: one question, with the source's descriptor beside it when the
// helper doesn't have it open yet, and one reply, followed by the pixels of an image.
struct WireQuestion {
    std::uint32_t kind;
    std::uint32_t handed;  // 1: a descriptor of the source's bytes comes with it, to be opened
    std::uint64_t source;
    std::int32_t index;
    std::int32_t width;
    std::int32_t height;
    std::int32_t contentTokens;
    std::int32_t drawingCalls;
    std::int32_t ceilingMilliseconds;
    double paintedPages;
    std::int64_t peakBytes;
};

struct WireReply {
    std::int32_t answer;
    std::int32_t width;   // image: the pixels that follow, width × height bytes
    std::int32_t height;
    std::int32_t pixelsWidth;  // drawnImage
    std::int32_t pixelsHeight;
    std::int32_t process;  // a fork's answer: the new helper's process id, or -1
    double pointsWidth;
    double pointsHeight;
};

// A process descriptor, and a signal sent through one (Linux 5.3; called directly, as
// Debian 12's C library declares them for C only).
int openProcess(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

void killProcess(int process)
{
    ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
}

bool isDrawing(PageHelper::Kind kind)
{
    return kind != PageHelper::Kind::imagePage;
}

// Questions beside those of PageHelper::Kind: one without an answer that tells a helper to
// let go of a source (WireQuestion's source), and one that asks it to fork a helper that
// answers on the socket handed with it.
constexpr std::uint32_t forgetKind = 100;
constexpr std::uint32_t forkKind = 101;

// --- the asking side ------------------------------------------------------------------------

// The helper program, found once: beside this program's own, where the install puts it.
std::optional<std::string> helperProgram()
{
    static const std::optional<std::string> found = []() -> std::optional<std::string> {
        std::vector<char> self(PATH_MAX + 1);
        const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
        if (length <= 0)
            return std::nullopt;
        std::string path(self.data(), std::size_t(length));
        path = path.substr(0, path.rfind('/') + 1) + OVELLE_PAGES_FROM_BIN + "/ovelle-pages";
        if (::access(path.c_str(), X_OK) != 0) {
            qCWarning(lcPageHelper, "%s is missing: pages are drawn and pictures decoded in this process, "
                                    "without the helper's bounds", path.c_str());
            return std::nullopt;
        }
        return path;
    }();
    return found;
}

// Sends all of `bytes`, with `descriptor` beside the first of them when it is not -1.
bool sendAll(int socket, const void* bytes, std::size_t size, int descriptor = -1)
{
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        iovec part{const_cast<char*>(at), size};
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
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{socket, POLLOUT, 0};
            ::poll(&writable, 1, 1000);
            continue;
        }
        if (sent <= 0)
            return false;
        descriptor = -1;
        at += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// The process the helpers are forked from: the program started once, which loads its
// libraries and makes MuPDF's context once, and answers nothing but requests to fork. Starting
// the program costs about 50 ms of CPU (its libraries' loading and linking, most of it Qt's
// and OpenCV's), where a fork of it costs about 1 ms and shares what it loaded; a grading
// run's four workers started four programs at once, just as the run's text recognizers
// started, and the run's first pages waited for them.
class Zygote {
public:
    // Starts the program, without waiting for it to be ready; false when it can't be.
    bool start();
    bool alive();
    // A new helper answering on `socket` (the helper's end, handed to it); its process id,
    // or none when none could be made.
    std::optional<pid_t> fork(int socket);

private:
    void end();

    pid_t m_pid = -1;
    pid_t m_owner = -1;  // the process that started it: a fork of that (a test's child) leaves it be
    int m_socket = -1;
};

// A helper: a process forked from the zygote, answering on a socket of its own.
class Helper {
public:
    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() { end(); }

    // Has one forked; false when none can be.
    bool start(Zygote& zygote);
    // Whether the helper is still there to ask: one that ended while it waited for a question
    // (the system's OOM killer, a kill from outside) is let go, not blamed on the next page.
    bool alive();
    PageHelper::Reply ask(const PageHelper::Source& source, const PageHelper::Question& question, std::stop_token stop);
    // Whether it holds the source of `key` open, as a document or as a picture.
    bool holds(std::uint64_t key) const { return key != 0 && (m_document == key || m_picture == key); }
    std::uint64_t heldDocument() const { return m_document; }
    std::uint64_t heldPicture() const { return m_picture; }
    // Lets go of the source of `key`: its bytes are gone from the asking side.
    void forget(std::uint64_t key);

private:
    enum class Heard { answered, timedOut, cancelled, ended };

    void end();
    // Reads `size` bytes into `into`, waiting until `deadline` (none: no deadline) or `stop`.
    Heard read(void* into, std::size_t size, std::optional<std::chrono::steady_clock::time_point> deadline,
               const std::stop_token& stop);

    // The zygote's child, not this process's: it is signalled through a descriptor of its
    // own, which stays its own whatever process id the system gives out next.
    int m_process = -1;
    pid_t m_owner = -1;  // the process that asked for it: a fork of that leaves it be
    int m_socket = -1;
    std::uint64_t m_document = 0;  // the sources the helper holds open
    std::uint64_t m_picture = 0;
};

bool Zygote::start()
{
    const std::optional<std::string> program = helperProgram();
    if (!program)
        return false;
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    int theirs = ends[1];
    if (theirs == helperSocket) {
        // dup2 onto itself would leave close-on-exec set.
        theirs = ::fcntl(ends[1], F_DUPFD_CLOEXEC, helperSocket + 1);
        ::close(ends[1]);
        if (theirs < 0) {
            ::close(ends[0]);
            return false;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, theirs, helperSocket);
    // Nothing else of this process goes along, whatever was opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, helperSocket + 1);
    // The program starts with no signal blocked or caught, whatever this thread had.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char name[] = "ovelle-pages";
    char serve[] = "--serve";
    char* arguments[] = {name, serve, nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program->c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(theirs);
    if (failed != 0) {
        ::close(ends[0]);
        qCWarning(lcPageHelper, "the page helper couldn’t be started: %s", std::strerror(failed));
        return false;
    }
    m_pid = pid;
    m_owner = ::getpid();
    m_socket = ends[0];
    return true;
}

void Zygote::end()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    if (m_pid > 0 && m_owner == ::getpid()) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}

bool Zygote::alive()
{
    if (m_pid <= 0)
        return false;
    if (m_owner == ::getpid() && ::waitpid(m_pid, nullptr, WNOHANG) == 0)
        return true;
    // Ended and reaped just now, or another process's (this is a fork of the one that
    // started it): either way not to be signalled or waited for again, as its number may
    // already be another child's.
    m_pid = -1;
    end();
    return false;
}

std::optional<pid_t> Zygote::fork(int socket)
{
    // A zygote that ended since it was last asked (killed from outside) is started again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!alive() && !start())
            return std::nullopt;
        WireQuestion wire{};
        wire.kind = forkKind;
        WireReply reply{};
        // Blocking: the program may still be loading its libraries. It answers at once after
        // that, or has ended (the end of its socket).
        if (sendAll(m_socket, &wire, sizeof(wire), socket)
            && ::recv(m_socket, &reply, sizeof(reply), MSG_WAITALL) == ssize_t(sizeof(reply)))
            return reply.process > 0 ? std::optional<pid_t>(reply.process) : std::nullopt;
        end();
    }
    return std::nullopt;
}

bool Helper::start(Zygote& zygote)
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const std::optional<pid_t> pid = zygote.fork(ends[1]);
    ::close(ends[1]);
    // The forked helper lives until this end of its socket closes: it can't end and hand its
    // process id to another before the descriptor is taken here.
    const int process = pid ? openProcess(*pid) : -1;
    if (process < 0) {
        ::close(ends[0]);
        return false;
    }
    m_process = process;
    m_owner = ::getpid();
    m_socket = ends[0];
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    m_document = 0;
    m_picture = 0;
    return true;
}

void Helper::end()
{
    if (m_process >= 0 && m_owner == ::getpid())
        killProcess(m_process);
    if (m_process >= 0)
        ::close(m_process);
    if (m_socket >= 0)
        ::close(m_socket);
    m_process = -1;
    m_socket = -1;
    m_document = 0;
    m_picture = 0;
}

bool Helper::alive()
{
    if (m_process < 0)
        return false;
    if (m_owner != ::getpid()) {
        end();
        return false;
    }
    // The descriptor reads as ready once the process has ended.
    pollfd ended{m_process, POLLIN, 0};
    if (::poll(&ended, 1, 0) == 0)
        return true;
    end();
    return false;
}

Helper::Heard Helper::read(void* into, std::size_t size, std::optional<std::chrono::steady_clock::time_point> deadline,
                           const std::stop_token& stop)
{
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::recv(m_socket, at, size, MSG_DONTWAIT);
        if (got > 0) {
            at += got;
            size -= std::size_t(got);
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return Heard::ended;
        if (stop.stop_requested())
            return Heard::cancelled;
        auto wait = stopInterval;
        if (deadline) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= *deadline)
                return Heard::timedOut;
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
        }
        pollfd readable{m_socket, POLLIN, 0};
        ::poll(&readable, 1, int(wait.count()));
    }
    return Heard::answered;
}

PageHelper::Reply Helper::ask(const PageHelper::Source& source, const PageHelper::Question& question,
                              std::stop_token stop)
{
    using PageHelper::Answer;
    if (stop.stop_requested())
        return {Answer::cancelled};
    if (!alive())
        return {Answer::ended};
    const bool drawing = isDrawing(question.kind);
    std::uint64_t& held = drawing ? m_document : m_picture;
    const bool handing = held != source.key();
    const int descriptor = handing ? source.descriptor() : -1;
    if (handing && descriptor < 0)
        return {Answer::ended};

    const auto started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (drawing)
        deadline = started + std::chrono::milliseconds(std::max(question.ceilingMilliseconds, 0));
    WireQuestion wire{std::uint32_t(question.kind), handing ? 1u : 0u, source.key(), question.index,
                      question.width, question.height, question.contentTokens, question.drawingCalls,
                      question.ceilingMilliseconds, question.paintedPages, question.peakBytes};
    if (!sendAll(m_socket, &wire, sizeof(wire), descriptor)) {
        end();
        return {Answer::ended};
    }
    held = source.key();

    // Whatever ends the wait but an answer ends the helper too: a question left running would
    // answer the next one.
    const auto unanswered = [&](Heard heard) -> PageHelper::Reply {
        end();
        switch (heard) {
        case Heard::cancelled: return {Answer::cancelled};
        case Heard::timedOut: return {Answer::overBudget};
        default: return {Answer::ended};
        }
    };
    WireReply reply{};
    if (const Heard heard = read(&reply, sizeof(reply), deadline, stop); heard != Heard::answered)
        return unanswered(heard);
    PageHelper::Reply answered{Answer(reply.answer)};
    switch (answered.answer) {
    case Answer::image: {
        // Only the size asked for: a helper that answers otherwise is not to be trusted
        // with this process's memory.
        const bool asked = drawing ? reply.width == question.width && reply.height == question.height
                                   : reply.width >= 1 && reply.height >= 1 && reply.width <= question.width
                                         && reply.height <= question.width;
        if (!asked) {
            end();
            return {Answer::ended};
        }
        std::vector<std::uint8_t> pixels(std::size_t(reply.width) * std::size_t(reply.height));
        if (const Heard heard = read(pixels.data(), pixels.size(), deadline, stop); heard != Heard::answered)
            return unanswered(heard);
        answered.image.emplace(reply.width, reply.height, std::move(pixels));
        break;
    }
    case Answer::drawnImage:
        answered.pixels = QSize(reply.pixelsWidth, reply.pixelsHeight);
        answered.points = QSizeF(reply.pointsWidth, reply.pointsHeight);
        if (answered.pixels.isEmpty() || !(answered.points.width() > 0) || !(answered.points.height() > 0))
            answered = {Answer::nothing};
        break;
    case Answer::nothing:
    case Answer::overBudget:
    case Answer::unreadable:
    case Answer::tooLarge:
        break;
    default:
        end();
        return {Answer::ended};
    }
    return answered;
}

void Helper::forget(std::uint64_t key)
{
    if (!holds(key) || !alive())
        return;
    WireQuestion wire{};
    wire.kind = forgetKind;
    wire.source = key;
    if (!sendAll(m_socket, &wire, sizeof(wire))) {
        end();
        return;
    }
    if (m_document == key)
        m_document = 0;
    if (m_picture == key)
        m_picture = 0;
}

// The helpers waiting for a question, shared by every thread of the process: a grading
// run's workers take one each, and a run after it finds them there. Made once and never
// freed: a helper left waiting when the process ends reads the end of its socket and ends
// too, and so does the zygote.
class Pool {
public:
    static Pool& instance()
    {
        static Pool* const pool = new Pool;
        return *pool;
    }

    // A helper for a question about the source of `key`: one that holds it open when one
    // waits, or any other waiting, or (or when `fresh`) a new one; null when none can be had.
    std::unique_ptr<Helper> take(std::uint64_t key, bool fresh)
    {
        if (!fresh) {
            std::lock_guard lock(m_mutex);
            std::erase_if(m_waiting, [](const auto& helper) { return !helper->alive(); });
            auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                      [&](const auto& helper) { return helper->holds(key); });
            if (found == m_waiting.end() && !m_waiting.empty())
                found = m_waiting.end() - 1;
            if (found != m_waiting.end()) {
                std::unique_ptr<Helper> helper = std::move(*found);
                m_waiting.erase(found);
                return helper;
            }
        }
        std::lock_guard forking(m_forking);
        auto helper = std::make_unique<Helper>();
        if (!helper->start(m_zygote))
            return nullptr;
        return helper;
    }

    // A helper done with its question, to wait for the next; what it holds of sources that
    // are gone meanwhile is let go.
    void giveBack(std::unique_ptr<Helper> helper)
    {
        std::lock_guard lock(m_mutex);
        for (const std::uint64_t key : {helper->heldDocument(), helper->heldPicture()}) {
            if (key != 0 && !m_live.contains(key))
                helper->forget(key);
        }
        if (m_waiting.size() < mostWaiting)
            m_waiting.push_back(std::move(helper));
    }

    // Starts the zygote when it isn't running, without waiting for it.
    void prepare()
    {
        std::lock_guard forking(m_forking);
        if (!m_zygote.alive())
            m_zygote.start();
    }

    void born(std::uint64_t key)
    {
        std::lock_guard lock(m_mutex);
        m_live.insert(key);
    }

    // The source of `key` is gone: the waiting helpers let go of it (one busy with another
    // question does when it is given back).
    void gone(std::uint64_t key)
    {
        std::lock_guard lock(m_mutex);
        m_live.erase(key);
        for (const auto& helper : m_waiting)
            helper->forget(key);
    }

private:
    // Four workers of a run, and a paste's or a rescan's beside them.
    static constexpr std::size_t mostWaiting = 8;
    std::mutex m_mutex;  // the waiting helpers and the live sources
    std::vector<std::unique_ptr<Helper>> m_waiting;
    std::set<std::uint64_t> m_live;
    std::mutex m_forking;  // the zygote, asked by one thread at a time
    Zygote m_zygote;
};

std::atomic<std::uint64_t> nextSourceKey{1};

// --- the helper's side ----------------------------------------------------------------------

bool helperProcess = false;

// The helper's rlimits for one question: its address space a margin above what it holds now,
// and its CPU time a margin above what it has used. Both soft limits, raised again for the
// next question; past the CPU limit the system ends the helper (SIGXCPU), so a page drawing
// on after the asking process is gone still ends.
void limitQuestion(std::size_t memory, int cpuSeconds)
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
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    const rlim_t seconds = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1 + cpuSeconds);
    const rlimit cpu{seconds, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CPU, &cpu);
}

// Reads one question, and the descriptor that may come with it, into `question` and
// `handed` (-1 when none came). False when the asking process has closed the socket.
bool receive(int socket, WireQuestion& question, int& handed)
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

// The document the helper has open, read from the descriptor it was handed.
struct HeldDocument {
    std::optional<PdfDocument> document;
    std::uint64_t key = 0;

    void reset(std::uint64_t to = 0)
    {
        document.reset();
        key = to;
    }
};

struct HeldPicture {
    std::optional<ImageDecoding::ImageFile> file;
    Mapping bytes;
    std::uint64_t key = 0;

    void reset(std::uint64_t to = 0)
    {
        file.reset();
        bytes.unmap();
        key = to;
    }
};

// Sends the reply, and the pixels of an image after it. False when the asking process has gone.
bool answer(int socket, PageHelper::Answer answer, const GrayImage* image = nullptr, QSize pixels = {},
            QSizeF points = {})
{
    WireReply reply{std::int32_t(answer), 0, 0, pixels.width(), pixels.height(), 0, points.width(), points.height()};
    if (image) {
        reply.width = std::int32_t(image->width());
        reply.height = std::int32_t(image->height());
    }
    return sendAll(socket, &reply, sizeof(reply))
        && (!image || sendAll(socket, image->data(), image->pixels().size()));
}

// The address space a question may take beyond MuPDF's own allocations, or beyond what an
// image page's budget judged: the thread that watches a run (its stack), the pixels sent
// back, and what decoders allocate outside MuPDF (the system's JPEG 2000 decoder keeps each
// sample in 4 bytes of its own: 100 MB for a 300-dpi colour page).
constexpr std::size_t memoryMargin = std::size_t(384) << 20;
// An image page has no drawing ceiling: a CMYK page at the caps takes 7–10 s to decode here.
// The system's limit is for a helper whose asker is gone.
constexpr int pictureSeconds = 120;

bool answerDrawing(int socket, const WireQuestion& question, int handed, HeldDocument& held)
{
    using PageHelper::Answer;
    using PageHelper::Kind;
    MuPdf::setAllocationCap(PageHelper::drawingMemory);
    MuPdf::clearAllocationRefusals();
    limitQuestion(PageHelper::drawingMemory + memoryMargin, question.ceilingMilliseconds / 1000 + 1);
    if (handed >= 0) {
        held.reset(question.source);
        auto opened = PdfDocument::openHanded(handed);
        if (opened)
            held.document.emplace(std::move(opened).value());
    }
    if (!held.document)
        return answer(socket, MuPdf::allocationRefused() ? Answer::overBudget : Answer::nothing);
    const PdfDocument& document = *held.document;
    const PdfDocument::DrawingBudget budget{question.contentTokens, question.drawingCalls, question.paintedPages,
                                            question.ceilingMilliseconds};
    std::optional<GrayImage> image;
    std::optional<PdfDocument::DrawnImage> drawn;
    switch (Kind(question.kind)) {
    case Kind::render: image = document.render(question.index, question.width, question.height); break;
    case Kind::drawing:
        image = document.renderByDrawing(question.index, question.width, question.height, budget);
        break;
    case Kind::soleJpeg: image = document.soleJpegDecoded(question.index, question.width, question.height); break;
    case Kind::soleImage: drawn = document.soleImage(question.index); break;
    case Kind::imagePage: break;
    }
    // A page MuPDF went on with after an allocation was refused is drawn only in part.
    if (document.overDrawingBudget(question.index) || MuPdf::allocationRefused()) {
        // What such a page took goes back to the system before the next question.
        malloc_trim(0);
        return answer(socket, Answer::overBudget);
    }
    if (image)
        return answer(socket, Answer::image, &*image);
    if (drawn)
        return answer(socket, Answer::drawnImage, nullptr, drawn->pixels, drawn->points);
    return answer(socket, Answer::nothing);
}

bool answerPicture(int socket, const WireQuestion& question, int handed, HeldPicture& held)
{
    using PageHelper::Answer;
    if (handed >= 0)
        held.reset(question.source);
    const bool mapped = handed >= 0 && held.bytes.map(handed);
    limitQuestion(std::size_t(std::max<std::int64_t>(question.peakBytes, 0)) + memoryMargin, pictureSeconds);
    if (mapped)
        held.file = ImageDecoding::ImageFile::open(held.bytes.bytes(), question.width);
    if (!held.file)
        return answer(socket, Answer::unreadable);
    Result<GrayImage, ImageDecoding::PageFailure> page = held.file->page(question.index);
    // What the decoding held goes back to the system before the next question.
    malloc_trim(0);
    if (page)
        return answer(socket, Answer::image, &page.value());
    return answer(socket, page.error() == ImageDecoding::PageFailure::tooLarge ? Answer::tooLarge : Answer::unreadable);
}

int answerQuestions(int socket);

// Forks a helper answering on `socket`, and says its process id on `control`. Only a
// process of one thread forks: it then holds no lock another thread could have been holding.
// False when the asking process has gone.
bool forkHelper(int control, int socket)
{
    pid_t pid = -1;
    // (Where the threads can't be listed, none was started here: nothing in the program starts
    // one before it answers a page.)
    const bool alone = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <= 1;
    if (socket >= 0 && alone)
        pid = ::fork();
    if (pid == 0) {
        ::close(control);
        ::signal(SIGCHLD, SIG_DFL);
        ::_exit(answerQuestions(socket));
    }
    if (socket >= 0)
        ::close(socket);
    WireReply reply{};
    reply.process = pid > 0 ? std::int32_t(pid) : -1;
    return sendAll(control, &reply, sizeof(reply));
}

// The questions that come on `socket`, answered until it closes; the exit status.
int answerQuestions(int socket)
{
    HeldDocument document;
    HeldPicture picture;
    for (;;) {
        WireQuestion question{};
        int handed = -1;
        if (!receive(socket, question, handed))
            return 0;
        if (question.kind == forkKind) {
            if (!forkHelper(socket, handed))
                return 0;
            continue;
        }
        if (question.kind == forgetKind) {
            // No answer: the asking side has let go already.
            if (handed >= 0)
                ::close(handed);
            if (document.key == question.source)
                document.reset();
            if (picture.key == question.source)
                picture.reset();
            continue;
        }
        const bool drawing = isDrawing(PageHelper::Kind(question.kind));
        if ((question.handed != 0) != (handed >= 0) || (handed < 0 && (drawing ? document.key : picture.key) != question.source)) {
            // The source's descriptor lost on the way (this process at its limit of open
            // files), or a question about a source it doesn't hold: answered from what it
            // holds, it would be another file's page. Ending has the asker hand the bytes
            // to a new helper.
            if (handed >= 0)
                ::close(handed);
            return 0;
        }
        const bool sent = drawing ? answerDrawing(socket, question, handed, document)
                                  : answerPicture(socket, question, handed, picture);
        if (!sent)
            return 0;
    }
}

} // namespace

namespace PageHelper {

Source::Source()
    : m_key(nextSourceKey.fetch_add(1))
{
    if (!helperProcess)
        Pool::instance().born(m_key);
}

Source::~Source()
{
    if (!helperProcess)
        Pool::instance().gone(m_key);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::shared_ptr<Source> Source::ofFile(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    std::shared_ptr<Source> source(new Source);
    std::call_once(source->m_made, [&] { source->m_descriptor = descriptor; });
    return source;
}

std::shared_ptr<Source> Source::ofBytes(const QByteArray& bytes)
{
    std::shared_ptr<Source> source(new Source);
    source->m_bytes = bytes;
    return source;
}

int Source::descriptor() const
{
    std::call_once(m_made, [this] {
        const int file = ::memfd_create("ovelle-pages-source", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (file < 0)
            return;
        if (FileWriting::writeAll(file, m_bytes)) {
            ::close(file);
            return;
        }
        // Sealed: what the helpers map can't change or shrink under them.
        ::fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
        m_descriptor = file;
        // The memory file holds them now.
        m_bytes = QByteArray();
    });
    return m_descriptor;
}

Reply ask(const Source& source, const Question& question, std::stop_token stop)
{
    const auto started = std::chrono::steady_clock::now();
    Question asked = question;
    // A helper that ends under a question is asked again once, of a helper started for it
    // (within what is left of the ceiling): a waiting helper can end just as it is taken (the
    // system's OOM killer), and its page is no page that can't be drawn. A page that ends its
    // helper ends the second too.
    for (int attempt = 0;; ++attempt) {
        if (stop.stop_requested())
            return {Answer::cancelled};
        if (!helperProgram())
            return {Answer::unavailable};
        std::unique_ptr<Helper> helper = Pool::instance().take(source.key(), attempt > 0);
        // The program is there, yet no helper could be had (the system out of processes or
        // memory): the page can't be drawn now. Drawn here, it would be held to nothing.
        if (!helper)
            return {Answer::ended};
        Reply reply = helper->ask(source, asked, stop);
        // One ended for its question (the ceiling, the stop, a crash) is not kept.
        if (helper->alive())
            Pool::instance().giveBack(std::move(helper));
        if (reply.answer != Answer::ended || attempt > 0)
            return reply;
        if (isDrawing(question.kind)) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            asked.ceilingMilliseconds = question.ceilingMilliseconds - int(spent.count());
            if (asked.ceilingMilliseconds <= 0)
                return reply;
        }
    }
}

void prepare()
{
    if (!helperProcess)
        Pool::instance().prepare();
}

bool inHelper()
{
    return helperProcess;
}

int serve(int socket)
{
    helperProcess = true;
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
    MuPdf::countAllocations();
    // Made here, once: the helpers forked from this process find it made.
    MuPdf::context();
    // The helpers forked from this process are ended by the process that asked for them;
    // the system takes them off the process table, as nothing here waits for them.
    ::signal(SIGCHLD, SIG_IGN);
    return answerQuestions(socket);
}

} // namespace PageHelper
