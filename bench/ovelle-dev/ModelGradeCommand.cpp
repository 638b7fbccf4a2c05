#include "Command.h"
#include "DevSupport.h"

#include "Model/AppModel.h"

#include "Library/ExamLibrary.h"
#include "Scan/Grader.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <sys/resource.h>

namespace {

// One drop of the scan on a model over a fresh library holding only the test; prints its
// figures.
int gradeThroughModel(const ExamDocument& document, const QString& scan, double pages)
{
    QTemporaryDir folder;
    if (!folder.isValid() || !ExamLibrary(folder.path()).save(document).ok()) {
        Command::err(QStringLiteral("The temporary library couldn\u2019t be made."));
        return 1;
    }
    AppModel::Options options;
    options.libraryFolder = folder.path();
    AppModel model(options);
    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0, longestGap = 0, longestGapAt = 0, finishStarted = -1, finished = -1;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - lastBeat > longestGap) {
            longestGap = now - lastBeat;
            longestGapAt = lastBeat;
        }
        lastBeat = now;
    });
    QEventLoop loop;
    QObject::connect(&model, &AppModel::progressChanged, [&] {
        if (!model.progress() && finishStarted < 0)
            finishStarted = clock.nsecsElapsed();
    });
    const auto end = [&] {
        finished = clock.nsecsElapsed();
        loop.quit();
    };
    QObject::connect(&model, &AppModel::messageChanged, end);
    QObject::connect(&model, &AppModel::keyCheckChanged, end);

    // The same heartbeat with nothing to do: what the machine itself costs the thread.
    clock.restart();
    lastBeat = 0;
    heartbeat.start();
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 idleGap = std::max(longestGap, clock.nsecsElapsed() - lastBeat);
    longestGap = 0;

    clock.restart();
    lastBeat = 0;
    model.grade({AppModel::ScanSource::fromFile(scan)});
    loop.exec();
    heartbeat.stop();
    // The beat that would have come after the end tells whether the end itself stalled.
    if (finished - lastBeat > longestGap) {
        longestGap = finished - lastBeat;
        longestGapAt = lastBeat;
    }

    const double modelSeconds = finished / 1e9;
    if (pages > 0)
        Command::out(QStringLiteral("  through the model: %1 s, %2 pages/s (drop to result)")
                         .arg(modelSeconds, 0, 'f', 2)
                         .arg(pages / modelSeconds, 0, 'f', 1));
    else
        Command::out(QStringLiteral("  through the model: %1 s (drop to result)").arg(modelSeconds, 0, 'f', 2));
    Command::out(QStringLiteral("  longest GUI-thread stall: %1 ms, from %2 ms after the drop (10 ms heartbeat; %3 ms idle, before the drop)")
                     .arg(longestGap / 1e6, 0, 'f', 1)
                     .arg(longestGapAt / 1e6, 0, 'f', 0)
                     .arg(idleGap / 1e6, 0, 'f', 1));
    Command::out(QStringLiteral("  finishing step: %1 ms").arg((finished - finishStarted) / 1e6, 0, 'f', 1));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double residentNow = Command::residentMegabytes();
    const double residentPeak = static_cast<double>(usage.ru_maxrss) / 1024.0;
    Command::out(QStringLiteral("  resident after grading: %1 MB (peak so far %2 MB, the engine-alone reads included)")
                     .arg(residentNow, 0, 'f', 0)
                     .arg(residentPeak, 0, 'f', 0));
    // What the teacher is told, on one line.
    const auto oneLine = [](QString text) { return text.replace(QLatin1Char('\n'), QStringLiteral(" | ")); };
    if (model.message())
        Command::out(QStringLiteral("  result: %1 / %2").arg(model.message()->title, oneLine(model.message()->detail)));
    else if (model.keyCheck())
        Command::out(QStringLiteral("  result: the answer key read, to check / %1")
                         .arg(oneLine(model.keyCheck()->gradingNote.value_or(QString()))));
    else
        Command::out(QStringLiteral("  result: none shown"));
    return 0;
}

// Grades a scan through the app's model, as a drop on the Grade step does, and measures
// what the teacher would feel: pages per second from the drop to the result, the longest
// time the GUI thread went without running its event loop (a 10 ms heartbeat timer), and
// how long the finishing step held it. For comparison the engine alone reads the same
// file, as `ovelle-dev grade` does. With --model-only the engine's reads are left out and
// the file is dropped on the model once per round, cold: for files that take minutes, or
// that the engine alone refuses (a picture, a damaged PDF), where only the teacher's wait
// and what they are told matter.
int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto rounds = std::clamp<long long>(args.integer(QStringLiteral("--rounds")).value_or(3), 1, 20);
    const bool modelOnly = args.flag(QStringLiteral("--model-only"));
    const QStringList positionals = args.positionals();
    if (args.failed() || !args.unknownFlags().isEmpty() || positionals.size() != 2) {
        Command::err(args.failed() ? args.error()
                                   : QStringLiteral("usage: ovelle-dev model-grade test.json scan [--rounds N] [--model-only]"));
        return 2;
    }
    const auto loaded = DevSupport::loadTest(positionals[0]);
    if (!loaded.ok()) {
        Command::err(loaded.error());
        return 1;
    }
    const QString scan = positionals[1];
    ExamDocument document = *loaded;
    document.sheets.clear();
    document.issues.clear();

    if (modelOnly) {
        Command::out(scan + QStringLiteral(": through the model only"));
        for (long long round = 0; round < rounds; ++round)
            if (const int status = gradeThroughModel(document, scan, 0))
                return status;
        return 0;
    }

    QElapsedTimer clock;
    // A first read warms the caches (the file, fonts, the text recognizer's data) for both.
    const auto engine = Grader::grade(scan, document.exam, {});
    if (!engine.ok()) {
        Command::err(scan + QStringLiteral(": ") + Grader::text(engine.error()));
        return 1;
    }
    const auto pages = static_cast<double>(engine->size());
    Command::out(QStringLiteral("%1: %2").arg(scan, Command::plural(engine->size(), QStringLiteral("page"))));
    for (long long round = 0; round < rounds; ++round) {
        clock.start();
        (void)Grader::grade(scan, document.exam, {});
        const double engineSeconds = clock.nsecsElapsed() / 1e9;
        Command::out(QStringLiteral("  engine alone:      %1 s, %2 pages/s")
                         .arg(engineSeconds, 0, 'f', 2)
                         .arg(pages / engineSeconds, 0, 'f', 1));
        if (const int status = gradeThroughModel(document, scan, pages))
            return status;
    }
    return 0;
}

const Command::Registration registration(QStringLiteral("model-grade"),
                                         QStringLiteral("model-grade test.json scan [--rounds N] [--model-only]"), run);

} // namespace

