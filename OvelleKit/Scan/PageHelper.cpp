#include "Scan/PageHelper.h"

#include "Support/FileWriting.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Where the helper program lies from the directory of the program that starts it: set by
// the build from the install layout (bin/ to libexec/ovelle/), which the build tree mirrors.
#ifndef OVELLE_PAGES_FROM_BIN
#define OVELLE_PAGES_FROM_BIN "../libexec/ovelle"
#endif

namespace {

Q_LOGGING_CATEGORY(lcPageHelper, "ovelle.pagehelper", QtWarningMsg)

using Clock = std::chrono::steady_clock;
using PageHelper::Answer;
using PageHelper::Trouble;
using PageWire::Kind;

// How often a wait looks at the stop token.
constexpr auto stopInterval = std::chrono::milliseconds(50);
// How long the zygote may take to answer a fork: it answers at once once its libraries are
// loaded, which takes about 50 ms of CPU (a cold disk, a machine loaded many times over: a
// few seconds). One that says nothing by then is stalled, and is ended.
constexpr auto zygoteDeadline = std::chrono::seconds(20);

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

bool isDocumentKind(Kind kind)
{
    return !PageWire::isAboutPicture(kind);
}

// What the attempts at one question have used of its ceilings, so that asking it again of a
// fresh helper never gives it more time than once.
struct Spent {
    Clock::duration question{};               // of the question's own ceiling
    std::optional<Clock::duration> decoding;  // a picture page's decoding ceiling, once its header is read
    Clock::duration decoded{};                // of that
};

// Why a system call that makes a process, a socket or a descriptor failed: the system short
// of something (the helper can't be had now), or the program itself missing or not runnable.
Trouble troubleOf(int error)
{
    switch (error) {
    case ENOENT:
    case EACCES:
    case ENOEXEC:
    case ELIBBAD:
    case ENOTDIR:
        return Trouble::broken;
    default:
        return Trouble::unavailable;
    }
}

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
            qCWarning(lcPageHelper, "%s is missing: no scan can be read", path.c_str());
            return std::nullopt;
        }
        return path;
    }();
    return found;
}

// How a wait ended.
enum class Heard { answered, timedOut, cancelled, ended };

// Waits until `socket` can be read or written (`events`), until `deadline` or `stop`.
Heard await(int socket, short events, std::optional<Clock::time_point> deadline, const std::stop_token& stop)
{
    for (;;) {
        if (stop.stop_requested())
            return Heard::cancelled;
        auto wait = stopInterval;
        if (deadline) {
            const auto now = Clock::now();
            if (now >= *deadline)
                return Heard::timedOut;
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
        }
        pollfd ready{socket, events, 0};
        const int polled = ::poll(&ready, 1, int(wait.count()));
        if (polled > 0)
            return Heard::answered;
        if (polled < 0 && errno != EINTR)
            return Heard::ended;
    }
}

// Sends all of `size` bytes on a socket that doesn't block, with `descriptor` beside the
// first of them when it is not -1, waiting for room until `deadline` or `stop`.
Heard sendAll(int socket, const void* bytes, std::size_t size, int descriptor,
              std::optional<Clock::time_point> deadline, const std::stop_token& stop)
{
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t sent = PageWire::sendPart(socket, at, size, descriptor, MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const Heard heard = await(socket, POLLOUT, deadline, stop); heard != Heard::answered)
                return heard;
            continue;
        }
        if (sent <= 0)
            return Heard::ended;
        descriptor = -1;
        at += sent;
        size -= std::size_t(sent);
    }
    return Heard::answered;
}

// Reads `size` bytes into `into`, waiting until `deadline` (none: no deadline) or `stop`.
Heard readAll(int socket, void* into, std::size_t size, std::optional<Clock::time_point> deadline,
              const std::stop_token& stop)
{
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::recv(socket, at, size, MSG_DONTWAIT);
        if (got > 0) {
            at += got;
            size -= std::size_t(got);
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return Heard::ended;
        if (const Heard heard = await(socket, POLLIN, deadline, stop); heard != Heard::answered)
            return heard;
    }
    return Heard::answered;
}

// What forking a helper came to.
struct Forked {
    std::optional<pid_t> pid;
    Trouble trouble = Trouble::unavailable;
    bool cancelled = false;
};

