// ovelle-dev watch: runs a command and measures the whole tree of processes it starts, as
// grading does with its page helpers (forked by a helper program the run starts, and
// reaped by nobody who waits for them): wall time, CPU time and the peak of their memory
// summed, counting shared pages once (PSS).
#include "Command.h"

#include <QFile>
#include <QDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const QString usage = QStringLiteral(
    "watch [--interval MS] [--timeout S] [--linger S] [--report FILE] [--list] -- COMMAND [ARGUMENT…]\n"
    "      Runs COMMAND, samples every MS ms (25) the PSS of it and of every process it starts and theirs\n"
    "      (orphans stay in the tree), and prints wall time, the tree's CPU time and the peak of the PSS summed.\n"
    "      A tree still running after S s (none) is killed; processes left when COMMAND ends are waited for\n"
    "      up to --linger S (10), then killed. --report writes the figures as key=value lines; --list lists\n"
    "      each process seen, with its CPU time as last seen. The CPU time is what the system counted for every\n"
    "      process reaped by a parent that waited for it, and, for those the system reaped itself (children of a\n"
    "      parent that ignores them, as the page helpers are), their own time at the last sample.");

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A process as one sample sees it. Its start time tells a process from a later one that
// got the same number.
struct Seen {
    QByteArray name;
    // In clock ticks since boot, as /proc gives it; 0 marks an entry that no sample has filled
    // yet.
    unsigned long long start = 0;
    double cpu = 0;               // its own user and system time, seconds
    bool parentIgnoresChildren = false;  // its end is reaped by the system: nobody's rusage counts it
};

// The processes started by `process` and theirs, and so on.
void addDescendants(int process, std::vector<int>& found)
{
    // The children file belongs to a thread, not to the whole process, so every thread's list has
    // to be read to find children started off the main thread.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(process);
    for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + QLatin1Char('/') + thread + QStringLiteral("/children"));
        // A thread or process can end between the listing and this open; it is then skipped.
        if (!children.open(QIODevice::ReadOnly))
            continue;
        // The list is numbers separated by spaces. An empty piece, as after a trailing space,
        // converts to 0 and is dropped by the check below.
        for (const QByteArray& child : children.readAll().split(' ')) {
            const int pid = child.trimmed().toInt();
            if (pid > 0) {
                found.push_back(pid);
                addDescendants(pid, found);
            }
        }
    }
}

// An unreadable file gives an empty array, so the parsers below treat a process that has gone like
// one with nothing to report.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fields of /proc/<pid>/stat after the command name: [0] is the state (field 3).
QList<QByteArray> statFields(int pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name stands in parentheses and may itself hold spaces or a ')', so the split
    // starts after the last one. For "12 (a) b) S 1 …" the first two fields are "S" and "1"; field
    // n of the line is at index n - 3.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
}

