// The grading run on a class's scan as a copier makes it: one PDF of 200-dpi gray JPEG
// pages of a 50-question, 4-choice, 6-digit-ID test on US Letter, with a class's mix of
// pencil marks and the copier's turn, grain and specks. Each run grades in a child
// process (`ovelle-dev grade --stats`), so its CPU time and peak resident memory are the
// run's alone and not the making of the scan. The two-core runs are pinned with taskset,
// and the engine picks its worker count from the cores it is given, as in the app.
//
// Reported per run: pages per second, CPU milliseconds per page (the whole process: start,
// text recognizers and all), peak resident memory, resident growth per page against the
// pictures an outcome keeps, and each stage's share of the pages' CPU time (render, QR,
// corners, straighten, sample, name read, encode pictures). Pages per second is wall time
// and follows whatever else the machine is doing; CPU per page much less so.
#include "Scan/Grader.h"
#include "Support/Parallel.h"
#include "Support/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

extern char** environ;

namespace {

QString tool()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ovelle-dev");
}

QString dataFolder()
{
    const QString folder = qEnvironmentVariableIsSet("OVELLE_BENCH_DATA")
        ? qEnvironmentVariable("OVELLE_BENCH_DATA")
        : QCoreApplication::applicationDirPath() + QStringLiteral("/bench-data");
    QDir().mkpath(folder);
    return folder;
}

struct ChildRun {
    int status = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    long peakKB = 0;
};

// Runs a program and waits for it, with its resource use.
ChildRun runChild(const QStringList& command)
{
    std::vector<QByteArray> storage;
    for (const QString& part : command)
        storage.push_back(part.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& part : storage)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
    run.peakKB = usage.ru_maxrss;
    return run;
}

// The test and its simulated class scan of `students` pages, made once and kept.
bool ensureScan(int students, QString* test, QString* scan)
{
    *test = dataFolder() + QStringLiteral("/class-test.json");
    *scan = dataFolder() + QStringLiteral("/class-%1.pdf").arg(students);
    if (!QFileInfo::exists(*test)) {
        const ChildRun made = runChild({tool(), QStringLiteral("exam"), QStringLiteral("--questions"), QStringLiteral("50"),
                                        QStringLiteral("--choices"), QStringLiteral("4"), QStringLiteral("--id-digits"),
                                        QStringLiteral("6"), QStringLiteral("--paper"), QStringLiteral("letter"),
                                        QStringLiteral("--versions"), QStringLiteral("2"), QStringLiteral("--seed"),
                                        QStringLiteral("20261001"), QStringLiteral("-o"), *test});
        if (made.status != 0)
            return false;
    }
    if (!QFileInfo::exists(*scan)) {
        const ChildRun made = runChild({tool(), QStringLiteral("simulate"), *test, QStringLiteral("--students"),
                                        QString::number(students), QStringLiteral("--distort"), QStringLiteral("--seed"),
                                        QStringLiteral("1"), QStringLiteral("-o"), *scan});
        if (made.status != 0)
            return false;
    }
    return true;
}