// The process the helpers are forked from: the program started once, which loads its
// libraries and makes MuPDF's context once, and answers nothing but requests to fork. Starting
// the program costs about 50 ms of CPU (its libraries' loading and linking), where a fork of
// it costs about 1 ms and shares what it loaded. It ends at the end of its socket, when this
// process ends however it ends, and its helpers end with it.
class Zygote {
public:
    // Starts the program, without waiting for it to be ready.
    std::optional<Trouble> start();
    bool alive();
    // A new helper answering on `socket` (the helper's end, handed to it).
    Forked fork(int socket, const std::stop_token& stop);

private:
    // Ends it, and keeps how it ended when it ends by itself: one whose socket has ended
    // (`exiting`) is waited for a moment, so that its exit status can say why.
    void end(bool exiting = false);
    // How it ended, once it has: a program that exits on its own before it has answered
    // anything can't run here.
    Trouble ending();

    pid_t m_pid = -1;
    pid_t m_owner = -1;  // the process that started it: a fork of that (a test's child) leaves it be
    int m_socket = -1;
    bool m_answered = false;  // it has answered a fork since it started
    std::optional<int> m_status;  // how it ended, when this process reaped it
};

std::optional<Trouble> Zygote::start()
{
    const std::optional<std::string> program = helperProgram();
    if (!program)
        return Trouble::broken;
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return troubleOf(errno);
    int theirs = ends[1];
    if (theirs == PageWire::zygoteSocket) {
        // dup2 onto itself would leave close-on-exec set.
        theirs = ::fcntl(ends[1], F_DUPFD_CLOEXEC, PageWire::zygoteSocket + 1);
        const int error = errno;
        ::close(ends[1]);
        if (theirs < 0) {
            ::close(ends[0]);
            return troubleOf(error);
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, theirs, PageWire::zygoteSocket);
    // Nothing else of this process goes along, whatever was opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, PageWire::zygoteSocket + 1);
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
        return troubleOf(failed);
    }
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    m_pid = pid;
    m_owner = ::getpid();
    m_socket = ends[0];
    m_answered = false;
    m_status.reset();
    return std::nullopt;
}

void Zygote::end(bool exiting)
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    if (m_pid > 0 && m_owner == ::getpid()) {
        int status = 0;
        pid_t reaped = ::waitpid(m_pid, &status, WNOHANG);
        for (int tries = 0; reaped == 0 && exiting && tries < 100; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            reaped = ::waitpid(m_pid, &status, WNOHANG);
        }
        if (reaped == 0) {
            ::kill(m_pid, SIGKILL);
            do
                reaped = ::waitpid(m_pid, &status, 0);
            while (reaped < 0 && errno == EINTR);
        } else if (reaped == m_pid) {
            m_status = status;
        }
    }
    m_pid = -1;
}

Trouble Zygote::ending()
{
    // A program that exits by itself before its first answer (the loader's 127 for a library
    // it can't find, a crash while loading) is no program that runs here.
    if (m_status && !m_answered && (WIFEXITED(*m_status) || (WIFSIGNALED(*m_status) && WTERMSIG(*m_status) != SIGKILL))) {
        qCWarning(lcPageHelper, "the page helper ended as it started (%s %d)",
                  WIFEXITED(*m_status) ? "exit status" : "signal",
                  WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : WTERMSIG(*m_status));
        return Trouble::broken;
    }
    return Trouble::unavailable;
}

bool Zygote::alive()
{
    if (m_pid <= 0)
        return false;
    if (m_owner == ::getpid()) {
        int status = 0;
        const pid_t reaped = ::waitpid(m_pid, &status, WNOHANG);
        if (reaped == 0)
            return true;
        if (reaped == m_pid)
            m_status = status;
    }
    // Ended and reaped just now, or another process's (this is a fork of the one that
    // started it): either way not to be signalled or waited for again, as its number may
    // already be another child's.
    m_pid = -1;
    end();
    return false;
}

