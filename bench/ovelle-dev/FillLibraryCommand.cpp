/*
 * Fills a library folder with copies of one simulated, graded test and then measures how the app
 * and the library code handle it. The grader runs once, and each stored test is that document
 * under a new id. The measurements follow in a fixed order: launches of the app as a separate
 * process, opening tests in a window of this process, the cost of reading and parsing, then
 * listing and clearing leftovers. They share the folder on disk, and launches go first because the
 * listing step can write the summary cache. With --tests 0 an existing library is measured as it
 * is.
 */
#include "Command.h"
#include "DevSupport.h"

#include "Model/AppModel.h"
#include "Shell/MainWindow.h"

#include "Exam/SplitMix64.h"
#include "Library/Assembly.h"
#include "Library/ExamLibrary.h"
#include "Scan/Grader.h"
#include "Support/Json.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>

namespace {

// When this process started, on the file system's clock, as the app takes it: the
// clearing of leftovers leaves alone what was written since.
const std::int64_t processStartedNs = ExamLibrary::fileClockNowNs();

// One class's scan graded for real: a simulated class of `students`, read by the engine
// and assembled into sheets, with a roster of the class so the ID flags are the usual ones.
std::pair<ExamDocument, std::map<QUuid, QByteArray>> gradedTest(int students, int questions, std::uint64_t seed)
{
    ExamDocument document;
    document.exam = Exam::make(QUuid::createUuid(), QStringLiteral("Unit"), Date::now(), questions, 4, 6, Paper::letter, seed);
    document.exam.setVersionCount(2);
    // The same seed goes to the exam, the answer key and the class, so the same --seed draws the
    // same key again. nextBelow(4) gives 0 to 3, which fits the four choices the exam was made
    // with.
    SplitMix64 random(seed);
    for (int q = 0; q < questions; ++q)
        document.exam.setAnswer(q, static_cast<int>(random.nextBelow(4)));

    DevSupport::ClassOptions options;
    options.students = students;
    options.seed = seed;
    // The simulated pages are made from the exam, so its version count and key have to be set by
    // now.
    const DevSupport::SimulatedClass simulated = DevSupport::simulateClass(document.exam, options);
    for (const DevSupport::TruthSheet& truth : simulated.truth) {
        // value() gives an empty string for a missing part, so a one-word name still makes a
        // roster entry; words after the second are dropped.
        const QStringList name = truth.name.split(QLatin1Char(' '));
        document.roster.students.push_back({truth.studentID, name.value(0), name.value(1)});
    }
    const auto pages = Grader::grade(simulated.pages, QStringLiteral("class.pdf"), document.exam, {});
    AssemblyResult result = Assembly::assemble(pages, document.exam, document.roster, {});
    document.append(result.sheets, result.issues);
    // The page pictures travel beside the document because they are stored by a call of their own,
    // saveImages, and only when --images is given.
    return {document, std::move(result.images)};
}

// Works on its own copy, since sorting reorders the values. An even count gives the upper of the
// two middle values, not their mean: 10, 20, 30, 40 gives index 2, which is 30. An empty list
// gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString milliseconds(double value)
{
    // Rounded to whole milliseconds, so a step of 0.3 ms is shown as 0 ms.
    return QString::number(value, 'f', 0) + QStringLiteral(" ms");
}

// Where the time of reading stored tests goes, over up to 40 of the library's files
// (medians of 3 rounds): reading the bytes, parsing the JSON, decoding the Base64 of the
// crops, and building the documents from the parsed values (Base64 included).
void reportParsing(const QString& folder)
{
    const QDir tests(folder + QStringLiteral("/Tests"));
    QStringList files = tests.entryList({QStringLiteral("*.json")}, QDir::Files);
    // entryList sorts by name unless told otherwise, so the rounds read the same files in the same
    // order.
    files = files.mid(0, 40);
    std::vector<double> reads, parses, base64s, builds;
    // Each stage runs over all the files and keeps its results in memory for the next one, so no
    // stage's time includes the work of an earlier stage. The first round may have to wait for the
    // disk where later ones find the files in the system's cache; the median keeps one such slow
    // round from setting the figure.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        std::vector<QByteArray> contents;
        for (const QString& name : files) {
            QFile file(tests.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                contents.push_back(file.readAll());
        }
        reads.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        std::vector<Json::Value> values;
        // Content that doesn't parse gives no value and takes no part in the later stages.
        for (const QByteArray& content : contents)
            if (auto value = Json::parse(content, nullptr))
                values.push_back(std::move(*value));
        parses.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        // The sum is not reported; it gives the decoded bytes a use.
        qsizetype decoded = 0;
        for (const Json::Value& value : values)
            for (const Json::Value& sheet : value["sheets"]) {
                // Crops sit in two places, on the sheet itself and on its flags, and any of them
                // may be absent.
                for (const char* key : {"idCrop", "nameCrop"})
                    if (sheet.contains(key))
                        decoded += Json::toBytes(sheet[key]).size();
                for (const Json::Value& flag : sheet["flags"])
                    if (flag.contains("crop"))
                        decoded += Json::toBytes(flag["crop"]).size();
            }
        base64s.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        for (const Json::Value& value : values)
            (void)Json::read<ExamDocument>(value);
        // This decodes the Base64 a second time, so the figure overlaps the previous one: 50 ms
        // here with 30 ms of Base64 leaves about 20 ms for the rest of the building.
        builds.push_back(clock.nsecsElapsed() / 1e6);
        (void)decoded;
    }
    Command::out(QStringLiteral("reading %1 stored tests, one thread: the files %2, parsing their JSON %3, decoding the "
                                "crops' Base64 %4, building the documents (Base64 included) %5 (medians of 3)")
                     .arg(files.size())
                     .arg(milliseconds(median(reads)), milliseconds(median(parses)), milliseconds(median(base64s)),
                          milliseconds(median(builds))));
}

// What start-up reads now: every test's summary (from the summary cache, or from the
// files with their crops skipped), and then one test whole.
void reportListing(const QString& folder)
{
    const ExamLibrary library(folder);
    // Has to be the file in which ExamLibrary keeps its summaries; with another name the renames
    // would move nothing, and the cold listing could be served from the cache.
    const QString cache = folder + QStringLiteral("/.summaries.json");
    const QString aside = cache + QStringLiteral(".bench");
    std::vector<double> cold, warm, whole;
    std::size_t listed = 0;
    for (int round = 0; round < 3; ++round) {
        // With the cache out of the way, the next listing has to read the test files.
        QFile::rename(cache, aside);
        QElapsedTimer clock;
        clock.start();
        const ExamLibrary::Listing listing = library.listTests();
        cold.push_back(clock.nsecsElapsed() / 1e6);
        // QFile::rename doesn't overwrite, so the way is cleared before the old cache is put back.
        // If there was none to put back, as in a library just written, the listing made a moment
        // ago is stored instead, so the warm listing has a cache to read.
        QFile::remove(cache);
        if (!QFile::rename(aside, cache))
            library.rememberSummaries(listing);
        clock.restart();
        const ExamLibrary::Listing cached = library.listTests();
        warm.push_back(clock.nsecsElapsed() / 1e6);
        listed = cached.tests.size();
        // The first five tests are loaded in each round, so a library of five or more gives 15
        // samples.
        for (std::size_t i = 0; i < cached.tests.size() && i < 5; ++i) {
            clock.restart();
            (void)library.load(cached.tests[i]);
            whole.push_back(clock.nsecsElapsed() / 1e6);
        }
    }
    Command::out(QStringLiteral("listing %1 tests by summary: %2 from the files (their crops skipped), %3 with the "
                                "summary cache; one test read whole %4 (medians)")
                     .arg(listed)
                     .arg(milliseconds(median(cold)), milliseconds(median(warm)), milliseconds(median(whole))));

    // The start-up's clearing of leftovers, as the app runs it on its file queue after
    // either listing: every test's picture folder is looked at, and after a listing from
    // the files every test's pictures are checked against what its file names.
    std::vector<double> afterFiles, afterCache;
    // Only the clearing is timed here. Both listings are taken before the clock starts, the first
    // with the cache moved aside and the second with it back in place.
    for (int round = 0; round < 3; ++round) {
        QFile::rename(cache, aside);
        const ExamLibrary::Listing fromFiles = library.listTests();
        QFile::rename(aside, cache);
        const ExamLibrary::Listing fromCache = library.listTests();
        QElapsedTimer clock;
        clock.start();
        // The mark was taken before run() wrote anything, so tests stored by this same run count
        // as written since the start.
        library.clearLeftovers(fromFiles.tests, processStartedNs);
        afterFiles.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        library.clearLeftovers(fromCache.tests, processStartedNs);
        afterCache.push_back(clock.nsecsElapsed() / 1e6);
    }
    Command::out(QStringLiteral("clearing leftovers at start-up (off the window's thread): %1 after a listing from the "
                                "files, %2 after one with the summary cache (medians)")
                     .arg(milliseconds(median(afterFiles)), milliseconds(median(afterCache))));
}

// The outcome of one launch. The figures mean something only when ok is true, which is set after
// both memory readings; otherwise they may still be 0.
struct Launch {
    double window = 0;   // ms from starting the process to its window shown
    double resident = 0; // MB when the window was shown
    double settled = 0;  // MB one second later
    bool ok = false;
};

// Resident memory of another process, or 0 when it has gone or reports none. VmRSS is given in kB,
// so 204800 becomes 200 MB. A megabyte is 1024 kB here, whereas Command::residentMegabytes()
// divides bytes by a million, so the two differ by about 5 percent for the same memory.
double residentOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Starts the app over the library in `dataHome`/Ovelle, on the offscreen platform with
// its own settings, and waits for the line it prints when its window is shown.
Launch launch(const QString& app, const QString& dataHome, const QString& scratch)
{
    Launch result;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // Settings, cache and runtime files go to the scratch folder and not to the user's own. The
    // launches share that folder, so what the first one leaves there is found by the next.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), scratch + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("OVELLE_TRACE_STARTUP"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // The line about the window is then found whichever of the two output streams it is printed
    // to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    // Started before the process is, so the time includes creating it and loading its libraries.
    clock.start();
    process.start(app, {});
    QByteArray errors;
    // A wait ends after a second without output, and the state check keeps the loop going through
    // such silence. The output is gathered in one buffer because the awaited text may arrive in
    // pieces. The loop ends when that text is found, when the process has exited with nothing more
    // to read, or after five minutes.
    while (process.waitForReadyRead(1000) || process.state() == QProcess::Running) {
        errors += process.readAll();
        if (errors.contains("window shown")) {
            result.window = clock.nsecsElapsed() / 1e6;
            result.resident = residentOf(process.processId());
            // The second reading shows what the app takes on or gives back once its window is up;
            // this second is not part of the window time.
            QThread::msleep(1000);
            result.settled = residentOf(process.processId());
            result.ok = true;
            break;
        }
        if (clock.elapsed() > 300000)
            break;
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    // The app gets a minute to close after the request to end, and is then forced to.
    if (!process.waitForFinished(60000))
        process.kill();
    return result;
}

// Launches of the app: the first, then the median of the others.
void reportLaunches(const QString& app, const QString& folder, int count)
{
    QTemporaryDir scratch;
    QTemporaryDir emptyHome;
    // Holds only a link to the library, so removing this folder on return takes away the link and
    // not the tests.
    QTemporaryDir home;
    // The app finds its library at $XDG_DATA_HOME/Ovelle.
    QFile::link(QDir(folder).absolutePath(), home.filePath(QStringLiteral("Ovelle")));
    for (const auto& [name, dataHome] : {std::pair{QStringLiteral("empty library"), emptyHome.path()},
                                         std::pair{QStringLiteral("this library"), home.path()}}) {
        std::vector<Launch> launches;
        for (int i = 0; i < count; ++i)
            launches.push_back(launch(app, dataHome, scratch.path()));
        // One failed launch drops the whole case, since its zeros would pull the medians down. The
        // other library is still measured.
        if (!std::all_of(launches.begin(), launches.end(), [](const Launch& l) { return l.ok; })) {
            Command::err(QStringLiteral("%1: the app did not show its window").arg(name));
            continue;
        }
        std::vector<double> windows, residents, settled;
        // The first launch is reported by itself and left out of the medians, so the default of 6
        // launches gives medians of 5. Reading launches.front() needs at least one launch, which
        // run() sees to by calling this only for a count above 0.
        for (std::size_t i = 1; i < launches.size(); ++i) {
            windows.push_back(launches[i].window);
            residents.push_back(launches[i].resident);
            settled.push_back(launches[i].settled);
        }
        Command::out(QStringLiteral("app over the %1: window shown %2 after launch (first launch %3), resident %4 MB at "
                                    "the window and %5 MB a second later (medians of %6 launches after the first)")
                         .arg(name, milliseconds(median(windows)), milliseconds(launches.front().window))
                         .arg(median(residents), 0, 'f', 0)
                         .arg(median(settled), 0, 'f', 0)
                         .arg(windows.size()));
    }
}

// Choosing tests in the sidebar of the real window, on the Grade step: the time from the
// choice to the step shown with that test, for five tests not opened before.
void reportOpening(const QString& folder)
{
    std::vector<QUuid> ids;
    // A test's file is named by its id, so cutting the five characters of ".json" leaves the UUID.
    // Files with other names are passed over.
    for (const QString& name : QDir(folder + QStringLiteral("/Tests")).entryList({QStringLiteral("*.json")}, QDir::Files))
        if (const auto id = Json::parseUuid(name.chopped(5)))
            ids.push_back(*id);
    if (ids.empty())
        return;
    QElapsedTimer clock;
    clock.start();
    AppModel::Options options;
    options.libraryFolder = folder;
    // With an hour's delay, a save that the model puts off doesn't fall due during the timing.
    options.saveDelay = std::chrono::hours(1);
    AppModel model(options);
    const double modelMade = clock.nsecsElapsed() / 1e6;
    // Declared after the model it refers to, so it is destroyed first.
    MainWindow window(model);
    window.resize(1280, 800);
    window.show();
    // show() only asks for the window; the events handled here lay it out and paint it, so they
    // belong in the time.
    QCoreApplication::processEvents();
    const double started = clock.nsecsElapsed() / 1e6;
    // The step is switched before the timed loop, so the first choice isn't charged for it.
    model.setTab(AppModel::Tab::grading);
    QCoreApplication::processEvents();
    std::vector<double> opens;
    const double residentBefore = Command::residentMegabytes();
    for (std::size_t i = 0; i < ids.size() && opens.size() < 5; ++i) {
        // The test already selected is passed over, because the timing is of a change from one
        // test to another.
        if (ids[i] == model.selectedID())
            continue;
        clock.restart();
        model.setSelectedID(ids[i]);
        // Handling events can post new ones, such as a repaint after a layout, so several turns
        // are made before the clock is read.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        opens.push_back(clock.nsecsElapsed() / 1e6);
    }
    // Happens when the only stored test was selected from the start. The longer message can't be
    // used then, since max_element would have no element to point to.
    if (opens.empty()) {
        Command::out(QStringLiteral("in this process: model made in %1, and the window made and shown %2 later")
                         .arg(milliseconds(modelMade), milliseconds(started - modelMade)));
        return;
    }
    Command::out(QStringLiteral("in this process: model made in %1, and the window made and shown %2 later; choosing "
                                "a test shows its Grade step in %3 (median of %4, slowest %5); resident %6 MB before "
                                "and %7 MB after opening them")
                     .arg(milliseconds(modelMade), milliseconds(started - modelMade), milliseconds(median(opens)))
                     .arg(opens.size())
                     .arg(milliseconds(*std::max_element(opens.begin(), opens.end())))
                     .arg(residentBefore, 0, 'f', 0)
                     .arg(Command::residentMegabytes(), 0, 'f', 0));
}

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto tests = args.integer(QStringLiteral("--tests"));
    const auto sheets = args.integer(QStringLiteral("--sheets"));
    const auto questions = args.integer(QStringLiteral("--questions"));
    const auto seed = args.integer(QStringLiteral("--seed"));
    const auto launches = args.integer(QStringLiteral("--launches"));
    const bool images = args.flag(QStringLiteral("--images"));
    // OVELLE_APP_PROGRAM is a macro that has to expand to a string literal, as QStringLiteral
    // takes nothing else.
    const QString app = args.value(QStringLiteral("--app"), QStringLiteral(OVELLE_APP_PROGRAM));
    const QStringList positionals = args.positionals();
    if (args.failed() || !args.unknownFlags().isEmpty() || positionals.size() != 1) {
        Command::err(args.failed() ? args.error()
                                   : QStringLiteral("usage: ovelle-dev fill-library DIR [--tests N] [--sheets M] "
                                                    "[--questions Q] [--seed S] [--images] [--launches K] [--app PATH]"));
        return 2;
    }
    // Clamped while still long long, so the narrowing to int can't wrap: 5000000000 becomes
    // 100000. A negative count becomes 0, which skips the filling.
    const int testCount = static_cast<int>(std::clamp<long long>(tests.value_or(100), 0, 100000));
    const int sheetCount = static_cast<int>(std::clamp<long long>(sheets.value_or(30), 0, 1000));
    const int questionCount = static_cast<int>(std::clamp<long long>(questions.value_or(50), 1, Exam::maxQuestions));
    const int launchCount = static_cast<int>(std::clamp<long long>(launches.value_or(6), 0, 100));
    const QString folder = positionals.first();
    const ExamLibrary library(folder);

    if (testCount > 0) {
        QElapsedTimer clock;
        clock.start();
        auto [graded, pictures] = gradedTest(sheetCount, questionCount, static_cast<std::uint64_t>(seed.value_or(1)));
        Command::out(QStringLiteral("graded one test of %1 in %2 s")
                         .arg(Command::plural(static_cast<qsizetype>(graded.sheets.size()), QStringLiteral("sheet")))
                         .arg(clock.elapsed() / 1000.0, 0, 'f', 1));

        // Copies under fresh ids, one minute apart, so the library's order is their number.
        clock.restart();
        const Date now = Date::now();
        qint64 bytes = 0;
        for (int i = 0; i < testCount; ++i) {
            ExamDocument copy = graded;
            copy.exam.id = QUuid::createUuid();
            copy.exam.title = QStringLiteral("Unit %1 Quiz").arg(i + 1);
            // The times count back from a single now, so the spacing is exact: of three tests the
            // first is 180 s old and the last 60 s, which makes the last the newest.
            copy.modified = now.addingSeconds(-60.0 * (testCount - i));
            const auto saved = library.save(copy);
            // Without --images a ready-made success takes the place of the result, so the check
            // that follows serves both cases. If both calls fail, the error of the document is the
            // one shown.
            const auto pictured = images ? library.saveImages(pictures, copy.exam) : ExamLibrary::Outcome(std::monostate{});
            if (!saved.ok() || !pictured.ok()) {
                Command::err(QStringLiteral("%1: %2").arg(folder, saved.ok() ? pictured.error() : saved.error()));
                return 1;
            }
            // One copy is enough to measure, since the others differ only in id, title and time.
            if (i == 0)
                bytes = Json::encodeValue(copy).value().size();
        }
        Command::out(QStringLiteral("wrote %1 of %2 kB each%3 in %4 s")
                         .arg(Command::plural(testCount, QStringLiteral("test")))
                         .arg(bytes / 1024)
                         .arg(images ? QStringLiteral(" with %1").arg(Command::plural(static_cast<qsizetype>(pictures.size()),
                                                                                     QStringLiteral("page picture")))
                                     : QString())
                         .arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    }
    // What a teacher waits for: the app's window after launch (the first launch after
    // the tests were written finds no summary cache), its memory, and a test chosen in
    // the sidebar; then where the time of reading goes.
    if (launchCount > 0)
        reportLaunches(app, folder, launchCount);
    // These three run whatever --launches says; 0 leaves out only the launches of the app.
    reportOpening(folder);
    reportParsing(folder);
    reportListing(folder);
    return 0;
}

const Command::Registration registration(QStringLiteral("fill-library"),
                                         QStringLiteral("fill-library DIR [--tests N] [--sheets M] [--questions Q] "
                                                        "[--seed S] [--images] [--launches K] [--app PATH]"),
                                         run);

} // namespace
