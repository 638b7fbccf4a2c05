/*
 * Grades scans against one test and reports what was read, page by page. Inputs are taken in
 * command-line order and their pages gathered into one list, which feeds the printed text or JSON,
 * the timing summary, the statistics file and the library in turn. Trouble with a single input is
 * collected and the run goes on, while a failure to load the test, write the statistics or save to
 * the library ends it. The exit status is 2 for bad arguments, 1 when something failed or an input
 * had trouble, and 0 otherwise.
 */
#include "Command.h"
#include "DevSupport.h"

#include "Library/Assembly.h"
#include "Library/ExamLibrary.h"
#include "Scan/Grader.h"
#include "Scan/KeyScan.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

// A settled choice prints as its letter alone, even when the mark is also flagged. Without a
// choice the flag is read unconditionally, so such a mark must carry one: with marked letters B
// and D it prints as the flag's raw value and "B,D" in brackets, with none as the flag alone.
QString describe(const MarkRead& mark)
{
    if (mark.choice)
        return Choices::letter(*mark.choice);
    QStringList letters;
    for (int c : mark.markedChoices(0.2))
        letters << Choices::letter(c);
    return QStringLiteral("[%1%2]").arg(rawValue(*mark.flag), letters.isEmpty() ? QString() : QLatin1Char(' ') + letters.join(','));
}