Forked Zygote::fork(int socket, const std::stop_token& stop)
{
    Forked forked;
    // A zygote that ended since it was last asked (killed from outside) is started again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!alive()) {
            if (const std::optional<Trouble> trouble = start()) {
                forked.trouble = *trouble;
                return forked;
            }
        }
        PageWire::Question question{};
        question.kind = std::uint32_t(Kind::fork);
        PageWire::Reply reply{};
        const auto deadline = Clock::now() + zygoteDeadline;
        Heard heard = sendAll(m_socket, &question, sizeof(question), socket, deadline, stop);
        if (heard == Heard::answered)
            heard = readAll(m_socket, &reply, sizeof(reply), deadline, stop);
        if (heard == Heard::answered) {
            m_answered = true;
            if (reply.process > 0)
                forked.pid = pid_t(reply.process);
            else
                forked.trouble = Trouble::unavailable;
            return forked;
        }
        // Stopped or cancelled while it was asked: its answer, were it to come, would be
        // taken for the next one's. It is ended, and started afresh when next asked.
        if (heard == Heard::timedOut)
            qCWarning(lcPageHelper, "the page helper didn’t answer in time, and was ended");
        end(heard == Heard::ended);
        if (heard == Heard::cancelled) {
            forked.cancelled = true;
            return forked;
        }
        forked.trouble = heard == Heard::timedOut ? Trouble::unavailable : ending();
        if (forked.trouble == Trouble::broken || heard == Heard::timedOut)
            return forked;
    }
    return forked;
}

// A helper: a process forked from the zygote, answering on a socket of its own.
class Helper {
public:
    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() { end(); }

    // Has one forked.
    Forked start(Zygote& zygote, const std::stop_token& stop);
    // Whether the helper is still there to ask: one that ended while it waited for a question
    // (the system's OOM killer, a kill from outside) is let go, not blamed on the next question.
    bool alive();
    // The question asked, answered within what `spent` leaves of its ceiling; a helper that
    // doesn't hold the source is first handed it, within the question's reopening. Picture
    // pages take their room and their decoding's ceiling through `room`.
    PageHelper::Reply ask(const PageHelper::Source& source, const PageHelper::Question& question,
                          const std::stop_token& stop, const PageHelper::TakeRoom& room, Spent& spent);
    // Whether it holds the source of `key` open, as a document or as a picture.
    bool holds(std::uint64_t key) const { return key != 0 && (m_document == key || m_picture == key); }
    std::uint64_t heldDocument() const { return m_document; }
    std::uint64_t heldPicture() const { return m_picture; }
    // Lets go of the source of `key`: its bytes are gone from the asking side.
    void forget(std::uint64_t key);

private:
    void end();

    // The zygote's child, not this process's: it is signalled through a descriptor of its
    // own, which stays its own whatever process id the system gives out next.
    int m_process = -1;
    pid_t m_owner = -1;  // the process that asked for it: a fork of that leaves it be
    int m_socket = -1;
    std::uint64_t m_document = 0;  // the sources the helper holds open
    std::uint64_t m_picture = 0;
};

Forked Helper::start(Zygote& zygote, const std::stop_token& stop)
{
    Forked failed;
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        failed.trouble = troubleOf(errno);
        return failed;
    }
    Forked forked = zygote.fork(ends[1], stop);
    ::close(ends[1]);
    if (!forked.pid) {
        ::close(ends[0]);
        return forked;
    }
    // The forked helper lives until this end of its socket closes: it can't end and hand its
    // process id to another before the descriptor is taken here.
    const int process = openProcess(*forked.pid);
    if (process < 0) {
        failed.trouble = troubleOf(errno);
        ::close(ends[0]);
        return failed;
    }
    m_process = process;
    m_owner = ::getpid();
    m_socket = ends[0];
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    m_document = 0;
    m_picture = 0;
    return forked;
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

// The largest payloads a helper may send: a summary of the most pages a walk finds, a byte a
// page; a helper that says more is not to be trusted with this process's memory.
constexpr std::int64_t largestPayload =
    std::int64_t(sizeof(PageWire::PdfSummary)) + std::int64_t(sizeof(PageWire::PdfPage)) * 100000;