// cores: how many to pin the run to; 0 for all this process may use.
void BM_GradeClassScan(benchmark::State& state)
{
    const int students = static_cast<int>(state.range(0));
    const int available = Parallel::availableCores();
    const int cores = state.range(1) > 0 ? static_cast<int>(state.range(1)) : available;
    if (available < cores) {
        state.SkipWithError("this machine has fewer cores");
        return;
    }
    QString test, scan;
    if (!ensureScan(students, &test, &scan)) {
        state.SkipWithError("the simulated scan couldn't be made (is ovelle-dev built?)");
        return;
    }
    const QString statsPath = dataFolder() + QStringLiteral("/stats-%1-%2.json").arg(students).arg(cores);
    QStringList command;
    if (cores < available)
        command << QStringLiteral("taskset") << QStringLiteral("-c") << QStringLiteral("0-%1").arg(cores - 1);
    command << tool() << QStringLiteral("grade") << test << scan << QStringLiteral("--stats") << statsPath;

    double pages = 0, seconds = 0, cpu = 0, growthKB = 0, pictureBytes = 0, workers = 0;
    long peakKB = 0;
    double stages[7] = {};
    const char* names[7] = {"render", "qr", "corners", "straighten", "sample", "name", "encode"};
    for (auto _ : state) {
        const ChildRun run = runChild(command);
        QFile statsFile(statsPath);
        if (run.status != 0 || !statsFile.open(QIODevice::ReadOnly)) {
            state.SkipWithError("the grading run failed");
            return;
        }
        const Json::Value stats = Json::Value::parse(statsFile.readAll().toStdString());
        state.SetIterationTime(stats["seconds"].get<double>());
        pages += stats["pages"].get<double>();
        seconds += stats["seconds"].get<double>();
        cpu += run.cpuSeconds;
        peakKB = std::max(peakKB, run.peakKB);
        growthKB += stats["residentGrowthKB"].get<double>();
        workers = stats["workers"].get<double>();
        pictureBytes += stats["pictureBytes"].get<double>();
        for (int i = 0; i < 7; ++i)
            stages[i] += stats[names[i]].get<double>();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["pages"] = pages / iterations;
    state.counters["cores"] = cores;
    state.counters["workers"] = workers;
    state.counters["pages_per_s"] = pages / seconds;
    state.counters["cpu_ms_per_page"] = cpu * 1000 / pages;
    state.counters["peak_rss_MB"] = peakKB / 1024.0;
    state.counters["growth_kB_per_page"] = growthKB / pages;
    state.counters["pictures_kB_per_page"] = pictureBytes / 1024 / pages;
    double work = 0;
    for (double stage : stages)
        work += stage;
    for (int i = 0; i < 7; ++i)
        state.counters[std::string("share_") + names[i] + "_%"] = work > 0 ? 100 * stages[i] / work : 0;
}

BENCHMARK(BM_GradeClassScan)
    ->ArgNames({"pages", "cores"})
    ->Args({30, 0})
    ->Args({30, 2})
    ->Args({300, 0})
    ->Args({300, 2})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The same class scan as a sheet feeder's black-and-white scan: the 300 pages made bilevel
// and stored in CCITT Group 4, once as a multi-page TIFF and once as a PDF (`ovelle-dev
// group4`), graded one after the other. The pixels are identical, so what differs is the
// path: a TIFF's pages decoded by Qt's reader as the workers ask for them, a PDF's
// rendered by MuPDF. Reported as BM_GradeClassScan is, plus the file's size.
void BM_GradeGroupFourScan(benchmark::State& state)
{
    const int students = static_cast<int>(state.range(0));
    const bool tiff = state.range(1) == 0;
    QString test, scan;
    if (!ensureScan(students, &test, &scan)) {
        state.SkipWithError("the simulated scan couldn't be made (is ovelle-dev built?)");
        return;
    }
    const QString tiffPath = dataFolder() + QStringLiteral("/class-%1-g4.tif").arg(students);
    const QString pdfPath = dataFolder() + QStringLiteral("/class-%1-g4.pdf").arg(students);
    if (!QFileInfo::exists(tiffPath) || !QFileInfo::exists(pdfPath)) {
        const ChildRun made = runChild({tool(), QStringLiteral("group4"), scan, QStringLiteral("-o"), tiffPath,
                                        QStringLiteral("--pdf"), pdfPath});
        if (made.status != 0) {
            state.SkipWithError("the Group 4 scans couldn't be made");
            return;
        }
    }
    const QString input = tiff ? tiffPath : pdfPath;
    const QString statsPath = dataFolder() + QStringLiteral("/stats-g4-%1-%2.json").arg(students).arg(tiff ? QLatin1String("tif") : QLatin1String("pdf"));
    double pages = 0, seconds = 0, cpu = 0;
    long peakKB = 0;
    for (auto _ : state) {
        const ChildRun run = runChild({tool(), QStringLiteral("grade"), test, input, QStringLiteral("--stats"), statsPath});
        QFile statsFile(statsPath);
        if (run.status != 0 || !statsFile.open(QIODevice::ReadOnly)) {
            state.SkipWithError("the grading run failed");
            return;
        }
        const Json::Value stats = Json::Value::parse(statsFile.readAll().toStdString());
        // The whole process, as a teacher waits for it: reading and decoding included.
        state.SetIterationTime(run.wallSeconds);
        pages += stats["pages"].get<double>();
        seconds += run.wallSeconds;
        cpu += run.cpuSeconds;
        peakKB = std::max(peakKB, run.peakKB);
    }
    state.counters["pages"] = pages / static_cast<double>(state.iterations());
    state.counters["pages_per_s"] = pages / seconds;
    state.counters["cpu_ms_per_page"] = cpu * 1000 / pages;
    state.counters["peak_rss_MB"] = peakKB / 1024.0;
    state.counters["file_MB"] = QFileInfo(input).size() / 1e6;
}

BENCHMARK(BM_GradeGroupFourScan)
    ->ArgNames({"pages", "pdf"})
    ->Args({300, 0})
    ->Args({300, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