QByteArray processName(int pid)
{
    return readAll(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed();
}

// Whether `pid` has SIGCHLD ignored: its children are reaped by the system as they end.
bool ignoresChildren(int pid)
{
    const QByteArray status = readAll(QStringLiteral("/proc/%1/status").arg(pid));
    const qsizetype at = status.indexOf("\nSigIgn:");
    if (at < 0)
        return false;
    const qsizetype end = status.indexOf('\n', at + 1);
    bool ok = false;
    // The mask is hexadecimal, with signal n at bit n - 1. Where SIGCHLD is 17, a mask of 10000
    // has bit 16 set and the answer is true.
    const qulonglong mask = status.mid(at + 8, end - at - 8).trimmed().toULongLong(&ok, 16);
    return ok && (mask >> (SIGCHLD - 1) & 1);
}

// Kilobytes of PSS; 0 when the process is gone.
long long pssKilobytes(int pid)
{
    const QByteArray rollup = readAll(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    // The newline before and the colon after keep this from matching other entries such as SwapPss
    // or Pss_Anon.
    const qsizetype at = rollup.indexOf("\nPss:");
    if (at < 0)
        return 0;
    const qsizetype end = rollup.indexOf("kB", at);
    return rollup.mid(at + 5, end - at - 5).trimmed().toLongLong();
}

double rusageSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int run(const QStringList& arguments)
{
    // Only the first "--" splits the line; a later one is passed on to the command as its own
    // argument.
    const int split = int(arguments.indexOf(QStringLiteral("--")));
    if (split < 0 || split + 1 >= arguments.size()) {
        Command::err(QStringLiteral("usage: ovelle-dev ") + usage);
        return 2;
    }
    Command::Arguments args(arguments.mid(0, split));
    // The clamp keeps 0 or a negative interval from making the loop below spin: 0 becomes 5 ms.
    const int interval = int(std::clamp<long long>(args.integer(QStringLiteral("--interval")).value_or(25), 5, 1000));
    const auto timeout = args.integer(QStringLiteral("--timeout"));
    const double linger = double(args.integer(QStringLiteral("--linger")).value_or(10));
    const auto reportPath = args.value(QStringLiteral("--report"));
    const bool list = args.flag(QStringLiteral("--list"));
    if (args.failed() || !args.unknownFlags().isEmpty() || !args.positionals().isEmpty()) {
        Command::err(args.failed() ? args.error() : QStringLiteral("usage: ovelle-dev ") + usage);
        return 2;
    }

    // Orphans (the helpers' program once the app is gone) come to this process, so they stay
    // in the tree and are waited for.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Owns the bytes that argv points into, so it is filled completely before the pointers are
    // taken and lives past the spawn.
    std::vector<QByteArray> storage;
    for (const QString& part : arguments.mid(split + 1))
        storage.push_back(QFile::encodeName(part));
    std::vector<char*> argv;
    for (QByteArray& part : storage)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    const Clock::time_point started = Clock::now();
    pid_t root = -1;
    // posix_spawnp returns the error number itself instead of setting errno, so the result goes
    // straight to strerror.
    if (const int error = posix_spawnp(&root, argv[0], nullptr, nullptr, argv.data(), environ)) {
        Command::err(QStringLiteral("Couldn\u2019t start %1: %2").arg(QString::fromLocal8Bit(argv[0]), QString::fromLocal8Bit(strerror(error))));
        return 1;
    }
    // A descriptor that becomes readable when the command ends, so the loop can wake before its
    // interval is over. The command can't have been reaped yet, so its number still means it. If
    // the call fails, the loop only sleeps between samples.
    const int rootEnd = int(::syscall(SYS_pidfd_open, root, 0));

    std::map<int, Seen> seen;
    std::set<int> reapedHere;
    long long peakKilobytes = 0;
    int mostProcesses = 0;
    // Stays negative until the command itself is reaped; the loop uses this to tell whether it is
    // still running.
    double wall = -1;
    int status = 0;
    bool timedOut = false;
    int lingering = 0;
    double lingered = 0;
    bool lingerKilled = false;

    const auto reap = [&] {
        for (;;) {
            int childStatus = 0;
            const pid_t pid = ::waitpid(-1, &childStatus, WNOHANG);
            // 0 means that children remain but none has ended, -1 that there are none or the call
            // failed; either way there is nothing more to collect now.
            if (pid <= 0)
                return;
            reapedHere.insert(pid);
            if (pid == root) {
                wall = secondsSince(started);
                status = childStatus;
            }
        }
    };
    const auto sample = [&] {
        std::vector<int> tree;
        // The walk starts at this process rather than at the command, because adopted orphans hang
        // directly below it.
        addDescendants(int(::getpid()), tree);
        long long kilobytes = 0;
        int alive = 0;
        const double tick = double(sysconf(_SC_CLK_TCK));
        for (const int pid : tree) {
            // The process may have gone since the walk; index 19 is the last one read, so fewer
            // than 20 fields can't be used.
            const QList<QByteArray> fields = statFields(pid);
            if (fields.size() < 20)
                continue;
            // utime, stime and starttime are fields 14, 15 and 22 of the whole line.
            Seen now;
            now.start = fields[19].toULongLong();
            now.cpu = (fields[11].toDouble() + fields[12].toDouble()) / tick;
            now.parentIgnoresChildren = ignoresChildren(fields[1].toInt());
            // A zombie has no memory left to count, but its CPU time can still be read, so it is
            // recorded below all the same.
            if (fields[0] != "Z") {
                kilobytes += pssKilobytes(pid);
                ++alive;
            }
            Seen& known = seen[pid];
            // A new entry has start 0 and a reused number has another start time, so both are
            // filled afresh here. The name is read only at this point.
            if (known.start != now.start) {
                known = now;
                known.name = processName(pid);
            }
            known.cpu = std::max(known.cpu, now.cpu);
            // The latest value replaces the old one because the parent can change: an orphan
            // adopted by this process is judged by this process's own signal setting.
            known.parentIgnoresChildren = now.parentIgnoresChildren;
        }
        // The peak of the sums, not the sum of each process's peak: samples of 300 + 100 and 200 +
        // 250 give 450, not 550.
        peakKilobytes = std::max(peakKilobytes, kilobytes);
        mostProcesses = std::max(mostProcesses, alive);
    };
    const auto killTree = [&] {
        std::vector<int> tree;
        addDescendants(int(::getpid()), tree);
        for (const int pid : tree)
            ::kill(pid, SIGKILL);
    };

    double rootEndedAt = -1;
    for (;;) {
        pollfd wait{rootEnd, POLLIN, 0};
        // Once the command has ended its descriptor stays readable and poll would return at once,
        // so later rounds sleep instead.
        if (rootEnd >= 0 && wall < 0)
            ::poll(&wait, 1, interval);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(interval));
        // Sampling comes before reaping: an ended child is still a zombie here with its final CPU
        // time readable, and reaping removes it.
        sample();
        reap();
        if (wall >= 0) {
            std::vector<int> left;
            addDescendants(int(::getpid()), left);
            if (rootEndedAt < 0) {
                // Runs once, in the round that reaps the command, so the count is of processes
                // alive just after it ended, without zombies.
                rootEndedAt = wall;
                lingering = int(std::count_if(left.begin(), left.end(), [](int pid) {
                    const QList<QByteArray> fields = statFields(pid);
                    return !fields.isEmpty() && fields[0] != "Z";
                }));
            }
            lingered = secondsSince(started) - rootEndedAt;
            // The only way out of the loop. Zombies also count as left, so they are reaped in a
            // later round before the figures are made.
            if (left.empty())
                break;
            // With a linger of 10, a command that ended at 3 s has its leftovers killed from 13 s
            // on. The kill is repeated each round until the tree is empty, which catches processes
            // started while the last list was being walked.
            if (lingered >= linger) {
                lingerKilled = true;
                killTree();
            }
        } else if (timeout && secondsSince(started) >= double(*timeout)) {
            timedOut = true;
            killTree();
        }
    }
    if (rootEnd >= 0)
        ::close(rootEnd);

    // What the system counted for every process reaped by a parent that waited for it, up
    // to this one; the rest (the helpers, reaped by the system) as last seen.
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    double cpu = rusageSeconds(children);
    // A process reaped here is already in the children's total, so adding its sampled time would
    // count it twice, even if its earlier parent ignored SIGCHLD.
    for (const auto& [pid, process] : seen)
        if (process.parentIgnoresChildren && !reapedHere.count(pid))
            cpu += process.cpu;

    if (list)
        for (const auto& [pid, process] : seen)
            Command::err(QStringLiteral("watch: process %1 %2, CPU %3 s%4")
                             .arg(pid)
                             .arg(QString::fromLocal8Bit(process.name))
                             .arg(process.cpu, 0, 'f', 2)
                             .arg(process.parentIgnoresChildren ? QStringLiteral(" (its parent leaves it to the system)")
                                                                : QString()));
    // The time limit is tested first, as a command killed for it would otherwise read as killed by
    // signal 9. The limit is dereferenced only when timedOut is set, which needs a limit to be
    // present.
    const QString ending = timedOut ? QStringLiteral("over %1 s (killed at the time limit)").arg(*timeout)
        : WIFSIGNALED(status)       ? QStringLiteral("killed by signal %1").arg(WTERMSIG(status))
                                    : QStringLiteral("exit %1").arg(WEXITSTATUS(status));
    QString leftOver;
    if (lingering > 0)
        leftOver = lingerKilled ? QStringLiteral("; %1 outlived it and were killed %2 s later").arg(lingering).arg(lingered, 0, 'f', 1)
                                : QStringLiteral("; %1 outlived it by %2 s").arg(lingering).arg(lingered, 0, 'f', 2);
    Command::err(QStringLiteral("watch: wall %1 s, CPU %2 s, peak PSS %3 MB, %4 processes at most, %5 in all; %6%7")
                     .arg(wall, 0, 'f', 2)
                     .arg(cpu, 0, 'f', 1)
                     .arg(double(peakKilobytes) / 1024, 0, 'f', 0)
                     .arg(mostProcesses)
                     .arg(seen.size())
                     .arg(ending, leftOver));
    if (reportPath) {
        // Here a command ended by a signal has exit=-1, while the value returned below is 128 plus
        // the signal.
        const QString report = QStringLiteral("wall=%1\ncpu=%2\npeak_pss_mb=%3\nmost_processes=%4\nprocesses=%5\n"
                                              "timed_out=%6\nexit=%7\nlingering=%8\nlingered=%9\n")
                                   .arg(wall, 0, 'f', 3)
                                   .arg(cpu, 0, 'f', 2)
                                   .arg(double(peakKilobytes) / 1024, 0, 'f', 1)
                                   .arg(mostProcesses)
                                   .arg(seen.size())
                                   .arg(timedOut ? 1 : 0)
                                   .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1)
                                   .arg(lingering)
                                   .arg(lingered, 0, 'f', 2);
        // A report that can't be written makes the run fail with 1, whatever the command's own
        // status was.
        if (!Command::writeFile(*reportPath, report.toUtf8()))
            return 1;
    }
    // The same status that the timeout utility gives for a command over its limit.
    if (timedOut)
        return 124;
    // Passes the command's own status on; a death by signal follows the shell convention, so
    // SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const Command::Registration registration(QStringLiteral("watch"), usage, run);

} // namespace