PageHelper::Reply Helper::ask(const PageHelper::Source& source, const PageHelper::Question& question,
                              const std::stop_token& stop, const PageHelper::TakeRoom& room, Spent& spent)
{
    using PageHelper::Reply;
    if (stop.stop_requested())
        return {Answer::cancelled};
    if (!alive())
        return {Answer::trouble, {}, {}, {}, {}, Trouble::stopped};
    const bool document = isDocumentKind(question.kind);
    const bool opening = question.kind == Kind::openPdf || question.kind == Kind::openPicture;
    std::uint64_t& held = document ? m_document : m_picture;

    // Whatever ends a wait but an answer ends the helper too: a question left running would
    // answer the next one.
    const auto unanswered = [&](Heard heard) -> Reply {
        end();
        switch (heard) {
        case Heard::cancelled: return {Answer::cancelled};
        case Heard::timedOut: return {Answer::pastCeiling};
        default: return {Answer::trouble, {}, {}, {}, {}, Trouble::stopped};
        }
    };
    // The helper's CPU limit, the backstop for a question nobody ends (its asker gone): well
    // past the deadline this process ends it at, twice the time left and a second, so that
    // the deadline, not the limit, ends what the bytes ask for.
    const auto cpuSecondsUntil = [](Clock::time_point until) {
        const auto left = std::chrono::ceil<std::chrono::seconds>(until - Clock::now()).count();
        return std::int32_t(std::clamp<std::int64_t>(2 * left + 1, 1, INT_MAX / 2));
    };

    // A helper that doesn't hold the source opens it first, within the reopening: what
    // opening it once took, not the page's ceiling.
    int descriptor = -1;
    if (held != source.key()) {
        descriptor = source.descriptor();
        if (descriptor < 0)
            return {Answer::trouble, {}, {}, {}, {}, Trouble::unavailable};
    }
    if (descriptor >= 0 && !opening) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(question.reopeningMilliseconds, 0));
        PageWire::Question hold{};
        hold.kind = std::uint32_t(document ? Kind::holdPdf : Kind::holdPicture);
        hold.handed = 1;
        hold.source = source.key();
        hold.width = question.width;
        hold.cpuSeconds = cpuSecondsUntil(deadline);
        PageWire::Reply reply{};
        Heard heard = sendAll(m_socket, &hold, sizeof(hold), descriptor, deadline, stop);
        if (heard == Heard::answered)
            heard = readAll(m_socket, &reply, sizeof(reply), deadline, stop);
        if (heard != Heard::answered)
            return unanswered(heard);
        switch (PageWire::Answer(reply.answer)) {
        case PageWire::Answer::nothing: break;
        case PageWire::Answer::crashed: end(); return {Answer::crashed};
        case PageWire::Answer::pastCeiling: end(); return {Answer::pastCeiling};
        case PageWire::Answer::overBudget: return {Answer::overBudget};
        case PageWire::Answer::unreadable:
        case PageWire::Answer::locked: return {Answer::unreadable};
        default: return unanswered(Heard::ended);
        }
        held = source.key();
        descriptor = -1;
    }

    const auto started = Clock::now();
    const auto deadline = started + std::chrono::milliseconds(std::max(question.ceilingMilliseconds, 0)) - spent.question;
    std::optional<Clock::time_point> decodeStarted;
    std::optional<Clock::time_point> decodeDeadline;
    // What this attempt used of the ceilings, however it ends.
    struct Account {
        Spent& spent;
        Clock::time_point started;
        std::optional<Clock::time_point>& decodeStarted;
        ~Account()
        {
            const auto now = Clock::now();
            spent.question += decodeStarted.value_or(now) - started;
            if (decodeStarted)
                spent.decoded += now - *decodeStarted;
        }
    } account{spent, started, decodeStarted};

    PageWire::Question wire{std::uint32_t(question.kind), descriptor >= 0 ? 1u : 0u, source.key(), question.index,
                            question.width, question.height, question.contentTokens, question.drawingCalls,
                            question.ceilingMilliseconds, question.paintedPages, cpuSecondsUntil(deadline), 0};
    if (const Heard heard = sendAll(m_socket, &wire, sizeof(wire), descriptor, deadline, stop); heard != Heard::answered)
        return unanswered(heard);
    held = source.key();

    PageWire::Reply reply{};
    for (;;) {
        if (const Heard heard = readAll(m_socket, &reply, sizeof(reply), decodeDeadline.value_or(deadline), stop);
            heard != Heard::answered)
            return unanswered(heard);
        if (PageWire::Answer(reply.answer) != PageWire::Answer::room)
            break;
        // A picture page's header is read: its decoding waits for room, and is held to a
        // ceiling of its own from then on.
        if (document || !room || decodeStarted)
            return unanswered(Heard::ended);
        const std::optional<int> ceiling = room(reply.peakBytes, reply.pixels);
        if (!ceiling)
            return unanswered(Heard::cancelled);
        if (!spent.decoding)
            spent.decoding = std::chrono::milliseconds(*ceiling);
        decodeStarted = Clock::now();
        decodeDeadline = *decodeStarted + *spent.decoding - spent.decoded;
        PageWire::Question go{};
        go.kind = std::uint32_t(Kind::go);
        go.source = source.key();
        go.cpuSeconds = cpuSecondsUntil(*decodeDeadline);
        if (const Heard heard = sendAll(m_socket, &go, sizeof(go), -1, *decodeDeadline, stop); heard != Heard::answered)
            return unanswered(heard);
    }
    const auto until = decodeDeadline.value_or(deadline);
    Reply answered{Answer::nothing};
    switch (PageWire::Answer(reply.answer)) {
    case PageWire::Answer::image: {
        // Only the size asked for: a helper that answers otherwise is not to be trusted
        // with this process's memory.
        const bool asked = document ? reply.width == question.width && reply.height == question.height
                                    : reply.width >= 1 && reply.height >= 1 && reply.width <= question.width
                                          && reply.height <= question.width;
        if (!asked)
            return unanswered(Heard::ended);
        std::vector<std::uint8_t> pixels(std::size_t(reply.width) * std::size_t(reply.height));
        if (const Heard heard = readAll(m_socket, pixels.data(), pixels.size(), until, stop); heard != Heard::answered)
            return unanswered(heard);
        answered.answer = Answer::image;
        answered.image.emplace(reply.width, reply.height, std::move(pixels));
        break;
    }
    case PageWire::Answer::opened:
    case PageWire::Answer::pages: {
        if (reply.payload < 0 || reply.payload > largestPayload)
            return unanswered(Heard::ended);
        answered.payload = QByteArray(qsizetype(reply.payload), Qt::Uninitialized);
        if (const Heard heard = readAll(m_socket, answered.payload.data(), std::size_t(reply.payload), until, stop);
            heard != Heard::answered)
            return unanswered(heard);
        answered.answer = PageWire::Answer(reply.answer) == PageWire::Answer::opened ? Answer::opened : Answer::pages;
        break;
    }
    case PageWire::Answer::drawnImage:
        answered.pixels = QSize(reply.pixelsWidth, reply.pixelsHeight);
        answered.points = QSizeF(reply.pointsWidth, reply.pointsHeight);
        answered.answer = Answer::drawnImage;
        if (answered.pixels.isEmpty() || !(answered.points.width() > 0) || !(answered.points.height() > 0))
            answered = {Answer::nothing};
        break;
    case PageWire::Answer::nothing: answered.answer = Answer::nothing; break;
    case PageWire::Answer::overBudget: answered.answer = Answer::overBudget; break;
    case PageWire::Answer::unreadable: answered.answer = Answer::unreadable; break;
    case PageWire::Answer::tooLarge: answered.answer = Answer::tooLarge; break;
    case PageWire::Answer::locked: answered.answer = Answer::locked; break;
    case PageWire::Answer::pastCeiling:
        // Said by a helper the system ended at its CPU limit.
        end();
        answered.answer = Answer::pastCeiling;
        break;
    case PageWire::Answer::crashed:
        end();
        answered.answer = Answer::crashed;
        break;
    default: return unanswered(Heard::ended);
    }
    return answered;
}

