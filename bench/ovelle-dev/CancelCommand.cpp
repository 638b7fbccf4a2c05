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
#include <stop_token>
#include <thread>

namespace {

const QString usage = QStringLiteral("usage: ovelle-dev cancel test.json scan [--after MS] [--workers N] [--engine | --model]");

// The engine's run of one scan file, stopped `after` milliseconds in: how long it took from
// the stop to its return.
double engineCancel(const Exam& exam, const QString& scan, int after, int workers)
{
    std::stop_source stop;
    QElapsedTimer clock;
    qint64 stoppedAt = -1;
    std::jthread run([&] {
        if (scan.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
            (void)Grader::grade(scan, exam, {}, stop.get_token(), workers);
        } else if (const auto bytes = Command::readFile(scan)) {
            (void)Grader::gradeImageFile(*bytes, QStringLiteral("scan"), exam, {}, stop.get_token(), workers);
        }
    });
    clock.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(after));
    stoppedAt = clock.elapsed();
    stop.request_stop();
    run.join();
    return (clock.elapsed() - stoppedAt) / 1000.0;
}

// The same through the app's model, as the banner's Cancel does: the time from
// AppModel::cancelJob to the job's end (its progress gone). None when the job ended before
// the cancel.
std::optional<double> modelCancel(const ExamDocument& document, const QString& scan, int after)
{
    QTemporaryDir folder;
    if (!folder.isValid() || !ExamLibrary(folder.path()).save(document).ok())
        return std::nullopt;
    AppModel::Options options;
    options.libraryFolder = folder.path();
    AppModel model(options);
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 cancelledAt = -1;
    qint64 endedAt = -1;
    QObject::connect(&model, &AppModel::progressChanged, [&] {
        if (!model.progress()) {
            endedAt = clock.elapsed();
            loop.quit();
        }
    });
    model.grade({AppModel::ScanSource::fromFile(scan)});
    clock.start();
    QTimer::singleShot(after, &loop, [&] {
        if (!model.progress())
            return;
        cancelledAt = clock.elapsed();
        model.cancelJob();
    });
    loop.exec();
    if (cancelledAt < 0)
        return std::nullopt;
    return (endedAt - cancelledAt) / 1000.0;
}

// Starts grading a scan, cancels it after a while (2 s unless --after says), and says how
// long the run took to end after the cancel: in the engine (the grader's stop token) and
// through the app's model (AppModel::cancelJob, as the progress banner's Cancel button does),
// or only one of the two.
int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto after = args.integer(QStringLiteral("--after"));
    const auto workers = args.integer(QStringLiteral("--workers"));
    const bool engineOnly = args.flag(QStringLiteral("--engine"));
    const bool modelOnly = args.flag(QStringLiteral("--model"));
    const QStringList positionals = args.positionals();
    if (args.failed() || !args.unknownFlags().isEmpty() || positionals.size() != 2 || (engineOnly && modelOnly)) {
        Command::err(args.failed() ? args.error() : usage);
        return 2;
    }
    const auto loaded = DevSupport::loadTest(positionals[0]);
    if (!loaded.ok()) {
        Command::err(loaded.error());
        return 1;
    }
    ExamDocument document = *loaded;
    document.sheets.clear();
    document.issues.clear();
    const QString scan = positionals[1];
    const int wait = int(std::clamp<long long>(after.value_or(2000), 0, 600000));
    const int workerCount = int(workers.value_or(Grader::workerCount()));

    if (!modelOnly) {
        const double engine = engineCancel(document.exam, scan, wait, workerCount);
        Command::out(
            QStringLiteral("engine: stopped %1 ms in, returned %2 s after the stop").arg(wait).arg(engine, 0, 'f', 2));
    }
    if (engineOnly)
        return 0;
    if (const auto model = modelCancel(document, scan, wait))
        Command::out(QStringLiteral("model:  cancelled %1 ms in, the job ended %2 s after AppModel::cancelJob")
                         .arg(wait)
                         .arg(*model, 0, 'f', 2));
    else
        Command::out(QStringLiteral("model:  the job ended before the cancel"));
    return 0;
}

const Command::Registration registration(QStringLiteral("cancel"), usage.mid(int(qstrlen("usage: ovelle-dev "))), run);

} // namespace