QString describe(const PageOutcome& page)
{
    QString line = QStringLiteral("%1 p%2: ").arg(page.source).arg(page.sourcePage);
    if (page.identity)
        line += QStringLiteral("%1 version %2 page %3%4 ")
                    .arg(page.identity->examCode, Choices::letter(page.identity->version))
                    .arg(page.identity->page)
                    .arg(page.identity->isKey ? QStringLiteral(" KEY") : QString());
    // A problem ends the line here, so rows, ID and name are left out even if the page holds them.
    if (page.problem)
        return line + QStringLiteral("— %1. %2").arg(page.problem->title(), page.problem->detail());
    QStringList marks;
    int flagged = 0;
    for (const QuestionRead& row : page.questions) {
        // Positions count from zero: position 4 with the letter C prints as "5C".
        marks << QStringLiteral("%1%2").arg(row.position + 1).arg(describe(row.mark));
        // Adds 1 for a row with a flag, including one that also has a choice, so this count can
        // exceed the number of bracketed marks.
        flagged += row.mark.flag.has_value();
    }
    line += QStringLiteral("(%1) %2, %3 flagged")
                .arg(page.method ? rawValue(*page.method) : QStringLiteral("?"), Command::plural(page.questions.size(), QStringLiteral("row")))
                .arg(flagged);
    if (!page.idColumns.empty())
        line += QStringLiteral("; ID \"%1\"").arg(Assembly::readIDString(page.idColumns));
    if (page.name)
        line += QStringLiteral("; name \"%1\" (%2)").arg(page.name->text).arg(page.name->confidence, 0, 'f', 2);
    if (page.blackAndWhite)
        line += QStringLiteral("; black and white");
    return line + QStringLiteral("\n    ") + marks.join(' ');
}

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const bool json = args.flag(QStringLiteral("--json"));
    const auto libraryPath = args.value(QStringLiteral("--library"));
    const auto workers = args.integer(QStringLiteral("--workers"));
    const auto statsPath = args.value(QStringLiteral("--stats"));
    QStringList inputs = args.positionals();
    // Two positionals are the least that works: the test, then at least one scan. An argument
    // error takes precedence over the usage text.
    if (args.failed() || !args.unknownFlags().isEmpty() || inputs.size() < 2) {
        Command::err(args.failed() ? args.error()
                                   : QStringLiteral("usage: ovelle-dev grade test.json scan.pdf|images… [--json] "
                                                    "[--library DIR] [--workers N] [--stats stats.json]"));
        return 2;
    }
    // Taking the test's path off the front leaves just the scans in inputs.
    const auto loaded = DevSupport::loadTest(inputs.takeFirst());
    if (!loaded.ok()) {
        Command::err(loaded.error());
        return 1;
    }
    // A copy, because the stored test may replace it and the graded sheets are appended to it.
    ExamDocument document = *loaded;
    std::optional<ExamLibrary> library;
    if (libraryPath) {
        // Grade into the library's copy of the test when it has one, as the app does.
        library.emplace(*libraryPath);
        // Matched by ID, not by path or title, and the first match wins. With no match, the test
        // from the file is graded and later saved into the library.
        for (const ExamDocument& stored : library->loadAll())
            if (stored.id() == document.id()) {
                document = stored;
                break;
            }
    }
    // A reference into document, so grading, assembly and the messages below all use the test
    // settled on above.
    const Exam& exam = document.exam;
    const int workerCount = static_cast<int>(workers.value_or(Grader::workerCount()));

    // Measured after the library is loaded, so that memory isn't counted as growth from grading.
    const double residentBefore = Command::residentMegabytes();
    QElapsedTimer clock;
    clock.start();
    std::vector<PageOutcome> pages;
    QStringList unreadable;
    for (const QString& input : inputs) {
        const QString name = QFileInfo(input).fileName();
        // The extension alone picks the path, in either case: "SCAN.PDF" is graded as a PDF.
        if (input.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
            Grader::PageTally tally;
            const auto outcomes = Grader::grade(input, exam, {}, {}, workerCount, &tally);
            // The whole file failed, so it adds a message but no pages, and the next input is
            // tried.
            if (!outcomes.ok()) {
                unreadable << QStringLiteral("%1: %2").arg(name, Grader::text(outcomes.error()));
                continue;
            }
            // A PDF can be graded and still have damage to report. Its pages are kept, but the
            // message makes the exit status 1.
            if (const QString damage = Grader::pageTallyText(tally); !damage.isEmpty())
                unreadable << QStringLiteral("%1: %2").arg(name, damage);
            pages.insert(pages.end(), outcomes->begin(), outcomes->end());
        } else {
            // Each image file is its own source, as the app names them: its pages are
            // numbered within it, and decoded as the workers read them.
            const auto bytes = Command::readFile(input);
            Grader::ImageTally tally;
            const auto outcomes =
                bytes ? Grader::gradeImageFile(*bytes, name, exam, {}, {}, workerCount, &tally) : std::nullopt;
            // The general message is for when the tally has no reason to give, which includes a
            // file that couldn't be read at all. If one of these counts is above zero, the tally's
            // own text below explains the failure instead.
            if (!outcomes && tally.tooLarge == 0 && tally.troubled == 0 && tally.tooComplex == 0) {
                unreadable << QStringLiteral("%1: That file isn\u2019t an image Ovelle can read.").arg(name);
                continue;
            }
            if (const QString said = Grader::imageTallyText(tally); !said.isEmpty())
                unreadable << QStringLiteral("%1: %2").arg(name, said);
            if (outcomes)
                pages.insert(pages.end(), outcomes->begin(), outcomes->end());
        }
    }
    // Taken before any output, so printing isn't timed: 2500 ms becomes 2.5 s. Reading the image
    // files is included.
    const double seconds = clock.elapsed() / 1000.0;
    const double residentAfter = Command::residentMegabytes();

    if (json) {
        Json::Value list = Json::Value::array();
        for (const PageOutcome& page : pages)
            list.push_back(DevSupport::outcomeJson(page));
        Command::out(QString::fromStdString(list.dump(1)));
    } else {
        for (const PageOutcome& page : pages)
            Command::out(describe(page));
    }
    // Messages go to standard error after the results, apart from the graded output.
    for (const QString& line : unreadable)
        Command::err(line);

    StageTimes total;
    for (const PageOutcome& page : pages)
        total += page.timings;
    // The averages divide by the number of pages, so with no pages there is no summary. For
    // example, 40 pages in 2 s is 20.0 pages/s, and a render total of 1200 ms is 30.0 ms per page.
    if (!pages.empty()) {
        const double n = static_cast<double>(pages.size());
        Command::err(QStringLiteral("%1 in %2 s (%3 pages/s, %4 workers); per page: render %5 ms, QR %6, corners %7, "
                                    "straighten %8, sample %9, name %10, pictures %11")
                         .arg(Command::plural(pages.size(), QStringLiteral("page")))
                         .arg(seconds, 0, 'f', 2)
                         .arg(n / seconds, 0, 'f', 1)
                         .arg(workerCount)
                         .arg(total.render / n, 0, 'f', 1)
                         .arg(total.qr / n, 0, 'f', 1)
                         .arg(total.corners / n, 0, 'f', 1)
                         .arg(total.straighten / n, 0, 'f', 1)
                         .arg(total.sample / n, 0, 'f', 1)
                         .arg(total.name / n, 0, 'f', 1)
                         .arg(total.encode / n, 0, 'f', 1));
    }

    if (statsPath) {
        // For the benchmarks: totals of the run, in milliseconds and bytes.
        qint64 pictureBytes = 0;
        for (const PageOutcome& page : pages) {
            // A picture the page doesn't have counts as zero bytes.
            pictureBytes += page.preview.value_or(QByteArray()).size() + page.idCrop.value_or(QByteArray()).size()
                + page.nameCrop.value_or(QByteArray()).size();
            for (const auto& [position, crop] : page.crops)
                pictureBytes += crop.size();
        }
        // The stage times here are totals over all pages, not the per-page averages printed above.
        // Resident growth can be negative if the process gave memory back.
        const Json::Value stats{{"pages", static_cast<int>(pages.size())},
                                {"workers", workerCount},
                                {"seconds", seconds},
                                {"render", total.render},
                                {"qr", total.qr},
                                {"corners", total.corners},
                                {"straighten", total.straighten},
                                {"sample", total.sample},
                                {"name", total.name},
                                {"encode", total.encode},
                                {"residentGrowthKB", (residentAfter - residentBefore) * 1000},
                                {"pictureBytes", pictureBytes}};
        // A failed write returns before the library is changed, so the graded sheets aren't stored
        // either.
        if (!Command::writeFile(*statsPath, QByteArray::fromStdString(stats.dump())))
            return 1;
    }

    if (library) {
        // As the app does after a run: read a key sheet for checking, assemble the rest
        // into the test, store the pictures and the document.
        auto [keyPages, others] = KeyScan::splitKeyPages(pages);
        // Key pages are kept out of the assembly below. What is read from them is only reported:
        // the exam's answers stay as they are.
        if (!keyPages.empty()) {
            const auto key = KeyScan::read(keyPages, exam);
            if (key.ok())
                Command::err(QStringLiteral("Answer key sheet read (version %1): %2 answers need a look; not applied.")
                                 .arg(Choices::letter(key->version))
                                 .arg(key->needingReview().size()));
        }
        // Assembly is given the sheets the document already holds, so it has to run before the new
        // ones are appended.
        const AssemblyResult result = Assembly::assemble(others, exam, document.roster, document.sheets);
        // Changes the document in memory only. The library's copy stays as it was until save
        // succeeds.
        document.append(result.sheets, result.issues);
        // A document whose sheets point at pictures that were never written is not
        // stored.
        if (const auto saved = library->saveImages(result.images, exam); !saved.ok()) {
            Command::err(QStringLiteral("The page images couldn\u2019t be saved, so \u201c%1\u201d was left as it was: %2")
                             .arg(exam.title, saved.error()));
            return 1;
        }
        if (const auto saved = library->save(document); !saved.ok()) {
            Command::err(QStringLiteral("\u201c%1\u201d couldn\u2019t be saved: %2").arg(exam.title, saved.error()));
            return 1;
        }
        // Counts the open flags of this run's sheets, not those of sheets the document held
        // before.
        int open = 0;
        for (const ScannedSheet& sheet : result.sheets)
            open += static_cast<int>(sheet.openFlags().size());
        Command::out(QStringLiteral("%1 graded into %2: %3 to look at in Review, %4 that couldn't be graded.")
                         .arg(Command::plural(result.sheets.size(), QStringLiteral("sheet")), *libraryPath,
                              Command::plural(open, QStringLiteral("mark")),
                              Command::plural(result.issues.size(), QStringLiteral("page"))));
    }
    // Messages about inputs give 1 even when the other pages were graded and saved.
    return unreadable.isEmpty() ? 0 : 1;
}

// Constructing this object at program start hands the command's name, usage text and run to
// Command.
const Command::Registration registration(
    QStringLiteral("grade"),
    QStringLiteral("grade test.json scan.pdf|images… [--json] [--library DIR] [--workers N] [--stats stats.json]"), run);

} // namespace