void Helper::forget(std::uint64_t key)
{
    if (!holds(key) || !alive())
        return;
    PageWire::Question wire{};
    wire.kind = std::uint32_t(Kind::forget);
    wire.source = key;
    if (sendAll(m_socket, &wire, sizeof(wire), -1, Clock::now() + std::chrono::seconds(1), {}) != Heard::answered) {
        end();
        return;
    }
    if (m_document == key)
        m_document = 0;
    if (m_picture == key)
        m_picture = 0;
}

// What taking a helper came to.
struct Taken {
    std::unique_ptr<Helper> helper;
    Trouble trouble = Trouble::unavailable;
    bool cancelled = false;
};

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
    // waits, or any other waiting, or (or when `fresh`) a new one.
    Taken take(std::uint64_t key, bool fresh, const std::stop_token& stop)
    {
        Taken taken;
        if (!fresh) {
            std::lock_guard lock(m_mutex);
            std::erase_if(m_waiting, [](const auto& helper) { return !helper->alive(); });
            auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
                                      [&](const auto& helper) { return helper->holds(key); });
            if (found == m_waiting.end() && !m_waiting.empty())
                found = m_waiting.end() - 1;
            if (found != m_waiting.end()) {
                taken.helper = std::move(*found);
                m_waiting.erase(found);
                return taken;
            }
        }
        // One thread talks to the zygote at a time; the others wait their turn, and leave at
        // their stop.
        std::unique_lock forking(m_forking, std::defer_lock);
        while (!forking.try_lock_for(stopInterval)) {
            if (stop.stop_requested()) {
                taken.cancelled = true;
                return taken;
            }
        }
        auto helper = std::make_unique<Helper>();
        const Forked forked = helper->start(m_zygote, stop);
        if (!forked.pid) {
            taken.trouble = forked.trouble;
            taken.cancelled = forked.cancelled;
            return taken;
        }
        taken.helper = std::move(helper);
        return taken;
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

    // Starts the zygote when it isn't running, without waiting for it; not at all while
    // another thread is asking it.
    void prepare()
    {
        std::unique_lock forking(m_forking, std::try_to_lock);
        if (forking.owns_lock() && !m_zygote.alive())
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
    std::timed_mutex m_forking;  // the zygote, asked by one thread at a time
    Zygote m_zygote;
};

