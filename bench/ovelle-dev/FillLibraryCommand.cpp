#include "Command.h"
#include "DevSupport.h"

#include "Model/AppModel.h"

#include "Exam/SplitMix64.h"
#include "Library/Assembly.h"
#include "Library/ExamLibrary.h"
#include "Scan/Grader.h"
#include "Support/Json.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

namespace {

// One class's scan graded for real: a simulated class of `students`, read by the engine
// and assembled into sheets, with a roster of the class so the ID flags are the usual ones.
std::pair<ExamDocument, std::map<QUuid, QByteArray>> gradedTest(int students, int questions, std::uint64_t seed)
{
    ExamDocument document;
    document.exam = Exam::make(QUuid::createUuid(), QStringLiteral("Unit"), Date::now(), questions, 4, 6, Paper::letter, seed);
    document.exam.setVersionCount(2);
    SplitMix64 random(seed);
    for (int q = 0; q < questions; ++q)
        document.exam.setAnswer(q, static_cast<int>(random.nextBelow(4)));

    DevSupport::ClassOptions options;
    options.students = students;
    options.seed = seed;
    const DevSupport::SimulatedClass simulated = DevSupport::simulateClass(document.exam, options);
    for (const DevSupport::TruthSheet& truth : simulated.truth) {
        const QStringList name = truth.name.split(QLatin1Char(' '));
        document.roster.students.push_back({truth.studentID, name.value(0), name.value(1)});
    }
    const auto pages = Grader::grade(simulated.pages, QStringLiteral("class.pdf"), document.exam, {});
    AssemblyResult result = Assembly::assemble(pages, document.exam, document.roster, {});
    document.append(result.sheets, result.issues);
    return {document, std::move(result.images)};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto tests = args.integer(QStringLiteral("--tests"));
    const auto sheets = args.integer(QStringLiteral("--sheets"));
    const auto questions = args.integer(QStringLiteral("--questions"));
    const auto seed = args.integer(QStringLiteral("--seed"));
    const bool images = args.flag(QStringLiteral("--images"));
    const QStringList positionals = args.positionals();
    if (args.failed() || !args.unknownFlags().isEmpty() || positionals.size() != 1) {
        Command::err(args.failed() ? args.error()
                                   : QStringLiteral("usage: ovelle-dev fill-library DIR [--tests N] [--sheets M] "
                                                    "[--questions Q] [--seed S] [--images]"));
        return 2;
    }
    const int testCount = static_cast<int>(std::clamp<long long>(tests.value_or(100), 0, 100000));
    const int sheetCount = static_cast<int>(std::clamp<long long>(sheets.value_or(30), 0, 1000));
    const int questionCount = static_cast<int>(std::clamp<long long>(questions.value_or(50), 1, Exam::maxQuestions));
    const QString folder = positionals.first();
    const ExamLibrary library(folder);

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
        copy.modified = now.addingSeconds(-60.0 * (testCount - i));
        const auto saved = library.save(copy);
        const auto pictured = images ? library.saveImages(pictures, copy.exam) : ExamLibrary::Outcome(std::monostate{});
        if (!saved.ok() || !pictured.ok()) {
            Command::err(QStringLiteral("%1: %2").arg(folder, saved.ok() ? pictured.error() : saved.error()));
            return 1;
        }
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

    // What start-up costs over this library: the whole model; loading the library alone;
    // and, of that, reading the files and parsing their JSON (the rest is decoding the
    // parsed values into documents).
    std::vector<double> loads, models, reads, parses;
    std::size_t loaded = 0;
    const QDir testsFolder(folder + QStringLiteral("/Tests"));
    const QStringList files = testsFolder.entryList({QStringLiteral("*.json")}, QDir::Files);
    for (int round = 0; round < 5; ++round) {
        clock.restart();
        std::vector<QByteArray> contents;
        for (const QString& name : files) {
            QFile file(testsFolder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                contents.push_back(file.readAll());
        }
        reads.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        for (const QByteArray& content : contents)
            (void)Json::parse(content, nullptr);
        parses.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        loaded = library.loadAll().size();
        loads.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        {
            AppModel::Options options;
            options.libraryFolder = folder;
            AppModel model(options);
        }
        models.push_back(clock.nsecsElapsed() / 1e6);
    }
    Command::out(QStringLiteral("AppModel over %1 tests: %2 ms; loading the library alone %3 ms, of which reading the "
                                "files %4 ms and parsing their JSON %5 ms (medians of 5)")
                     .arg(loaded)
                     .arg(median(models), 0, 'f', 0)
                     .arg(median(loads), 0, 'f', 0)
                     .arg(median(reads), 0, 'f', 0)
                     .arg(median(parses), 0, 'f', 0));
    return 0;
}

const Command::Registration registration(QStringLiteral("fill-library"),
                                         QStringLiteral("fill-library DIR [--tests N] [--sheets M] [--questions Q] "
                                                        "[--seed S] [--images]"),
                                         run);

} // namespace