std::atomic<std::uint64_t> nextSourceKey{1};

} // namespace

namespace PageHelper {

QString troubleText(Trouble trouble, const QString& then)
{
    switch (trouble) {
    case Trouble::stopped:
        return QStringLiteral("The system stopped Ovelle’s page reader, perhaps for lack of memory. Close other programs, then %1.")
            .arg(then);
    case Trouble::unavailable:
        return QStringLiteral("Ovelle couldn’t start its page reader: the system is short of memory or processes. "
                              "Close other programs, then %1.")
            .arg(then);
    case Trouble::broken:
        return QStringLiteral("Ovelle’s page reader is missing or won’t start. Reinstall Ovelle, then %1.").arg(then);
    }
    return {};
}

Source::Source()
    : m_key(nextSourceKey.fetch_add(1))
{
    Pool::instance().born(m_key);
}

Source::~Source()
{
    Pool::instance().gone(m_key);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::shared_ptr<Source> Source::ofFile(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat info = {};
    if (::fstat(descriptor, &info) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    std::shared_ptr<Source> source(new Source);
    source->m_size = info.st_size;
    std::call_once(source->m_made, [&] { source->m_descriptor = descriptor; });
    return source;
}

std::shared_ptr<Source> Source::ofBytes(const QByteArray& bytes)
{
    std::shared_ptr<Source> source(new Source);
    source->m_bytes = bytes;
    source->m_size = bytes.size();
    return source;
}

std::int64_t Source::size() const
{
    return m_size;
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

Reply ask(const Source& source, const Question& question, std::stop_token stop, const TakeRoom& room)
{
    Spent spent;
    // A helper that ends under a question is asked again once, of a helper started for it,
    // within what is left of the same ceiling: a waiting helper can be ended just as it is
    // taken (the system's OOM killer), and its page is no page that can't be drawn. A question
    // that crashes a fresh helper too is the question's; one whose fresh helper is ended from
    // outside too is the system's.
    Reply reply{Answer::trouble};
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (stop.stop_requested())
            return {Answer::cancelled};
        Taken taken = Pool::instance().take(source.key(), attempt > 0, stop);
        if (taken.cancelled)
            return {Answer::cancelled};
        if (!taken.helper)
            return {Answer::trouble, {}, {}, {}, {}, taken.trouble};
        reply = taken.helper->ask(source, question, stop, room, spent);
        // One ended for its question (the ceiling, the stop, a crash) is not kept.
        if (taken.helper->alive())
            Pool::instance().giveBack(std::move(taken.helper));
        const bool again = reply.answer == Answer::crashed
            || (reply.answer == Answer::trouble && reply.trouble == Trouble::stopped);
        const bool timeLeft = spent.question < std::chrono::milliseconds(question.ceilingMilliseconds)
            && (!spent.decoding || spent.decoded < *spent.decoding);
        if (!again || !timeLeft)
            return reply;
    }
    return reply;
}

void prepare()
{
    Pool::instance().prepare();
}

int openingCeilingMilliseconds(std::int64_t bytes)
{
    // 10 s, and a second more for each megabyte: a 2.8 MB file of 100,000 cross-reference
    // sections took 29 s to open, where real files of hundreds of megabytes open in one.
    const std::int64_t milliseconds = 10000 + std::max<std::int64_t>(bytes, 0) / 1000;
    return int(std::min<std::int64_t>(milliseconds, 600000));
}

int pictureCeilingMilliseconds(std::int64_t pixels)
{
    // 10 s, and a second more for every 6 megapixels: 30 s at the caps.
    const std::int64_t milliseconds = 10000 + std::max<std::int64_t>(pixels, 0) / 6000;
    return int(std::min<std::int64_t>(milliseconds, 60000));
}

} // namespace PageHelper
